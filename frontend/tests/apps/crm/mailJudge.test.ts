// Judging received mail: threading, sender checks, who sent it and their customer's policy, the labels and the clear matches.
import { describe, expect, it } from "vitest";
import {
  asIncoming,
  clearMatch,
  fromStranger,
  judge,
  labelOf,
  type Incoming,
  type JudgeContext,
  type PartyRec,
} from "../../../src/apps/crm/mailJudge";
import { cleanSubject, customerName, dateText } from "../../../src/apps/crm/mailFiling";

type Msg = Partial<Omit<Incoming, "auth">> & { auth?: Partial<Incoming["auth"]> };
const msg = (m: Msg = {}): Incoming => {
  const base = asIncoming({
    uid: 1,
    from_name: "Ann Lee",
    from_email: "ann@acme.test",
    subject: "Re: Printer",
    message_id: "<m1@acme.test>",
  });
  return { ...base, ...m, auth: { ...base.auth, ...(m.auth ?? {}) } };
};
const party = (id: string, name: string, more: Partial<PartyRec> = {}): PartyRec => ({
  id,
  name,
  email: "",
  policy: "Known contacts only",
  domains: "",
  ...more,
});
const ctx = (more: Partial<JudgeContext> = {}): JudgeContext => ({
  own: "me@ours.test",
  sent: new Map([["sent-1@ours.test", { thread: "T-20250714-001", onto: "" }]]),
  contactsByEmail: new Map(),
  customersByEmail: new Map(),
  customersById: new Map(),
  customersByDomain: new Map(),
  ...more,
});
const DMARC = { checked: true, dmarc: "pass", dkim: "pass", signed_domain: "acme.test" };

describe("judging a reply", () => {
  it.each([
    [
      "DMARC passed",
      { in_reply_to: "<Sent-1@ours.test>", auth: DMARC },
      "confident",
      "Reply on T-20250714-001",
      "Genuinely sent from acme.test.",
    ],
    [
      "no checks recorded",
      { in_reply_to: "<sent-1@ours.test>" },
      "unverified",
      "Claims to be a reply on T-20250714-001",
      "Your mail server didn't record any sender checks.",
    ],
    [
      "checks failed",
      { in_reply_to: "<sent-1@ours.test>", auth: { checked: true, dkim: "fail" } },
      "unverified",
      "Claims to be a reply on T-20250714-001",
      "Sender checks FAILED.",
    ],
    [
      "signed by another domain",
      { references: "<x@y> <sent-1@ours.test>", auth: { checked: true, dkim: "pass", signed_domain: "mailer.test" } },
      "unverified",
      "Claims to be a reply on T-20250714-001",
      "Signed by mailer.test, not by acme.test.",
    ],
  ])("%s", (_n, m, confidence, label, reason) => {
    const j = judge(msg(m), ctx());
    expect(j.confidence).toBe(confidence);
    expect(labelOf(j)).toBe(label);
    expect(j.why).toContain(reason);
    expect(j.why[0]).toBe("Replies to a message we sent on T-20250714-001.");
  });

  it("takes the last reference we know, reading back from the end", () => {
    const c = ctx();
    c.sent.set("older@ours.test", { thread: "T-OLD", onto: "" });
    c.sent.set("q-1@ours.test", { thread: "Q-7", onto: "Quotes" });
    const j = judge(
      msg({
        in_reply_to: "<older@ours.test>",
        references: "<older@ours.test> <q-1@ours.test> <stranger@else>",
        auth: DMARC,
      }),
      c,
    );
    expect([j.threadId, j.onto]).toEqual(["Q-7", "Quotes"]);
  });

  it.each([
    ["references we never sent", { in_reply_to: "<nope@else>" }, "Says it's a reply, but not to anything we sent."],
    ["no threading headers", {}, "Not a reply to anything — no threading headers at all."],
  ])("%s", (_n, m, reason) => {
    const j = judge(msg(m), ctx());
    expect(j.threadId).toBe("");
    expect(j.why[0]).toBe(reason);
  });

  // A DKIM pass that records no signing domain proves nothing about the sender.
  it("does not count a DKIM pass without a signing domain as genuine, and says nothing of its own about it", () => {
    const j = judge(
      msg({ in_reply_to: "<sent-1@ours.test>", auth: { checked: true, dkim: "pass", signed_domain: "" } }),
      ctx(),
    );
    expect(j.confidence).toBe("unverified");
    expect(j.why).toEqual(["Replies to a message we sent on T-20250714-001.", "Nobody we have a record of."]);
    expect(clearMatch(j, false)).toBe(false);
  });
});

describe("refusals and what is already filed", () => {
  it.each([
    [
      "automatic",
      { automatic: true, in_reply_to: "<sent-1@ours.test>", auth: DMARC },
      "The message says it was generated automatically, not written by a person.",
    ],
    ["spam", { spam_flag: "YES, score 9", auth: DMARC }, "Your mail server marked it as spam."],
  ])("%s mail is refused", (_n, m, reason) => {
    const j = judge(msg(m), ctx());
    expect([j.confidence, labelOf(j), j.why]).toEqual(["refused", "Not a customer reply", [reason]]);
  });

  it("reads a message whose own Message-ID is a note as already on its thread", () => {
    const j = judge(msg({ message_id: " <SENT-1@ours.test> " }), ctx());
    expect([j.filed, labelOf(j), j.why]).toEqual([true, "Already on T-20250714-001", ["Already on T-20250714-001."]]);
    expect(clearMatch(j, false)).toBe(false);
  });
});

