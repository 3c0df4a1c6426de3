// Link chips in the grid: labels asked once per value by the table's shown name, unmatched chips, a click opens the record.
import { act } from "react";
import type { Root } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { flush, mountEach } from "../support/mount";
import { peopleTable } from "../support/people";

vi.mock("../../src/api/bridge", async (orig) => ({
  ...(await orig<typeof import("../../src/api/bridge")>()),
  invoke: vi.fn(async () => null),
  shellCall: vi.fn(async () => null),
}));

import { Grid } from "../../src/grid/Grid";

let host: HTMLDivElement;
let root: Root;
mountEach((h, r) => ((host = h), (root = r)));

describe("link chips", () => {
  it("shows labels, marks values with no match and opens the linked record on a click", async () => {
    const rows = [
      ["Ann", "C-1 ", "1"],
      ["Bo", "C-1", "2"],
      ["Cy", "C-9", "3"],
      ["Di", "", "4"],
    ];
    const api = {
      countRows: vi.fn(async () => rows.length),
      queryPage: vi.fn(async () => ({
        rids: [1, 2, 3, 4],
        rows,
        segs: rows.map(() => null),
        status: rows.map(() => null),
        tints: [],
        nums: [1, 2, 3, 4],
      })),
      linkResolve: vi.fn(async (): Promise<Record<string, string>> => ({ "C-1": "Acme" })),
      columnStats: vi.fn(async () => []),
    };
    const open = vi.fn();
    const links = [{ from_column: "Email", to_table: "Customers" }];
    act(() =>
      root.render(
        <Grid table={peopleTable({ id: "ds7" })} api={api as never} toast={() => {}} links={links} onLinkOpen={open} />,
      ),
    );
    await flush();
    await flush();
    // One call for the column, by the table's shown name, with each distinct trimmed value once.
    expect(api.linkResolve).toHaveBeenCalledTimes(1);
    expect(api.linkResolve).toHaveBeenCalledWith("People", "Email", ["C-1", "C-9"]);
    const chips = [...host.querySelectorAll<HTMLElement>(".linkchip")];
    expect(chips.map((c) => c.textContent?.trim())).toEqual(["Acme", "Acme", "C-9"]);
    expect(chips[0]!.title).toBe("C-1 — open in Customers");
    expect(chips[2]!.className).toContain("unmatched");
    expect(chips[2]!.title).toBe("No match for “C-9” in Customers");
    act(() => chips[2]!.click());
    expect(open).not.toHaveBeenCalled();
    act(() => chips[1]!.click());
    expect(open).toHaveBeenCalledWith("Email", "C-1");

    // The same links drawn again ask nothing; the link set up to show another column asks afresh.
    const draw = (display: string) =>
      act(() =>
        root.render(
          <Grid
            table={peopleTable({ id: "ds7" })}
            api={api as never}
            toast={() => {}}
            links={[{ ...links[0]!, display }]}
            onLinkOpen={open}
          />,
        ),
      );
    draw("");
    await flush();
    expect(api.linkResolve).toHaveBeenCalledTimes(1);
    api.linkResolve.mockResolvedValue({ "C-1": "Acme Ltd", "C-9": "Nine" });
    draw("legal_name");
    await flush();
    await flush();
    expect(api.linkResolve).toHaveBeenCalledTimes(2);
    expect([...host.querySelectorAll<HTMLElement>(".linkchip")].map((c) => c.textContent?.trim())).toEqual([
      "Acme Ltd",
      "Acme Ltd",
      "Nine",
    ]);
  });
});
