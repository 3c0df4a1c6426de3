// The template store: reading what is stored, new ids, defaults, applying a template, and writing one change.
import { describe, expect, it, vi } from "vitest";

const api = vi.hoisted(() => ({
  docTemplatesGet: vi.fn(async () => "" as unknown),
  docTemplatesSet: vi.fn(async (_json: string) => null),
}));
vi.mock("../../../../src/api", () => ({ api }));

import { STANDARD_INVOICE_LAYOUT } from "../../../../src/apps/shared/papers/invoice";
import { emptyBusiness } from "../../../../src/apps/shared/papers/business";
import {
  applyTemplate,
  blockId,
  changeStore,
  defaultTemplate,
  makeDefault,
  newTemplateId,
  putTemplate,
  readStore,
  writeStore,
  type Template,
} from "../../../../src/apps/shared/papers/templates";

const L = { invoice: STANDARD_INVOICE_LAYOUT };
const user = (id: string, more: Record<string, unknown> = {}) => ({
  id,
  name: id,
  of: "invoice",
  blocks: [],
  style: {},
  ...more,
});
const stored = (templates: unknown[], defaults: unknown = {}) => JSON.stringify({ templates, defaults });

describe("reading the store", () => {
  it("keeps the built-ins and only the stored templates that read cleanly", () => {
    const s = readStore(
      stored([
        user("classic"),
        user("blank", { name: "   " }),
        user("Bad Id"),
        user("mine", { blocks: [{ id: "lines" }, { id: "nope" }, { id: "lines" }, { id: "foot", hidden: true }] }),
        user("mine"),
      ]),
      L,
    );
    const mine = s.templates.filter((t) => !t.builtIn);
    expect(mine.map((t) => t.id)).toEqual(["mine"]);
    expect(mine[0]!.blocks).toEqual([{ id: "lines" }, { id: "foot", hidden: true }]);
    expect(s.templates.find((t) => t.id === "classic")!.builtIn).toBe(true);
    expect(readStore("not json", L).templates).toHaveLength(7);
    expect(readStore("[1,2]", L).templates).toHaveLength(7);
  });

  it("keeps every paper layout and only known style values", () => {
    const s = readStore(
      stored([
        user("b", {
          style: { layout: "billhead", letterhead: "BANNER", accent: "#abc", page_size: "a4", spacing: "airy" },
        }),
        user("s", {
          style: { layout: "statement", accent: "red", letterhead: "fancy", page_size: "legal", spacing: "loose" },
        }),
      ]),
      L,
    );
    expect(s.templates.find((t) => t.id === "b")!.style).toEqual({
      layout: "billhead",
      letterhead: "banner",
      accent: "#abc",
      page_size: "A4",
      spacing: "airy",
    });
    expect(s.templates.find((t) => t.id === "s")!.style).toEqual({ layout: "statement" });
    expect(JSON.parse(writeStore(s)).templates.map((t: Template) => t.style.layout)).toEqual(["billhead", "statement"]);
  });

  it("keeps a default only when it names a template, and finds the default of a kind", () => {
    const s = readStore(stored([user("lean")], { invoice: "lean", quote: "gone" }), L);
    expect(s.defaults).toEqual({ invoice: "lean" });
    expect(defaultTemplate(s, "invoice").id).toBe("lean");
    expect(defaultTemplate(s, "quote").id).toBe("quote-letterhead");
    expect(defaultTemplate({ ...s, defaults: { invoice: "quote-cover" } }, "invoice").id).toBe("business");
  });

  it("makes ids from names", () => {
    const s = readStore(stored([user("cash-carry")]), L);
    expect(newTemplateId("Cash & Carry", readStore("", L))).toBe("cash-carry");
    expect(newTemplateId("Cash & Carry", s)).toBe("cash-carry-2");
    expect(newTemplateId("  ***  ", s)).toBe("template");
    expect(newTemplateId("Classic", s)).toBe("classic-2");
  });
});

describe("applying a template", () => {
  it.each([
    ["tight", 0.75],
    ["normal", 1],
    ["airy", 1.3],
  ] as const)("orders listed blocks first, drops hidden ones, and spaces %s as %d", (spacing, want) => {
    const t: Template = {
      id: "t",
      name: "T",
      of: "invoice",
      builtIn: false,
      blocks: [{ id: "foot" }, { id: "note", hidden: true }],
      style: { spacing, letterhead: "formal", layout: "billhead" },
    };
    const r = applyTemplate(t, STANDARD_INVOICE_LAYOUT, emptyBusiness({ letterhead: "classic", accent: "#123456" }));
    expect(r.layout.body.map(blockId)).toEqual(["foot", "whowhen", "lines"]);
    expect(r.paper).toEqual({ spacing: want, layout: "billhead" });
    expect([r.business.letterhead, r.business.accent]).toEqual(["formal", "#123456"]);
  });
});

describe("writing the store", () => {
  it("reads afresh before writing and applies only the one change", async () => {
    api.docTemplatesGet.mockResolvedValueOnce(stored([user("other-window")]));
    await changeStore(
      L,
      putTemplate({ id: "mine", name: "Mine", of: "invoice", builtIn: false, blocks: [], style: {} }),
    );
    const written = JSON.parse(api.docTemplatesSet.mock.calls.at(-1)![0]);
    expect(written.templates.map((t: Template) => t.id)).toEqual(["other-window", "mine"]);
  });
  it("writes nothing after a failed read", async () => {
    api.docTemplatesSet.mockClear();
    api.docTemplatesGet.mockRejectedValueOnce(new Error("locked"));
    await expect(changeStore(L, makeDefault("invoice", "classic"))).rejects.toThrow("locked");
    expect(api.docTemplatesSet).not.toHaveBeenCalled();
  });
});
