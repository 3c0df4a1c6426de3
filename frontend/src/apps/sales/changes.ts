// Changing the pipeline: deal fields, stage moves, winning and losing, next steps, notes, quotes, commission, rates, stages and targets.
import { api } from "../../api";
import { errorText } from "../../api/bridge";
import { centsText } from "../../money/cents";
import { addNote, STANDARD_NOTE_ROLES, type NotesContext } from "../frame/pieces/notes";
import type { Values } from "../frame/records";
import type { Book, Deal, Stage, Step } from "./book";
import { customerOf, moneyOf, percentOf, readCommissionRows } from "./book";
import { SHAPES, STANDARD_STAGES } from "./declaration";
import {
  commissionFor,
  lostStage,
  money,
  openStages,
  outcomeOfDeal,
  plural,
  shortDate,
  stageNamed,
  unsentLines,
  wonStage,
} from "./rules";
import type { BoundTable, Workspace } from "../frame/workspace";
import { drawKey } from "./tables";
import type { DatasetInfo } from "../../base/table";
import { bestEffort } from "../../api/bestEffort";

export interface Ctx {
  tables: Workspace;
  /** The workspace's tables as the host has them. */
  open: readonly DatasetInfo[];
  book: Book;
  today: string;
  /** The user's name, "" when none. */
  me: string;
  /** The user's employee key, "" when they aren't on the Employees table. */
  myKey: string;
  /** Told what a change was, when it can be taken back with Ctrl+Z. */
  undoable?: (u: TakeBack) => void;
}

/** A won deal as it was before: what taking the win back writes. */
export interface TakeBack {
  deal: string;
  title: string;
  was: { stage: string; closed_on: string; stage_since: string; why_lost: string };
  /** The customer it made Active, with the status it had. */
  customer?: { rid: number; status: string };
}

/** A refusal: its sentence is the message. */
export class Refused extends Error {}

const missing = (table: string) =>
  `This workspace has no ${table} table yet — take the offer at the top of Sales to add it.`;

function need(ctx: Ctx, shape: string, name: string): BoundTable {
  const t = ctx.tables.byShape(shape);
  if (!t) throw new Refused(missing(name));
  return t;
}

export async function writeDeal(ctx: Ctx, d: Deal, values: Values): Promise<void> {
  const t = need(ctx, SHAPES.deal, "Deals");
  await t.write(d.rid, values);
}

/** A note on the deal's conversation, just between us; nothing without a Deal notes table. */
export async function stageNote(ctx: Ctx, dealKey: string, text: string, kind = "Stage", minutes = ""): Promise<void> {
  const t = ctx.tables.byShape(SHAPES.note);
  if (!t) return;
  const visible = t.decl!.fields.find((f) => f.column === t.col("visibility"))?.options ?? ["Just us", "The customer"];
  const customer = t.decl!.said?.visible?.customer ?? "The customer";
  await t.append([
    {
      note_no: await drawKey(t),
      deal_no: dealKey,
      written_on: ctx.today,
      author: ctx.me || "You",
      body: text,
      kind,
      minutes,
      visibility: visible.find((o) => o !== customer) ?? "",
    },
  ]);
}

export function winRefusal(b: Book, d: Deal): string {
  if (!wonStage(b)) return "No stage counts as Won — add one on Stages and targets.";
  if (outcomeOfDeal(b, d) === "Won") return "It's already won.";
  if (d.value <= 0n) return "Give it a value first — a won deal is what commission and the forecast count.";
  return "";
}

export function loseRefusal(b: Book, d: Deal): string {
  if (!lostStage(b)) return "No stage counts as Lost — add one on Stages and targets.";
  if (outcomeOfDeal(b, d) === "Lost") return "It's already lost.";
  return "";
}

export async function win(ctx: Ctx, d: Deal, reason = ""): Promise<string> {
  const no = winRefusal(ctx.book, d);
  if (no) throw new Refused(no);
  const won = wonStage(ctx.book)!;
  await writeDeal(ctx, d, { stage: won.name, closed_on: ctx.today, stage_since: ctx.today });
  const back: TakeBack = {
    deal: d.key,
    title: d.title,
    was: { stage: d.stage, closed_on: d.closedOn, stage_since: d.stageSince, why_lost: d.whyLost },
  };
  ctx.undoable?.(back);
  await stageNote(ctx, d.key, reason ? `Won — ${reason}.` : "Won.");
  const c = customerOf(ctx.book, d.customer);
  const ct = ctx.tables.byShape(SHAPES.customer);
  if (c && ct && c.status.toLowerCase() === "prospect") {
    await ct.write(c.rid, { status: "Active" });
    back.customer = { rid: c.rid, status: c.status };
  }
  return `${d.title} is won.`;
}

