// The recurring tab: what has come due and raising it as drafts, the schedules in bands, and starting a new schedule.
import { useEffect, useState, type ReactElement } from "react";
import { errorText } from "../../api/bridge";
import type { Host } from "../frame/catalogue";
import { nextKey } from "../frame/records";
import type { Books } from "./books";
import { Dialog } from "./CycleDialogs";
import { SHAPE } from "./declaration";
import { DocList, type ListRow } from "./DocList";
import { readNewest, type DocValues } from "./docs";
import { grouped, today } from "./helpers";
import {
  dueDocs,
  EVERY,
  everyWords,
  firstDate,
  raiseDue,
  scheduleCheck,
  scheduleFact,
  scheduleGroup,
  scheduleMeta,
  scheduleRow,
  type DueDoc,
} from "./recurring";
import { KindCard } from "./SimpleTab";
import { keyOf, role, statusField, tableOf } from "./specs";
import type { TabData } from "./useTab";
import { appendRecord } from "./writes";
import { cellCents } from "./helpers";

export function RecurringTab(p: {
  books: Books;
  host: Host;
  data: TabData;
  seek: { q: string; n: number } | null;
  gen: number;
  reload: () => void;
  start: () => void;
}): ReactElement {
  const [due, setDue] = useState<DueDoc[]>([]);
  const [busy, setBusy] = useState(false);
  const t = today();
  const rt = tableOf(p.books.decl, SHAPE.recurring);
  const info = p.books.info(SHAPE.recurring)!;
  const payDays = String(p.books.business["pay_days"] ?? "");
  useEffect(() => {
    let live = true;
    dueDocs(p.books.decl, payDays, t).then((d) => live && setDue(d));
    return () => {
      live = false;
    };
  }, [p.gen, info.rows]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: p.books.decl, payDays, t are read as they stand then
  const rows = p.data.rows.map((r) => scheduleRow(r, rt));
  const raise = async (d: DueDoc) => {
    setBusy(true);
    try {
      p.host.say(
        await raiseDue(p.books.decl, p.books.info, payDays, d, rows.find((s) => s.key === d.key)?.kind ?? "Invoice"),
      );
      p.reload();
    } catch (e) {
      p.host.say(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  const list: ListRow[] = rows.map((s) => ({
    key: s.key,
    party: s.what,
    headline: s.what,
    fact: scheduleFact(s, t),
    meta: scheduleMeta(s),
    total: null,
    group: scheduleGroup(s, t),
    actions: [],
  }));
  const n = (g: string) => rows.filter((s) => scheduleGroup(s, t) === g).length;
  const dueCount = due.reduce((x, d) => x + d.dates.length, 0);
  return (
    <DocList
      crumbs={["Kelvra", "Accounting", "Recurring"]}
      kicker={`Recurring · ${p.data.count.toLocaleString("en-US")} in all`}
      title={
        !rows.length
          ? "Nothing recurring yet."
          : n("due")
            ? `${n("due")} schedule${n("due") === 1 ? "" : "s"} due to be raised.`
            : "Nothing is due to be raised."
      }
      figures={[
        { value: String(n("due")), caption: "due to be raised", bad: n("due") > 0 },
        { value: String(n("soon")), caption: "coming up" },
        { value: String(n("off")), caption: "stopped" },
      ]}
      actions={[
        { label: "Open as a table", onClick: () => p.host.openTable(info.name) },
        { label: "+ New schedule", primary: true, onClick: p.start },
      ]}
      above={
        <section className="acct-card" aria-label="Due">
          {dueCount ? (
            <>
              <h3>
                {dueCount} document{dueCount === 1 ? "" : "s"} due
              </h3>
              <div className="acct-buttons">
                {due.map((d) => (
                  <button
                    key={d.key}
                    type="button"
                    className="primary"
                    disabled={busy}
                    title={`Dated ${d.dates.join(", ")}`}
                    onClick={() => void raise(d)}
                  >
                    {`${d.key} · copy of ${d.template} · ${d.dates.length} due from ${d.dates[0] ?? ""}`}{" "}
                    {d.dates.length > 1 ? "Raise as drafts →" : "Raise as draft →"}
                  </button>
                ))}
              </div>
            </>
          ) : (
            <p className="muted">
              Nothing due. Each of these raises a <b>draft</b> when its date comes round — never a posted one, because
              money appearing in the books unwatched is how an error gets old.
            </p>
          )}
        </section>
      }
      rows={list}
      groups={[
        { id: "due", label: "Due to be raised", colour: "red" },
        { id: "soon", label: "Coming up", colour: "blue" },
        { id: "off", label: "Stopped", quiet: true },
      ]}
      states={[
        { id: "live", label: "Live", groups: ["due", "soon"] },
        { id: "due", label: "Due", groups: ["due"] },
        { id: "stopped", label: "Stopped", groups: ["off"] },
        { id: "all", label: "All" },
      ]}
      open={() => undefined}
      empty={
        <div className="acct-card">
          <h3>Nothing recurring yet.</h3>
        </div>
      }
      noun="reference or what it copies"
      resetKey="recurring"
      seek={p.seek}
      side={<KindCard kind="recurring" />}
    />
  );
}

interface Candidate {
  key: string;
  kind: "Invoice" | "Bill";
  party: string;
  date: string;
  total: bigint;
}

async function candidates(books: Books): Promise<Candidate[]> {
  const out: Candidate[] = [];
  const names = new Map<string, string>();
  for (const [shape, pshape] of [
    [SHAPE.customer, SHAPE.customer],
    [SHAPE.vendor, SHAPE.vendor],
  ]) {
    const pt = tableOf(books.decl, pshape!);
    const pi = books.info(shape!);
    if (pt && pi)
      for (const r of await readNewest(pi, pt, 10000).catch(() => [] as DocValues[]))
        if (!names.has(r.v[keyOf(pt)] ?? "")) names.set(r.v[keyOf(pt)] ?? "", r.v[pt.display ?? ""] ?? "");
  }
  for (const [kind, shape, party] of [
    ["Invoice", SHAPE.invoice, "customer"],
    ["Bill", SHAPE.bill, "vendor"],
  ] as const) {
    const t = tableOf(books.decl, shape);
    const i = books.info(shape);
    if (!t || !i) continue;
    const status = statusField(t)?.column ?? "status";
    for (const r of await readNewest(i, t, 5000).catch(() => [] as DocValues[])) {
      const key = (r.v[keyOf(t)] ?? "").trim();
      if (!key || (r.v[status] ?? "").trim().toLowerCase() === "void") continue;
      const pk = (r.v[role(t, party)] ?? "").trim();
      out.push({
        key,
        kind,
        party: names.get(pk) || pk,
        date: (r.v[role(t, "date")] ?? "").trim(),
        total: cellCents(r.v[role(t, "total")] ?? ""),
      });
    }
  }
  return out.sort((a, b) => (a.date < b.date ? 1 : a.date > b.date ? -1 : 0));
}

export function RecurringDialog({
  books,
  host,
  chosen,
  close,
  done,
}: {
  books: Books;
  host: Host;
  chosen: string;
  close: () => void;
  done: () => void;
}): ReactElement {
  const [all, setAll] = useState<Candidate[] | null>(null);
  const [kind, setKind] = useState<"Invoice" | "Bill">("Invoice");
  const [template, setTemplate] = useState(chosen);
  const [every, setEvery] = useState("Monthly");
  const [what, setWhat] = useState("");
  const [whatByHand, setWhatByHand] = useState(false);
  const [first, setFirst] = useState("");
  const [firstByHand, setFirstByHand] = useState(false);
  const [until, setUntil] = useState("");
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    candidates(books).then((c) => {
      setAll(c);
      const mine = c.find((x) => x.key === chosen);
      setKind(mine?.kind ?? (c.some((x) => x.kind === "Invoice") ? "Invoice" : c.length ? "Bill" : "Invoice"));
    });
  }, []); // eslint-disable-line react-hooks/exhaustive-deps -- once, when it mounts: books, chosen are read as they stand then
  const doc = all?.find((c) => c.key === template && c.kind === kind);
  useEffect(() => {
    if (!doc) return;
    if (!whatByHand) setWhat(`${doc.party || doc.key} — ${everyWords(every)}`);
    if (!firstByHand) setFirst(firstDate(doc.date, every, today()));
  }, [doc?.key, every]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: doc, firstByHand, whatByHand are read as they stand then
  const check = scheduleCheck({ kind, template: doc ? template : "", what, first, until });
  const save = async () => {
    const rt = tableOf(books.decl, SHAPE.recurring);
    const ri = books.info(SHAPE.recurring);
    if (!rt || !ri) return host.say("There's no Recurring table to add it to.");
    setBusy(true);
    try {
      const key = await nextKey(ri.name, keyOf(rt), rt.keyFormat);
      await appendRecord(ri, {
        [keyOf(rt)]: key,
        [role(rt, "display") || "what"]: what.trim(),
        [role(rt, "kind") || "kind"]: kind,
        [role(rt, "template") || "template"]: template,
        [role(rt, "every") || "every"]: every,
        [role(rt, "next") || "next_on"]: first,
        [role(rt, "until") || "until"]: until,
        [role(rt, "active") || "active"]: "Yes",
        [role(rt, "raised") || "raised"]: "0",
      });
      host.say(
        `${key} set up: a draft copy of ${template} on ${first}, then ${every.toLowerCase()}. It's on Recurring.`,
      );
      done();
    } catch (e) {
      host.say(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  const kinds = (["Invoice", "Bill"] as const).filter((k) => all?.some((c) => c.kind === k));
  const a = kind === "Bill" ? "a bill" : "an invoice";
  return (
    <Dialog title="Recurring" close={close} busy={busy}>
      <h3>{doc ? `Repeat ${template}, ${everyWords(every)}.` : "Something that comes round again."}</h3>
      <p className="muted">
        Rent, a retainer, a subscription. It copies {a} you already have — lines and all — as a draft on each date.
        Nothing is sent or posted without you looking.
      </p>
      {all && all.length === 0 ? (
        <p>
          There's nothing to repeat yet. Raise the invoice or enter the bill once, then make it repeat — the first one
          is what every copy is made from.
        </p>
      ) : (
        <>
          {kinds.length === 2 && (
            <div className="acct-buttons" role="radiogroup" aria-label="It repeats a">
              <label>
                <input
                  type="radio"
                  checked={kind === "Invoice"}
                  onChange={() => (setKind("Invoice"), setTemplate(""))}
                />{" "}
                Invoice <small className="muted">something you charge a customer</small>
              </label>
              <label>
                <input type="radio" checked={kind === "Bill"} onChange={() => (setKind("Bill"), setTemplate(""))} />{" "}
                Bill <small className="muted">something a vendor charges you</small>
              </label>
            </div>
          )}
          <label>
            Copy of{" "}
            <select aria-label="Copy of" value={template} onChange={(e) => setTemplate(e.target.value)}>
              <option value="">{kind === "Bill" ? "Choose a bill…" : "Choose an invoice…"}</option>
              {(all ?? [])
                .filter((c) => c.kind === kind)
                .map((c) => (
                  <option key={c.key} value={c.key}>
                    {`${c.key} · ${c.party || "—"} · ${grouped(c.total)} · ${c.date}`}
                  </option>
                ))}
            </select>
          </label>
          <small className="muted">Edit that document to change what gets raised from now on.</small>
          <label>
            Every{" "}
            <select aria-label="Every" value={every} onChange={(e) => setEvery(e.target.value)}>
              {EVERY.map((e) => (
                <option key={e}>{e}</option>
              ))}
            </select>
          </label>
          <label>
            What this is{" "}
            <input
              aria-label="What this is"
              placeholder="Office rent, Monthly managed IT…"
              value={what}
              onChange={(e) => (setWhat(e.target.value), setWhatByHand(true))}
            />
          </label>
          <label>
            First one on{" "}
            <input
              aria-label="First one on"
              type="date"
              value={first}
              onChange={(e) => (setFirst(e.target.value), setFirstByHand(true))}
            />
          </label>
          <small className="muted">
            {firstByHand ? "As you set it." : "The next date the pattern lands on after the original."}
          </small>
          <label>
            Until <input aria-label="Until" type="date" value={until} onChange={(e) => setUntil(e.target.value)} />
          </label>
          <small className="muted">Blank keeps it going.</small>
          {check && <p className="acct-warn">{check}</p>}
        </>
      )}
      <div className="acct-buttons">
        <button type="button" onClick={close} disabled={busy}>
          Cancel
        </button>
        <button type="button" className="primary" disabled={busy || !!check} onClick={() => void save()}>
          Set it going
        </button>
      </div>
    </Dialog>
  );
}
