// The totals bar under a template table: what its sales-tax choice sends, and finding a state by code or name.
import { act, createElement } from "react";
import type { Root } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";

vi.mock("../../src/api/bridge", () => ({
  invoke: vi.fn(),
  shellCall: vi.fn(),
  SHELL: {},
  errorText: (e: unknown) => String(e),
}));
vi.mock("../../src/api", () => ({ api: { setInvoiceTax: vi.fn() } }));

import { api } from "../../src/api";
import type { DatasetInfo } from "../../src/base/table";
import { TotalsBar } from "../../src/templates/TotalsBar";
import { US_STATES, findState } from "../../src/templates/states";
import { chosenTax, typedRate, typedTax } from "../../src/templates/taxChoice";
import { flush, mountEach } from "../support/mount";

const invoice = (rate: number, state: string | null): DatasetInfo => ({
  id: "ds4",
  name: "Invoice",
  kind: "data",
  rows: 6,
  segments: [],
  columns: [],
  template: {
    kind: "invoice",
    tax_state: state,
    tax_rate: rate,
    has_tax: true,
    totals: [
      { label: "Subtotal", value: "$14.00" },
      { label: "Sales tax", value: "$1.02" },
      { label: "Final total", value: "$15.02" },
    ],
  },
});

describe("sales-tax choice", () => {
  it("finds a state by code or by name", () => {
    expect(US_STATES).toHaveLength(51);
    const cases: [string, string | null][] = [
      ["CA", "California"],
      ["ca", "California"],
      ["C.A.", "California"],
      ["california", "California"],
      ["  new   york ", "New York"],
      ["Washington DC", "Washington, D.C."],
      ["d.c.", "Washington, D.C."],
      ["washington", "Washington"],
      ["Narnia", null],
      ["", null],
    ];
    for (const [text, want] of cases) expect(findState(text)?.name ?? null, text).toBe(want);
  });

  it("sends a typed rate only when it differs, 0 when unreadable; none is null and 0", () => {
    expect(typedRate(" 8.25 ")).toBe(8.25);
    expect(typedRate("abc")).toBe(0);
    expect(typedRate("")).toBe(0);
    expect(typedTax("ds4", "7.25", "California", 7.25)).toBeNull();
    expect(typedTax("ds4", "8", "California", 7.25)).toEqual({ id: "ds4", state: "California", rate: 8 });
    expect(typedTax("ds4", "x", null, 5)).toEqual({ id: "ds4", state: null, rate: 0 });
    expect(typedTax("ds4", "x", null, 0)).toBeNull();
    expect(chosenTax("ds4", "")).toEqual({ id: "ds4", state: null, rate: 0 });
    expect(chosenTax("ds4", "Minnesota")).toEqual({ id: "ds4", state: "Minnesota", rate: 6.875 });
  });
});

describe("totals bar", () => {
  let host: HTMLDivElement;
  let root: Root;
  mountEach((h, r) => {
    host = h;
    root = r;
  });

  it("draws the totals, the last as the grand total, and sends the choices", async () => {
    const setTax = vi.mocked(api.setInvoiceTax);
    setTax.mockResolvedValue(invoice(0, null));
    const applied: DatasetInfo[] = [];
    act(() =>
      root.render(
        createElement(TotalsBar, {
          table: invoice(7.25, "California"),
          applyInfo: (i) => applied.push(i),
          say: () => {},
        }),
      ),
    );
    const totals = [...host.querySelectorAll(".tmpl-total")].map((e) => e.textContent);
    expect(totals).toEqual(["Subtotal$14.00", "Sales tax$1.02", "Final total$15.02"]);
    expect(host.querySelector(".tmpl-grand")?.textContent).toBe("Final total$15.02");
    const select = host.querySelector("select") as HTMLSelectElement;
    expect(select.value).toBe("California");
    expect(select.options[5]?.textContent).toBe("California (7.25%)");
    act(() => {
      select.value = "";
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await flush();
    expect(setTax).toHaveBeenLastCalledWith({ id: "ds4", state: null, rate: 0 });
    expect(applied).toHaveLength(1);
    // Leaving the field with the rate unchanged sends nothing.
    const input = host.querySelector("input") as HTMLInputElement;
    setTax.mockClear();
    act(() => input.dispatchEvent(new FocusEvent("focusout", { bubbles: true })));
    expect(setTax).not.toHaveBeenCalled();
  });

  it("is not drawn for an ordinary table", () => {
    act(() =>
      root.render(
        createElement(TotalsBar, {
          table: { ...invoice(0, null), template: null },
          applyInfo: () => {},
          say: () => {},
        }),
      ),
    );
    expect(host.innerHTML).toBe("");
  });
});
