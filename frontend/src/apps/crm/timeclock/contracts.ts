// Contracts signed in Hourloom: the signed PDF onto the customer's files, and the deal won with its note.
import { api } from "../../../api";
import { freshKeys, hlGet } from "../../shared/timeclock";
import { type Customer, customersTable, readCustomers } from "../../shared/timeclock";
import { mapOf } from "../../shared/timeclock";
import { pdfName, readSalesFeed } from "../../shared/timeclock";
import { dealOf, moveDeal, readDeals, setCustomerStatus } from "./stages";
import { errorOf, joinTexts } from "../../shared/timeclock";
import type { SectionRun, TimeclockSection, Ws } from "../../shared/timeclock";
import { CONTRACTS } from "./switches";

type O = Record<string, any>;

const two = (v: unknown) => (Number(v) || 0).toFixed(2);

/** "Signed in person by Ann · from Hourloom · fingerprint abcd ef01 … 9f9f" */
export function signingNote(c: O): string {
  const via =
    c["signed_via"] === "in_person"
      ? " in person"
      : c["signed_via"] === "link" || c["signed_via"] === "email"
        ? " from the emailed link"
        : "";
  const by = c["signer"]?.["name"] ? ` by ${c["signer"]["name"]}` : "";
  const h = String(c["document_hash"] ?? "");
  const print = h.length >= 8 ? ` · fingerprint ${h.slice(0, 4)} ${h.slice(4, 8)} … ${h.slice(-4)}` : "";
  return `Signed${via}${by} · from Hourloom${print}`;
}

/** The price shown for a contract's amount (not a total), and the deal value it gives. */
export function contractPrice(c: O): { price: string; value: string } {
  const value = c["estimated_total"] == null ? "" : two(c["estimated_total"]);
  const total = c["amount"] == null || String(c["amount_kind"] ?? "").toLowerCase() === "total";
  return { price: total ? "" : `${two(c["amount"])}${c["amount_label"] ? ` ${c["amount_label"]}` : ""}`, value };
}

async function dealNote(w: Ws, deal: string, text: string, day: string): Promise<void> {
  const t = w.ws.byShape("sales.deal_note");
  if (!t) return;
  const key = t.role("key", "note_no");
  const [k = ""] = await freshKeys(t, key, 1);
  await api.appendRows({
    id: t.info.id,
    rows: [t.cells({ [key]: k, deal_no: deal, written_on: day, author: "Hourloom", kind: "Note", body: text })],
  });
}

export async function contractsSection(r: SectionRun): Promise<{ text: string; changed: boolean }> {
  const { s, w } = r;
  const kept = mapOf<O>(s, "contracts");
  const paired = mapOf<string>(s, "custPaired");
  const again = Object.values(kept).some((c) => (c["st"] === "signed" && !c["file"]) || !c["cust"]);
  const feed = await readSalesFeed(s, "contracts", again ? "" : String(s["ctCursor"] ?? ""));
  if (!(await r.stillHere())) return { text: "", changed: false };
  const cs = await readCustomers(w);
  const byKey = new Map<string, Customer>(cs.map((c) => [c.key, c]));
  const ct = customersTable(w);
  const deals = await readDeals(r);
  const texts: string[] = [];
  let changed = false;
  for (const c of feed.list) {
    const id = String(c["id"] ?? "");
    if (!id) continue;
    const was = kept[id];
    const svcId = String(c["customer_id"] ?? "");
    const key = String(c["customer_ref"] ?? "") || (paired[svcId] && paired[svcId] !== "-" ? paired[svcId]! : "");
    const title = String(c["title"] ?? "");
    const day = String(c["signed_at"] ?? "").slice(0, 10);
    const st = c["status"] === "void" ? "voided" : String(c["status"] ?? "");
    const { price, value } = contractPrice(c);
    const cust = byKey.get(key);
    if (!key || !cust) {
      if (!was) kept[id] = { st, file: false, cust: "", title, day, note: "", price };
      continue;
    }
    const rec: O = { ...(was ?? {}), st, cust: key, title, day, price: price || value, note: signingNote(c) };
    const name = cust.name || cust.key;
    if (st === "signed" && !rec["file"] && c["pdf_url"] && ct) {
      try {
        await api.hourloomProof(
          s.base,
          String(c["pdf_url"]),
          ct.t.info.name,
          key,
          pdfName(String(c["pdf_name"] ?? "") || `${title || "Contract"}.pdf`),
        );
        rec["file"] = true;
        changed = true;
      } catch {
        rec["file"] = false; // asked for again on the next look
      }
    }
    if (st === "signed" && was?.["st"] !== "signed") {
      const wasProspect = cust.status === "Prospect" && (await setCustomerStatus(r, cust, "Active"));
      const deal = deals ? dealOf(deals, mapOf<string>(s, "salesDeals")[svcId] ?? "", key) : undefined;
      if (deals && deal && deal.rid >= 0) {
        const more: Record<string, string> = {};
        if (!deal.value && value) more["value"] = value;
        if (deal.title === "Lead from Hourloom" && title) more["title"] = title;
        await moveDeal(deals, deal, deals.won, day || new Date().toISOString().slice(0, 10), more);
        await dealNote(
          w,
          deal.key,
          `Signed in Hourloom: “${title}”${price || value ? `, ${price || value}` : ""}. ${rec["note"]}.`,
          day,
        );
      }
      changed ||= wasProspect || !!deal;
      texts.push(
        `${name} signed “${title}”.${wasProspect ? " Now Active." : ""}${deal ? ` ${deal.key} is Won.` : ""}${rec["file"] ? " The signed PDF is in their files." : " The signed PDF comes on the next look."}`,
      );
    } else if (st === "voided" && was?.["st"] !== "voided")
      texts.push(`${name}'s contract “${title}” was voided in Hourloom. The signed PDF stays in their files.`);
    kept[id] = rec;
  }
  s["ctCursor"] = feed.cursor;
  return { text: joinTexts(texts), changed };
}

export const CONTRACTS_SECTION: TimeclockSection = { ...CONTRACTS, run: contractsSection };
