// The new-ticket form: what they said, how urgent, which of their things, first steps, who does it, when, and what saving does.
import { bestEffort } from "../../api/bestEffort";
import { useEffect, useMemo, useState, type ReactElement } from "react";
import { api } from "../../api";
import { errorText } from "../../api/bridge";
import { openDialog } from "../../api/shell";
import type { FieldDef } from "../../fields/kinds";
import { FormInput } from "../../rowform/FormInput";
import { centsGrouped } from "../../money/cents";
import { tierColor } from "../shared/papers";
import { firstName } from "../frame/pieces/marks";
import { nextKey, type Values } from "../frame/records";
import { readRows } from "../shared/schedule";
import { type Crm, byDeclared, keyColumn, readDefs } from "./crm";
import { MailSettingsButton } from "./mailOpening";
import {
  type CustomerFacts,
  type Person,
  URGENCY,
  confirmationText,
  contactByKey,
  contactsOf,
  customerFacts,
  duplicateOf,
  duplicateText,
  proposeAsset,
  saveTicket,
  writeTheirWords,
  type Saved,
} from "./newTicket";
import { type CrmSettings, promiseOf } from "./settings";
import { dayWords } from "../shared/papers";
import { checklistFor, dueText, friendlyDue, type Step } from "./ticketRules";

export interface TicketPreset {
  due?: string;
  assignee?: string;
  customer?: string;
}

interface Props {
  crm: Crm;
  settings: CrmSettings;
  today: string;
  me: string;
  myKey: string;
  preset: TicketPreset;
  say: (t: string) => void;
  /** Saved (with the new key, or another ticket opened instead), or cancelled (null). */
  done: (r: (Saved & { open?: string }) | null) => void;
}

const ROLE_COLUMNS = new Set([
  "customer_id",
  "contact_id",
  "subject",
  "status",
  "priority",
  "ticket_type",
  "source",
  "issue_type",
  "sub_issue",
  "opened_on",
  "due",
  "assigned_to",
  "estimated_hours",
  "config_item",
  "steps",
  "remind",
  "queue",
  "worked_hours",
  "last_update",
  "resolution",
]);

function Pills(p: {
  label: string;
  options: readonly string[];
  value: string;
  set: (v: string) => void;
}): ReactElement | null {
  if (!p.options.length) return null;
  return (
    <div className="crm-pills" role="group" aria-label={p.label}>
      <small className="muted">{p.label}</small>
      {p.options.map((o) => (
        <button type="button" key={o} aria-pressed={p.value === o} onClick={() => p.set(p.value === o ? "" : o)}>
          {o}
        </button>
      ))}
    </div>
  );
}

