#!/usr/bin/env python3
"""The cleaning screens in the real kelvra, end to end, under Xvfb through WebKitWebDriver:
Find on a million rows, Tidy and its undo, a new column by example, the steps log saved
as a recipe, exported, imported and run on another table, and the quick trim. The tables
are made with kelvra-call in the data directory before the app starts; the file dialogs
are driven with X key input.

    clean_e2e.py KELVRA KELVRA_CALL FAKE_ACCOUNT_SERVICE ARTIFACT_DIR
"""
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import suite  # noqa: E402
from suite import account_env, check, fill_sign_in, run_suite  # noqa: E402
from display import PATIENCE, WebDriver, XKeys  # noqa: E402

ROWS = 1_000_000

MESSY_COLUMNS = ["Name", "City"]
# A value to trim, one with a double space, capitals spelled two ways, an empty row and a repeat.
MESSY_ROWS = [
    [" Ann Lee ", "Hampton"],
    ["Bo  Chen", "Hampton"],
    ["Cy Ray", "hampton"],
    ["", ""],
    ["Di Vos", "Oslo"],
    ["Di Vos", "Oslo"],
]


def create(call, desk, name, columns, rows):
    path = os.path.join(desk.tmp, name + ".json")
    with open(path, "w") as f:
        json.dump({"name": name, "columns": columns, "rows": rows}, f)
    env = dict(os.environ, XDG_DATA_HOME=desk.data)
    out = subprocess.run([call, "create_table", "@" + path], env=env, capture_output=True, text=True, timeout=400)
    answer = json.loads(out.stdout.strip().splitlines()[-1]) if out.stdout.strip() else {"error": out.stderr}
    if "error" in answer or answer.get("rows") != len(rows):
        raise RuntimeError("create_table did not make %s: %r" % (name, answer))
    os.remove(path)
    return answer


def make_big(call, desk):
    path = os.path.join(desk.tmp, "big.json")
    with open(path, "w") as f:
        f.write('{"name": "Big", "columns": ["id", "name"], "rows": [')
        f.write(",".join('["%d", "Item %d"]' % (i, i) for i in range(1, ROWS + 1)))
        f.write("]}")
    env = dict(os.environ, XDG_DATA_HOME=desk.data)
    out = subprocess.run([call, "create_table", "@" + path], env=env, capture_output=True, text=True, timeout=400)
    answer = json.loads(out.stdout.strip().splitlines()[-1]) if out.stdout.strip() else {"error": out.stderr}
    if "error" in answer or answer.get("rows") != ROWS:
        raise RuntimeError("create_table did not make the big table: %r" % (answer,))
    os.remove(path)
    return answer


# Notes the last input into Find's text fields and when the status line first counts every row.
WATCH_FIND = """window.__lastInput = null; window.__statusAt = null;
if (!window.__findWatch) {
  window.__findWatch = true;
  document.addEventListener('input', e => { if (e.target.closest && e.target.closest('.find-tool')) window.__lastInput = Date.now(); }, true);
}
if (window.__statusObs) window.__statusObs.disconnect();
window.__statusObs = new MutationObserver(() => {
  const s = document.querySelector('[data-status]');
  if (s && /^1,000,000 cells change in 1,000,000 rows/.test(s.innerText) && window.__statusAt === null) window.__statusAt = Date.now();
});
window.__statusObs.observe(document.body, {childList: true, subtree: true, characterData: true});
return true;"""

# How many drawn rows are struck through.
GONE_ROWS = "return new Set([...document.querySelectorAll('.grid-view .pv-gone')].map(e => e.closest('[data-pos]'))).size"

READ = """const [id, done] = arguments;
window.__KELVRA__.invoke('query_page', {req: {id, offset: 0, limit: 20}}).then(p => done(p.rows), e => done(String(e)));"""


