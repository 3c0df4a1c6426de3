// One field's input on the row form, by its kind; it saves through `save` when it is left or chosen.
import { useEffect, useState, type ReactElement } from "react";
import { type FieldDef, kindOf } from "../fields/kinds";
import { readParts } from "../fields/parts";
import { type FormLink, LinkField } from "../relations/LinkField";

interface Props {
  def: FieldDef | undefined;
  value: string;
  readOnly: boolean;
  save: (v: string) => void;
  label: string;
  /** The column's link, when it has one: the input is the link picker. */
  link?: FormLink | undefined;
}

const BOX_TYPES: Record<string, string> = { email: "email", phone: "tel", url: "url", number: "text", money: "text" };

export function FormInput({ def, value, readOnly, save, label, link }: Props): ReactElement {
  const kind = kindOf(def);
  const [draft, setDraft] = useState(value);
  useEffect(() => setDraft(value), [value]);
  if (readOnly)
    return (
      <div className="form-ro" aria-label={label}>
        {value.trim() === "" ? "—" : value}
      </div>
    );
  if (link) return <LinkField link={link} value={value} label={label} save={save} />;

  const leave = () => draft !== value && save(draft);
  switch (kind) {
    case "yesno": {
      const on = /^(y|yes|true|1|on)$/i.test(value.trim());
      return (
        <input
          type="checkbox"
          aria-label={label}
          checked={on}
          onChange={(e) => save(e.target.checked ? "Yes" : "No")}
        />
      );
    }
    case "choice":
      return (
        <select aria-label={label} value={value} onChange={(e) => save(e.target.value)}>
          <option value="" />
          {(def?.options ?? []).map((o) => (
            <option key={o} value={o}>
              {o}
            </option>
          ))}
          {value !== "" && !(def?.options ?? []).includes(value) && <option value={value}>{value}</option>}
        </select>
      );
    case "choices": {
      const options = def?.options ?? [];
      if (options.length === 0)
        return <div className="form-note">No choices yet — add them from the column's type.</div>;
      const ticked = readParts(value);
      return (
        <div className="form-choices" role="group" aria-label={label}>
          {options.map((o) => {
            const on = ticked.includes(o);
            const color = def?.colors?.[o];
            return (
              <button
                key={o}
                className={`chip${on ? " on" : ""}`}
                style={on && color ? { borderColor: color, color } : undefined}
                aria-pressed={on}
                onClick={() => save((on ? ticked.filter((t) => t !== o) : [...ticked, o]).join("; "))}
              >
                {o}
              </button>
            );
          })}
        </div>
      );
    }
    case "rating": {
      const n = Math.max(0, Math.min(5, Math.round(Number(value) || 0)));
      return (
        <div className="form-stars" role="group" aria-label={label}>
          {[1, 2, 3, 4, 5].map((i) => (
            <button
              key={i}
              className={i <= n ? "on" : ""}
              aria-label={`${i} of 5`}
              onClick={() => save(String(i === n ? 0 : i))}
            >
              ★
            </button>
          ))}
        </div>
      );
    }
    case "longtext":
      return (
        <textarea aria-label={label} rows={4} value={draft} onChange={(e) => setDraft(e.target.value)} onBlur={leave} />
      );
    case "date":
    case "datetime":
      return (
        <input
          aria-label={label}
          type={kind === "date" ? "date" : "datetime-local"}
          value={draft}
          onChange={(e) => setDraft(e.target.value)}
          onBlur={leave}
        />
      );
    default:
      return (
        <input
          aria-label={label}
          type={kind === "sensitive" ? "password" : (BOX_TYPES[kind] ?? "text")}
          value={draft}
          onChange={(e) => setDraft(e.target.value)}
          onBlur={leave}
          onKeyDown={(e) => e.key === "Enter" && (e.target as HTMLInputElement).blur()}
        />
      );
  }
}