/** Takes a win back: the deal returns to the stage it was in, and a customer it made Active is a prospect again. */
export async function takeBackWin(ctx: Ctx, u: TakeBack): Promise<string> {
  const d = ctx.book.deals.find((x) => x.key === u.deal);
  if (!d) throw new Refused(`${u.title} isn't on the Deals table any more.`);
  if (outcomeOfDeal(ctx.book, d) !== "Won") throw new Refused(`${u.title} isn't won any more — nothing to take back.`);
  await writeDeal(ctx, d, u.was);
  await stageNote(ctx, d.key, `Win taken back — back in ${u.was.stage || "no stage"}.`);
  const ct = ctx.tables.byShape(SHAPES.customer);
  if (u.customer && ct) {
    await ct.write(u.customer.rid, { status: u.customer.status });
  }
  return `${u.title} is back in ${u.was.stage || "no stage"}.`;
}

export async function lose(ctx: Ctx, d: Deal, reason: string, remark = ""): Promise<string> {
  const no = loseRefusal(ctx.book, d);
  if (no) throw new Refused(no);
  const lost = lostStage(ctx.book)!;
  await writeDeal(ctx, d, { stage: lost.name, closed_on: ctx.today, stage_since: ctx.today, why_lost: reason });
  const said = `Lost — ${reason.toLowerCase()}.`;
  await stageNote(ctx, d.key, remark.trim() ? `${said} ${remark.trim()}` : said);
  return `${d.title} is marked lost.`;
}

/** Moves a deal to a stage by name; the Won stage wins it; an unknown stage does nothing (""). */
export async function moveTo(ctx: Ctx, d: Deal, stageName: string): Promise<string> {
  const s = stageNamed(ctx.book, stageName);
  if (!s) return "";
  if (s.outcome === "Won" && s === wonStage(ctx.book)) return win(ctx, d);
  const was = outcomeOfDeal(ctx.book, d);
  const closed = was !== "Open";
  await writeDeal(ctx, d, {
    stage: s.name,
    stage_since: ctx.today,
    ...(closed ? { closed_on: "", why_lost: "" } : {}),
  });
  await stageNote(ctx, d.key, closed ? `Reopened in ${s.name}.` : `Moved from ${d.stage || "no stage"} to ${s.name}.`);
  return `${d.title} → ${s.name}.`;
}

export async function reopen(ctx: Ctx, d: Deal): Promise<string> {
  const first = openStages(ctx.book)[0];
  if (!first) throw new Refused("No stage counts as Open — add one on Stages and targets.");
  return moveTo(ctx, d, first.name);
}

export interface NewStep {
  deal: string;
  what: string;
  due: string;
  dueAt?: string;
  whose: string;
}

async function appendStep(ctx: Ctx, s: NewStep): Promise<void> {
  const t = ctx.tables.byShape(SHAPES.step);
  if (!t)
    throw new Refused("This workspace has no Next steps table yet — take the offer at the top of Sales to add it.");
  await t.append([
    {
      step_no: await drawKey(t),
      deal_no: s.deal,
      what: s.what.trim(),
      due: s.due,
      due_at: (s.dueAt ?? "").trim(),
      whose: s.whose,
      done: "No",
    },
  ]);
}

export async function addStep(ctx: Ctx, s: NewStep): Promise<string> {
  await appendStep(ctx, s);
  return `Next: ${s.what.trim()}.`;
}

/** Marks a step done; a next one goes to the same person, else the deal's owner. */
export async function finishStep(
  ctx: Ctx,
  step: Step,
  next?: Omit<NewStep, "whose" | "deal">,
  fromList = false,
): Promise<string> {
  const t = need(ctx, SHAPES.step, "Next steps");
  await t.write(step.rid, { done: "Yes", done_on: ctx.today });
  if (next && next.what.trim()) {
    const owner = ctx.book.deals.find((d) => d.key === step.deal)?.owner ?? "";
    await appendStep(ctx, { ...next, deal: step.deal, whose: step.whose || owner });
    return `Done. Next: ${next.what.trim()}.`;
  }
  return fromList ? "Done. The deal is waiting for its next step." : "Done — nothing planned after it.";
}

