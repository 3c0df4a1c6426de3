// A ticket's rules: friendly dues, checklists, hold and closing wordings, list states and the typical time to close.
import { describe, expect, it } from "vitest";
import {
  backToWorkNote,
  checklistFor,
  doneMail,
  dueLine,
  friendlyDue,
  holdNote,
  holdOf,
  listState,
  priorityRank,
  readSteps,
  typicalClose,
  withHold,
  writeSteps,
} from "../../../src/apps/crm/ticketRules";
import { confirmationText, duplicateOf, duplicateText, proposeAsset } from "../../../src/apps/crm/newTicket";

const at = (h: number, m = 0, day = 14) => new Date(2025, 6, day, h, m);

describe("the friendly due", () => {
  it.each([
    ["2025-07-14 09:00", at(7, 30), "Due Today 09:00 · 2 h left"],
    ["2025-07-14 09:00", at(11), "Due Today 09:00 · 2 h over"],
    ["2025-07-15", at(11), "Due Tomorrow · 13 h left"],
  ])("%s seen at %s", (due, now, want) => {
    expect(dueLine(due, now, { field: false, onHold: false })).toBe(want);
  });

  it.each([
    [1, "Tomorrow"],
    [-1, "Yesterday"],
    [9, "Jul 23"],
    [2, "Wednesday"],
    [0, "Today"],
  ])("%i days away reads %s", (days, want) => {
    const d = new Date(2025, 6, 14 + days);
    const iso = `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")} 00:00`;
    expect(friendlyDue(iso, at(10))).toBe(want);
  });

  it("says why a late ticket isn't counted", () => {
    expect(dueLine("2025-07-13 09:00", at(10), { field: false, onHold: true })).toBe(
      "Due Yesterday 09:00 · on hold, not counting as late",
    );
    expect(dueLine("2025-07-13 09:00", at(10), { field: true, onHold: false })).toBe(
      "Due Yesterday 09:00 · done in the field, waiting for sign-off",
    );
  });
});

describe("the checklist text", () => {
  it("ticking the second of three default steps marks only it", () => {
    const steps = checklistFor("Printing", "Jam", {}).map((text) => ({ text, done: false }));
    steps[1]!.done = true;
    const text = writeSteps(steps);
    expect(text.split("\n")).toEqual([
      "- [ ] Open every door and tray, remove every sheet",
      "- [x] Check the roller for a torn corner",
      "- [ ] Print a test page",
    ]);
    expect(readSteps(text)).toEqual(steps);
  });

  it("reads loose text forgivingly", () => {
    expect(readSteps("  - [X]  Done it \n\n- plain step\nanother\n- [ ]   \n")).toEqual([
      { text: "Done it", done: true },
      { text: "plain step", done: false },
      { text: "another", done: false },
    ]);
  });

  it("tries the sub-issue before the issue, and the settings before the defaults", () => {
    expect(checklistFor("Printing", "Jam", {})[0]).toBe("Open every door and tray, remove every sheet");
    expect(checklistFor("Printing", "Quality", {})[0]).toBe("Ask them to power-cycle the printer");
    expect(checklistFor("Printing", "", { Printing: ["Ours"] })).toEqual(["Ours"]);
    expect(checklistFor("", "", {})).toEqual([]);
  });
});

