// The papers: invoice papers (billhead, statement) and quote papers (letterhead, cover) around the body's blocks.
import { type Ctx, cents, contactLines, docNumber, logoHtml, rec, taxLine, val } from "./context";
import { blocksHtml } from "./blocks";
import { esc } from "./escape";
import { headerHtml, metaHtml, stampHtml } from "./header";
import { headlineTotals, optionsOf, optionTotals } from "./offers";
import { linesOf, longDate, numberOf } from "./text";
import { microsToCents } from "../../../money/forgiving";
import type { Block, OffersBlock } from "./types";

const amount = (c: Ctx, field: string) => microsToCents(numberOf(rec(c, field)) ?? 0n);

function footLine(c: Ctx): string {
  const b = c.business;
  const who = [b.name.trim(), linesOf(b.address).join(", ")].filter((x) => x !== "").join(", ");
  const what = `${(c.layout.title ?? "").trim()} ${docNumber(c)}`.trim();
  return `<div class="foot-line"><span>${esc(who)}</span><span>${esc(what)}</span></div>`;
}

function billedTo(c: Ctx, label: string, rest: "under" | "joined"): string {
  const [first, ...others] = linesOf(rec(c, "billTo"));
  if (first === undefined) return "";
  const tail =
    rest === "under"
      ? others.map((l) => `<div>${esc(l)}</div>`).join("")
      : others.length > 0
        ? `<div>${esc(others.join(" · "))}</div>`
        : "";
  return `<div class="billed"><div class="cap">${esc(label)}</div><div><b>${esc(first)}</b></div>${tail}</div>`;
}

// ---- Invoice papers ----

function invoiceNote(c: Ctx): string {
  const paid = amount(c, "paid");
  const credited = amount(c, "credited");
  const parts: string[] = [];
  if (paid > 0n) parts.push(`a payment of ${cents(c, paid)}`);
  if (credited > 0n) parts.push(`a credit of ${cents(c, credited)}`);
  if (parts.length === 0) return "";
  const text = parts.join(" and ");
  return `<p class="inv-note">${text.charAt(0).toUpperCase()}${text.slice(1)} has been taken off below. Thank you.</p>`;
}

function outstanding(c: Ctx): bigint {
  return rec(c, "outstanding").trim() === "" ? amount(c, "total") : amount(c, "outstanding");
}

function invoicePaper(c: Ctx, body: Block[]): string {
  const kept = body.filter((b) => b.block !== "whowhen" && b.block !== "headline");
  const tables = blocksHtml(
    c,
    kept.filter((b) => b.block === "table"),
  );
  const others = blocksHtml(
    c,
    kept.filter((b) => b.block !== "table"),
  );
  const due = rec(c, "dueDate").trim();
  const byDue = due ? `<div class="small">by ${esc(longDate(due))}</div>` : "";
  const owed = outstanding(c);
  const parts: string[] = [headerHtml(c)];
  if (c.paper === "billhead") {
    const dueFact = due
      ? `<div class="fact"><span class="fact-l">Due</span><span class="fact-v">${esc(longDate(due))}</span></div>`
      : "";
    parts.push(
      `<div class="strip part">${billedTo(c, "Billed to", "under")}<div class="strip-facts">${metaHtml(c)}${dueFact}${stampHtml(c)}</div></div>`,
    );
    parts.push(
      `<div class="ask part"><div class="cap">Amount due</div>${byDue}<div class="amount-due">${cents(c, owed)}</div>${invoiceNote(c)}</div>`,
    );
    parts.push(tables, others);
  } else {
    const total = amount(c, "total");
    const paid = amount(c, "paid");
    const credited = amount(c, "credited");
    const date = rec(c, "date").trim();
    const figures = [
      `<div class="figure"><div class="cap">Invoiced</div><div class="v">${cents(c, total)}</div>${date ? `<div class="small">on ${esc(longDate(date))}</div>` : ""}</div>`,
    ];
    if (paid + credited > 0n) {
      const cap =
        paid > 0n && credited > 0n ? "Paid and credited" : credited > 0n ? "Already credited" : "Already paid";
      figures.push(
        `<div class="figure"><div class="cap">${cap}</div><div class="v">${cents(c, paid + credited)}</div></div>`,
      );
    }
    figures.push(
      `<div class="figure hi"><div class="cap">Amount due</div><div class="v">${cents(c, owed)}</div>${byDue}</div>`,
    );
    parts.push(`<div class="figures part">${figures.join("")}</div>`, invoiceNote(c));
    parts.push(
      `<div class="strip part">${billedTo(c, "Billed to", "under")}<div class="strip-facts">${metaHtml(c)}${stampHtml(c)}</div></div>`,
    );
    parts.push(tables);
    const rows = [
      `<tr><td>Invoice raised${date ? ` · ${esc(longDate(date))}` : ""}</td><td class="num">${cents(c, total)}</td></tr>`,
    ];
    if (paid > 0n)
      rows.push(`<tr class="credit"><td>Payments received</td><td class="num">−${cents(c, paid)}</td></tr>`);
    if (credited > 0n)
      rows.push(`<tr class="credit"><td>Credit notes applied</td><td class="num">−${cents(c, credited)}</td></tr>`);
    rows.push(`<tr class="grand"><td>Amount due</td><td class="num">${cents(c, owed)}</td></tr>`);
    parts.push(
      `<div class="part account"><div class="sec-h">This invoice, so far</div><table class="totals"><tbody>${rows.join("")}</tbody></table></div>`,
    );
    parts.push(others);
  }
  parts.push(footLine(c));
  return parts.filter((p) => p !== "").join("");
}