class Run(suite.Run):
    def open(self):
        t0 = time.time()
        self.big = make_big(self.call, self.desk)
        self.messy = create(self.call, self.desk, "Messy", MESSY_COLUMNS, MESSY_ROWS)
        self.messy2 = create(self.call, self.desk, "Messy March", MESSY_COLUMNS, MESSY_ROWS)
        self.people = create(self.call, self.desk, "People", ["Name", "Age"], [["Ann Lee", "31"], ["Bo Chen", "42"], ["Cy Ray", "27"]])
        print("   (the tables made in %.1f s)" % (time.time() - t0), flush=True)
        env = account_env(self.desk, self.fake)
        self.wd = WebDriver(self.desk, env)
        self.wd.start(self.kelvra, ["--automation"])
        self.keys = XKeys(self.desk)

    def rows(self, table):
        return self.wd.run_async(READ, table["id"])

    def tab(self, name):
        wd = self.wd
        wd.click_on("//div[@class='tabs']//*[@role='tab'][.//span[@class='tab-name' and normalize-space(.)='%s']]" % name, using="xpath")
        wd.until(lambda: wd.run("const t = document.querySelector('.tab.active .tab-name'); return !!t && t.innerText.trim() === arguments[0]", name),
                 "the %s tab to be active" % name)
        wd.find(".grid-view")

    def click_cell(self, pos, c):
        """Clicks data column c of row pos once it has loaded; waits for the cursor there."""
        wd = self.wd
        css = '.grid-view [data-pos="%d"] .g-cell:nth-child(%d)' % (pos, c + 2)
        wd.until(lambda: wd.run("const e = document.querySelector(arguments[0]); return !!e && e.innerText.trim() !== ''", css),
                 "row %d to load" % (pos + 1))
        wd.click_on(css)
        wd.until(lambda: wd.run("return !!document.querySelector(arguments[0] + '.cursor')", css), "the cursor on row %d" % (pos + 1))

    def button(self, text, within=""):
        """Clicks the first button whose text starts with text."""
        self.wd.click_on("%s//button[starts-with(normalize-space(.), '%s')]" % (within, text), using="xpath")

    def menu(self, text):
        """Clicks a menu entry (its text may follow a tick)."""
        self.wd.click_on("//div[@role='menu']//button[contains(normalize-space(.), '%s')]" % text, using="xpath")

    def text(self, css):
        return self.wd.run("const e = document.querySelector(arguments[0]); return e ? e.innerText.trim() : null", css)

    def wait_text(self, css, want, timeout=PATIENCE):
        """Waits until the element's text starts with want; the text."""
        got = []

        def look():
            got[:] = [self.text(css)]
            return (got[0] or "").startswith(want)

        self.wd.until(look, "%s to say %r" % (css, want), timeout, show=css)
        return got[0]

    def rail(self, tool):
        self.wd.click_on('.wb-rail [data-tool="%s"]' % tool)
        self.wd.find('.workbench[data-tool="%s"]' % tool)

    def pill(self, tab):
        # The Workbench's body may be scrolled past the tool's tabs (the command box sits above it).
        css = '[data-tab-id="%s"]' % tab
        self.wd.find(css)
        self.wd.run("document.querySelector(arguments[0]).scrollIntoView({block: 'nearest'})", css)
        self.wd.click_on(css)

    def type_in(self, css, text):
        self.wd.type_on(css, text)


def sign_in(run):
    wd = run.wd
    wd.find("input[type=email]", 2 * PATIENCE)
    fill_sign_in(wd)
    wd.find(".grid-view", 2 * PATIENCE)


def find_on_a_million_rows(run):
    wd = run.wd
    sign_in(run)
    run.tab("Big")
    run.click_cell(0, 1)
    wd.keys(WebDriver.CTRL, "h")
    wd.find('.workbench[data-tool="fr"]')
    wd.run(WATCH_FIND)
    run.type_in('.find-tool input[name="find"]', "Item")
    run.type_in('.find-tool input[name="replace"]', "Thing")
    said = run.wait_text("[data-status]", "1,000,000 cells change in 1,000,000 rows", 3 * PATIENCE)
    check(said.startswith("1,000,000 cells change in 1,000,000 rows"), "the status line counts every row (%r)" % said)
    last, shown = wd.run("return [window.__lastInput, window.__statusAt]")
    if last and shown:
        print("   figure: Find's status line came %d ms after its 180 ms wait ended (target 350 ms)" % (shown - last - 180), flush=True)
    wd.until(lambda: wd.run("return document.querySelectorAll('.grid-view .pv-diff').length > 0"), "the grid to draw the changes")
    check(True, "the grid draws the changes")
    # Enter does what the button does, so it waits, like a person, until the button can be
    # pressed and stays so: a preview still coming for the last keys typed holds it.
    ready = lambda: wd.run("const b = document.querySelector('.workbench [data-apply]'); return !!b && !b.disabled")  # noqa: E731
    wd.until(lambda: wd.settle(ready, quiet=1.5), "the Replace button to stay ready", 3 * PATIENCE, show="[data-apply]")
    wd.focused('.find-tool input[name="replace"]')
    wd.keys(WebDriver.ENTER)
    done = run.wait_text("[data-done]", "Replaced in", 3 * PATIENCE)
    check(done.startswith("Replaced in 1,000,000 cells. Nothing else matches now."), "Enter replaces every one (%r)" % done)
    rows = run.rows(run.big)
    check(isinstance(rows, list) and rows[0][1] == "Thing 1", "the cells are changed (%r)" % (rows[:2] if isinstance(rows, list) else rows,))
    run.button("Undo", "//*[@data-done]")
    wd.until(lambda: (lambda r: isinstance(r, list) and r[0][1] == "Item 1")(run.rows(run.big)), "the cells restored", 3 * PATIENCE)
    check(True, "Undo restores the cells")
    wd.click_on('.workbench .close')


