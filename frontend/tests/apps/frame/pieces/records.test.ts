// Conversation notes against stand-in answers.
import { beforeEach, describe, expect, it, vi } from "vitest";

const api = vi.hoisted(() => ({
  queryPage: vi.fn(),
  setCells: vi.fn(async () => null),
  nextKey: vi.fn(async () => "N-7"),
  appendRows: vi.fn(async () => null),
  identityGet: vi.fn(async () => ({ name: "Maya Okafor", resolved: "Maya Okafor" })),
  businessGet: vi.fn(async () => ({ name: "Okafor Paint" })),
  mailSend: vi.fn(async () => ({ id: "<m1@x>", filing_failed: "" })),
  recordGet: vi.fn(async () => ({ rid: 41, columns: [], values: [] })),
}));
vi.mock("../../../../src/api", () => ({ api }));

import {
  addNote,
  declaredNotesContext,
  fileIncomingMail,
  plainNotesContext,
  recordSentMail,
} from "../../../../src/apps/frame/pieces/notes";
import type { DatasetInfo } from "../../../../src/base/table";

const table = (id: string, name: string, columns: string[]): DatasetInfo =>
  ({
    id,
    name,
    columns: columns.map((c) => ({ name: c, type: "text", tag: "" })),
    rows: 0,
    segments: [],
    kind: "data",
  }) as DatasetInfo;
const pageOf = (rows: string[][]) => ({ rids: rows.map((_, i) => i + 1), rows, segs: rows.map(() => null) });

beforeEach(() => vi.clearAllMocks());

describe("notes", () => {
  const notes = table("n", "Deal notes", [
    "note_no",
    "deal_no",
    "written_on",
    "author",
    "visibility",
    "body",
    "direction",
    "sent_at",
    "sent_to",
    "message_id",
  ]);
  const ctx = plainNotesContext([notes], "Deal notes", "deal_no")!;
  const appended = () => (api.appendRows.mock.calls as unknown as [{ rows: string[][] }][]).map(([r]) => r.rows[0]);

  it("has no context for a table without the record's column", () =>
    expect(plainNotesContext([notes], "Deal notes", "quote_no")).toBeNull());

  it("reads a declared notes table's link, roles and options", () => {
    const decl = {
      name: "Deal notes",
      key: "note_no",
      said: {
        body: "body",
        when: "written_on",
        who: "author",
        visible: { column: "visibility", customer: "Client" },
        inbound: { column: "direction", them: "In" },
      },
      links: [
        { column: "owner", to: "People" },
        { column: "deal_no", to: "Deals" },
      ],
      fields: [
        { column: "visibility", options: ["Inside", "Client"] },
        { column: "direction", options: ["In", "Out"] },
      ],
    };
    expect(declaredNotesContext(decl, "Deals", [notes])).toMatchObject({
      via: "deal_no",
      keyColumn: "note_no",
      said: { visible: "visibility", customer: "Client", inbound: "direction", them: "In" },
      visibleOptions: ["Inside", "Client"],
      inboundOptions: ["In", "Out"],
    });
    expect(declaredNotesContext(decl, "Quotes", [notes])).toBeNull();
    expect(declaredNotesContext({ ...decl, said: undefined }, "Deals", [notes])).toBeNull();
    expect(declaredNotesContext(decl, "Deals", [])).toBeNull();
  });

  it("keeps an inside note to us and sends nothing", async () => {
    const got = await addNote(ctx, "D-1", "Maya", "Called them", false, "2026-03-02", {
      to: "ann@x.test",
      subject: "s",
    });
    expect(got).toEqual({ key: "N-7", sent: null, error: "" });
    expect(appended()).toEqual([["N-7", "D-1", "2026-03-02", "Maya", "Just us", "Called them", "", "", "", ""]]);
    expect(api.mailSend).not.toHaveBeenCalled();
  });

  it.each([
    [
      "unsigned",
      "Hello Ann,\nthe quote is attached.  \n",
      "Hello Ann,\nthe quote is attached.\n\nMaya Okafor\nOkafor Paint",
    ],
    ["signed already", "Thanks!\n— Maya Okafor", "Thanks!\n— Maya Okafor"],
    ["signed with the first name", "Thanks!\nMaya.", "Thanks!\nMaya."],
  ])("mails a note to the customer, %s, and marks it sent", async (_, text, body) => {
    const got = await addNote(ctx, "D-1", "Maya", text, true, "2026-03-02", {
      to: "ann@x.test",
      cc: [" bo@x.test ", ""],
      subject: "Your quote",
    });
    expect(api.mailSend).toHaveBeenCalledWith({
      to: "ann@x.test",
      subject: "Your quote",
      body,
      attach: null,
      cc: ["bo@x.test"],
    });
    expect(got).toEqual({ key: "N-7", sent: { id: "<m1@x>", filing_failed: "" }, error: "" });
    expect(appended()[0]![4]).toBe("The customer");
    expect(api.recordGet).toHaveBeenCalledWith("Deal notes", "note_no", "N-7");
    expect(api.setCells).toHaveBeenCalledWith({
      id: "n",
      edits: [
        { rid: 41, col: 7, value: "2026-03-02" },
        { rid: 41, col: 9, value: "<m1@x>" },
        { rid: 41, col: 8, value: "ann@x.test, bo@x.test" },
      ],
    });
  });

  it("keeps the note when the mail fails and answers why", async () => {
    api.mailSend.mockRejectedValueOnce("The mail server refused the log-in.");
    const got = await addNote(ctx, "D-1", "Maya", "Hi", true, "2026-03-02", { to: "ann@x.test", subject: "s" });
    expect(got).toEqual({ key: "N-7", sent: null, error: "The mail server refused the log-in." });
    expect(api.appendRows).toHaveBeenCalledOnce();
    expect(api.setCells).not.toHaveBeenCalled();
  });

  it("records mail sent elsewhere as from us, and files mail that came in as from them", async () => {
    await recordSentMail(ctx, "D-2", "Maya", "Sent the plan", { id: "<s@x>" }, "2026-03-03", "ann@x.test");
    await fileIncomingMail(
      ctx,
      "D-2",
      { from_name: " ", from_email: "ann@x.test", body: "", full_body: "Full text", message_id: "<in@x>" },
      "2026-03-04",
    );
    expect(appended()).toEqual([
      [
        "N-7",
        "D-2",
        "2026-03-03",
        "Maya",
        "The customer",
        "Sent the plan",
        "From us",
        "2026-03-03",
        "ann@x.test",
        "<s@x>",
      ],
      ["N-7", "D-2", "2026-03-04", "ann@x.test", "The customer", "Full text", "From them", "", "", "<in@x>"],
    ]);
  });
});