// ---- Quote papers ----

const CLOSED = new Set(["accepted", "declined", "superseded"]);

function acceptanceHtml(c: Ctx, offers: OffersBlock | undefined): string {
  if (CLOSED.has(rec(c, "status").trim().toLowerCase())) return "";
  const many = offers ? optionsOf(c, offers).length > 1 : false;
  const t = headlineTotals(c, offers);
  const phone = c.business.phone.trim();
  let lead = many ? "Only the option you choose is invoiced. " : "";
  if (t && t.deposit > 0n) {
    const pct = t.depositPercent ? ` (${esc(t.depositPercent)})` : "";
    lead += `A deposit of ${cents(c, t.deposit)}${pct} secures the dates and is payable before work begins; the balance is invoiced when the work is done. `;
  }
  lead += phone ? `Questions — reply, or call ${esc(phone)}.` : "Questions — just reply.";
  const first = linesOf(rec(c, "billTo"))[0] ?? "";
  const lines = ["Signature", ...(many ? ["Option"] : []), "Date"]
    .map((l) => `<div class="sl"></div><div class="cap">${l}</div>`)
    .join("");
  return [
    `<div class="accept part"><div>`,
    `<div class="sec-h">To accept</div>`,
    `<p>${many ? "Reply to this email naming the option, or sign below." : "Reply to this email, or sign below."}</p>`,
    `<p>${lead}</p></div>`,
    `<div class="sign"><div>Accepted on behalf of ${esc(first)}</div>${lines}</div>`,
    `</div>`,
  ].join("");
}

function glanceHtml(c: Ctx, offers: OffersBlock): string {
  const opts = optionsOf(c, offers);
  if (opts.length < 2) return "";
  const per = opts.map((o) => ({ o, t: optionTotals(c, offers, o, val(o.row, "deposit")) }));
  const titles: string[] = [];
  for (const { t } of per)
    for (const l of t.lines) {
      if (l.deduction) continue;
      const title = val(l.row, "title").trim() || "Item";
      if (!titles.includes(title)) titles.push(title);
    }
  const head = per.map(({ o }) => `<th>${esc([o.label, o.number].filter((x) => x !== "").join(" "))}</th>`).join("");
  const rows = titles.map((title) => {
    const marks = per.map(({ t }) => {
      const ls = t.lines.filter((l) => !l.deduction && (val(l.row, "title").trim() || "Item") === title);
      const mark = ls.length === 0 ? "—" : ls.some((l) => !l.optional) ? "✓" : "☐";
      return `<td>${mark}</td>`;
    });
    return `<tr><td>${esc(title)}</td>${marks.join("")}</tr>`;
  });
  const taxed = per.some(({ t }) => t.rated);
  rows.push(
    `<tr class="grand"><td>Total${taxed ? ", including tax" : ""}</td>${per.map(({ t }) => `<td class="num">${cents(c, t.total)}</td>`).join("")}</tr>`,
  );
  if (per.some(({ t }) => t.deposit > 0n)) {
    const pct = per.find(({ t }) => t.depositPercent)?.t.depositPercent;
    rows.push(
      `<tr><td>Deposit before work begins${pct ? `, ${esc(pct)}` : ""}</td>${per.map(({ t }) => `<td class="num">${t.deposit > 0n ? cents(c, t.deposit) : "—"}</td>`).join("")}</tr>`,
    );
  }
  return `<div class="part glance"><div class="sec-h">At a glance</div><table><thead><tr><th></th>${head}</tr></thead><tbody>${rows.join("")}</tbody></table></div>`;
}

