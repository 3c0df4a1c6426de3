// Hourloom's sales stages of linked customers brought onto Sales: new leads as deals, won and lost moving the customer and its deal.
import { api } from "../../../api";
import { todayIso } from "../../frame/dates";
import type { BoundTable } from "../../frame/workspace";
import { PAGE } from "../../shared/timeclock";
import { type Customer, customersTable } from "../../shared/timeclock";
import type { ServiceCustomer } from "./types";
import { listOf, mapOf } from "../../shared/timeclock";
import { joinTexts } from "../../shared/timeclock";
import type { SectionRun } from "../../shared/timeclock";

interface Stage {
  stage: string;
  place: number;
  countsAs: string;
}

export interface DealRow {
  rid: number;
  key: string;
  customer: string;
  stage: string;
  title: string;
  value: string;
}

export interface Deals {
  t: BoundTable;
  key: string;
  stageCol: string;
  rows: DealRow[];
  open: string;
  won: string;
  lost: string;
  isOpen: (stage: string) => boolean;
}

/** The deals and the board's stages: the first open one, and the won and lost ones. */
export async function readDeals(r: Pick<SectionRun, "w">): Promise<Deals | null> {
  const t = r.w.ws.byShape("sales.deal");
  if (!t) return null;
  const key = t.role("key", "deal_no");
  const cust = t.role("customer", "customer_id");
  const stageCol = t.role("stage", "stage");
  const st = r.w.ws.byShape("sales.stage");
  const stages: Stage[] = st
    ? (await st.read([], PAGE))
        .map((x) => ({
          stage: (x[st.role("key", "stage")] ?? "").trim(),
          place: Number(x["place"]) || 0,
          countsAs: (x["counts_as"] ?? "").trim(),
        }))
        .filter((x) => x.stage)
    : [];
  const opens = stages.filter((x) => x.countsAs === "" || x.countsAs === "Open").sort((a, b) => a.place - b.place);
  const won = stages.find((x) => x.countsAs === "Won")?.stage ?? "Won";
  const lost = stages.find((x) => x.countsAs === "Lost")?.stage ?? "Lost";
  const rows = (await t.read([], PAGE)).map((x) => ({
    rid: Number(x.__rid),
    key: (x[key] ?? "").trim(),
    customer: (x[cust] ?? "").trim(),
    stage: (x[stageCol] ?? "").trim(),
    title: (x[t.role("display", "title")] ?? "").trim(),
    value: (x[t.role("value", "value")] ?? "").trim(),
  }));
  return { t, key, stageCol, rows, open: opens[0]?.stage ?? "New", won, lost, isOpen: (s) => s !== won && s !== lost };
}

/** The customer's deal: the remembered one, else its only open deal. */
export function dealOf(d: Deals, remembered: string, customer: string): DealRow | undefined {
  if (remembered) {
    const r = d.rows.find((x) => x.key === remembered);
    if (r) return r;
  }
  const open = d.rows.filter((x) => x.customer === customer && d.isOpen(x.stage));
  return open.length === 1 ? open[0] : undefined;
}

/** Moves a deal to a stage with its dates. */
export async function moveDeal(
  d: Deals,
  deal: DealRow,
  stage: string,
  day: string,
  more: Record<string, string> = {},
): Promise<void> {
  const edits: [number, number, string][] = [];
  const set = (c: string, v: string) => d.t.index(c) >= 0 && edits.push([deal.rid, d.t.index(c), v]);
  set(d.stageCol, stage);
  set("stage_since", day);
  set("closed_on", day);
  for (const [c, v] of Object.entries(more)) set(c, v);
  await api.setCells({ id: d.t.info.id, edits });
  deal.stage = stage;
}

/** Sets a customer's status when it differs; whether it changed. */
export async function setCustomerStatus(r: Pick<SectionRun, "w">, c: Customer, to: string): Promise<boolean> {
  const t = customersTable(r.w);
  if (!t || c.status === to || t.t.index("status") < 0) return false;
  await api.setCells({ id: t.t.info.id, edits: [[c.rid, t.t.index("status"), to]] });
  c.status = to;
  return true;
}

/** Stages of the paired customers (those known here, and the ones that just arrived) against the remembered ones. */
export async function salesStages(r: SectionRun, cs: readonly Customer[]): Promise<{ text: string; changed: boolean }> {
  const { s } = r;
  const paired = mapOf<string>(s, "custPaired");
  const remembered = mapOf<string>(s, "salesStage");
  const dealsMemo = mapOf<string>(s, "salesDeals");
  const byKey = new Map(cs.map((c) => [c.key, c]));
  const d = await readDeals(r);
  const texts: string[] = [];
  let changed = false;
  const today = todayIso();
  for (const sc of listOf<ServiceCustomer>(s, "customers")) {
    const id = String(sc.id);
    const c = byKey.get(paired[id] ?? "");
    if (!c) continue;
    const stage = ["lead", "won", "lost"].includes(sc.sales?.stage ?? "") ? sc.sales!.stage! : "";
    const was = remembered[id] ?? "";
    if (stage === was) continue;
    remembered[id] = stage;
    if (stage === "lead") {
      if (
        !d ||
        sc.sales?.came_from === "Kelvra" ||
        dealsMemo[id] ||
        d.rows.filter((x) => x.customer === c.key && d.isOpen(x.stage)).length === 1
      )
        continue;
      const key = String((await api.nextKey(d.t.info.name, d.key, null, null)) ?? "");
      const sp = sc.sales?.salesperson;
      await api.appendRows({
        id: d.t.info.id,
        rows: [
          d.t.cells({
            [d.key]: key,
            title: "Lead from Hourloom",
            customer_id: c.key,
            contact: String(sc.contact?.name ?? ""),
            contact_email: String(sc.contact?.email ?? ""),
            owner: String(sp?.person_ref ?? ""),
            recurring: "One-off",
            [d.stageCol]: d.open,
            came_from: "Other",
            opened_on: today,
            stage_since: today,
          }),
        ],
      });
      d.rows.push({ rid: -1, key, customer: c.key, stage: d.open, title: "Lead from Hourloom", value: "" });
      dealsMemo[id] = key;
      changed = true;
      texts.push(
        `New lead from Hourloom: ${c.name || c.key}${sp?.name ? `, ${sp.name} selling` : ""}. Deal ${key} at ${d.open}.`,
      );
      continue;
    }
    if (stage !== "won" && stage !== "lost") continue;
    const to = stage === "won" ? "Active" : "Inactive";
    const moved = c.status === "Prospect" && (await setCustomerStatus(r, c, to));
    const deal = d ? dealOf(d, dealsMemo[id] ?? "", c.key) : undefined;
    if (deal && deal.rid >= 0 && d) await moveDeal(d, deal, stage === "won" ? d.won : d.lost, today);
    changed ||= moved || !!deal;
    const status = moved ? `; now ${to}` : "";
    const dealText = deal ? `; ${deal.key} is ${stage === "won" ? "Won" : "Lost"}` : "";
    texts.push(
      stage === "won"
        ? `${c.name || c.key} won in Hourloom${status}${dealText}.`
        : `${c.name || c.key} was marked lost in Hourloom${status}${dealText}.`,
    );
  }
  return { text: joinTexts(texts), changed };
}
