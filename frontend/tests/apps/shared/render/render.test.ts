// The document renderer: paper size, accent, quote totals, blocks that print nothing, type style, values as text.
import { describe, expect, it } from "vitest";

import { renderDocument } from "../../../../src/apps/shared/render/render";
import { accentOf, readTypeStyle, tintOf, writeTypeStyle } from "../../../../src/apps/shared/render/style";
import { longDate, moneyText, quantityWithUnit } from "../../../../src/apps/shared/render/text";
import type { Block, Business, DocData, Layout, Row } from "../../../../src/apps/shared/render/types";
import { parsePage, textOf } from "./pagetext";

const biz = (more: Partial<Business> = {}): Partial<Business> => ({ name: "Acme", currency: "$", ...more });
const layout = (body: Block[], more: Partial<Layout> = {}): Layout => ({
  title: "Invoice",
  reference: "inv_no",
  body,
  ...more,
});
const data = (record: Row, related: Record<string, Row[]> = {}, business = biz()): DocData => ({
  record,
  business,
  related,
});
const page = parsePage;
const text = (html: string) => textOf(page(html).body);

const quoteLines: Row[] = [
  { title: "Paint", quantity: "2", unitPrice: "40", offer: "", chosen: "" },
  { title: "Trim", quantity: "1", unitPrice: "20", offer: "", chosen: "" },
  { title: "Wallpaper", quantity: "1", unitPrice: "500", offer: "Optional", chosen: "No" },
];

describe("renderer values", () => {
  it.each([
    ["a4", "size: A4"],
    [" A4 ", "size: A4"],
    ["A5", "size: Letter"],
    ["", "size: Letter"],
  ])("page size %j prints %s", (size, want) => {
    const html = renderDocument(layout([]), data({}, {}, biz({ page_size: size })));
    expect(html).toContain(`@page { size: ${want.slice(6)}; margin: 18mm; }`);
    expect(html.split("size: A4").length - 1).toBe(want === "size: A4" ? 1 : 0);
  });

  it.each([
    ["#0a7", "#0a7", "rgba(0, 170, 119, 0.08)"],
    ["#0A7F", "#0A7F", "rgba(0, 170, 119, 0.08)"],
    ["#112233", "#112233", "rgba(17, 34, 51, 0.08)"],
    ["#12345", "#12345", "#f3f3f3"],
    ["blue", "#333333", "rgba(51, 51, 51, 0.08)"],
    ["#12", "#333333", "rgba(51, 51, 51, 0.08)"],
  ])("accent %j is %s, tint %s", (accent, want, tint) => {
    expect(accentOf(accent)).toBe(want);
    expect(tintOf(accentOf(accent))).toBe(tint);
  });

  it.each([
    ["3", "hour", "3 hours"],
    ["2", "box", "2 boxes"],
    ["4", "party", "4 parties"],
    ["1", "hour", "1 hour"],
    ["5", "each", "5 each"],
    ["2", "m²", "2 m²"],
    ["3", "days", "3 days"],
    ["2", "bench", "2 benches"],
    ["", "job", "1 job"],
    ["1.00", "day", "1.00 day"],
    ["7", "", "7"],
  ])("%j of %j is %j", (q, u, want) => expect(quantityWithUnit(q, u)).toBe(want));

  it.each([
    ["2026-09-16", "September 16, 2026"],
    ["2026-02-30", "2026-02-30"],
    ["2026-9-16", "2026-9-16"],
    ["0099-01-02", "January 2, 99"],
    ["soon", "soon"],
  ])("long date of %j is %j", (v, want) => expect(longDate(v)).toBe(want));

  it.each([
    ["1234.5", "USD", "USD 1,234.50"],
    ["1234.5", "$", "$1,234.50"],
    ["$1,234.50", "€", "€1,234.50"],
    ["-12", "", "-12.00"],
    ["n/a", "$", "n/a"],
    ["1234.5", "U$", "U$1,234.50"],
  ])("money text of %j in %j is %j", (v, cur, want) => expect(moneyText(v, cur)).toBe(want));

  it("reads a type style, holding sizes in range and dropping what it does not know", () => {
    const s = readTypeStyle(
      JSON.stringify({
        base: { size: 60, font: "comic" },
        name: { size: 11.3, font: "serif", bold: true },
        title: "x",
        logo: { size: 300 },
      }),
    );
    expect(s).toEqual({ base: { size: 48 }, name: { size: 11.5, font: "serif", bold: true }, logo: { size: 160 } });
    expect(readTypeStyle("not json")).toEqual({});
    expect(readTypeStyle("[1]")).toEqual({});
    expect(writeTypeStyle({ base: { size: 14, bold: false, italic: true }, name: {} })).toBe(
      '{"base":{"size":14,"italic":true}}',
    );
    expect(writeTypeStyle({})).toBe("");
    const html = renderDocument(layout([]), data({}, {}, biz({ type_style: '{"base":{"size":60,"font":"comic"}}' })));
    expect(html).toContain("body { font-size: 48px; }");
    expect(html).not.toContain("comic");
  });
});