function quotePaper(c: Ctx, body: Block[]): string {
  const kept = body.filter(
    (b) => b.block !== "headline" && !(b.block === "text" && b.of !== "business" && b.field === "note"),
  );
  const offerBlocks = kept.filter((b): b is OffersBlock => b.block === "offers");
  const firstOffers = offerBlocks[0];
  const offers = blocksHtml(c, offerBlocks);
  const others = blocksHtml(
    c,
    kept.filter((b) => b.block !== "offers"),
  );
  const subject = rec(c, "title").trim();
  const intro = rec(c, "note");
  const subjectHtml = subject ? `<h2 class="headline part">${esc(subject)}</h2>` : "";
  const introHtml =
    linesOf(intro).length > 0
      ? `<div class="intro part">${linesOf(intro)
          .map((l) => `<p>${esc(l)}</p>`)
          .join("")}</div>`
      : "";
  const parts: string[] = [];
  if (c.paper === "letterhead") {
    const opts = firstOffers ? optionsOf(c, firstOffers) : [];
    const t = headlineTotals(c, firstOffers);
    const label = opts.length > 0 ? `${opts[0]!.label || "Option A"}, as offered` : "Total, as offered";
    const under =
      opts.length > 1 ? `${opts.length} options below` : t && t.deposit > 0n ? `deposit ${cents(c, t.deposit)}` : "";
    const box = t
      ? `<div class="panel total-box"><div class="cap">${esc(label)}</div><div class="amount-due">${cents(c, t.total)}</div>${under ? `<div class="small">${under}</div>` : ""}</div>`
      : "";
    parts.push(headerHtml(c));
    parts.push(
      `<div class="strip part">${billedTo(c, "Prepared for", "joined")}<div class="strip-facts">${metaHtml(c)}${stampHtml(c)}</div>${box}</div>`,
    );
    parts.push(subjectHtml, introHtml);
  } else {
    const title = (c.layout.title ?? "").trim();
    const date = rec(c, "date").trim();
    const until = rec(c, "validUntil").trim();
    const kind = [title, date ? longDate(date) : "", until ? `valid until ${longDate(until)}` : ""]
      .filter((x) => x !== "")
      .join(" · ");
    const no = docNumber(c);
    const revises = rec(c, "revises").trim();
    const tax = taxLine(c);
    parts.push(
      [
        `<div class="cover part"><div class="cover-l">`,
        `<div class="kind">${esc(kind)}</div>`,
        subject ? `<h1 class="doc-title">${esc(subject)}</h1>` : "",
        billedTo(c, "Prepared for", "joined"),
        `</div><div class="cover-r">`,
        logoHtml(c),
        c.business.name.trim() ? `<div class="biz-name">${esc(c.business.name.trim())}</div>` : "",
        `<div class="contact">${contactLines(c)
          .map((l) => `<div>${esc(l)}</div>`)
          .join("")}</div>`,
        tax ? `<div class="tax-line">${esc(tax)}</div>` : "",
        no ? `<div class="cap">${esc(`${title} number`)}</div><div class="doc-no">${esc(no)}</div>` : "",
        revises ? `<div class="cap">Revises</div><div class="doc-no">${esc(revises)}</div>` : "",
        stampHtml(c),
        `</div></div>`,
      ].join(""),
    );
    if (firstOffers) parts.push(glanceHtml(c, firstOffers));
    parts.push(introHtml);
  }
  parts.push(offers, acceptanceHtml(c, firstOffers), others, footLine(c));
  return parts.filter((p) => p !== "").join("");
}

/** The sheet's content for a chosen paper. */
export function paperHtml(c: Ctx, body: Block[]): string {
  return c.paper === "billhead" || c.paper === "statement" ? invoicePaper(c, body) : quotePaper(c, body);
}
