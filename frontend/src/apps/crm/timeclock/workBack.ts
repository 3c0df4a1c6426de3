// What the crew did, back from Hourloom's work feed: visit records, crew notes as internal replies, checklist ticks, and the proof PDF.
import { api } from "../../../api";
import { bestEffort } from "../../../api/bestEffort";
import { todayIso } from "../../frame/dates";
import { hlGet, keyAfter } from "../../shared/timeclock";
import { jobKey } from "../../shared/timeclock";
import { type Ticket, stepLines, stepsOf, ticketsTable, titleOf } from "./fieldWork";
import { mapOf } from "../../shared/timeclock";
import { type LinkState, errorOf } from "../../shared/timeclock";
import type { Ws } from "../../shared/timeclock";

type O = Record<string, any>;
const FEED_PAGES = 100;

/** The work feed from the cursor; a bad cursor starts it over once. */
export async function readWorkFeed(s: LinkState): Promise<{ work: O[]; cursor: string }> {
  const run = async (cursor: string) => {
    const out: O[] = [];
    let at = cursor;
    let q = cursor ? `since=${encodeURIComponent(cursor)}&limit=500` : "limit=500";
    for (let page = 0; page < FEED_PAGES; page++) {
      const a = (await hlGet(s, `/v1/work?${q}`)) as { work?: O[]; next?: string; more?: boolean };
      if (Array.isArray(a?.work)) out.push(...a.work);
      if (typeof a?.next === "string" && a.next) at = a.next;
      if (!a?.more || !a.next) break;
      q = `since=${encodeURIComponent(a.next)}&limit=500`;
    }
    return { work: out, cursor: at };
  };
  const from = String(s["workCursor"] ?? "");
  try {
    return await run(from);
  } catch (e) {
    if (from && errorOf(e).code === "bad_cursor") return run("");
    throw e;
  }
}

/**
 * A checklist item as the visit record keeps it: its text, and only when set whether it is done,
 * when and by whom; the rest of what the feed sends isn't read again.
 */
export function packItem(it: unknown): O {
  const i: O = it && typeof it === "object" ? (it as O) : {};
  const o: O = { text: String(i["text"] ?? "") };
  if (i["done"] === true) o["done"] = true;
  if (i["at"]) o["at"] = String(i["at"]);
  if (i["by_name"]) o["by_name"] = String(i["by_name"]);
  return o;
}

/** A visit record out of a work item; what the item doesn't carry is kept from before. */
export function visitOf(item: O, prev: O | undefined, n: number): O {
  const workers: O[] = Array.isArray(item["workers"]) ? item["workers"] : [];
  const hasRoles = workers.some((w) => w && w["role"]);
  const list = item["checklist"] ?? {};
  const notes: O[] = Array.isArray(item["notes"]) ? item["notes"] : [];
  const skip = [...notes].reverse().find((x) => /skip/i.test(String(x?.["kind"] ?? "")));
  return {
    id: String(item["id"] ?? prev?.["id"] ?? ""),
    v: Number(item["version"]) || 0,
    st: String(item["status"] ?? ""),
    date: String(item["date"] ?? ""),
    arrived: String(item["arrived_at"] ?? ""),
    left: String(item["left_at"] ?? ""),
    mins: Number(item["on_site_minutes"]) || 0,
    workers: workers.map((w) => String(w?.["name"] ?? "")).filter(Boolean),
    done: Number(list["done"]) || 0,
    total: Number(list["total"]) || 0,
    signed: String(item["signed_by"] ?? ""),
    flagged: String(item["flagged"] ?? ""),
    completed: String(item["completed_at"] ?? ""),
    by: String(item["completed_by"]?.["name"] ?? ""),
    crew: hasRoles
      ? workers.map((w) => ({
          ref: String(w["ref"] ?? ""),
          name: String(w["name"] ?? ""),
          role: String(w["role"] ?? ""),
          inWp: w["in_hourloom"] !== false,
          onSite: w["on_site"] === true,
          mins: Number(w["on_site_minutes"]) || 0,
        }))
      : (prev?.["crew"] ?? []),
    n,
    inOrder: typeof item["steps_in_order"] === "boolean" ? item["steps_in_order"] : prev?.["inOrder"] === true,
    items: Array.isArray(list["items"]) ? list["items"].map(packItem) : [],
    proof: prev?.["proof"] === true,
    pu: String(prev?.["pu"] ?? ""),
    ticked: prev?.["ticked"] === true,
    notes: Array.isArray(prev?.["notes"]) ? prev!["notes"] : [],
    skipWhy: skip ? String(skip["text"] ?? "") : String(prev?.["skipWhy"] ?? ""),
    svcRef: String(item["service"]?.["ref"] ?? ""),
    svcId: String(item["service"]?.["id"] ?? ""),
    svcName: String(item["service"]?.["name"] ?? ""),
  };
}

