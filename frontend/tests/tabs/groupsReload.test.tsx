// The tab groups are read again when the tables get new ids, keeping only the newest answer.
import { act, type ReactElement } from "react";
import type { Root } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { flush, mountEach } from "../support/mount";

const answers: Array<(v: unknown) => void> = [];
vi.mock("../../src/api/bridge", async (orig) => ({
  ...(await orig<typeof import("../../src/api/bridge")>()),
  invoke: vi.fn((cmd: string) =>
    cmd === "tab_groups_get" ? new Promise((r) => answers.push(r)) : Promise.resolve(null),
  ),
}));

import type { DatasetInfo } from "../../src/base/table";
import { type TabDeps, useTabActions } from "../../src/tabs/useTabActions";

let root: Root;
mountEach((_h, r) => void (root = r));

const t = (id: string, name: string): DatasetInfo =>
  ({ id, name, columns: [], rows: 0, segments: [], kind: "data" }) as DatasetInfo;
const band = (...tables: string[]) => ({ groups: [{ id: "g1", name: "Team", tables, collapsed: false }] });

let seen: string[][] = [];
function Probe({ tables }: { tables: DatasetInfo[] }): ReactElement {
  const deps = {
    main: true,
    tables,
    visible: tables,
    closed: [],
    active: null,
    ov: { say: () => {} },
    wsKey: "ws1",
  } as unknown as TabDeps;
  const { groups } = useTabActions(deps);
  seen.push(groups.flatMap((g) => g.tables));
  return <span />;
}

describe("the tab groups after the tables are replaced", () => {
  it("reads them again under the new ids, and an older answer landing last is dropped", async () => {
    seen = [];
    answers.length = 0;
    act(() => root.render(<Probe tables={[t("ds1", "Orders"), t("ds2", "Clients")]} />));
    await flush();
    expect(answers).toHaveLength(1);
    // A revert: the same tables come back under new ids before the first read has answered.
    act(() => root.render(<Probe tables={[t("ds3", "Orders"), t("ds4", "Clients")]} />));
    await flush();
    expect(answers).toHaveLength(2);
    await act(async () => answers[1]!(band("ds3", "ds4")));
    await act(async () => answers[0]!(band("ds1", "ds2")));
    await flush();
    expect(seen[seen.length - 1]).toEqual(["ds3", "ds4"]);
  });
});
