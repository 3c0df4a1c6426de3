// The invoice page's figures and dates, and the send dialog's ways out.
import { act, createElement } from "react";
import type { Root } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { flush, mountEach } from "../../../support/mount";
import { typeInto } from "./typing";

const api = vi.hoisted(() => ({
  docTemplatesGet: vi.fn(async () => "" as unknown),
  attachList: vi.fn(async () => [] as unknown),
  openDocument: vi.fn(async () => null),
  pdfPath: vi.fn(async () => "/tmp/INV-1.pdf"),
  mailSend: vi.fn(async () => ({ id: "m1", filing_failed: "" }) as unknown),
  mailGet: vi.fn(async () => ({ imap_host: "", sent_folder: "" }) as unknown),
}));
vi.mock("../../../../src/api", () => ({ api }));

import { dueFrom, invoiceTotals, moneyChanged, termsDays } from "../../../../src/apps/shared/papers/invoiceFigures";
import { STANDARD_INVOICE_LAYOUT } from "../../../../src/apps/shared/papers/invoice";
import { SendDialog } from "../../../../src/apps/shared/papers/SendDialog";
import { centsText } from "../../../../src/money/cents";

describe("invoice figures", () => {
  it.each([
    ["14", 14, "2026-06-15"],
    ["", 30, "2026-07-01"],
    ["0", 30, "2026-07-01"],
    ["-3", 30, "2026-07-01"],
  ])("terms %j are %i days: due %s", (payDays, days, due) => {
    expect(termsDays(payDays)).toBe(days);
    expect(dueFrom("2026-06-01", payDays)).toBe(due);
  });
  it("works out the totals in cents, and nothing while no line is readable", () => {
    const t = invoiceTotals([{ quantity: "8", unit_price: "150.00" }], ["quantity", "unit_price"], "8")!;
    expect([t.subtotal, t.tax, t.due].map(centsText)).toEqual(["1200.00", "96.00", "1296.00"]);
    const ct = invoiceTotals(
      [
        { quantity: "1", unit_price: "150" },
        { quantity: "1", unit_price: "125" },
        { quantity: "3", unit_price: "45" },
      ],
      ["quantity", "unit_price"],
      "6.35",
    )!;
    expect(centsText(ct.tax)).toBe("26.04");
    expect(invoiceTotals([{ quantity: "", unit_price: "x" }], ["quantity", "unit_price"], "8")).toBeNull();
  });
  it("counts the lines, the rate and the customer as the money", () => {
    const before = { tax_rate: "8", customer_id: "C1", note: "a" };
    const m = (after: Record<string, string>, linesChanged = false) =>
      moneyChanged({ linesChanged, before, after, taxRate: "tax_rate", customer: "customer_id" });
    expect([
      m({ ...before, note: "b" }),
      m(before, true),
      m({ ...before, tax_rate: "9" }),
      m({ ...before, customer_id: "C2" }),
    ]).toEqual([false, true, true, true]);
  });
});

describe("the send dialog", () => {
  let host: HTMLDivElement;
  let root: Root;
  mountEach((h, r) => ((host = h), (root = r)));
  const button = (text: string) =>
    [...host.querySelectorAll("button")].find(
      (b) => (b.firstElementChild ?? b).textContent === text,
    ) as HTMLButtonElement;
  const type = (label: string, value: string) => typeInto(host, label, value);
  const doc = {
    record: { number: "INV-1", total: "436.04", dueDate: "2026-07-01", billTo: "Nutmeg Dental\n1 Elm St" },
    business: {},
    related: { lines: [] },
  };
  Object.assign(URL, { createObjectURL: () => "blob:x", revokeObjectURL: () => undefined });

  it("e-mails the PDF once the address can take it, and says where it went", async () => {
    await act(async () =>
      root.render(
        createElement(SendDialog, {
          doc,
          layout: STANDARD_INVOICE_LAYOUT,
          email: "",
          business: { name: "Acme", currency: "$" },
          saveBusiness: async () => null,
          close: () => undefined,
          say: () => undefined,
        }),
      ),
    );
    await flush();
    expect(host.textContent).toContain("Invoice INV-1 · Nutmeg Dental");
    expect(host.textContent).toContain("no email for this customer yet");
    await act(async () => button("Email it").click());
    await type("To", "bob");
    expect(button("Send INV-1").disabled).toBe(true);
    await type("To", "bob@nutmeg.test");
    await act(async () => button("Send INV-1").click());
    await flush();
    expect(api.mailSend).toHaveBeenCalledWith(
      expect.objectContaining({
        to: "bob@nutmeg.test",
        subject: "Acme — Invoice INV-1",
        attach: "/tmp/INV-1.pdf",
        body: "Hello,\n\nPlease find invoice INV-1 for $436.04, due July 1, 2026.\n\nThank you.\n\nAcme",
      }),
    );
    expect(host.textContent).toContain("✓ Sent to bob@nutmeg.test");
    // No Sent folder is set, so nothing claims a copy is in one.
    expect(host.textContent).toContain("No Sent folder is chosen, so no copy was filed.");
    expect(host.textContent).not.toContain("A copy is in");
  });

  it("previews the very page that goes out, and shows it once its frame has loaded", async () => {
    const made: Blob[] = [];
    const url = vi.spyOn(URL, "createObjectURL").mockImplementation((b) => (made.push(b as Blob), "blob:x"));
    const lines = Array.from({ length: 30 }, (_, n) => ({
      description: `Line ${n}`,
      quantity: "1",
      unitPrice: "9.50",
    }));
    await act(async () =>
      root.render(
        createElement(SendDialog, {
          doc: { ...doc, related: { lines } },
          layout: STANDARD_INVOICE_LAYOUT,
          email: "",
          business: { name: "Acme" },
          saveBusiness: async () => null,
          close: () => undefined,
          say: () => undefined,
        }),
      ),
    );
    await flush();
    const frame = host.querySelector("iframe")!;
    expect(frame.style.visibility).toBe("hidden");
    await act(async () => frame.dispatchEvent(new Event("load")));
    expect(frame.style.visibility).toBe("visible");
    expect(host.textContent).not.toContain("Drawing it…");
    api.openDocument.mockClear();
    await act(async () => button("Open in your browser").click());
    const out = (api.openDocument.mock.calls[0] as unknown[])[1] as string;
    expect(out).toContain("Line 29");
    expect(made).toHaveLength(1);
    const text = await new Promise<unknown>((done) => {
      const r = new FileReader();
      r.onload = () => done(r.result);
      r.readAsText(made[0]!);
    });
    expect(text).toBe(out);
    url.mockRestore();
  });

  it("on a Mac, opens the page in the browser and says to print it there", async () => {
    const ua = vi.spyOn(navigator, "userAgent", "get").mockReturnValue("Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)");
    const say = vi.fn();
    await act(async () =>
      root.render(
        createElement(SendDialog, {
          doc,
          layout: STANDARD_INVOICE_LAYOUT,
          email: "",
          business: { name: "Acme" },
          saveBusiness: async () => null,
          close: () => undefined,
          say,
        }),
      ),
    );
    await flush();
    await act(async () => button("Print it").click());
    await flush();
    expect(api.openDocument).toHaveBeenCalledWith("INV-1", expect.stringContaining("INV-1"));
    expect(say).toHaveBeenCalledWith("Invoice INV-1 is open in your browser — print it from there.");
    ua.mockRestore();
  });
});
