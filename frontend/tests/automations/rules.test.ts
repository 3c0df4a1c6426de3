// How automations read, which ready-made ones a table offers, and what one would do on a row.
import { describe, expect, it } from "vitest";
import type { FieldDef } from "../../src/fields/kinds";
import { pillText } from "../../src/automations/AutomationsPill";
import {
  callItHint,
  daysFromBox,
  footText,
  offsetWords,
  preview,
  previewHeading,
  readyMade,
  sampleRows,
  sentence,
  type Verdict,
} from "../../src/automations/rules";
import { blankAction, newAutomation, type AutoAction, type Automation } from "../../src/automations/types";

const rule = (over: Partial<Automation>): Automation => ({ ...newAutomation("Jobs"), ...over });

describe("sentences", () => {
  it.each([
    [{ when: { kind: "added", column: "", to: "", days: 0 } }, "When a row is added: set Status to nothing."],
    [{ when: { kind: "date", column: "Due", to: "", days: 3 } }, "When 3 days after Due: set Status to nothing."],
    [{ when: { kind: "date", column: "Due", to: "", days: -1 } }, "When 1 day before Due: set Status to nothing."],
    [{ when: { kind: "date", column: "Due", to: "", days: 0 } }, "When on Due: set Status to nothing."],
    [
      { when: { kind: "changed", column: "Status", to: "Won", days: 0 } },
      "When Status changes to Won: set Status to nothing.",
    ],
    [
      {
        only_if: [
          { column: "Owner", op: "is_not", value: "me" },
          { column: "Due", op: "blank", value: "" },
        ],
      },
      "When Status changes, if Owner is not me and Due blank: set Status to nothing.",
    ],
  ] as [Partial<Automation>, string][])("%#: %s", (over, text) => {
    const a = rule({
      when: { kind: "changed", column: "Status", to: "", days: 0 },
      then: [{ ...blankAction("set"), column: "Status" }],
      ...over,
    });
    expect(sentence(a)).toBe(text);
  });

  it("joins actions with their own words", () => {
    const a = rule({
      when: { kind: "added", column: "", to: "", days: 0 },
      then: [
        { ...blankAction("set"), column: "Done on", value: "{today}", only_blank: true },
        { ...blankAction("note"), value: "n" },
        { ...blankAction("add_row"), table: "Log" },
        { ...blankAction("remind"), value: "r" },
        blankAction("draft_email"),
      ],
    });
    expect(sentence(a)).toBe(
      "When a row is added: set Done on to {today} if it's blank, then add the note \u201cn\u201d, then add a row to Log, then leave the reminder \u201cr\u201d, then draft an email to \u2026.",
    );
  });

  it("names an unnamed automation after its trigger", () => {
    expect(callItHint(rule({ when: { kind: "changed", column: "Status", to: "Won", days: 0 } }))).toBe(
      "When Status changes to Won",
    );
    expect(callItHint(rule({}))).toBe("When a column changes");
    expect(callItHint(rule({ when: { kind: "date", column: "Due", to: "", days: 3 } }), (c) => c.toUpperCase())).toBe(
      "3 days after DUE",
    );
    expect(callItHint(rule({ when: { kind: "date", column: "", to: "", days: -10 } }))).toBe("10 days before a date");
  });

  it("reads offsets and the day box", () => {
    expect(offsetWords(-7)).toBe("a week before");
    expect(offsetWords(-10)).toBe("10 days before");
    expect(offsetWords(5)).toBe("5 days after");
    expect(daysFromBox("10", "before")).toBe(-10);
    expect(daysFromBox("1x0", "after")).toBe(10);
    expect(daysFromBox("", "after")).toBeNull();
  });

  it("says how a card ran", () => {
    expect(footText(rule({}))).toBe("Hasn't run yet");
    expect(footText(rule({ fails: 2 }))).toBe("Has never worked \u00b7 2 times it couldn't");
    expect(footText(rule({ runs: 1, last_run: "nonsense" }))).toBe("Ran 1 time \u00b7 last nonsense");
  });

  it("counts on the pill", () => {
    expect(pillText({ waiting: 0, stuck: 0 })).toBe("Automations");
    expect(pillText({ waiting: 2, stuck: 1 })).toBe("Automations \u00b7 2 waiting \u00b7 1 couldn\u2019t run");
  });
});

const def = (column: string, kind: string, extra: Partial<FieldDef> = {}): FieldDef => ({
  table: "Jobs",
  column,
  kind,
  ...extra,
});

