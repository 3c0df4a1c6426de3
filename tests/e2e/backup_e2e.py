#!/usr/bin/env python3
"""The Save menu's "Back up everything" and "Restore from a backup…" in the real kelvra
under Xvfb, through the real GTK file dialogs typed into with X keys: the desk ZIP is
written, the restore brings the workspace back as "… (restored)", the toast and the
workspace button say so, the work on top of the tables (a link, typed columns, a row key,
a saved view, a tab group) comes back equal, and a picture of the screen is kept.

    backup_e2e.py KELVRA KELVRA_CALL FAKE_ACCOUNT_SERVICE ARTIFACT_DIR
"""
import json
import os
import sys
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import suite  # noqa: E402
from suite import account_env, check, fill_sign_in, kelvra_call, run_suite, shot  # noqa: E402
from display import PATIENCE, WebDriver, XKeys  # noqa: E402

SAVE = "button[title='Export, back up, and restore your data']"
WS_NAME = "const n = document.querySelector('.ws-name'); return n && n.innerText"

def make_tables(call, data):
    """Two tables with work on top of them: a link, a date and a choice column, a row key,
    a saved view and a tab group."""
    orders = kelvra_call(call, data, "create_table", {
        "name": "Orders", "columns": ["id", "city", "customer", "when", "kind"],
        "rows": [["1", "Oslo", "C1", "2024-01-05", "shop"], ["2", "Lima", "C2", "2024-02-06", "web"]]})
    kelvra_call(call, data, "create_table", {"name": "Customers", "columns": ["id", "name"],
                                             "rows": [["C1", "Ann"], ["C2", "Bo"]]})
    kelvra_call(call, data, "link_set", {"link": {"from_table": "Orders", "from_column": "customer",
                                                  "to_table": "Customers", "to_column": "id", "display": "name"}})
    kelvra_call(call, data, "field_set", {"def": {"table": "Orders", "column": "when", "kind": "date"}})
    kelvra_call(call, data, "field_set", {"def": {"table": "Orders", "column": "kind", "kind": "choice", "options": ["shop", "web"]}})
    kelvra_call(call, data, "row_key_set", {"table": "Customers", "column": "id"})
    kelvra_call(call, data, "view_save", {"view": {"table": "Orders", "name": "By city", "scope": "grid", "sort_column": "city"}})
    band = kelvra_call(call, data, "tab_group_create", {"name": "Sales"})
    kelvra_call(call, data, "tab_group_move", {"table": orders["id"], "group": band})


# The workspace's settings records as the page reads them, table ids given as names so
# two workspaces compare.
RECORDS = """const done = arguments[0];
(async () => {
  const inv = (c, a) => window.__KELVRA__.invoke(c, a || {});
  const tables = await inv('list_datasets');
  const names = {};
  for (const t of tables) names[t.id] = t.name;
  const out = {tables: tables.map(t => t.name).sort(), relationships: await inv('relationships_get'), fields: {}, views: {}};
  for (const t of tables) {
    out.fields[t.name] = await inv('fields_get', {table: t.name});
    out.views[t.name] = await inv('views_get', {table: t.name, scope: 'grid'});
  }
  out.tab_groups = (await inv('tab_groups_get')).groups.map(g =>
    ({name: g.name, color: g.color, collapsed: g.collapsed, tables: g.tables.map(i => names[i] || i)}));
  return out;
})().then(done, e => done('error: ' + e));"""

# The tab group's band as drawn: its name and the tabs in it.
BAND = """const b = document.querySelector('.tab-run.banded');
return b ? {name: b.querySelector('.band').innerText.trim(), tabs: [...b.querySelectorAll('.tab .tab-name')].map(n => n.innerText.trim())} : null"""


class Run(suite.Run):
    def open(self):
        make_tables(self.call, self.desk.data)
        self.wd = WebDriver(self.desk, account_env(self.desk, self.fake))
        self.wd.start(self.kelvra, ["--automation"])
        fill_sign_in(self.wd)
        self.wd.find_ready(SAVE)
        self.wd.watch_toasts()
        self.keys = XKeys(self.desk)

    def menu(self, label):
        self.wd.click_on(SAVE)
        self.wd.click_on("//button[@role='menuitem'][contains(normalize-space(.), %s)]" % json.dumps(label), using="xpath")


def back_up_and_restore(run):
    wd, keys = run.wd, run.keys
    before = wd.wait_for(WS_NAME)
    records = wd.run_async(RECORDS)
    check(isinstance(records, dict) and records["relationships"]["links"] and records["tab_groups"][0]["tables"] == ["Orders"]
          and [v["name"] for v in records["views"]["Orders"]] == ["By city"],
          "the workspace has its link, saved view and tab group before the back-up (%r)" % (records,))
    out = os.path.join(run.desk.tmp, "saved", "my_desk.zip")
    os.makedirs(os.path.dirname(out))

    run.menu("Back up everything")
    keys.enter_path("Back up everything", out)  # over the suggested name
    toast = wd.wait_toast(lambda t: "back" in t.lower(), timeout=2 * PATIENCE)
    check(toast == "Desk backed up \u2713", "the toast says the desk is backed up (%r)" % toast)
    check(os.path.exists(out), "the ZIP is where the dialog said")
    if os.path.exists(out):
        with zipfile.ZipFile(out) as z:
            names = z.namelist()
            check(names == [before + ".xlsx", "desk.json"], "it holds the workspace and desk.json (%r)" % names)
            check(json.loads(z.read("desk.json"))["workspaces"] == [{"name": before, "file": before + ".xlsx"}],
                  "desk.json names the workspace")

    seen = len(wd.toasts())
    run.menu("Restore from a backup")
    keys.enter_path("Restore from a backup", out, location=True)
    toast = wd.wait_toast(lambda t: "restore" in t.lower(), after=seen, timeout=2 * PATIENCE)
    check(toast == "Restored 1 workspace from the Desk backup.", "the toast says what came back (%r)" % toast)
    name = wd.until(lambda: (lambda n: n if n and n != before else None)(wd.run(WS_NAME)), "the workspace button")
    check(name == before + " (restored)", "the workspace button shows the restored workspace (%r)" % name)
    tabs = wd.run("return [...document.querySelectorAll('.tab .name, .tab')].map(e => e.innerText).join(' | ')")
    check("Orders" in (tabs or ""), "its table is shown (%r)" % tabs)
    after = wd.run_async(RECORDS)
    for part in ("tables", "relationships", "fields", "views", "tab_groups"):
        got = after.get(part) if isinstance(after, dict) else after
        check(got == records.get(part), "the restored workspace's %s are the backed-up ones (%r, was %r)" % (part, got, records.get(part)))
    band = wd.until(lambda: wd.run(BAND), "the tab group's band in the restored workspace", show=".tabs")
    check(band == {"name": band["name"], "tabs": ["Orders"]} and band["name"].startswith("Sales"),
          "its tab group's band is drawn around Orders (%r)" % (band,))
    path = shot(run.desk, run.artifacts, "backup-e2e-restored.png")
    check(os.path.getsize(path) > 0, "a picture of the restored screen: %s" % path)


TESTS = [(back_up_and_restore, 360)]


def main(kelvra, call, fake, artifacts):
    return run_suite(TESTS, lambda: Run(kelvra, call, fake, artifacts), artifacts, "backup-e2e", start_limit=240, total=420)


if __name__ == "__main__":
    sys.exit(main(*(os.path.abspath(a) for a in sys.argv[1:5])))