export async function moveStep(ctx: Ctx, step: Step, due: string): Promise<string> {
  const t = need(ctx, SHAPES.step, "Next steps");
  await t.write(step.rid, { due });
  return `Moved to ${shortDate(due)}.`;
}

export type Mode = "note" | "call" | "email";

/** Posts on a deal's conversation: a note, a logged call, or an e-mail to the contact that is kept as a note. */
export async function post(ctx: Ctx, d: Deal, mode: Mode, text: string, minutes = ""): Promise<string> {
  const t = ctx.tables.byShape(SHAPES.note);
  if (!t) throw new Refused(missing("Deal notes"));
  if (mode === "note") {
    await stageNote(ctx, d.key, text, "Note");
    return "Note added.";
  }
  if (mode === "call") {
    await stageNote(ctx, d.key, text, "Call", minutes.replace(/\D/g, ""));
    return "Call logged.";
  }
  const opts = (c: string) => t.decl!.fields.find((f) => f.column === t.col(c))?.options ?? [];
  const n: NotesContext = {
    info: t.info,
    via: t.col("deal_no"),
    keyColumn: t.key,
    said: {
      ...STANDARD_NOTE_ROLES,
      ...Object.fromEntries(
        (["body", "when", "who", "visible", "sent", "sentTo", "messageId", "inbound"] as const).map((k) => [
          k,
          t.col(STANDARD_NOTE_ROLES[k]!),
        ]),
      ),
    },
    visibleOptions: opts("visibility"),
    inboundOptions: opts("direction"),
  };
  const to = d.contactEmail;
  const got = await addNote(n, d.key, ctx.me || "You", text, true, ctx.today, { to, subject: `[${d.key}] ${d.title}` });
  await markKind(t, got.key, "Email");
  if (got.error) return `Saved, but it didn't send — ${got.error}`;
  if (got.sent?.filing_failed) return `Sent to ${to} — but no copy went to your Sent folder: ${got.sent.filing_failed}`;
  return `Sent to ${to}.`;
}

async function markKind(t: BoundTable, noteKey: string, kind: string): Promise<void> {
  if (!noteKey) return;
  const view = (await bestEffort("finding the note to mark its kind", api.recordGet(t.info.name, t.key, noteKey))) as
    { rid?: number } | undefined;
  if (typeof view?.rid === "number") await t.write(view.rid, { kind });
}

/** A quote saved on Accounting's quote page: its key onto the deal, which moves on to the quoting stage when that lies ahead. */
export async function quoteSaved(ctx: Ctx, d: Deal, key: string): Promise<string> {
  const open = openStages(ctx.book);
  const quoting = open.find((s) => s.name.toLowerCase().includes("quot")) ?? open.at(-1) ?? null;
  const here = open.findIndex((s) => s.name.toLowerCase() === d.stage.toLowerCase());
  const ahead = quoting !== null && open.indexOf(quoting) > here && outcomeOfDeal(ctx.book, d) === "Open";
  await writeDeal(ctx, d, { quote: key, ...(ahead ? { stage: quoting.name, stage_since: ctx.today } : {}) });
  await stageNote(ctx, d.key, ahead ? `Quote ${key} written — moved to ${quoting.name}.` : `Quote ${key} written.`);
  return `${key} written. Send it from Accounting's Quotes when it's ready.`;
}

/** The deals whose quote moved on in Accounting: pointed at the current quote, and won when it was accepted. */
export async function followQuotes(
  ctx: Ctx,
  checked: Set<string>,
  standing: (key: string) => { current: { key: string }; accepted: boolean } | null,
): Promise<string> {
  const won: string[] = [];
  for (const d of ctx.book.deals) {
    if (!d.quote || checked.has(d.key) || outcomeOfDeal(ctx.book, d) !== "Open") continue;
    const s = standing(d.quote);
    if (!s) continue;
    const revised = s.current.key !== d.quote;
    if (!s.accepted && !revised) continue;
    checked.add(d.key);
    if (revised) await writeDeal(ctx, d, { quote: s.current.key });
    if (s.accepted && !winRefusal(ctx.book, d)) {
      await win(ctx, d, `${s.current.key} was accepted`);
      won.push(d.title);
    }
  }
  if (won.length === 0) return "";
  return `${won.join(", ")} ${won.length === 1 ? "is" : "are"} won — the quote was accepted in Accounting.`;
}

