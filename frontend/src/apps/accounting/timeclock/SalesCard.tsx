// The Connect screen's Sales card: what crosses once Hourloom has its Sales tab, the newest contracts and card payments, and what waits.
import type { ReactElement } from "react";
import { centsGrouped } from "../../../money/cents";
import { listOf, mapOf } from "../../shared/timeclock";
import { centsFrom } from "../../shared/timeclock";
import type { LinkState } from "../../shared/timeclock";
import type { Link } from "../../shared/timeclock";

type O = Record<string, any>;

/** The card's figures: contracts with a customer and payments, newest first, six each; what waits; leads. */
export function salesSummary(s: LinkState): {
  on: boolean;
  contracts: O[];
  payments: O[];
  held: { id: string; why: string }[];
  leads: number;
} {
  const name = (k: string) =>
    listOf<O>(s, "customers").find((c) => mapOf<string>(s, "custPaired")[String(c["id"])] === k)?.["name"] ?? k;
  const newest = (a: O, b: O) => String(b["day"] ?? "").localeCompare(String(a["day"] ?? ""));
  const contracts = Object.values(mapOf<O>(s, "contracts"))
    .filter((c) => c["cust"])
    .map((c) => ({ ...c, name: name(String(c["cust"])) }))
    .sort(newest);
  const payments = Object.values(mapOf<O>(s, "payments"))
    .map((p) => ({ ...p, name: name(String(p["cust"])) }))
    .sort(newest);
  const paired = new Set(Object.keys(mapOf<string>(s, "custPaired")));
  const leads = Object.entries(mapOf<string>(s, "salesStage")).filter(
    ([id, st]) => st === "lead" && paired.has(id),
  ).length;
  return {
    on: s["salesOn"] === true,
    contracts,
    payments,
    held: Object.entries(mapOf<string>(s, "payHeld")).map(([id, why]) => ({ id, why })),
    leads,
  };
}

export function SalesCard({ link }: { link: Link }): ReactElement | null {
  const { s } = link;
  if (s["customersShared"] !== true) return null;
  const m = salesSummary(s);
  return (
    <div className="hl-card" aria-label="Sales">
      <h3>Sales</h3>
      <p>{m.on ? "leads, signed contracts and card payments" : "waiting for Hourloom's Sales tab"}</p>
      {m.on ? (
        <>
          <p>
            <b>Leads come in as Prospects</b> With a deal in Sales at your first stage, when you use Sales, and the
            salesperson if they're one of your people.
          </p>
          <p>
            <b>Your Prospects go out as leads</b> Name and main contact stay yours: Hourloom locks them, as it does your
            customers. Signing turns them Active.
          </p>
          <p>
            <b>Signed contracts and card payments</b> The signed PDF onto the customer's Files; each payment a paid
            invoice, a refund a credit note and the money back. Never an invoice for a contract on its own.
          </p>
          {m.contracts.length > 0 && (
            <>
              <h4>Contracts signed</h4>
              <ul>
                {m.contracts.slice(0, 6).map((c, i) => (
                  <li key={i}>
                    {c["name"]} · {c["st"] === "voided" ? "Voided · " : ""}“{c["title"]}”
                    {c["price"] ? ` ${c["price"]}` : ""}
                    {c["file"] ? " · PDF in their Files" : " · the PDF comes on the next look"} · {c["day"]} ·{" "}
                    {c["st"] === "voided" ? "Void" : "Signed"}
                  </li>
                ))}
              </ul>
            </>
          )}
          {m.payments.length > 0 && (
            <>
              <h4>Taken by card</h4>
              <ul>
                {m.payments.slice(0, 6).map((p, i) => (
                  <li key={i}>
                    {p["name"]} · {p["inv"]} · {p["what"]}
                    {centsFrom(p["refunded"]) > 0n
                      ? ` · ${centsGrouped(centsFrom(p["refunded"]))} refunded`
                      : ""} · {p["day"]} · {centsGrouped(centsFrom(p["amount"]))}
                  </li>
                ))}
              </ul>
            </>
          )}
          {m.held.length > 0 && <p className="hl-warn">Waiting: {m.held.map((h) => h.why).join("; ")}.</p>}
        </>
      ) : (
        <p>
          This Hourloom doesn’t have its Sales tab yet. Until it does, your Prospects stay in Kelvra. Once it does, they
          go to it as leads and its leads come here as Prospects, by themselves.
        </p>
      )}
      <p className="muted">
        Nothing in this link moves money. Card payments are already in your Stripe account; Kelvra records them.
      </p>
    </div>
  );
}