describe("renderer page", () => {
  it("is one self-contained page under a policy that loads nothing from outside", () => {
    const html = renderDocument(layout([]), data({ inv_no: "INV-7" }));
    expect(html.startsWith("<!doctype html>")).toBe(true);
    expect(html).toContain(
      `<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'; img-src data:; font-src data:">`,
    );
    expect(page(html).title).toBe("INV-7 — Acme");
    expect(page(html).querySelector(".sheet")?.className).toBe("sheet v-classic look-classic");
  });

  it("prices a quote on its counted lines at the stored rate, with the deposit", () => {
    const body: Block[] = [{ block: "offers", from: "lines" }];
    const cases: [string, string[]][] = [
      ["", ["Options selected 0 of 1", "Subtotal $100.00", "Tax 8.25% $8.25", "Total $ including tax $108.25"]],
      ["25%", ["Deposit on acceptance (25%) $27.06"]],
      ["300", ["Deposit on acceptance $300.00"]],
    ];
    for (const [deposit, want] of cases) {
      const t = text(
        renderDocument(layout(body), data({ subtotal: "100.00", tax: "8.25", deposit }, { lines: quoteLines })),
      );
      for (const w of want) expect(t, deposit).toContain(w);
      expect(t).toContain("Not selected");
    }
  });

  it("takes a percent deposit of the total to the cent", () => {
    const lines = [{ title: "Roof", quantity: "1", unitPrice: "1234.56" }];
    const t = text(renderDocument(layout([{ block: "offers", from: "lines" }]), data({ deposit: "25%" }, { lines })));
    expect(t).toContain("Total $ $1,234.56");
    expect(t).toContain("Deposit on acceptance (25%) $308.64");
  });

  it("lists deductions under the gross and keeps the rate on what is left", () => {
    const lines = [
      ...quoteLines.slice(0, 2),
      { title: "", details: "Loyalty\nthanks", quantity: "1", unitPrice: "-10" },
    ];
    const t = text(
      renderDocument(layout([{ block: "offers", from: "lines" }]), data({ subtotal: "100", tax: "9" }, { lines })),
    );
    expect(t).toContain("Subtotal $100.00 Less Loyalty −$10.00 After discount $90.00 Tax 10.00% $9.00");
  });

  it("reads a saved quote's rate on its subtotal less its discount lines", () => {
    const lines = [
      { title: "Job", details: "", quantity: "1", unitPrice: "500" },
      { title: "", details: "Discount 10%", quantity: "1", unitPrice: "-50.00" },
    ];
    const t = text(
      renderDocument(
        layout([{ block: "offers", from: "lines" }]),
        data({ subtotal: "500.00", tax: "36.00" }, { lines }),
      ),
    );
    expect(t).toContain("Tax 8.00% $36.00 Total $ including tax $486.00");
  });

  it.each([
    ["sent", true],
    ["superseded", false],
    ["Accepted", false],
    ["declined", false],
  ])("a quote paper with status %j prints the acceptance part: %s", (status, shown) => {
    const html = renderDocument(
      layout([{ block: "offers", from: "lines" }]),
      data({ status, billTo: "Ann Lee\n1 Road", subtotal: "" }, { lines: quoteLines }),
      { layout: "letterhead" },
    );
    expect(text(html).includes("To accept")).toBe(shown);
    if (shown) expect(text(html)).toContain("Accepted on behalf of Ann Lee");
  });

  it("prints nothing for a table without rows unless it has an empty text", () => {
    const table: Block = { block: "table", heading: "Lines", from: "lines", columns: [{ label: "What", field: "d" }] };
    expect(text(renderDocument(layout([table]), data({})))).not.toContain("Lines");
    const shown = text(renderDocument(layout([{ ...table, empty: "Nothing yet" }]), data({})));
    expect(shown).toContain("Lines");
    expect(shown).toContain("Nothing yet");
  });

  it("prints a table's columns and totals", () => {
    const table: Block = {
      block: "table",
      from: "lines",
      columns: [
        { label: "Product", field: "product" },
        { label: "Qty", field: "qty", unit: "unit" },
        { label: "Each", field: "price", money: true },
        { label: "Amount", product: ["qty", "price"] },
      ],
      totals: [
        { label: "Subtotal", sum: "amount" },
        { label: "{tax_name} ({tax_rate}%)", field: "tax", when: ["tax_name"] },
        { label: "Discount", field: "discount", when: ["discount"] },
        { label: "Total", field: "total", grand: true },
      ],
    };
    const lines = [
      { product: "Labour", qty: "3", unit: "hour", price: "45", amount: "135" },
      { product: "Paint", qty: "1.5", unit: "gallon", price: "20.333", amount: "30.50" },
    ];
    const t = text(
      renderDocument(
        layout([table]),
        data({ tax: "13.24", total: "178.74" }, { lines }, biz({ tax_name: "Sales tax", tax_rate: "8.25 %" })),
      ),
    );
    expect(t).toContain("Labour 3 hours $45.00 $135.00");
    expect(t).toContain("Paint 1.5 gallons $20.33 $30.50");
    expect(t).toContain("Subtotal 165.50 Sales tax (8.25%) $13.24 Total $178.74");
    expect(t).not.toContain("Discount");
  });

  it("prints a who-and-when block with terms and what is settled", () => {
    const ww: Block = {
      block: "whowhen",
      to: { field: "billTo", label: "Bill to" },
      due: { field: "dueDate", label: "Due" },
      amount: { field: "outstanding", label: "Amount due", fallback: "total", settled: "paid" },
    };
    const t = text(
      renderDocument(
        layout([ww]),
        data({ billTo: "Ann", dueDate: "2026-09-16", total: "100", paid: "40" }, {}, biz({ pay_days: "30" })),
      ),
    );
    expect(t).toContain("September 16, 2026 Net 30");
    expect(t).toContain("$100.00 $40.00 already settled");
  });

  it("sorts a thread oldest first when asked", () => {
    const th: Block = { block: "thread", from: "notes", who: "who", when: "when", what: "what", oldestFirst: true };
    const notes = [
      { who: "Bo", when: "2026-03-02", what: "Second" },
      { who: "Al", when: "2026-03-01", what: "First" },
    ];
    expect(text(renderDocument(layout([th]), data({}, { notes })))).toContain(
      "Al · March 1, 2026 First Bo · March 2, 2026 Second",
    );
  });

  it("prints an invoice's statement paper from its figures", () => {
    const rec = {
      inv_no: "INV-9",
      total: "500",
      paid: "100",
      credited: "50",
      outstanding: "350",
      dueDate: "2026-10-01",
      date: "2026-09-01",
      billTo: "Ann Lee",
    };
    const t = text(
      renderDocument(layout([{ block: "headline", field: "inv_no" }]), data(rec), { layout: "statement" }),
    );
    expect(t).toContain(
      "Invoiced $500.00 on September 1, 2026 Paid and credited $150.00 Amount due $350.00 by October 1, 2026",
    );
    expect(t).toContain("A payment of $100.00 and a credit of $50.00 has been taken off below. Thank you.");
    expect(t).toContain("Payments received −$100.00 Credit notes applied −$50.00 Amount due $350.00");
    expect(t).toContain("Invoice INV-9");
  });
});