/** A task list's steps ticked from the crew's checklist, item by item; steps that moved become notes. */
export function checklistBack(
  steps: readonly { text: string; done: boolean }[],
  items: readonly O[],
  before: readonly O[],
): { steps: { text: string; done: boolean }[]; notes: string[]; changed: boolean } {
  const out = steps.map((x) => ({ ...x }));
  const notes: string[] = [];
  let changed = false;
  items.forEach((it, i) => {
    const was = before[i];
    const done = it?.["done"] === true;
    const moved =
      was && String(was["text"] ?? "") === String(it?.["text"] ?? "") ? (was["done"] === true) !== done : done;
    if (!moved) return;
    const step = out[i];
    if (step && step.text === String(it["text"] ?? "")) {
      if (step.done !== done) {
        step.done = done;
        changed = true;
      }
    } else
      notes.push(
        `${String(it["by_name"] ?? "") || "The crew"} ${done ? "ticked" : "unticked"} "${String(it["text"] ?? "")}" in Hourloom, which isn't in this ticket's steps any more.`,
      );
  });
  return { steps: out, notes, changed };
}

/** A proof's file name: unsafe characters made spaces, blanks collapsed, cut to 60, the date after. */
export function proofName(title: string, date: string): string {
  const t = title
    .replace(/[\\/:*?"<>|]/g, " ")
    .replace(/\s+/g, " ")
    .trim()
    .slice(0, 60);
  return `Proof - ${t}${date ? ` - ${date}` : ""}.pdf`;
}

/** Internal notes on tickets: "crm:Ticket notes" rows, keyed from one `next_key`. */
async function addNotes(w: Ws, notes: { ticket: string; by: string; text: string; on: string }[]): Promise<void> {
  const t = w.ws.byShape("crm:Ticket notes");
  if (!t || !notes.length) return;
  const key = t.role("key", "note_no");
  const first = String((await bestEffort("Asking for the next key", api.nextKey(t.info.name, key, null, null))) ?? "");
  const rows = notes.map((n, i) =>
    t.cells({
      [key]: first ? keyAfter(first, i) : "",
      ticket_no: n.ticket,
      written_on: n.on,
      author: n.by,
      visibility: "Just us",
      body: n.text,
    }),
  );
  await api.appendRows({ id: t.info.id, rows });
}

/** Steps 6–9: the feed taken in against the current visits. Whether tables were written, and the texts. */
export async function workBack(
  s: LinkState,
  w: Ws,
  tickets: readonly Ticket[],
  stillHere: () => Promise<boolean>,
): Promise<{ texts: string[]; wrote: boolean } | null> {
  const feed = await readWorkFeed(s);
  if (!(await stillHere())) return null;
  const work = mapOf<O>(s, "work");
  const byRef = new Map(tickets.map((t) => [jobKey(s, t.key), t]));
  const tt = ticketsTable(w);
  const texts: string[] = [];
  const notes: { ticket: string; by: string; text: string; on: string }[] = [];
  const edits: [number, number, string][] = [];
  const stepsCol = tt ? tt.t.index("steps") : -1;
  for (const item of feed.work) {
    const t = byRef.get(String(item["work_order_ref"] ?? ""));
    if (!t) continue;
    const prev = work[t.key];
    if (prev && Number(prev["v"]) > (Number(item["version"]) || 0)) continue;
    const n = Number(mapOf<unknown>(s, "workVisit")[t.key]) || 1;
    const rec = visitOf(item, prev, n);
    const title = titleOf(t);
    const was = String(prev?.["st"] ?? "");
    if (rec["st"] !== was && rec["st"] === "done")
      texts.push(`${title} done in Hourloom${rec["signed"] ? `, signed by ${rec["signed"]}` : ""}.`);
    if (rec["st"] !== was && rec["st"] === "skipped")
      texts.push(`${title} was skipped in Hourloom${rec["skipWhy"] ? `: ${rec["skipWhy"]}` : "."}`);
    if (rec["flagged"] && rec["flagged"] !== String(prev?.["flagged"] ?? "")) texts.push(`${title}: ${rec["flagged"]}`);
    const filed = new Set((rec["notes"] as unknown[]).map(String));
    const crew: O[] = (Array.isArray(item["notes"]) ? item["notes"] : []).filter(
      (x: O) => x && x["id"] != null && String(x["text"] ?? "").trim() && !filed.has(String(x["id"])),
    );
    crew.sort((a, b) => String(a["at"] ?? "").localeCompare(String(b["at"] ?? "")));
    for (const x of crew) {
      const skip = /skip/i.test(String(x["kind"] ?? ""));
      notes.push({
        ticket: t.key,
        by: `${String(x["by"]?.["name"] ?? "") || "The crew"}, from Hourloom`,
        text: skip ? `Skipped in Hourloom: ${x["text"]}` : String(x["text"]),
        on: String(x["at"] ?? "").slice(0, 10) || todayIso(),
      });
      filed.add(String(x["id"]));
    }
    rec["notes"] = [...filed];
    const url = String(item["proof_pdf_url"] ?? "");
    if ((rec["st"] === "done" || rec["st"] === "skipped") && url && !rec["proof"]) rec["pu"] = url;
    // Checklists come back onto the ticket's steps while it is open.
    if (stepsCol >= 0 && !/closed/i.test(t.status)) {
      const items = rec["items"] as O[];
      const steps = stepsOf(t.steps);
      if (items.length) {
        const back = checklistBack(steps, items, Array.isArray(prev?.["items"]) ? prev!["items"] : []);
        for (const text of back.notes) notes.push({ ticket: t.key, by: "Hourloom", text, on: todayIso() });
        if (back.changed) {
          edits.push([t.rid, stepsCol, stepLines(back.steps)]);
          t.steps = stepLines(back.steps);
        }
      } else if (
        rec["total"] &&
        rec["done"] === rec["total"] &&
        rec["total"] === steps.length &&
        !steps.every((x) => x.done) &&
        !prev?.["ticked"]
      ) {
        const all = steps.map((x) => ({ ...x, done: true }));
        edits.push([t.rid, stepsCol, stepLines(all)]);
        t.steps = stepLines(all);
      }
    }
    if (rec["total"] && rec["done"] === rec["total"]) rec["ticked"] = true;
    work[t.key] = rec;
  }
  let wrote = false;
  if (edits.length && tt) {
    await api.setCells({ id: tt.t.info.id, edits });
    wrote = true;
  }
  if (notes.length) {
    await addNotes(w, notes);
    wrote = true;
  }
  s["workCursor"] = feed.cursor;
  // Proofs waiting are fetched onto the ticket's files; a gone link is forgotten so a fresh one is asked for.
  for (const t of tickets) {
    const rec = work[t.key];
    if (!rec?.["pu"] || !tt) continue;
    try {
      await api.hourloomProof(
        s.base,
        String(rec["pu"]),
        tt.t.info.name,
        t.key,
        proofName(titleOf(t), String(rec["date"] ?? "")),
      );
      rec["proof"] = true;
      rec["pu"] = "";
      wrote = true;
    } catch (e) {
      if ([403, 404, 410].includes(errorOf(e).status)) rec["pu"] = "";
    }
  }
  return { texts, wrote };
}
