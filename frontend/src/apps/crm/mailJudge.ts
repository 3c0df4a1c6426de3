// Judging a received message: a reply to what we sent, who sent it, whether the sender checks hold, and what that allows.

/** A message as the inbox look answers it. */
export interface Incoming {
  uid: number;
  from_name: string;
  from_email: string;
  subject: string;
  date: string;
  body: string;
  full_body: string;
  message_id: string;
  in_reply_to: string;
  references: string;
  automatic: boolean;
  spam_flag: string;
  auth: { dkim: string; dmarc: string; signed_domain: string; checked: boolean };
  attachments: { name: string; path: string; size: number; note: string }[];
}

const text = (v: unknown): string => (typeof v === "string" ? v : typeof v === "number" ? String(v) : "");

/** One message of the look's answer, every field present. */
export function asIncoming(v: unknown): Incoming {
  const m = (v && typeof v === "object" ? v : {}) as Record<string, unknown>;
  const a = (m["auth"] && typeof m["auth"] === "object" ? m["auth"] : {}) as Record<string, unknown>;
  const files = Array.isArray(m["attachments"]) ? (m["attachments"] as Record<string, unknown>[]) : [];
  return {
    uid: Number(m["uid"]) || 0,
    from_name: text(m["from_name"]),
    from_email: text(m["from_email"]),
    subject: text(m["subject"]),
    date: text(m["date"]),
    body: text(m["body"]),
    full_body: text(m["full_body"]),
    message_id: text(m["message_id"]),
    in_reply_to: text(m["in_reply_to"]),
    references: text(m["references"]),
    automatic: m["automatic"] === true,
    spam_flag: text(m["spam_flag"]),
    auth: {
      dkim: text(a["dkim"]),
      dmarc: text(a["dmarc"]),
      signed_domain: text(a["signed_domain"]),
      checked: a["checked"] === true,
    },
    attachments: files.map((f) => ({
      name: text(f?.["name"]),
      path: text(f?.["path"]),
      size: Number(f?.["size"]) || 0,
      note: text(f?.["note"]),
    })),
  };
}

/** Free webmail and consumer providers: an address there says nothing about which company someone is with. */
export const PERSONAL_PROVIDERS: ReadonlySet<string> = new Set([
  "gmail.com",
  "googlemail.com",
  "outlook.com",
  "hotmail.com",
  "hotmail.co.uk",
  "live.com",
  "msn.com",
  "yahoo.com",
  "yahoo.co.uk",
  "yahoo.fr",
  "yahoo.co.jp",
  "ymail.com",
  "rocketmail.com",
  "aol.com",
  "icloud.com",
  "me.com",
  "mac.com",
  "proton.me",
  "protonmail.com",
  "pm.me",
  "gmx.com",
  "gmx.net",
  "gmx.de",
  "web.de",
  "t-online.de",
  "freenet.de",
  "mail.com",
  "zoho.com",
  "yandex.com",
  "yandex.ru",
  "mail.ru",
  "tutanota.com",
  "fastmail.com",
  "hey.com",
  "orange.fr",
  "wanadoo.fr",
  "free.fr",
  "laposte.net",
  "sfr.fr",
  "libero.it",
  "virgilio.it",
  "tiscali.it",
  "btinternet.com",
  "sky.com",
  "virginmedia.com",
  "talktalk.net",
  "seznam.cz",
  "wp.pl",
  "o2.pl",
  "interia.pl",
  "qq.com",
  "163.com",
  "126.com",
  "naver.com",
  "comcast.net",
  "verizon.net",
  "att.net",
  "bigpond.com",
  "xtra.co.nz",
]);

/** An identifier as compared: trimmed, no surrounding angle brackets, lower case. */
export const normId = (s: string): string => s.trim().replace(/^<+/, "").replace(/>+$/, "").trim().toLowerCase();