describe("renderer escaping", () => {
  const evil = `<img src=x onerror=alert(1)>"'&`;
  const every: Block[] = [
    { block: "headline", field: "e", heading: evil },
    { block: "facts", label: evil, of: [{ label: evil, field: "e" }] },
    { block: "address", field: "e", label: evil },
    {
      block: "whowhen",
      to: { field: "e", label: evil },
      due: { field: "e", label: evil },
      amount: { field: "e", label: evil },
    },
    { block: "offers", from: "lines", heading: evil },
    { block: "foot", pay: { field: "pay_details", label: evil }, terms: { field: "e", label: evil } },
    {
      block: "table",
      heading: evil,
      from: "rows",
      columns: [
        { label: evil, field: "e" },
        { label: evil, field: "e", unit: "e" },
        { label: evil, field: "e", money: true },
      ],
      totals: [{ label: `${evil}{e}`, field: "e" }],
      empty: evil,
    },
    { block: "thread", from: "rows", who: "e", when: "e", what: "e", heading: evil },
    { block: "text", field: "e", label: evil, heading: evil },
    { block: "text", of: "business", field: "note", as: "payment" },
  ];
  const related = {
    rows: [{ e: evil }],
    lines: [
      {
        title: evil,
        details: evil,
        unit: evil,
        quantity: "1",
        unitPrice: evil,
        section: evil,
        images: `data:image/png;base64,AA" onerror="x\njavascript:alert(1)`,
      },
    ],
  };
  const business = biz({
    name: evil,
    address: evil,
    email: evil,
    phone: evil,
    note: evil,
    pay_details: evil,
    currency: evil,
    tax_name: evil,
    tax_number: evil,
    logo: `javascript:alert(1)`,
    terms: evil,
  });

  it.each([[null], ["letterhead"], ["cover"], ["billhead"], ["statement"], ["aside"]])(
    "keeps hostile values as text on paper %s",
    (paper) => {
      const lay = layout(every, {
        title: evil,
        stamp: { field: "e", loud: [evil] },
        meta: [{ label: evil, field: "e" }],
        taxRegistration: true,
        aside: paper === "aside",
      });
      const rec = {
        e: evil,
        inv_no: evil,
        billTo: evil,
        title: evil,
        note: evil,
        status: "sent",
        paid: "1",
        date: evil,
        validUntil: evil,
        revises: evil,
      };
      const html = renderDocument(
        lay,
        { record: rec, business, related },
        paper && paper !== "aside" ? { layout: paper } : undefined,
      );
      const doc = page(html);
      expect(doc.querySelectorAll("script, [onerror]").length).toBe(0);
      const imgs = [...doc.querySelectorAll("img")].map((i) => i.getAttribute("src"));
      expect(imgs.every((s) => s!.startsWith("data:image/"))).toBe(true);
      expect(doc.body.textContent).toContain(evil);
      expect(html).toContain("@page { size: Letter;");
      expect(html).not.toContain("size: A4");
    },
  );

  it('keeps a printed "size: A4" from choosing the paper', () => {
    const html = renderDocument(layout([{ block: "headline", field: "h" }]), data({ h: "Paper, size: A4" }));
    expect(html).not.toContain("size: A4");
    expect(text(html)).toContain("Paper, size: A4");
  });

  it("drops a paper, letterhead or font that is not on its list", () => {
    const html = renderDocument(
      layout([]),
      data({}, {}, biz({ letterhead: "x onload", type_style: '{"base":{"font":"x;}body{"}}' })),
      { layout: "evil" },
    );
    expect(page(html).querySelector(".sheet")?.className).toBe("sheet v-classic look-classic");
    expect(html).not.toContain("x;}");
  });
});
