// The ticket page's First steps on a real workspace as the crew ticked them in Hourloom: who and when, and the order they go in.
import { act, createElement } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mountEach } from "../../support/mount";
import { appHarness, fakeBlobUrls, pageWaits } from "../frame/appScreen";
import { KELVRA_CALL, serve, type Served } from "../../support/serve";
import { CrmApp } from "../../../src/apps/crm/CrmApp";
import { setUpCrm } from "../../../src/apps/crm/setUp";
import { loadState, saveState } from "../../../src/apps/shared/timeclock";
import { todayIso } from "../../../src/apps/frame/dates";
import type { DatasetInfo } from "../../../src/base/table";

vi.setConfig({ testTimeout: 240000, hookTimeout: 120000 });

let host: HTMLDivElement;
let root: Root;
mountEach((h, r) => ((host = h), (root = r)));
let ws: Served;
const said: string[] = [];
const Harness = appHarness(CrmApp, { ws: () => ws, said, marked: true });
const { until } = pageWaits(() => host, 1500, said);
const tables = async (): Promise<DatasetInfo[]> => ws.call("list_datasets");
const steps = () => host.querySelector("[aria-label='First steps']");

describe.skipIf(!KELVRA_CALL)("steps ticked on the crew's phone", () => {
  beforeEach(async () => {
    fakeBlobUrls();
    ws = serve();
    said.length = 0;
    localStorage.clear();
    await setUpCrm({ tables: await tables(), withExamples: false, today: todayIso() });
    const t = (await tables()).find((x) => x.name === "Tickets")!;
    const row: Record<string, string> = {
      ticket_no: "T-1",
      subject: "Gutters",
      status: "Open",
      queue: "Field",
      steps: "- [x] Check gutters\n- [x] Photo\n- [ ] Sweep",
    };
    await ws.call("append_rows", { req: { id: t.id, rows: [t.columns.map((c) => row[c.name] ?? "")] } });
  });
  afterEach(async () => ws.stop());

  it("names who ticked a step there and when, and says the steps go in order", async () => {
    const now = new Date();
    now.setHours(10, 2, 0, 0);
    const s = await loadState();
    s["workShared"] = true;
    s["work"] = {
      "T-1": {
        id: "hw-1",
        st: "scheduled",
        n: 1,
        inOrder: true,
        items: [
          { text: "Check gutters", done: true, at: now.toISOString(), by_name: "Ana Ortiz" },
          { text: "Photo" },
          { text: "Sweep" },
        ],
      },
    };
    await saveState(s);
    await act(async () => root.render(createElement(Harness, { start: await tables(), first: "crm:Tickets/T-1" })));
    await until(() => !!steps()?.textContent?.includes("Ana · 10:02 AM"), "the crew's tick");
    expect(steps()!.querySelector("h4")!.textContent).toBe("First steps 2 of 3 · in order, on the crew's phones");
    // Only the step ticked there is named; Photo was ticked here.
    const named = [...steps()!.querySelectorAll('[title="Ticked on the crew\'s phone, in Hourloom"]')].map(
      (x) => x.textContent,
    );
    expect(named).toEqual(["Ana · 10:02 AM"]);
  });
});