/** Every identifier a threading header holds, in order. */
export const idsIn = (header: string): string[] =>
  (header.match(/<[^<>]*>|[^\s<>,]+/g) ?? []).map(normId).filter((x) => x !== "");

/** What follows the last at sign of an address, lower case. */
export const domainOf = (email: string): string => {
  const at = email.lastIndexOf("@");
  return at < 0
    ? ""
    : email
        .slice(at + 1)
        .trim()
        .toLowerCase();
};

/** A customer's listed domains as compared: split on commas, semicolons and blanks, with a dot, no personal provider. */
export function domainsOf(list: string): string[] {
  return list
    .split(/[,;\s]+/)
    .map((d) => d.trim().toLowerCase().replace(/^@/, ""))
    .filter((d) => d.includes(".") && !PERSONAL_PROVIDERS.has(d));
}

export type Policy = "nobody" | "domain" | "known";
export function policyOf(text: string): Policy {
  const t = text.trim().toLowerCase();
  return t.startsWith("nobody") ? "nobody" : t.startsWith("anyone") ? "domain" : "known";
}

/** Where a sent message lives: its thread's key, and the record table when it isn't a ticket. */
export interface SentRef {
  thread: string;
  onto: string;
}

export interface PartyRec {
  id: string;
  name: string;
  email: string;
  policy: string;
  domains: string;
}

export interface ContactRec {
  id: string;
  name: string;
  email: string;
  customerId: string;
}

/** What judging needs to know, read for the messages at hand. */
export interface JudgeContext {
  /** The account's own sending address. */
  own: string;
  sent: Map<string, SentRef>;
  contactsByEmail: Map<string, ContactRec>;
  customersByEmail: Map<string, PartyRec>;
  customersById: Map<string, PartyRec>;
  /** Customers by a domain they list (already read by the domain rules). */
  customersByDomain: Map<string, PartyRec[]>;
}

export type Confidence = "confident" | "unverified" | "refused";

export interface Judgement {
  threadId: string;
  onto: string;
  customerId: string;
  contactId: string;
  confidence: Confidence;
  filed: boolean;
  why: string[];
}

/** DMARC passed, or DKIM passed for the sender's own domain (a pass with no recorded domain proves nothing). */
export function genuine(m: Incoming): boolean {
  const a = m.auth;
  if (a.dmarc.toLowerCase() === "pass") return true;
  return (
    a.dkim.toLowerCase() === "pass" &&
    a.signed_domain.trim() !== "" &&
    a.signed_domain.trim().toLowerCase() === domainOf(m.from_email)
  );
}