describe("ready made", () => {
  it("fills in Paid on when Paid becomes Yes", () => {
    const made = readyMade(
      "Jobs",
      ["Name", "Paid", "Paid on"],
      [def("Paid", "yesno"), def("Paid on", "date")],
      (c) => c,
    );
    expect(made.map((m) => m.title)).toEqual([
      "Fill in Paid on when Paid becomes Yes",
      "Add a note when Paid becomes Yes",
      "Remind me the day before Paid on",
    ]);
    const a = made[0]!.automation;
    expect(a.name).toBe("Paid on when Yes");
    expect(a.when).toEqual({ kind: "changed", column: "Paid", to: "Yes", days: 0 });
    expect(a.then[0]).toMatchObject({ kind: "set", column: "Paid on", value: "{today}", only_blank: true });
    expect(made[1]!.automation.then[0]!.value).toBe("Paid: Yes on {today}");
    expect(made[2]!.automation.then[0]!.value).toBe("{Name} \u2014 Paid on is tomorrow");
    expect(made[2]!.automation.when).toEqual({ kind: "date", column: "Paid on", to: "", days: -1 });
  });

  it("takes a choice column's last option, and titles for words", () => {
    const defs = [
      def("Status", "choice", { options: ["Open", "Done"] }),
      def("Due", "date"),
      def("done_on", "date", { label: "Finished" }),
    ];
    const made = readyMade(
      "Jobs",
      ["Name", "Status", "Due", "done_on"],
      defs,
      (c) => defs.find((d) => d.column === c)?.label ?? c,
    );
    expect(made[0]!.title).toBe("Fill in Finished when Status becomes Done");
    expect(made[2]!.title).toBe("Remind me the day before Due");
    expect(readyMade("Jobs", ["Name"], [], (c) => c)).toEqual([]);
  });
});

describe("what this would do", () => {
  const rows = [
    { rid: 1, row: { Name: "Fix roof", Status: "Open", Done: "" } },
    { rid: 2, row: { Name: "", Status: "Done", Done: "2024-01-01" } },
    { rid: 3, row: { Name: "Paint", Status: "", Done: "" } },
    { rid: 4, row: { Name: "Sweep", Status: "", Done: "" } },
  ];

  it("picks the cursor's row, one without a name, then the rest", () => {
    const s = sampleRows(rows, 3, "Name");
    expect(s.map((x) => x.name)).toEqual(["Paint", "Done", "Fix roof"]);
    expect(s[0]!.cursor).toBe(true);
    expect(sampleRows(rows, null, null).map((x) => x.name)).toEqual(["Fix roof", "Done", "Paint"]);
    expect(sampleRows([{ rid: 9, row: { A: " " } }], null, null)[0]!.name).toBe("row 1");
  });

  it.each([
    [{ ...blankAction("set") }, 0, "Pick the column it should fill in.", "unfinished"],
    [{ ...blankAction("set"), column: "Done" }, 0, "Say what should go into Done.", "unfinished"],
    [
      { ...blankAction("set"), column: "Done", value: "today" },
      0,
      "On Fix roof, put \u201c2024-05-01\u201d into Done, which is empty.",
      "ok",
    ],
    [
      { ...blankAction("set"), column: "Status", value: "{status}!" },
      0,
      "On Fix roof, put \u201cOpen!\u201d into Status, over the \u201cOpen\u201d that is there.",
      "ok",
    ],
    [
      { ...blankAction("set"), column: "Done", value: "x", only_blank: true },
      1,
      "On Done, leave Done as it is \u2014 it already says \u201c2024-01-01\u201d.",
      "ok",
    ],
    [
      { ...blankAction("set"), column: "Status", value: "Done" },
      1,
      "On Done, Status already says \u201cDone\u201d \u2014 nothing to do.",
      "ok",
    ],
    [
      { ...blankAction("note"), value: "v {nope}" },
      0,
      "On Fix roof, add the note \u201cv {nope}\u201d in Row notes.",
      "ok",
    ],
    [
      { ...blankAction("note"), value: "v" },
      1,
      "This row\u2019s Name is empty, so a note has nothing to hang on.",
      "fails",
    ],
    [{ ...blankAction("remind") }, 0, "Write the reminder it should leave.", "unfinished"],
    [
      { ...blankAction("add_row"), table: "Log", map: [{ column: "What", value: "{Name}" }] },
      0,
      "Add a row to Log: What = Fix roof",
      "ok",
    ],
    [
      { ...blankAction("draft_email") },
      0,
      "Nobody to send it to: put an address, or the row\u2019s email column, in \u201cTo\u201d.",
      "unfinished",
    ],
  ] as [AutoAction, number, string, Verdict][])("%#", (action, at, text, verdict) => {
    const s = sampleRows(rows, null, null)[at]!;
    expect(preview(action, s, "Name", "2024-05-01")).toEqual({ text, verdict });
  });

  it("heads the preview by the worst verdict", () => {
    expect(previewHeading(["ok", "ok"])).toBe("What this would do");
    expect(previewHeading(["ok", "unfinished"])).toBe("Not finished yet");
    expect(previewHeading(["unfinished", "fails"])).toBe("On this row it couldn\u2019t");
  });
});
