#!/usr/bin/env python3
"""The templates gallery in the real kelvra, under Xvfb through WebKitWebDriver: "Add" ›
"Templates…" opens it with Project tracker chosen, a search narrows the cards, "Use Project
tracker" makes People, Projects and Tasks linked to each other with the board view of Tasks,
and "Clear the examples" empties Tasks, which Ctrl+Z fills again.

    gallery_e2e.py KELVRA KELVRA_CALL FAKE_ACCOUNT_SERVICE ARTIFACT_DIR
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import suite  # noqa: E402
from suite import account_env, check, fill_sign_in, kelvra_call, run_suite  # noqa: E402
from display import PATIENCE, WebDriver  # noqa: E402

GALLERY = """const g = document.querySelector('.tmpl-gallery');
if (!g) return null;
return {
  count: g.querySelector('.tg-count').innerText.trim(),
  cards: [...g.querySelectorAll('.tg-card b')].map(b => b.innerText.trim()),
  chosen: [...g.querySelectorAll('.tg-card.on b')].map(b => b.innerText.trim()),
  use: g.querySelector('.tg-side .foot button').innerText.trim(),
};"""

INVOKE = """const [cmd, args, done] = arguments;
window.__KELVRA__.invoke(cmd, args).then(done, e => done('error: ' + e));"""

STACKS = "return [...document.querySelectorAll('.board .stack')].map(s => s.getAttribute('aria-label'))"
CARDS = "return document.querySelectorAll('.board .card').length"
BANNER = "const b = document.querySelector('.tmpl-examples'); return b ? b.innerText : null"
ACTIVE_TAB = "const t = document.querySelector('[role=tab][aria-selected=true] .tab-name'); return t ? t.innerText.trim() : null"


def tab(name):
    return "//*[@role='tab'][.//span[@class='tab-name' and normalize-space(.)='%s']]" % name


class Run(suite.Run):
    def open(self):
        # A table of its own, so the task bar with its Add menu shows from the start.
        kelvra_call(self.call, self.desk.data, "create_table", {"name": "Notes", "columns": ["Note"], "rows": [["first"]]})
        self.wd = WebDriver(self.desk, account_env(self.desk, self.fake))
        self.wd.start(self.kelvra, ["--automation"])
        wd = self.wd
        wd.find("input[type=email], .taskbar", 2 * PATIENCE)
        if wd.run("return !!document.querySelector('input[type=email]')"):
            fill_sign_in(wd)
        wd.find_ready(".taskbar [data-task=add]", 2 * PATIENCE)
        wd.watch_toasts()

    def invoke(self, cmd, args=None):
        return self.wd.run_async(INVOKE, cmd, args or {})

    def gallery(self):
        return self.wd.run(GALLERY)

    def rows(self, name):
        t = next((t for t in self.invoke("list_datasets") if t["name"] == name), None)
        return t and t["rows"]


def opens_and_narrows(run):
    wd = run.wd
    wd.click_on(".taskbar [data-task=add]")
    wd.click_on("//div[contains(@class,'menu')]//button[starts-with(normalize-space(.),'Templates…')]", using="xpath")
    g = wd.until(run.gallery, "the gallery")
    check(g["count"] == "12 templates" and len(g["cards"]) == 12, "it opens with its twelve cards (%r)" % (g,))
    check(g["chosen"] == ["Project tracker"] and g["use"] == "Use Project tracker", "Project tracker is chosen (%r)" % (g,))
    wd.type_on(".tg-search", "calendar")
    want = ["Content calendar", "Applicant tracker", "Event planner", "Meeting notes"]
    got = wd.poll(lambda: (run.gallery() or {}).get("cards"), want)
    check(got == want, "“calendar” leaves the starters with a calendar (%r)" % (got,))
    check(run.gallery()["count"] == "4 templates", "and counts them")
    run.shot("gallery-e2e-search.png")
    wd.run("const i = document.querySelector('.tg-search'); i.focus(); i.select(); return true")
    wd.keys("\ue003")
    got = wd.poll(lambda: len((run.gallery() or {}).get("cards", [])), 12)
    check(got == 12, "an empty search shows all twelve again (%r)" % (got,))


def builds_project_tracker(run):
    wd = run.wd
    wd.click_on("//aside[contains(@class,'tg-side')]//button[normalize-space(.)='Use Project tracker']", using="xpath")
    said = wd.wait_toast("Project tracker — 3 tables ready.", timeout=2 * PATIENCE)
    check(said == "Project tracker — 3 tables ready.", "the toast says the tables are ready")
    check(wd.until(lambda: run.gallery() is None, "the gallery closed"), "the gallery closes")
    got = wd.poll(lambda: wd.run(ACTIVE_TAB), "People")
    check(got == "People", "the first table shows (%r)" % (got,))
    links = sorted("%s.%s → %s" % (l["from_table"], l["from_column"], l["to_table"]) for l in run.invoke("relationships_get")["links"])
    want = ["Projects.Owner → People", "Tasks.Project → Projects", "Tasks.Who → People"]
    check(links == want, "the tables link to each other (%r)" % (links,))
    check([run.rows(n) for n in ("People", "Projects", "Tasks")] == [3, 2, 8], "with their example rows")
    found = run.invoke("link_resolve", {"fromTable": "Tasks", "fromColumn": "Project", "values": ["Website relaunch", "Nowhere"]})
    check(found.get("Website relaunch") == "Website relaunch" and not found.get("Nowhere"), "a task's project finds its row in Projects (%r)" % (found,))
    wd.click_on(tab("Tasks"), using="xpath")
    wd.click_on("//button[starts-with(normalize-space(.),'View:')]", timeout=2 * PATIENCE, using="xpath")
    wd.click_on("//div[contains(@class,'menu')]//button[contains(normalize-space(.),'As a board')]", using="xpath")
    stacks = wd.until(lambda: (wd.run(STACKS) or [])[:3] == ["To do", "Doing", "Done"] and wd.run(STACKS), "the board's stacks")
    check(stacks[:3] == ["To do", "Doing", "Done"], "Tasks shows as a board stacked by Status (%r)" % (stacks,))
    check(wd.poll(lambda: wd.run(CARDS), 8) == 8, "with its eight tasks")
    banner = wd.until(lambda: wd.run(BANNER), "the examples banner")
    check("8 rows here came with the template." in banner, "the banner says 8 rows came with it (%r)" % (banner,))
    run.shot("gallery-e2e-board.png")


def clears_and_undoes(run):
    wd = run.wd
    wd.click_on("//div[contains(@class,'tmpl-examples')]//button[normalize-space(.)='Clear the examples']", using="xpath")
    said = wd.wait_toast("8 example rows cleared — undo brings them back.")
    check(said == "8 example rows cleared — undo brings them back.", "the toast says undo brings them back")
    check(wd.poll(lambda: run.rows("Tasks"), 0) == 0, "Tasks is empty")
    check(wd.poll(lambda: wd.run(BANNER), None) is None, "and the banner is gone")
    got = None
    for _ in range(3):  # a key can go astray on a busy machine: press again only while nothing came back
        wd.keys(WebDriver.CTRL, "z")
        got = wd.poll(lambda: run.rows("Tasks"), 8, timeout=PATIENCE / 3)
        if got == 8:
            break
    check(got == 8, "Ctrl+Z brings the eight rows back (%r)" % (got,))
    check(wd.poll(lambda: wd.run(CARDS), 8) == 8, "and the board shows them again")


def main():
    kelvra, call, fake, artifacts = sys.argv[1:5]
    return run_suite([(opens_and_narrows, 60), (builds_project_tracker, 90), (clears_and_undoes, 60)],
                     lambda: Run(kelvra, call, fake, artifacts), artifacts, "gallery", 240, total=360)


if __name__ == "__main__":
    sys.exit(main())