def tidy_five_things(run):
    wd = run.wd
    run.tab("Messy")
    run.click_cell(0, 0)
    wd.keys("/")
    wd.find('.workbench[data-tool="fr"]')
    check(True, "\"/\" opens the last tool")
    run.rail("tidy")
    run.button("Every column", "//*[contains(@class,'tidy-tool')]")
    label = run.wait_text(".wb-foot [data-apply]", "Tidy 5 things", 2 * PATIENCE)
    check(label == "Tidy 5 things", "all five checks are ticked (%r)" % label)
    wd.until(lambda: wd.run(GONE_ROWS) == 2, "the empty row and the repeat struck through")
    before = run.rows(run.messy)
    wd.click_on(".wb-foot [data-apply]")
    done = run.wait_text("[data-done]", "Tidied.", 2 * PATIENCE)
    phrases = done.split("Tidied.", 1)[1].rsplit("Undo", 1)[0].strip().rstrip(".").split(" · ")
    check(len(phrases) == 5, "Tidied. with five phrases (%r)" % done)
    after = run.rows(run.messy)
    check(isinstance(after, list) and len(after) == 4 and after[0] == ["Ann Lee", "Hampton"], "the table is tidy (%r)" % (after,))
    # A press that went astray on a loaded machine is made again, only while nothing has been taken back yet.
    for _ in range(3):
        run.button("Undo all", "//*[@data-done]")
        if wd.poll(lambda: run.rows(run.messy) != after, True, timeout=20):
            break
    wd.until(lambda: run.rows(run.messy) == before, "every cell and row back", 2 * PATIENCE)
    check(True, "Undo all restores every cell and row")
    # What was taken back leaves "What I did"; redo, one press per step, brings the table and the steps back.
    run.click_cell(0, 0)
    for _ in phrases:
        wd.keys(WebDriver.CTRL, "\ue008", "z")
        wd.idle()
    wd.until(lambda: run.rows(run.messy) == after, "redo brings the tidy table back", 2 * PATIENCE)
    check(True, "redo brings the tidy table back")


def new_column_by_example(run):
    wd = run.wd
    run.tab("People")
    run.click_cell(0, 0)
    run.rail("split")
    wd.find('[data-example]')
    rid = wd.run("return document.querySelector('[data-example]').dataset.example")
    run.type_in('[data-example="%s"]' % rid, "Ann")
    said = run.wait_text("[data-described]", "the first word of Name")
    check(said == "the first word of Name", "the rule is said in words (%r)" % said)
    wd.until(lambda: wd.run("return [...document.querySelectorAll('.grid-view .pv-ghost')].some(e => e.innerText.trim() === 'Bo')"),
             "the ghost column filled in")
    check(True, "the ghost column shows the rule's values")
    run.type_in('.wb-samples input[placeholder="name it"]', "first name")
    label = run.wait_text(".wb-foot [data-apply]", "Add")
    check(label == "Add \u201cfirst name\u201d", "the button names the column (%r)" % label)
    wd.click_on(".wb-foot [data-apply]")
    done = run.wait_text("[data-done]", "Added")
    check(done.startswith("Added \u201cfirst name\u201d. Name is just as it was."), "the column is added (%r)" % done)
    rows = run.rows(run.people)
    check(isinstance(rows, list) and rows[1][:2] == ["Bo Chen", "Bo"], "the new column holds the first words (%r)" % (rows,))


