// The business details form, and the dialog that asks for them alone.
import { useEffect, useState, type ReactElement } from "react";
import { api } from "../../../api";
import { errorText } from "../../../api/bridge";
import { US_STATES } from "../../../templates/states";
import { readTypeStyle, writeTypeStyle, type FontKey } from "../render";
import {
  emptyBusiness,
  FORM_FONTS,
  LETTERHEADS,
  LOGO_SHOWN,
  logoFromFile,
  lookOfProfile,
  pickerColour,
  TYPE_PARTS,
  withLook,
  withStateRate,
  withType,
  type Business,
} from "./business";
import "./papers.css";

/** A choice of paper for this one document, offered when the user has templates of their own. */
export interface PaperChoice {
  kind: "invoice" | "quote";
  options: { id: string; name: string; isDefault: boolean }[];
  value: string;
  pick: (id: string) => void;
}

interface FormProps {
  business: Business;
  save: (b: Business) => Promise<void> | void;
  cancel: () => void;
  /** Opens the page in the chosen look; the button is left out without it. */
  preview?: (b: Business) => void;
  choice?: PaperChoice;
  busy?: boolean;
}

const field = (label: string, input: ReactElement, hint?: string) => (
  <label className="papers-field">
    <span>{label}</span>
    {input}
    {hint && <small className="muted">{hint}</small>}
  </label>
);