export function judge(m: Incoming, c: JudgeContext): Judgement {
  const out: Judgement = {
    threadId: "",
    onto: "",
    customerId: "",
    contactId: "",
    confidence: "unverified",
    filed: false,
    why: [],
  };
  const refuse = (why: string): Judgement => ({ ...out, confidence: "refused", why: [...out.why, why] });
  if (m.automatic) return refuse("The message says it was generated automatically, not written by a person.");
  if (m.spam_flag.trim().toLowerCase().startsWith("yes")) return refuse("Your mail server marked it as spam.");
  const own = c.sent.get(normId(m.message_id));
  if (m.message_id.trim() && own)
    return {
      ...out,
      threadId: own.thread,
      onto: own.onto,
      confidence: "confident",
      filed: true,
      why: [`Already on ${own.thread}.`],
    };

  const refs = [...idsIn(m.in_reply_to), ...idsIn(m.references)];
  const hit = [...refs].reverse().find((r) => c.sent.has(r));
  if (hit) {
    const s = c.sent.get(hit)!;
    out.threadId = s.thread;
    out.onto = s.onto;
    out.why.push(`Replies to a message we sent on ${s.thread}.`);
  } else
    out.why.push(
      refs.length
        ? "Says it's a reply, but not to anything we sent."
        : "Not a reply to anything — no threading headers at all.",
    );

  const domain = domainOf(m.from_email);
  const real = genuine(m);
  const a = m.auth;
  if (!a.checked) out.why.push("Your mail server didn't record any sender checks.");
  else if (real) out.why.push(`Genuinely sent from ${domain}.`);
  else if (a.dkim.toLowerCase() === "fail" || a.dmarc.toLowerCase() === "fail") out.why.push("Sender checks FAILED.");
  else if (a.dkim.toLowerCase() === "pass" && a.signed_domain.trim())
    out.why.push(`Signed by ${a.signed_domain.trim()}, not by ${domain}.`);
  // A reply to our own mail is as good as the proof of who sent it.
  const byThread: Confidence = real ? "confident" : "unverified";
  if (out.threadId) out.confidence = byThread;

  const sender = m.from_email.trim().toLowerCase();
  const contact = sender ? c.contactsByEmail.get(sender) : undefined;
  const asCustomer = sender && !contact ? c.customersByEmail.get(sender) : undefined;
  const isOwn = !!sender && sender === c.own.trim().toLowerCase();
  if (contact || asCustomer || isOwn) {
    const customer = contact ? c.customersById.get(contact.customerId) : asCustomer;
    if (customer && policyOf(customer.policy) === "nobody")
      return refuse(`${customer.name || customer.id} is set to accept no email.`);
    out.customerId = customer?.id ?? contact?.customerId ?? "";
    out.contactId = contact?.id ?? "";
    out.why.push(
      contact || asCustomer
        ? `${contact?.name || asCustomer?.name || sender} is a contact we know.`
        : "The account's own address.",
    );
    out.confidence = real ? "confident" : "unverified";
    if (!real) out.why.push("But we can't confirm the message really came from them.");
    return out;
  }
  const claim = domain && !PERSONAL_PROVIDERS.has(domain) ? (c.customersByDomain.get(domain) ?? []) : [];
  if (claim.length > 1) {
    // Even on our thread: which of them wrote is for the user to say.
    out.why.push(`${claim.length.toLocaleString("en-US")} customers claim ${domain}, so it's ambiguous.`);
    out.confidence = "unverified";
    return out;
  }
  if (claim.length === 1) {
    const k = claim[0]!;
    const name = k.name || k.id;
    const p = policyOf(k.policy);
    if (p === "nobody") return refuse(`${name} is set to accept no email.`);
    if (p === "domain") {
      out.customerId = k.id;
      out.why.push(
        real
          ? `Nobody we know, but ${name} accepts anyone at ${domain}.`
          : `${name} accepts anyone at ${domain}, but this isn't proven to be from there.`,
      );
      out.confidence = real ? "confident" : out.threadId ? byThread : "unverified";
      return out;
    }
    out.why.push(`${name} only accepts email from contacts you've added.`);
    return out;
  }
  out.why.push(
    PERSONAL_PROVIDERS.has(domain)
      ? `${domain} is a personal mail provider, so the domain says nothing about who they are.`
      : "Nobody we have a record of.",
  );
  return out;
}

/** The message's label in the list. */
export function labelOf(j: Judgement): string {
  if (j.filed) return `Already on ${j.threadId}`;
  if (j.confidence === "refused") return "Not a customer reply";
  if (j.confidence === "confident") return j.threadId ? `Reply on ${j.threadId}` : "Known sender, new conversation";
  return j.threadId ? `Claims to be a reply on ${j.threadId}` : "Needs a look";
}

/** A clear match: waiting, confident, with a thread to put it on. */
export const clearMatch = (j: Judgement | undefined, setAside: boolean): boolean =>
  !!j && !setAside && !j.filed && j.confidence === "confident" && !!j.threadId;

/** From a stranger: nobody known, no thread, not refused. */
export const fromStranger = (j: Judgement | undefined): boolean =>
  !!j && !j.filed && !j.customerId && !j.threadId && j.confidence !== "refused";