/** The next keys of a series after a drawn one: its last run of digits counted on. */
export function keysFrom(first: string, n: number): string[] {
  const m = /^(.*?)(\d+)$/.exec(first);
  if (!m) return Array.from({ length: n }, (_, i) => (i === 0 ? first : `${first}-${i + 1}`));
  const [, head, digits] = m as unknown as [string, string, string];
  return Array.from(
    { length: n },
    (_, i) => `${head}${String(BigInt(digits) + BigInt(i)).padStart(digits.length, "0")}`,
  );
}

/** Sends the month's unsent commission to Payroll, reading Commissions again first so nothing is paid twice. */
export async function sendCommission(ctx: Ctx, month: string): Promise<string> {
  const t = need(ctx, SHAPES.commission, "Commissions");
  const sent = await readCommissionRows(ctx.tables, ctx.open);
  const lines = unsentLines(commissionFor(ctx.book, month), sent);
  if (lines.length === 0) return "Nothing new to send.";
  const keys = keysFrom(await drawKey(t), lines.length);
  await t.append(
    lines.map(({ earner, line }, i) => ({
      comm_no: keys[i]!,
      who: earner.key,
      deal_no: line.deal.key,
      won_on: line.deal.closedOn,
      amount: centsText(line.cents),
      rate: String(earner.rate ?? ""),
      note: `${line.deal.title} — ${earner.rate}% of the deal`,
      paid_on: "",
    })),
  );
  const sum = lines.reduce((s, l) => s + l.line.cents, 0n);
  return `Sent ${plural(lines.length, "commission")} to Payroll — ${money(sum)}, on each person's next pay run.`;
}

export async function setRate(ctx: Ctx, personKey: string, text: string): Promise<string> {
  const plain = text.replaceAll("%", "").trim();
  if (plain !== "" && percentOf(plain) === null) throw new Refused("A rate is a number — 5 for five percent.");
  const t = need(ctx, SHAPES.employee, "Employees");
  if (!t.info.columns.some((c) => c.name === t.col("commission_rate")))
    throw new Refused(
      "The Employees table has no Commission % column yet — take the offer at the top of Sales to add it.",
    );
  const p = ctx.book.people.find((x) => x.key === personKey);
  if (!p) throw new Refused("That person isn't on the Employees table.");
  await t.write(p.rid, { commission_rate: plain });
  return plain ? `${p.name}: ${plain}% commission.` : `${p.name} earns no commission now.`;
}

export async function setStage(
  ctx: Ctx,
  s: Stage,
  field: "place" | "chance" | "counts_as",
  text: string,
): Promise<string> {
  const t = need(ctx, SHAPES.stage, "Stages");
  if (s.rid === null)
    throw new Refused(
      "The Stages table is empty, so the board is using the standard six. Put them in the table to change them.",
    );
  let v = text.trim();
  if (field !== "counts_as") {
    v = v.replaceAll("%", "").trim();
    if (v !== "" && !Number.isFinite(Number(v))) throw new Refused("That wants a number.");
  }
  await t.write(s.rid, { [field]: v });
  return `${s.name} changed.`;
}

export async function setTargetAmount(ctx: Ctx, targetRid: number, text: string): Promise<string> {
  const t = need(ctx, SHAPES.target, "Sales targets");
  const cents = moneyOf(text);
  await t.write(targetRid, { amount: centsText(cents) });
  return `Target set to ${money(cents)}.`;
}

export async function addStandardSix(ctx: Ctx): Promise<string> {
  const t = need(ctx, SHAPES.stage, "Stages");
  await t.append(STANDARD_STAGES.map(([stage, place, chance, counts_as]) => ({ stage, place, chance, counts_as })));
  return "The standard six stages are back.";
}

/** Runs a change: the message on success, the refusal or error text otherwise. */
export async function attempt(run: () => Promise<string>): Promise<string> {
  try {
    return await run();
  } catch (e) {
    return e instanceof Refused ? e.message : errorText(e);
  }
}