export function NewTicket(p: Props): ReactElement {
  const tk = byDeclared(p.crm, "Tickets")!;
  const info = tk.info!;
  const k = keyColumn(p.crm, info);
  const has = (c: string) => info.columns.some((x) => x.name === c);
  const [defs, setDefs] = useState<Record<string, FieldDef>>({});
  const [drawn, setDrawn] = useState("");
  const [v, setV] = useState<Values>(() => ({
    [tk.t.opened ?? "opened_on"]: p.today,
    priority: "Normal",
    ...(p.myKey ? { [tk.t.assignee ?? "assigned_to"]: p.myKey } : {}),
    ...(p.preset.assignee ? { [tk.t.assignee ?? "assigned_to"]: p.preset.assignee } : {}),
    ...(p.preset.due ? { due: p.preset.due } : {}),
    ...(p.preset.customer ? { customer_id: p.preset.customer } : {}),
  }));
  const [told, setTold] = useState("");
  const [files, setFiles] = useState<string[]>([]);
  const [facts, setFacts] = useState<CustomerFacts | null>(null);
  const [contacts, setContacts] = useState<Person[]>([]);
  const [dismissed, setDismissed] = useState<Set<string>>(new Set());
  const [ticks, setTicks] = useState<Set<string>>(new Set());
  const [people, setPeople] = useState<{ key: string; name: string }[]>([]);
  const [crew, setCrew] = useState<string[]>([]);
  const [watching, setWatching] = useState<string[]>([]);
  const [picking, setPicking] = useState(!!p.preset.due);
  const [confirm, setConfirm] = useState(true);
  // The sender's address: "" with no mail account, null while it is read.
  const [from, setFrom] = useState<string | null>(null);
  const [clock, setClock] = useState(false);
  const [remind, setRemind] = useState(false);
  const [more, setMore] = useState(false);
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const set = (c: string, value: string) => setV((x) => ({ ...x, [c]: value }));
  const customer = (v["customer_id"] ?? "").trim();
  const issue = (v["issue_type"] ?? "").trim();
  const sub = (v["sub_issue"] ?? "").trim();

  useEffect(() => {
    let live = true;
    void api.mailGet().then(
      (m: unknown) => live && setFrom(String((m as { from_email?: unknown } | null)?.from_email ?? "").trim()),
      () => live && setFrom(""),
    );
    void readDefs(info.name).then((d) => live && setDefs(d));
    void nextKey(info.name, k, tk.t.keyFormat).then(
      (key) => {
        if (!live) return;
        setDrawn(key);
        setV((x) => ({ ...x, [k]: key }));
      },
      () => undefined,
    );
    const emp = byDeclared(p.crm, "Employees");
    if (emp?.info) {
      const ek = keyColumn(p.crm, emp.info);
      void readRows(emp.info).then(
        (rows) =>
          live &&
          setPeople(
            rows
              .slice(0, 500)
              .filter((r) => (r.cells["status"] ?? "").toLowerCase() !== "inactive")
              .map((r) => ({ key: r.cells[ek] ?? "", name: r.cells["full_name"] || r.cells[ek] || "" })),
          ),
        () => undefined,
      );
    }
    return () => {
      live = false;
    };
  }, [info.name]); // eslint-disable-line react-hooks/exhaustive-deps -- the people are read once per table

  useEffect(() => {
    let live = true;
    setFacts(null);
    setContacts([]);
    if (!customer) return;
    void customerFacts(p.crm, customer).then(
      (f) => {
        if (!live) return;
        setFacts(f);
        // Nor does an asset of another company, proposed before the customer changed.
        if (f)
          setV((x) =>
            x["config_item"] && !f.assets.some((a) => a.key === x["config_item"]) ? { ...x, config_item: "" } : x,
          );
      },
      () => undefined,
    );
    void contactsOf(p.crm, customer).then(
      (list) => {
        if (!live) return;
        setContacts(list);
        // A contact of another company never stays on this ticket.
        setV((x) => (x["contact_id"] && !list.some((c) => c.key === x["contact_id"]) ? { ...x, contact_id: "" } : x));
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [customer, p.crm]);

  // The asset proposed for the issue.
  useEffect(() => {
    if (!facts || (v["config_item"] ?? "").trim() || !issue || !has("config_item")) return;
    const a = proposeAsset(issue, facts.assets);
    if (a) set("config_item", a.key);
  }, [facts, issue]); // eslint-disable-line react-hooks/exhaustive-deps -- proposes an asset only when the facts or the issue change, not after each keystroke elsewhere

  const steps = useMemo<Step[]>(
    () => checklistFor(issue, sub, p.settings.checklists).map((text) => ({ text, done: ticks.has(text) })),
    [issue, sub, p.settings.checklists, ticks],
  );
  const contact = contacts.find((c) => c.key === (v["contact_id"] ?? "").trim()) ?? null;
  const asked: Person | null = contact
    ? { ...contact, email: contact.email || facts?.person.email || "" }
    : (facts?.person ?? null);
  const notesTable = !!byDeclared(p.crm, "Ticket notes")?.info;
  const canConfirm = !!asked?.email && notesTable && !!from;
  const dup = facts ? duplicateOf(facts.open, issue, dismissed) : null;
  const asset = (v["config_item"] ?? "").trim();
  const last = facts?.closed.find((t) => (asset ? t.asset === asset : t.issue === issue && !!issue)) ?? null;
  const promise = promiseOf(p.settings, facts?.tier ?? "");
  const due = (v["due"] ?? "").trim();
  const assigneeCol = tk.t.assignee ?? "assigned_to";
  const assignee = (v[assigneeCol] ?? "").trim();
  const helpers = !!byDeclared(p.crm, "Ticket helpers")?.info && people.length > 0;
  const showCrew = helpers && ((v["queue"] ?? "") === "Field" || p.settings.crewOn === "all" || crew.length > 0);
  const opts = (c: string) => defs[c]?.options ?? tk.t.fields.find((f) => f.column === c)?.options ?? [];
  const subOpts = issue
    ? (defs["sub_issue"]?.options_by?.[issue] ??
      tk.t.fields.find((f) => f.column === "sub_issue")?.optionsBy?.[issue] ??
      [])
    : [];
  const others = Object.values(defs).filter(
    (d) =>
      d.on_form !== false &&
      d.column !== k &&
      !ROLE_COLUMNS.has(d.column) &&
      !p.crm.links.some((l) => l.from_table === info.name && l.from_column === d.column && d.column !== "service"),
  );
  const hintOf = (c: string) => tk.t.fields.find((f) => f.column === c)?.hint ?? "";
  // Past the four shown as pills, their things are picked under More details.
  const pickAsset = !!facts && facts.assets.length > 4 && has("config_item");
  const assetLabel = defs["config_item"]?.label || "Asset";
  const moreLabels = [...(pickAsset ? [assetLabel] : []), ...others.map((d) => d.label || d.column)];
  const link = (c: string) => {
    const l = p.crm.links.find((x) => x.from_table === info.name && x.from_column === c);
    return l ? { api, fromTable: info.name, fromColumn: c, toTable: l.to_table } : undefined;
  };
  const plan = [
    "Opens as New",
    ...(told.trim() ? ["starts the thread with what they told you"] : []),
    ...(confirm && canConfirm ? [`emails ${asked!.call || asked!.name}`] : []),
    ...(clock ? ["starts the clock"] : []),
    ...(crew.length ? [`${crew.length} on the crew`] : []),
    ...(watching.length ? [`${watching.length} watching`] : []),
  ];
  // A contact brings their customer along; one of another customer never joins this ticket.
  const pickContact = async (key: string) => {
    if (!key.trim()) return set("contact_id", "");
    const c = (await bestEffort("read the contact", contactByKey(p.crm, key))) ?? null;
    if (c && customer && c.customer && c.customer !== customer) {
      setError(`${c.person.name || key} is a contact of ${c.customer}, not of this customer.`);
      return;
    }
    setError("");
    setV((x) => ({ ...x, contact_id: key, ...(!customer && c?.customer ? { customer_id: c.customer } : {}) }));
  };
  const dueAt = (days: number, h: number) => {
    const d = new Date();
    d.setDate(d.getDate() + days);
    d.setHours(h, 0, 0, 0);
    set("due", dueText(d));
    setPicking(false);
  };
  const addTo = async (key: string) => {
    try {
      await writeTheirWords(
        p.crm,
        key,
        asked?.name || "The customer",
        told.trim() || (v["subject"] ?? "").trim() || "Rang again about this.",
        p.today,
      );
      p.say(`Added to ${key}.`);
      p.done({ key, said: "", timer: null, open: key });
    } catch (e) {
      setError(errorText(e));
    }
  };
  const save = async () => {
    setBusy(true);
    setError("");
    try {
      const r = await saveTicket({
        crm: p.crm,
        tables: [info, ...p.crm.tables.flatMap((x) => (x.info ? [x.info] : []))],
        defs,
        values: v,
        drawn,
        steps,
        told,
        asked,
        crew,
        watching,
        confirm: confirm && canConfirm,
        clock,
        remind,
        files,
        me: p.me,
        today: p.today,
      });
      p.say(r.said);
      p.done(r);
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  const toggle = (
    list: string[],
    key: string,
    set_: (l: string[]) => void,
    other: string[],
    setOther: (l: string[]) => void,
  ) => {
    set_(list.includes(key) ? list.filter((x) => x !== key) : [...list, key]);
    if (other.includes(key)) setOther(other.filter((x) => x !== key));
  };

  return (
    <article className="tk tk-new">
      <nav className="crm-trail">
        <button type="button" onClick={() => p.done(null)}>
          Tickets
        </button>{" "}
        › New <span className="rv-key">{v[k] || "…"}</span>
      </nav>
      <p className="rv-kicker">New ticket</p>
      <input
        className="tk-subject"
        autoFocus
        aria-label="What it's about"
        placeholder="What it's about"
        value={v["subject"] ?? ""}
        onChange={(e) => set("subject", e.target.value)}
      />
      <small className="muted">Type what it's about. That line is the ticket's name everywhere.</small>
      <div className="crm-pills">
        {facts && (
          <span className="crm-chip">
            <span className="crm-avatar" style={{ background: tierColor(facts.tier) || "#64748b" }} />{" "}
            {facts.person.name}
            {facts.tier && <small> {facts.tier}</small>}
          </span>
        )}
        {(v["priority"] ?? "Normal") !== "Normal" && <span className="crm-chip">{v["priority"]}</span>}
      </div>
      {dup && (
        <div className="tk-dup crm-card" role="alert">
          <p>{duplicateText(facts?.person.name ?? "", issue, dup, p.today)}</p>
          <button
            type="button"
            title="Puts what they told you on that ticket instead, and opens it"
            onClick={() => void addTo(dup.key)}
          >
            Add this to {dup.key}
          </button>
          <button type="button" onClick={() => setDismissed(new Set([...dismissed, dup.key]))}>
            No, it's new
          </button>
        </div>
      )}
      <div className="rv-body">
        <div className="rv-left">
          <section className="crm-card">
            <h4>
              What they told you <small className="muted">becomes the first note, from their side</small>
            </h4>
            <textarea
              aria-label="What they told you"
              placeholder="In their words — what's wrong, since when, what they've tried."
              value={told}
              onChange={(e) => setTold(e.target.value)}
            />
            <div className="files">
              {files.map((f) => (
                <span key={f} className="file">
                  {f.split("/").pop()}{" "}
                  <button
                    type="button"
                    aria-label={`Remove ${f}`}
                    onClick={() => setFiles(files.filter((x) => x !== f))}
                  >
                    ✕
                  </button>
                </span>
              ))}
              <button
                type="button"
                onClick={() =>
                  void openDialog({ title: "Add a photo or file", multiple: true, filters: [] }).then(
                    (paths) => setFiles([...files, ...paths.filter((x) => !files.includes(x))]),
                    (e: unknown) => p.say(errorText(e)),
                  )
                }
              >
                Add a photo or file
              </button>
            </div>
          </section>
          {has("priority") && (
            <section className="crm-card" aria-label="How urgent">
              <h4>How urgent</h4>
              <div className="crm-pills">
                {opts("priority").map((o) => (
                  <button
                    type="button"
                    key={o}
                    aria-pressed={(v["priority"] ?? "") === o}
                    onClick={() => set("priority", o)}
                  >
                    {o} <small className="muted">{URGENCY[o] ?? ""}</small>
                  </button>
                ))}
              </div>
            </section>
          )}
          <section className="crm-card">
            {has("source") && (
              <Pills
                label="Came in by"
                options={opts("source")}
                value={v["source"] ?? ""}
                set={(x) => set("source", x)}
              />
            )}
            {has("ticket_type") && (
              <Pills
                label="Kind"
                options={opts("ticket_type")}
                value={v["ticket_type"] ?? ""}
                set={(x) => set("ticket_type", x)}
              />
            )}
            {has("issue_type") && (
              <Pills
                label="Issue"
                options={opts("issue_type")}
                value={issue}
                set={(x) => {
                  set("issue_type", x);
                  set("sub_issue", "");
                }}
              />
            )}
            {has("sub_issue") && (
              <Pills label="Sub-issue" options={subOpts} value={sub} set={(x) => set("sub_issue", x)} />
            )}
          </section>
          {facts && facts.assets.length > 0 && has("config_item") && (
            <section className="crm-card" aria-label="Which of their things">
              <h4>Which of their things</h4>
              <div className="crm-pills">
                {facts.assets.slice(0, 4).map((a) => (
                  <button
                    type="button"
                    key={a.key}
                    aria-pressed={asset === a.key}
                    onClick={() => set("config_item", asset === a.key ? "" : a.key)}
                  >
                    {a.name} <small className="muted">{a.key}</small>
                    {a.tickets > 0 && (
                      <small className="muted">
                        {" "}
                        · {a.tickets} {a.tickets === 1 ? "ticket" : "tickets"} before
                      </small>
                    )}
                  </button>
                ))}
                {facts.assets.length > 4 && (
                  <small className="muted">+ {facts.assets.length - 4} more — pick under More details</small>
                )}
              </div>
            </section>
          )}
          {last && (
            <section className="crm-card" aria-label="Last time">
              <h4>
                Last time{asset ? ", on this one" : `, on ${issue.toLowerCase()}`}{" "}
                <small className="muted">closed {(last.lastUpdate || last.opened).slice(0, 10)}</small>
              </h4>
              <p>
                {last.key} {last.subject}
              </p>
              <p className="muted">
                {last.resolution.trim() || "No resolution was written down."}
                {last.worked.trim() ? ` ${last.worked.trim()} h.` : ""}
              </p>
              <button type="button" onClick={() => p.done({ key: last.key, said: "", timer: null, open: last.key })}>
                Open {last.key}
              </button>
            </section>
          )}
          {steps.length > 0 && (
            <section className="crm-card" aria-label="First steps">
              <h4>
                First steps{" "}
                <small className="muted">
                  your checklist for “{sub ? `${issue} · ${sub}` : issue}” — tick as you go, they stay on the ticket
                </small>
              </h4>
              {steps.map((s) => (
                <label key={s.text} className="tk-step">
                  <input
                    type="checkbox"
                    checked={s.done}
                    onChange={() =>
                      setTicks((t) =>
                        t.has(s.text) ? new Set([...t].filter((x) => x !== s.text)) : new Set([...t, s.text]),
                      )
                    }
                  />{" "}
                  {s.text}
                </label>
              ))}
            </section>
          )}
          {moreLabels.length > 0 && (
            <section className="crm-card">
              <button type="button" aria-expanded={more} onClick={() => setMore(!more)}>
                More details — {moreLabels.map((l) => l.toLowerCase()).join(", ")}
              </button>
              {more && pickAsset && (
                <label className="tk-field">
                  <span>{assetLabel}</span>
                  <select aria-label={assetLabel} value={asset} onChange={(e) => set("config_item", e.target.value)}>
                    <option value="">—</option>
                    {facts.assets.map((a) => (
                      <option key={a.key} value={a.key}>
                        {[
                          a.name || a.key,
                          a.key,
                          ...(a.tickets > 0 ? [`${a.tickets} ${a.tickets === 1 ? "ticket" : "tickets"} before`] : []),
                        ].join(" · ")}
                      </option>
                    ))}
                  </select>
                  {hintOf("config_item") && <small className="muted">{hintOf("config_item")}</small>}
                </label>
              )}
              {more &&
                others.map((d) => (
                  <label key={d.column} className="tk-field">
                    <span>{d.label || d.column}</span>
                    <FormInput
                      def={d}
                      value={v[d.column] ?? ""}
                      readOnly={false}
                      save={(x) => set(d.column, x)}
                      label={d.label || d.column}
                      link={link(d.column)}
                    />
                    {hintOf(d.column) && <small className="muted">{hintOf(d.column)}</small>}
                  </label>
                ))}
            </section>
          )}
        </div>
        <div className="rv-right">
          <section className="crm-card" aria-label="Who asked">
            <h4>Who asked</h4>
            <label className="tk-field">
              <span>Customer</span>
              <FormInput
                def={defs["customer_id"]}
                value={customer}
                readOnly={false}
                save={(x) => set("customer_id", x)}
                label="Customer"
                link={link("customer_id")}
              />
            </label>
            {has("contact_id") && (
              <label className="tk-field">
                <span>Contact</span>
                <FormInput
                  def={defs["contact_id"]}
                  value={v["contact_id"] ?? ""}
                  readOnly={false}
                  save={(x) => void pickContact(x)}
                  label="Contact"
                  link={link("contact_id")}
                />
              </label>
            )}
            {asked && (
              <p className="muted">
                {[asked.email, asked.phone].filter(Boolean).join(" · ") || "no email or phone on record"}
              </p>
            )}
            {facts && (
              <dl className="tk-figs">
                <div>
                  <dt>open tickets</dt>
                  <dd>{facts.open.length}</dd>
                </div>
                <div>
                  <dt>owed</dt>
                  <dd>{centsGrouped(facts.owed)}</dd>
                </div>
                <div>
                  <dt>since last note</dt>
                  <dd>
                    {facts.lastNote
                      ? `${Math.max(0, Math.round((Date.parse(p.today) - Date.parse(facts.lastNote.slice(0, 10))) / 86_400_000))}d`
                      : "—"}
                  </dd>
                </div>
              </dl>
            )}
          </section>
          {has(assigneeCol) && (
            <section className="crm-card" aria-label="Whose">
              <h4>Whose</h4>
              <div className="crm-pills">
                {p.myKey && (
                  <button type="button" aria-pressed={assignee === p.myKey} onClick={() => set(assigneeCol, p.myKey)}>
                    Mine — {firstName(p.me)}
                  </button>
                )}
                {people
                  .filter((x) => x.key !== p.myKey)
                  .slice(0, 5)
                  .map((x) => (
                    <button
                      type="button"
                      key={x.key}
                      aria-pressed={assignee === x.key}
                      onClick={() => set(assigneeCol, x.key)}
                    >
                      {firstName(x.name)}
                    </button>
                  ))}
                <button type="button" aria-pressed={!assignee} onClick={() => set(assigneeCol, "")}>
                  nobody's yet
                </button>
              </div>
              {showCrew && (
                <div className="crm-pills" aria-label="Crew, going along">
                  <small className="muted">Crew, going along:</small>
                  {people
                    .filter((x) => x.key !== assignee)
                    .slice(0, 6)
                    .map((x) => (
                      <button
                        type="button"
                        key={x.key}
                        aria-pressed={crew.includes(x.key)}
                        onClick={() => toggle(crew, x.key, setCrew, watching, setWatching)}
                      >
                        {firstName(x.name)}
                      </button>
                    ))}
                </div>
              )}
              {helpers && (
                <div className="crm-pills" aria-label="Also watching">
                  <small className="muted">Also watching:</small>
                  {people
                    .filter((x) => x.key !== assignee)
                    .slice(0, 6)
                    .map((x) => (
                      <button
                        type="button"
                        key={x.key}
                        aria-pressed={watching.includes(x.key)}
                        onClick={() => toggle(watching, x.key, setWatching, crew, setCrew)}
                      >
                        {firstName(x.name)}
                      </button>
                    ))}
                </div>
              )}
            </section>
          )}
          {has("queue") && (
            <section className="crm-card">
              <Pills label="Queue" options={opts("queue")} value={v["queue"] ?? ""} set={(x) => set("queue", x)} />
              <small className="muted">
                {(v["queue"] ?? "") === "Field"
                  ? "Field goes to Hourloom once it has a due time and somebody assigned, with its crew."
                  : "Only Field tickets go to Hourloom."}
              </small>
            </section>
          )}
          {has("due") && (
            <section className="crm-card" aria-label="Due">
              <h4>Due</h4>
              <div className="crm-pills">
                <button type="button" onClick={() => dueAt(0, 17)}>
                  Today 5pm
                </button>
                <button type="button" onClick={() => dueAt(1, 9)}>
                  Tomorrow 9am
                </button>
                <button type="button" onClick={() => dueAt(7, 9)}>
                  Next week
                </button>
                <button type="button" aria-pressed={picking} onClick={() => setPicking(!picking)}>
                  Pick a date
                </button>
              </div>
              {picking && (
                <input
                  type="datetime-local"
                  aria-label="Due at"
                  value={due.replace(" ", "T")}
                  onChange={(e) => set("due", e.target.value.replace("T", " "))}
                />
              )}
              <small className="muted">
                {due ? `Due ${friendlyDue(due, new Date())} · ` : "No promise yet · "}
                Answer within {dayWords(promise.answer)}
                {promise.tier ? ` — the ${promise.tier} promise` : ""} · flagged on the overview if missed
              </small>
            </section>
          )}
          <section className="crm-card" aria-label="When it opens">
            <h4>
              When it opens <MailSettingsButton className="link tk-mail" />
            </h4>
            <label
              title={canConfirm ? confirmationText(asked?.call ?? "", v[k] ?? "", v["subject"] ?? "", p.me) : undefined}
            >
              <input
                type="checkbox"
                aria-label="Email a confirmation"
                checked={confirm && canConfirm}
                disabled={!canConfirm}
                onChange={(e) => setConfirm(e.target.checked)}
              />{" "}
              Email {asked?.call || "them"} a confirmation
            </label>
            <small className="muted tk-confirm-hint">
              {!notesTable
                ? "This workspace has no notes table for the reply to land in."
                : !asked?.email
                  ? "Nobody on this ticket has an email address yet."
                  : from === ""
                    ? "There's no mail account yet, so nothing can be e-mailed — set one up in Mail settings."
                    : `“We've logged this as ${v[k] || "…"}…”`}
            </small>
            {from === "" && <MailSettingsButton className="link" />}
            <label>
              <input
                type="checkbox"
                aria-label="Start the clock"
                checked={clock}
                onChange={(e) => setClock(e.target.checked)}
              />{" "}
              Start the clock{" "}
              <small className="muted">time on it counts from now{facts ? `, against ${facts.person.name}` : ""}</small>
            </label>
            {has("remind") && (
              <label>
                <input
                  type="checkbox"
                  aria-label="Email me if nobody answers by the target"
                  checked={remind}
                  onChange={(e) => setRemind(e.target.checked)}
                />{" "}
                Email me if nobody answers by the target{" "}
                <small className="muted">
                  one nudge, to your mail account, the next time the app sees it past {dayWords(promise.answer)}
                </small>
              </label>
            )}
          </section>
        </div>
      </div>
      <footer className="tk-bar">
        {error ? <span className="crm-error">{error}</span> : <span className="muted">{plan.join(" · ")}</span>}
        <button type="button" onClick={() => p.done(null)}>
          Cancel
        </button>
        <button type="button" className="primary" disabled={busy} onClick={() => void save()}>
          {busy ? "Opening…" : "Open the ticket"}
        </button>
      </footer>
    </article>
  );
}
