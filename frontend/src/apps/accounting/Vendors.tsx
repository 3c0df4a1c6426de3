// The vendors screen: who you owe, what you've paid them this year, their 1099 mark, and each one's bills.
import { useEffect, useState, type ReactElement } from "react";
import { paidCents } from "../../money/forgiving";
import type { Host } from "../frame/catalogue";
import { initials, personColor } from "../frame/pieces/marks";
import type { Books } from "./books";
import { SHAPE } from "./declaration";
import { HeadFigures, Sums } from "./DocList";
import { readNewest } from "./docs";
import { cellCents, grouped, today } from "./helpers";
import { keyOf, role, tableOf } from "./specs";

interface VBill {
  key: string;
  vendor: string;
  date: string;
  due: string;
  total: bigint;
  owed: bigint;
  void: boolean;
}

export interface Vendor {
  key: string;
  name: string;
  email: string;
  account: string;
  active: boolean;
  is1099: boolean;
  owed: bigint;
  paidYear: bigint;
  open: VBill[];
  late: VBill[];
  bills: VBill[];
}

/** Vendors with what they are owed and paid this year, from the bills and the payments out. */
export function vendorsOf(
  vendors: readonly Record<string, string>[],
  bills: readonly VBill[],
  payments: readonly { settles: string; on: string; amount: bigint; out: boolean }[],
  a: { key: string; display: string; has1099: boolean; today: string },
): Vendor[] {
  const billOf = new Map(bills.map((b) => [b.key, b]));
  const year = a.today.slice(0, 4);
  const paid = new Map<string, bigint>();
  for (const p of payments) {
    const b = billOf.get(p.settles.trim());
    if (!p.out || !b || !p.on.startsWith(year)) continue;
    paid.set(b.vendor, (paid.get(b.vendor) ?? 0n) + p.amount);
  }
  return vendors
    .filter((v) => (v[a.key] ?? "").trim())
    .map((v) => {
      const key = v[a.key]!.trim();
      const mine = bills.filter((b) => b.vendor === key);
      const open = mine.filter((b) => !b.void && b.owed > 0n);
      return {
        key,
        name: (v[a.display] ?? "").trim() || key,
        email: v["email"] ?? "",
        account: v["expense_account"] ?? "",
        active: !(v["active"] ?? "").trim().toLowerCase().startsWith("n"),
        is1099: a.has1099 && (v["gets_1099"] ?? "").trim().toLowerCase().startsWith("y"),
        owed: open.reduce((s, b) => s + b.owed, 0n),
        paidYear: paid.get(key) ?? 0n,
        open,
        late: open.filter((b) => b.due && b.due < a.today),
        bills: [...mine].sort((x, y) => (x.date < y.date ? 1 : -1)),
      };
    });
}

export function vendorsTitle(list: readonly Vendor[]): string {
  if (!list.length) return "No vendors yet.";
  const owed = list.filter((v) => v.owed > 0n).length;
  const head =
    owed === 0
      ? "You owe none of them anything right now."
      : owed === 1
        ? "You owe one of them."
        : `You owe ${owed} of them.`;
  const n = list.filter((v) => v.is1099).length;
  return n ? `${head} ${n === 1 ? "One is marked for a 1099." : `${n} are marked for a 1099.`}` : head;
}