describe("who sent it", () => {
  const acme = party("C-1", "Acme", { policy: "Anyone at their domain", domains: "acme.test" });
  const known = { id: "P-1", name: "Ann Lee", email: "ann@acme.test", customerId: "C-1" };

  it("knows a contact, and starts a conversation only when proven", () => {
    const c = ctx({ contactsByEmail: new Map([["ann@acme.test", known]]), customersById: new Map([["C-1", acme]]) });
    const sure = judge(msg({ auth: DMARC }), c);
    expect([sure.confidence, sure.customerId, sure.contactId, labelOf(sure)]).toEqual([
      "confident",
      "C-1",
      "P-1",
      "Known sender, new conversation",
    ]);
    expect(sure.why).toContain("Ann Lee is a contact we know.");
    const unsure = judge(msg(), c);
    expect(unsure.confidence).toBe("unverified");
    expect(unsure.why.slice(-1)).toEqual(["But we can't confirm the message really came from them."]);
  });

  it("refuses even a known contact when their customer accepts no email", () => {
    const c = ctx({
      contactsByEmail: new Map([["ann@acme.test", known]]),
      customersById: new Map([["C-1", { ...acme, policy: "Nobody" }]]),
    });
    const j = judge(msg({ in_reply_to: "<sent-1@ours.test>", auth: DMARC }), c);
    expect([j.confidence, j.why.slice(-1)[0]]).toEqual(["refused", "Acme is set to accept no email."]);
  });

  it("calls a domain two customers list ambiguous, with nothing to start or put it on", () => {
    const c = ctx({ customersByDomain: new Map([["acme.test", [acme, party("C-2", "Acme West")]]]) });
    const j = judge(msg({ from_email: "bob@acme.test", auth: DMARC }), c);
    expect(j.why).toContain("2 customers claim acme.test, so it's ambiguous.");
    expect([j.confidence, j.customerId, j.threadId]).toEqual(["unverified", "", ""]);
    expect(labelOf(j)).toBe("Needs a look");
    // A genuine reply on our thread from that domain still waits for the user: it is no clear match.
    const r = judge(msg({ from_email: "bob@acme.test", in_reply_to: "<sent-1@ours.test>", auth: DMARC }), c);
    expect([r.confidence, labelOf(r), clearMatch(r, false)]).toEqual([
      "unverified",
      "Claims to be a reply on T-20250714-001",
      false,
    ]);
  });

  it.each([
    [
      "accepts anyone, proven",
      "Anyone at their domain",
      DMARC,
      "confident",
      "C-1",
      "Nobody we know, but Acme accepts anyone at acme.test.",
    ],
    [
      "accepts anyone, unproven",
      "Anyone at their domain",
      {},
      "unverified",
      "C-1",
      "Acme accepts anyone at acme.test, but this isn't proven to be from there.",
    ],
    [
      "known contacts only",
      "Known contacts only",
      DMARC,
      "unverified",
      "",
      "Acme only accepts email from contacts you've added.",
    ],
    ["nobody", "Nobody", DMARC, "refused", "", "Acme is set to accept no email."],
  ])("one customer claims the domain: %s", (_n, policy, auth, confidence, customer, reason) => {
    const c = ctx({ customersByDomain: new Map([["acme.test", [{ ...acme, policy }]]]) });
    const j = judge(msg({ from_email: "bob@acme.test", auth }), c);
    expect([j.confidence, j.customerId, j.why.slice(-1)[0]]).toEqual([confidence, customer, reason]);
  });

  it("says a stranger at a personal provider is nobody in particular, and offers adding them under their own name", () => {
    const j = judge(msg({ from_name: "Bob Stone", from_email: "bob.stone@gmail.com", auth: DMARC }), ctx());
    expect(j.why.slice(-1)[0]).toBe(
      "gmail.com is a personal mail provider, so the domain says nothing about who they are.",
    );
    expect(fromStranger(j)).toBe(true);
    expect(customerName({ from_name: "Bob Stone", from_email: "bob.stone@gmail.com" })).toBe("Bob Stone");
    expect(customerName({ from_name: "Bob", from_email: "bob@acme.test" })).toBe("Acme");
  });

  it("knows the account's own address", () => {
    const j = judge(msg({ from_email: "Me@Ours.test", auth: { checked: true, dmarc: "pass" } }), ctx());
    expect([j.confidence, j.why.slice(-1)[0]]).toEqual(["confident", "The account's own address."]);
  });
});

describe("what the list shows", () => {
  it.each([
    ["Re: Fwd: AW: Printer", "Printer"],
    ["RE:FW: sv: fwd:  Quote ", "Quote"],
    ["Re:", "(no subject)"],
    ["", "(no subject)"],
    ["Regarding: the roof", "Regarding: the roof"],
  ])("subject %j reads %j", (s, want) => expect(cleanSubject(s)).toBe(want));

  it("shows a date as its first sixteen characters", () =>
    expect(dateText("2025-07-14T09:30:00Z")).toBe("2025-07-14 09:30"));
});