export function BusinessForm({ business, save, cancel, preview, choice, busy }: FormProps): ReactElement {
  const [b, setB] = useState<Business>(business);
  const [said, setSaid] = useState("");
  const [logoError, setLogoError] = useState("");
  const set = (k: keyof Business) => (e: { target: { value: string } }) => setB({ ...b, [k]: e.target.value });
  const text = (k: keyof Business, label: string, placeholder?: string, hint?: string) =>
    field(label, <input aria-label={label} value={b[k]} placeholder={placeholder} onChange={set(k)} />, hint);
  const area = (k: keyof Business, label: string, placeholder?: string, hint?: string) =>
    field(label, <textarea aria-label={label} value={b[k]} placeholder={placeholder} onChange={set(k)} />, hint);
  const type = readTypeStyle(b.type_style);
  const setType = (t: ReturnType<typeof readTypeStyle>) => setB({ ...b, type_style: writeTypeStyle(t) });
  const look = lookOfProfile(b);
  const first = business.name.trim() === "";
  const pickLogo = async (file: File | undefined) => {
    if (!file) return;
    setLogoError("");
    try {
      const logo = await logoFromFile(file);
      setB((x) => ({ ...x, logo }));
    } catch (e) {
      setLogoError(e instanceof Error ? e.message : "Couldn't read that file.");
    }
  };
  return (
    <form
      className="papers-business"
      aria-label="Business details"
      onSubmit={(e) => {
        e.preventDefault();
        if (b.name.trim()) void save(b);
      }}
    >
      <div className="papers-kicker">Business details</div>
      <h2>{first ? "Who are these invoices from?" : "Your business details"}</h2>
      <p className="muted">
        This goes at the top of every invoice you send. It's kept with the workspace, so anyone you share it with bills
        as the same company.
      </p>
      {text("name", "Business name")}
      {area("address", "Address")}
      <div className="papers-row">
        {text("email", "Email")}
        {text("phone", "Phone")}
      </div>
      <div className="papers-row">
        {text("currency", "Currency", "$")}
        {field(
          "Colour",
          <input type="color" aria-label="Colour" value={pickerColour(b.accent)} onChange={set("accent")} />,
        )}
      </div>
      {choice && (
        <>
          {field(
            choice.kind === "quote" ? "Paper" : "Template",
            <select
              aria-label={choice.kind === "quote" ? "Paper" : "Template"}
              value={choice.value}
              onChange={(e) => choice.pick(e.target.value)}
            >
              {choice.options.map((o) => (
                <option key={o.id} value={o.id}>
                  {o.name}
                  {o.isDefault ? " · default" : ""}
                </option>
              ))}
            </select>,
            choice.kind === "quote"
              ? "Letterhead puts your letterhead across the top; Cover opens with a block and compares the options. The quote's page sets the default; this choice is for this one."
              : "Your own templates, from the Design button on a new invoice. This choice is for this document.",
          )}
        </>
      )}
      <fieldset className="papers-looks">
        <legend>Look</legend>
        {(
          [
            ["classic", "Classic", "serif · hairlines · ink"],
            ["modern", "Modern", "sans · colour band · accent"],
          ] as const
        ).map(([id, name, hint]) => (
          <button
            key={id}
            type="button"
            className="papers-kind"
            aria-pressed={look === id}
            onClick={() => setB(withLook(b, id))}
          >
            <b>{name}</b>
            <small>{hint}</small>
          </button>
        ))}
      </fieldset>
      <div className="papers-row">
        {field(
          "Paper",
          <select
            aria-label="Paper"
            value={b.page_size.trim().toUpperCase() === "A4" ? "A4" : "Letter"}
            onChange={set("page_size")}
          >
            <option value="Letter">Letter (US)</option>
            <option value="A4">A4</option>
          </select>,
        )}
        {field(
          "Letterhead",
          <select
            aria-label="Letterhead"
            value={LETTERHEADS.some(([id]) => id === b.letterhead) ? b.letterhead : "classic"}
            onChange={set("letterhead")}
          >
            {LETTERHEADS.map(([id, name]) => (
              <option key={id} value={id}>
                {name}
              </option>
            ))}
          </select>,
        )}
      </div>
      <fieldset className="papers-type">
        <legend>Typography</legend>
        {TYPE_PARTS.map(({ part, label, shown }) => {
          const s = type[part] ?? {};
          return (
            <div key={part} className="papers-type-row" role="group" aria-label={label}>
              <span>{label}</span>
              <select
                aria-label={`${label} font`}
                value={s.font ?? ""}
                onChange={(e) => setType(withType(type, part, { font: e.target.value as FontKey | "" }))}
              >
                {FORM_FONTS.map(([id, name]) => (
                  <option key={id} value={id}>
                    {name}
                  </option>
                ))}
              </select>
              <input
                type="range"
                aria-label={`${label} size`}
                min={7}
                max={48}
                step={0.5}
                value={s.size ?? shown}
                onChange={(e) => setType(withType(type, part, { size: Number(e.target.value) }))}
              />
              <span className="papers-size">{s.size ?? shown}</span>
              <button
                type="button"
                title="Back to the template's size"
                onClick={() => setType(withType(type, part, { size: null }))}
              >
                ↺
              </button>
              <button
                type="button"
                aria-pressed={!!s.bold}
                aria-label={`${label} bold`}
                onClick={() => setType(withType(type, part, { bold: !s.bold }))}
              >
                <b>B</b>
              </button>
              <button
                type="button"
                aria-pressed={!!s.italic}
                aria-label={`${label} italic`}
                onClick={() => setType(withType(type, part, { italic: !s.italic }))}
              >
                <i>I</i>
              </button>
            </div>
          );
        })}
        <div className="papers-type-row">
          <span>Logo height</span>
          <input
            type="range"
            aria-label="Logo height"
            min={16}
            max={160}
            step={2}
            value={type.logo?.size ?? LOGO_SHOWN}
            onChange={(e) => setType({ ...type, logo: { size: Number(e.target.value) } })}
          />
          <span className="papers-size">{type.logo?.size ?? LOGO_SHOWN}</span>
          <button type="button" title="Back to the template's size" onClick={() => setType({ ...type, logo: {} })}>
            ↺
          </button>
        </div>
      </fieldset>
      <div className="papers-logo">
        {field(
          "Logo",
          <input type="file" aria-label="Logo" accept="image/*" onChange={(e) => void pickLogo(e.target.files?.[0])} />,
        )}
        {b.logo.startsWith("data:image/") && (
          <>
            <img src={b.logo} alt="Your logo" />
            <button type="button" onClick={() => setB({ ...b, logo: "" })}>
              Remove
            </button>
          </>
        )}
        {logoError && <p className="papers-error">{logoError}</p>}
      </div>
      <div className="papers-row">
        {text("tax_name", "Tax is called", "VAT / GST / Sales tax")}
        {text("tax_rate", "Rate %")}
        {text("tax_number", "Registration no.")}
      </div>
      {field(
        "Or start from a state's base rate",
        <select
          aria-label="Or start from a state's base rate"
          value=""
          onChange={(e) => {
            const r = withStateRate(b, e.target.value);
            if (!r) return;
            setB(r.business);
            setSaid(r.said);
          }}
        >
          <option value="">A state…</option>
          {US_STATES.map((s) => (
            <option key={s.code} value={s.code}>
              {s.name}
            </option>
          ))}
        </select>,
      )}
      {said && <p className="papers-said">{said}</p>}
      {text(
        "pay_days",
        "Payment terms",
        "30",
        "Days from an invoice's date to when it falls due. New invoices work their due date out from this; you can change it on any of them. Blank means 30.",
      )}
      {area("pay_details", "How to pay — bank details, a payment link")}
      {area("note", "Footer — payment terms, anything you say every time")}
      {area(
        "terms",
        "Quote terms — what every quote goes out under",
        "50% deposit on acceptance, balance on completion. Prices hold for 30 days. Materials not listed are extra.",
        "Each quote takes its own copy, so changing this rewrites nothing already sent.",
      )}
      <div className="papers-bar">
        <button type="button" className="btn" onClick={cancel}>
          Cancel
        </button>
        {preview && (
          <button type="button" className="btn" onClick={() => preview(b)}>
            Preview
          </button>
        )}
        <button type="submit" className="btn primary" disabled={b.name.trim() === "" || !!busy}>
          Save
        </button>
      </div>
    </form>
  );
}

