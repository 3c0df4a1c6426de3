// The business details: looks, the state's base rate, the logo's size, and the details-only dialog.
import { act, createElement } from "react";
import type { Root } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { flush, mountEach } from "../../../support/mount";
import { typeInto } from "./typing";

const api = vi.hoisted(() => ({
  businessGet: vi.fn(async () => ({ name: "", currency: "$", accent: "red" }) as unknown),
  businessSet: vi.fn(async (b: unknown) => b),
}));
vi.mock("../../../../src/api", () => ({ api }));

import { emptyBusiness, logoSize, withLook, withStateRate } from "../../../../src/apps/shared/papers/business";
import { BusinessDialog } from "../../../../src/apps/shared/papers/BusinessDetails";
import { readTypeStyle } from "../../../../src/apps/shared/render";

describe("profile edits", () => {
  it.each([
    [2000, 500, 400, 100],
    [500, 2000, 100, 400],
    [300, 120, 300, 120],
    [401, 401, 400, 400],
  ])("a %i × %i logo is kept at %i × %i", (w, h, ww, wh) => expect(logoSize(w, h)).toEqual({ w: ww, h: wh }));

  it.each([
    ["TX", "", "6.25", "Sales tax", "Rate set to 6.25% — Texas's statewide base."],
    [
      "OR",
      "VAT",
      "0",
      "VAT",
      "Rate set to 0% — Oregon's statewide base. That 0 is genuine: Oregon has no statewide sales tax.",
    ],
  ])("state %s sets the rate and names the tax only when blank", (code, name, rate, taxName, said) => {
    const r = withStateRate(emptyBusiness({ tax_name: name }), code)!;
    expect([r.business.tax_rate, r.business.tax_name, r.said]).toEqual([rate, taxName, said]);
  });

  it("Modern sets the banner, sans and the accent only over a blank or default one", () => {
    const m = withLook(emptyBusiness({ accent: "#333333" }), "modern");
    expect([m.letterhead, m.accent, readTypeStyle(m.type_style).base?.font]).toEqual(["banner", "#10b981", "sans"]);
    expect(withLook(emptyBusiness({ accent: "#ff0000" }), "modern").accent).toBe("#ff0000");
    const c = withLook(m, "classic");
    expect([c.letterhead, readTypeStyle(c.type_style).base?.font]).toEqual(["classic", "classic"]);
  });
});

describe("details-only dialog", () => {
  let host: HTMLDivElement;
  let root: Root;
  mountEach((h, r) => ((host = h), (root = r)));
  const button = (text: string) =>
    [...host.querySelectorAll("button")].find((b) => b.textContent === text) as HTMLButtonElement;
  const type = (label: string, value: string) => typeInto(host, label, value);

  it("asks who the invoices are from, saves the profile and closes", async () => {
    const close = vi.fn();
    await act(async () => root.render(createElement(BusinessDialog, { close, say: () => undefined })));
    await flush();
    expect(host.textContent).toContain("Who are these invoices from?");
    expect(button("Save").disabled).toBe(true);
    expect((host.querySelector('[aria-label="Colour"]') as HTMLInputElement).value).toBe("#333333");
    await type("Business name", "Acme & <Sons>");
    await act(async () => button("Save").click());
    await flush();
    expect(api.businessSet).toHaveBeenCalledWith(expect.objectContaining({ name: "Acme & <Sons>", currency: "$" }));
    expect(close).toHaveBeenCalledWith(expect.objectContaining({ name: "Acme & <Sons>" }));
  });

  it("keeps the dialog open and says why when storing fails", async () => {
    const close = vi.fn();
    const say = vi.fn();
    const save = vi.fn(async () => Promise.reject(new Error("read-only workspace")));
    await act(async () =>
      root.render(createElement(BusinessDialog, { business: emptyBusiness({ name: "Acme" }), save, close, say })),
    );
    expect(host.textContent).toContain("Your business details");
    await act(async () => button("Save").click());
    await flush();
    expect(say).toHaveBeenCalledWith("read-only workspace");
    expect(close).not.toHaveBeenCalled();
  });
});