describe("holding and closing", () => {
  it("adds On hold after Open, or at the end, and never twice", () => {
    expect(withHold(["New", "Open", "Closed"])).toEqual(["New", "Open", "On hold", "Closed"]);
    expect(withHold(["New", "Closed"])).toEqual(["New", "Closed", "On hold"]);
    expect(withHold(["New", "on hold"])).toBeNull();
  });

  it("writes the hold note and reads what it waits on back", () => {
    const body = holdNote("parts", "ordered, due Thursday");
    expect(body).toBe("On hold · waiting on parts. ordered, due Thursday");
    expect(holdNote("parts", "")).toBe("On hold · waiting on parts.");
    const notes = [
      { body: "On hold · waiting on materials.", when: "2025-07-01", who: "Bo", visible: false },
      { body, when: "2025-07-10", who: "Ann Lee", visible: false },
      { body: "On hold · waiting on you.", when: "2025-07-12", who: "Cy", visible: true },
    ];
    expect(holdOf(notes)).toEqual({ what: "parts", since: "2025-07-10", by: "Ann Lee", note: "ordered, due Thursday" });
    expect(backToWorkNote("parts")).toBe("Back to work — no longer waiting on parts.");
    expect(backToWorkNote("")).toBe("Back to work.");
  });

  it("words the done mail with and without a resolution and a crew", () => {
    expect(
      doneMail({
        name: "Ann Lee",
        subject: "Printer jam",
        key: "T-1",
        resolution: "Cleared the roller",
        crew: ["Bo Diaz", "Cy", "Di"],
      }),
    ).toBe("Hi Ann — your request “Printer jam” (T-1) is done: Cleared the roller. Bo, Cy and Di did the work.");
    expect(doneMail({ name: "", subject: "Jam", key: "T-2", resolution: "", crew: [] })).toBe(
      "Hi there — your request “Jam” (T-2) is done.",
    );
  });

  it.each([
    [[0, 2, 5], "2 days"],
    [[0, 3], "3 days"],
    [[0], "same day"],
    [[-1], "—"],
    [[1], "1 day"],
  ])("typical close of %j is %s", (days, want) => {
    expect(typicalClose(days)).toBe(want);
  });
});

describe("list states", () => {
  const field = new Set(["T-F"]);
  it.each([
    ["Closed", "", "T-1", "closed"],
    ["Resolved", "2025-01-01", "T-1", "closed"],
    ["On hold", "2025-01-01", "T-1", "hold"],
    ["Open", "2025-01-01", "T-F", "signoff"],
    ["Waiting on customer", "2025-01-01", "T-1", "waiting"],
    ["New", "2025-07-13 09:00", "T-1", "overdue"],
    ["New", "", "T-1", "new"],
    ["Open", "2025-07-14", "T-1", "open"],
  ])("%s due %j (%s) is %s", (status, due, key, want) => {
    expect(listState({ status, due, key }, field, "2025-07-14")).toBe(want);
  });

  it("ranks priorities by the word they contain", () => {
    expect(["P1 - Urgent", "high", "Normal", "Low", ""].map(priorityRank)).toEqual([3, 2, 1, 0, 0]);
  });
});

describe("the new-ticket form's rules", () => {
  const t = (key: string, issue: string, opened: string, due = "") => ({
    key,
    subject: `S ${key}`,
    status: "Open",
    issue,
    due,
    asset: "",
    resolution: "",
    worked: "",
    opened,
    lastUpdate: "",
  });
  it("warns of the newest open ticket on the same issue, until that one is dismissed", () => {
    const open = [
      t("T-1", "Printing", "2025-07-01", "2025-07-10"),
      t("T-2", "printing", "2025-07-05"),
      t("T-3", "Email", "2025-07-09"),
    ];
    expect(duplicateOf(open, "Printing", new Set())?.key).toBe("T-2");
    expect(duplicateOf(open, "Printing", new Set(["T-2"]))?.key).toBe("T-1");
    expect(duplicateOf(open, "", new Set())).toBeNull();
    expect(duplicateText("Acme", "Printing", open[0]!, "2025-07-14")).toBe(
      "Acme already has an open printing ticket — T-1 S T-1, 4 days overdue. Same thing?",
    );
    expect(duplicateText("", "Printing", open[1]!, "2025-07-14")).toBe(
      "This customer already has an open printing ticket — T-2 S T-2. Same thing?",
    );
  });

  it("proposes the first asset whose kind or name fits the issue", () => {
    const assets = [
      { key: "A-1", name: "Front desk PC", kind: "Workstation", tickets: 0 },
      { key: "A-2", name: "Workshop printer", kind: "Other", tickets: 2 },
    ];
    expect(proposeAsset("Printing", assets)?.key).toBe("A-2");
    expect(proposeAsset("Hardware", assets)?.key).toBe("A-1");
    expect(proposeAsset("Billing", assets)).toBeNull();
  });

  it("words the confirmation", () => {
    expect(confirmationText("Ann", "T-1", "Jam", " Riley Chen ")).toBe(
      "Hello Ann,\n\nWe've logged this as T-1 — “Jam”. Reply to this email and it goes straight onto the ticket.\n\nRiley Chen",
    );
    expect(confirmationText("", "T-1", "Jam", "").startsWith("Hello there,")).toBe(true);
  });
});