export function Vendors({ books, host }: { books: Books; host: Host }): ReactElement {
  const [list, setList] = useState<Vendor[] | null>(null);
  const [filter, setFilter] = useState("all");
  const [q, setQ] = useState("");
  const [chosen, setChosen] = useState("");
  const t = today();
  const vt = tableOf(books.decl, SHAPE.vendor);
  const vi = books.info(SHAPE.vendor);
  const has1099 = !!vi?.columns.some((c) => c.name === "gets_1099");
  useEffect(() => {
    if (!vt || !vi) return setList([]);
    let live = true;
    void (async () => {
      const bt = tableOf(books.decl, SHAPE.bill);
      const bi = books.info(SHAPE.bill);
      const pt = tableOf(books.decl, SHAPE.payment);
      const pi = books.info(SHAPE.payment);
      const vs = (await readNewest(vi, vt, 10000).catch(() => [])).map((r) => r.v);
      const bills: VBill[] =
        bt && bi
          ? (await readNewest(bi, bt, 10000).catch(() => [])).map((r) => {
              const total = cellCents(r.v[role(bt, "total")] ?? "");
              const out = (r.v["outstanding"] ?? "").trim();
              return {
                key: (r.v[keyOf(bt)] ?? "").trim(),
                vendor: (r.v[role(bt, "vendor")] ?? "").trim(),
                date: r.v[role(bt, "date")] ?? "",
                due: r.v["due_date"] ?? "",
                total,
                owed: out ? cellCents(out) : total,
                void: (r.v["status"] ?? "").trim().toLowerCase() === "void",
              };
            })
          : [];
      const pays =
        pt && pi
          ? (await readNewest(pi, pt, 10000).catch(() => [])).map((r) => ({
              settles: r.v[role(pt, "settles")] ?? "",
              on: r.v[role(pt, "date")] ?? "",
              amount: paidCents(r.v[role(pt, "total")] ?? "") ?? 0n,
              out: (r.v[role(pt, "direction")] ?? "").trim().toLowerCase() === "paid",
            }))
          : [];
      if (live) setList(vendorsOf(vs, bills, pays, { key: keyOf(vt), display: vt.display ?? "", has1099, today: t }));
    })();
    return () => {
      live = false;
    };
  }, [vi?.id, vi?.rows]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: books, has1099, t, vi, vt are read as they stand then
  if (!vi) return <p className="acct-screen">This workspace has no vendors table.</p>;
  const all = list ?? [];
  const filters = [
    { id: "all", label: "All", test: (v: Vendor) => v.active },
    { id: "owed", label: "Owed something", test: (v: Vendor) => v.owed > 0n },
    ...(has1099 ? [{ id: "1099", label: "1099", test: (v: Vendor) => v.is1099 }] : []),
    { id: "retired", label: "Retired", test: (v: Vendor) => !v.active },
  ];
  const f = filters.find((x) => x.id === filter) ?? filters[0]!;
  const needle = q.trim().toLowerCase();
  const shown = all
    .filter(f.test)
    .filter((v) => !needle || v.name.toLowerCase().includes(needle) || v.key.toLowerCase().includes(needle));
  const pick = all.find((v) => v.key === chosen);
  const owedAll = all.reduce((s, v) => s + v.owed, 0n);
  const owing = all.filter((v) => v.owed > 0n).length;
  const accountName = (no: string) => books.accounts.find((a) => a.no === no)?.name ?? "";
  return (
    <div className="acct-screen">
      <div className="acct-head">
        <div className="acct-head-buttons">
          <button type="button" onClick={() => host.openTable(vi.name)}>
            Open as a table
          </button>
          <button type="button" className="primary" onClick={() => host.goTo("cycle/bills/enter")}>
            + Enter a bill
          </button>
        </div>
        <div className="muted">Vendors · {all.length}</div>
        <h1>{list ? vendorsTitle(all) : "Reading your vendors…"}</h1>
        <p className="muted">Worked out from their bills and the payments against them.</p>
        <HeadFigures
          figures={[
            { value: grouped(owedAll), caption: `owed · ${owing} vendor${owing === 1 ? "" : "s"}` },
            { value: grouped(all.reduce((s, v) => s + v.paidYear, 0n)), caption: "paid this year" },
            ...(has1099
              ? [
                  {
                    value: String(all.filter((v) => v.is1099).length),
                    caption: "1099 vendors",
                    bad: all.some((v) => v.is1099),
                  },
                ]
              : []),
          ]}
        />
      </div>
      <div className="acct-cols">
        <div className="acct-middle">
          <div className="acct-buttons">
            {filters.map((x) => (
              <button
                key={x.id}
                type="button"
                className={x.id === filter ? "is-on" : ""}
                onClick={() => setFilter(x.id)}
              >
                {x.label} {all.filter(x.test).length}
              </button>
            ))}
            <input
              type="search"
              aria-label="Search vendors"
              placeholder="Search vendors…"
              value={q}
              onChange={(e) => setQ(e.target.value)}
            />
          </div>
          {shown.length === 0 ? (
            <p className="muted">
              {all.length ? "Nobody matches." : "No vendors yet."} A vendor is added the first time you enter a bill
              from them — a name is all it needs.
            </p>
          ) : (
            shown.map((v) => (
              <div
                key={v.key}
                className={`acct-docline${chosen === v.key ? " is-on" : ""}`}
                role="button"
                tabIndex={0}
                onClick={() => setChosen(v.key)}
              >
                <span className="acct-initials" style={{ background: personColor(v.name) }}>
                  {initials(v.name)}
                </span>
                <span className="acct-docwords">
                  <b>
                    {v.name} {v.is1099 && <span className="acct-tag">1099</span>}
                  </b>
                  <small className="muted">
                    {[
                      v.late.length
                        ? `${v.late.length} bill${v.late.length === 1 ? "" : "s"} overdue`
                        : v.open.length
                          ? `${v.open.length} bill${v.open.length === 1 ? "" : "s"} to pay`
                          : "nothing owed",
                      v.account ? `usually ${v.account} ${accountName(v.account)}` : "",
                      v.paidYear > 0n ? `paid ${grouped(v.paidYear)} this year` : "",
                    ]
                      .filter(Boolean)
                      .join(" · ")}
                  </small>
                </span>
                <span className={`acct-docmoney${v.late.length ? " is-bad" : ""}`}>{grouped(v.owed)}</span>
              </div>
            ))
          )}
        </div>
        <div className="acct-right">
          {pick ? (
            <section className="acct-card" aria-label={pick.name}>
              <h3>
                {pick.name} {pick.is1099 && <span className="acct-tag">1099 vendor</span>}
              </h3>
              <Sums
                rows={[
                  ["Owed", grouped(pick.owed)],
                  ["Paid this year", grouped(pick.paidYear)],
                  ["Their bills usually go to", pick.account ? `${pick.account} ${accountName(pick.account)}` : "—"],
                  ["Email", pick.email || "—"],
                ]}
              />
              <ul className="acct-queue">
                {pick.bills.map((b) => (
                  <li key={b.key}>
                    <button type="button" className="link" onClick={() => host.goTo(`cycle/bills/open/${b.key}`)}>
                      {`${b.key} · ${b.date}${b.void ? " · void" : b.owed <= 0n ? " · paid" : b.due && b.due < t ? " · overdue" : b.due ? ` · due ${b.due}` : ""}`}
                    </button>
                    <span>{grouped(b.void ? 0n : b.owed > 0n ? b.owed : b.total)}</span>
                  </li>
                ))}
              </ul>
            </section>
          ) : (
            <section className="acct-card">
              <h3>Pick a vendor</h3>
              <p className="muted">
                Their bills, what's owed and what you've paid them this year.
                {has1099 ? " A vendor marked for a 1099 is counted on Taxes' contractor list in January." : ""}
              </p>
            </section>
          )}
        </div>
      </div>
    </div>
  );
}
