// The column type dialog: kinds as tiles by family, the choice list and number format, the notes and the misfit warning.
import { useEffect, useMemo, useState, type ReactElement } from "react";
import { errorText } from "../api/bridge";
import { FAMILIES, type FieldDef, type FieldKind, KINDS, kindInfo, kindOf } from "../fields/kinds";
import type { DatasetInfo } from "../base/table";
import {
  addChoice,
  autoNumberExample,
  blankDef,
  type Choices,
  guardSentence,
  KIND_ICONS,
  kindNote,
  misfitSentence,
  retyped,
  retypedSentence,
  SAMPLE_LIMIT,
  unchanged,
  valuesToPickUp,
} from "./typeDialog";
import "./typedialog.css";

export interface TypeDialogApi {
  queryPage(req: { id: string; offset: number; limit: number }): Promise<unknown>;
  fieldRetype(def: FieldDef): Promise<unknown>;
}

interface Props {
  api: TypeDialogApi;
  table: DatasetInfo;
  col: number;
  def: FieldDef | undefined;
  linked: boolean;
  owner: string | null;
  appName: (id: string) => string;
  say: (t: string) => void;
  close: () => void;
  retypedDone: () => void;
  openLink?: () => void;
}

export function TypeDialog(p: Props): ReactElement {
  const column = p.table.columns[p.col]?.name ?? "";
  const def = p.def ?? blankDef(p.table.name, column);
  const current: FieldKind = p.linked ? "link" : kindOf(def);
  const [kind, setKind] = useState<FieldKind>(current);
  const [choices, setChoices] = useState<Choices>({
    options: [...(def.options ?? [])],
    colors: { ...(def.colors ?? {}) },
  });
  const [adding, setAdding] = useState("");
  const [prefix, setPrefix] = useState(def.prefix ?? "");
  const [pad, setPad] = useState(def.pad ?? 0);
  const [values, setValues] = useState<string[]>([]);
  const [busy, setBusy] = useState(false);
  const guard = guardSentence(def, p.owner, p.appName);

  useEffect(() => {
    let live = true;
    p.api.queryPage({ id: p.table.id, offset: 0, limit: SAMPLE_LIMIT }).then(
      (page) => {
        const pg = (page ?? {}) as { rows?: string[][]; segs?: unknown[] };
        const vs = (pg.rows ?? []).flatMap((r, i) => (pg.segs?.[i] == null ? [r[p.col] ?? ""] : []));
        if (live) setValues(vs);
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [p.table.id, p.col]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: p.api is read as it stands then

  const several = kind === "choices";
  const choiceKind = kind === "choice" || several;
  const pickUp = useMemo(
    () => (choiceKind ? valuesToPickUp(values, choices.options, several) : []),
    [choiceKind, values, choices.options, several],
  );
  const misfit = misfitSentence(kind, choiceKind ? choices.options : [], values, values.length >= SAMPLE_LIMIT);
  const note = kindNote(kind, current, values);
  const choice = { kind, choices, prefix, pad };
  const same = unchanged(def, current, choice);
  const setsUpLink = kind === "link" && !p.linked;

  if (guard) {
    return (
      <div className="backdrop">
        <div className="dialog type-dialog" role="dialog" aria-label={`What does “${column}” hold?`}>
          <h3>What does “{column}” hold?</h3>
          <p className="type-guard">
            <span className="kind-icon">{KIND_ICONS[current]}</span> {kindInfo(current).label}
          </p>
          <p>{guard}</p>
          <div className="foot">
            <button onClick={p.close}>Close</button>
          </div>
        </div>
      </div>
    );
  }

  const use = async () => {
    if (setsUpLink) {
      p.close();
      p.openLink?.();
      return;
    }
    setBusy(true);
    try {
      await p.api.fieldRetype(retyped(def, p.table.name, column, choice));
      p.say(retypedSentence(column, kind));
      p.retypedDone();
      p.close();
    } catch (e) {
      p.say(errorText(e));
      setBusy(false);
    }
  };
  const add = () => {
    setChoices((c) => addChoice(c, adding));
    setAdding("");
  };

  return (
    <div className="backdrop" onMouseDown={(e) => e.target === e.currentTarget && p.close()}>
      <div className="dialog type-dialog" role="dialog" aria-label={`What does “${column}” hold?`}>
        <h3>What does “{column}” hold?</h3>
        <p className="sub">Every value stays exactly as typed — the type changes how it's shown and entered.</p>
        <div className="type-families">
          {FAMILIES.map((f) => (
            <div key={f} className="type-family">
              <h4>{f}</h4>
              <div className="tiles">
                {KINDS.filter((k) => k.family === f).map((k) => (
                  <button
                    key={k.kind}
                    className={`tile${k.kind === kind ? " on" : ""}`}
                    aria-pressed={k.kind === kind}
                    onClick={() => setKind(k.kind)}
                    title={k.description}
                  >
                    <span className="kind-icon">{KIND_ICONS[k.kind]}</span>
                    <b>{k.label}</b>
                    {k.isNew && <span className="new-mark">new</span>}
                    <small>{k.description}</small>
                  </button>
                ))}
              </div>
            </div>
          ))}
        </div>
        {choiceKind && (
          <section className="type-choices">
            <h4>The choices</h4>
            {choices.options.length === 0 ? (
              <p className="muted">None yet. Add them below, or pick up what's already in the column.</p>
            ) : (
              <ul>
                {choices.options.map((o) => (
                  <li key={o}>
                    <input
                      type="color"
                      aria-label={`Colour for ${o}`}
                      value={choices.colors[o] ?? "#3b6ef5"}
                      onChange={(e) => setChoices((c) => ({ ...c, colors: { ...c.colors, [o]: e.target.value } }))}
                    />
                    <span className="chip" style={{ background: choices.colors[o] ?? "#3b6ef5" }}>
                      {o}
                    </span>
                    <button
                      aria-label={`Remove ${o}`}
                      onClick={() => setChoices((c) => ({ ...c, options: c.options.filter((x) => x !== o) }))}
                    >
                      ×
                    </button>
                  </li>
                ))}
              </ul>
            )}
            <div className="row">
              <input
                placeholder={several ? "Add a tag" : "Add a choice"}
                value={adding}
                onChange={(e) => setAdding(e.target.value.replace(/;/g, ""))}
                onKeyDown={(e) => e.key === "Enter" && add()}
              />
              <button onClick={add}>Add</button>
            </div>
            {pickUp.length > 0 && (
              <button onClick={() => setChoices((c) => pickUp.reduce(addChoice, c))}>
                Use the {pickUp.length} already in the column
              </button>
            )}
          </section>
        )}
        {kind === "autonumber" && (
          <section className="type-number">
            <h4>How the numbers look</h4>
            <label>
              Before the number{" "}
              <input
                placeholder="JOB-"
                maxLength={12}
                value={prefix}
                onChange={(e) => setPrefix(e.target.value.slice(0, 12))}
              />
            </label>
            <label>
              Digits{" "}
              <select value={pad} onChange={(e) => setPad(Number(e.target.value))}>
                <option value={0}>As many as it needs</option>
                {[3, 4, 5, 6].map((d) => (
                  <option key={d} value={d}>
                    {d}
                  </option>
                ))}
              </select>
            </label>
            <p className="example">{autoNumberExample(prefix, pad)}</p>
          </section>
        )}
        {note && <p className="type-note">{note}</p>}
        {misfit && (
          <p className="type-misfit" role="status">
            {misfit}. They're kept exactly as typed and marked in amber, so you can fix them.
          </p>
        )}
        <div className="foot">
          <button onClick={p.close}>Cancel</button>
          <button className="primary" disabled={busy || (same && !setsUpLink)} onClick={() => void use()}>
            {setsUpLink ? "Set up the link…" : "Use this type"}
          </button>
        </div>
      </div>
    </div>
  );
}