/** Stores the profile; the answer is what was stored. */
export const storeBusiness = async (b: Business): Promise<Business> =>
  emptyBusiness((await api.businessSet(b)) as Partial<Business>);

/** The details alone, in a dialog: read, edited, stored through `save`, then closed. */
export function BusinessDialog({
  business,
  save = storeBusiness,
  close,
  say,
  preview,
}: {
  business?: Business;
  save?: (b: Business) => Promise<unknown>;
  close: (saved: Business | null) => void;
  say: (text: string) => void;
  preview?: (b: Business) => void;
}): ReactElement {
  const [b, setB] = useState<Business | null>(business ?? null);
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    if (business) return;
    let live = true;
    api.businessGet().then(
      (x: unknown) => live && setB(emptyBusiness(x as Partial<Business>)),
      () => live && setB(emptyBusiness()),
    );
    return () => {
      live = false;
    };
  }, [business]);
  useEffect(() => {
    const k = (e: KeyboardEvent) => e.key === "Escape" && close(null);
    window.addEventListener("keydown", k);
    return () => window.removeEventListener("keydown", k);
  }, [close]);
  return (
    <div className="backdrop" onMouseDown={(e) => e.target === e.currentTarget && close(null)}>
      <div className="dialog papers-dialog" role="dialog" aria-label="Business details">
        {b === null ? (
          <p className="muted">Reading your business details…</p>
        ) : (
          <BusinessForm
            business={b}
            busy={busy}
            preview={preview}
            cancel={() => close(null)}
            save={async (nb) => {
              setBusy(true);
              try {
                await save(nb);
                close(nb);
              } catch (e) {
                say(errorText(e));
                setBusy(false);
              }
            }}
          />
        )}
      </div>
    </div>
  );
}