def recipe_saved_exported_imported_and_run(run):
    wd = run.wd
    run.tab("Messy")
    run.rail("recipe")
    run.pill("did")
    log = run.wait_text("[data-log]", "1")
    check("Make capitals match" in log and "Remove duplicate rows" in log, "What I did lists the Tidy steps (%r)" % log)
    run.type_in('.wb-foot input', "Monthly clean-up")
    wd.click_on(".wb-foot [data-apply]")
    run.pill("saved")
    wd.find('[data-recipe="Monthly clean-up"]')
    path = os.path.join(run.desk.tmp, "monthly.qyr")
    run.button("Export", "//*[@data-recipe='Monthly clean-up']")
    run.keys.enter_path("Export a recipe", path)
    wd.until(lambda: os.path.exists(path), "the recipe file written", 2 * PATIENCE)
    with open(path) as f:
        text = f.read()
    check(text.startswith('{"format":"kelvra-recipe","version":1,"name":"Monthly clean-up","steps":['), "the file is the recipe (%r)" % text[:80])
    run.button("Delete", "//*[@data-recipe='Monthly clean-up']")
    run.button("Press again", "//*[@data-recipe='Monthly clean-up']")
    wd.until(lambda: not wd.run("return !!document.querySelector('[data-recipe]')"), "the recipe deleted")
    wd.watch_toasts(clear=True)
    run.button("Import a recipe")
    run.keys.enter_path("Import a recipe", path, location=True)
    wd.until(lambda: "Imported \u201cMonthly clean-up\u201d." in wd.toasts(), "the import said", 2 * PATIENCE)
    check(True, "Imported \u201cMonthly clean-up\u201d.")

    run.tab("Messy March")
    run.rail("recipe")
    run.pill("saved")
    run.button("Run", "//*[@data-recipe='Monthly clean-up']")
    label = run.wait_text(".wb-foot [data-apply]", "Run it", 2 * PATIENCE)
    effects = run.text("[data-pending]")
    check("cell" in effects and "row" in effects, "the trial shows each step's effect (%r)" % effects)
    wd.until(lambda: wd.run(GONE_ROWS) == 2, "rows struck through")
    check(True, "the rows that would go are struck through (%s)" % label)
    before = run.rows(run.messy2)
    wd.click_on(".wb-foot [data-apply]")
    wd.until(lambda: (lambda r: isinstance(r, list) and len(r) == 4)(run.rows(run.messy2)), "the recipe run", 2 * PATIENCE)
    check(True, "Run it cleans the second table")
    run.click_cell(0, 0)
    wd.keys(WebDriver.CTRL, "z")
    wd.until(lambda: run.rows(run.messy2) == before, "one Ctrl+Z takes it all back", 2 * PATIENCE)
    check(True, "one Ctrl+Z takes the whole run back")


def quick_trim(run):
    wd = run.wd
    run.tab("Messy")
    wd.watch_toasts(clear=True)
    run.button("Clean", "//div[@class='taskbar']")
    run.menu("Trim spaces")
    wd.until(lambda: "Trimmed spaces" in wd.toasts(), "the toast")
    check(True, "Clean → Trim spaces toasts \u201cTrimmed spaces\u201d")
    run.button("Tools", "//div[@class='taskbar']")
    run.menu("Steps & recipes")
    wd.find('.workbench[data-tool="recipe"]')
    run.pill("did")
    log = run.wait_text("[data-log]", "1")
    check(log.rstrip().endswith("Trim spaces (all columns)"), "and records the step (%r)" % log[-60:])


TESTS = [
    (find_on_a_million_rows, 300),
    (tidy_five_things, 150),
    (new_column_by_example, 120),
    (recipe_saved_exported_imported_and_run, 240),
    (quick_trim, 90),
]


def main(kelvra, call, fake, artifacts):
    return run_suite(TESTS, lambda: Run(kelvra, call, fake, artifacts), artifacts, "clean-e2e", start_limit=450, total=600)


if __name__ == "__main__":
    sys.exit(main(*(os.path.abspath(a) for a in sys.argv[1:5])))
