// The mail settings dialog: who handles the mail, the address and password, the technical servers, a test and forgetting it all.
import { bestEffort } from "../../api/bestEffort";
import { useEffect, useState, type ReactElement, type ReactNode } from "react";
import { api } from "../../api";
import { errorText } from "../../api/bridge";
import { openUrl } from "../../api/shell";
import {
  CHECK_EVERY,
  DEFAULT_PASSWORD,
  DEFAULT_PASSWORD_HINT,
  EMPTY_ACCOUNT,
  PRESETS,
  SECURITIES,
  applyPreset,
  asAccount,
  keptPassword,
  plainPreset,
  presetOf,
  type MailAccount,
  type Preset,
} from "./mailPresets";
import { useEscape } from "./dialogs";
import "./mailbox.css";

const OTHER = "Somebody else";

const shownSecurity = (s: string) => (s === "ssl" ? "tls" : s);

export function MailSettings({ close }: { close: () => void }): ReactElement {
  const [a, setA] = useState<MailAccount>(EMPTY_ACCOUNT);
  const [secrets, setSecrets] = useState({ smtp: false, imap: false });
  const [chosen, setChosen] = useState<string>("");
  const [tech, setTech] = useState(false);
  const [smtpPw, setSmtpPw] = useState("");
  const [imapPw, setImapPw] = useState("");
  const [folders, setFolders] = useState<string[] | null>(null);
  const [asking, setAsking] = useState(false);
  const [testTo, setTestTo] = useState("");
  const [result, setResult] = useState<{ ok: boolean; text: string } | null>(null);
  const [tested, setTested] = useState(false);
  const [busy, setBusy] = useState(false);
  const [zohoOwn, setZohoOwn] = useState("");
  useEscape(close);

  const readSecrets = async () => {
    const s = ((await bestEffort("read the kept mail passwords", api.mailSecrets())) ?? null) as {
      smtp?: boolean;
      imap?: boolean;
    } | null;
    setSecrets({ smtp: s?.smtp === true, imap: s?.imap === true });
  };
  const read = async () => {
    const acc = asAccount((await bestEffort("read the mail account", api.mailGet())) ?? null);
    setA(acc);
    setChosen(presetOf(acc)?.label ?? (acc.smtp_host ? OTHER : ""));
    setTech(!!acc.smtp_host.trim() && !plainPreset(acc));
    await readSecrets();
  };
  useEffect(() => {
    void read();
  }, []); // eslint-disable-line react-hooks/exhaustive-deps -- read once when the settings open

  const preset: Preset | undefined = PRESETS.find((p) => p.label === chosen);
  const set = (patch: Partial<MailAccount>) => setA((x) => ({ ...x, ...patch }));

  /** Saves the account and any typed passwords; throws the command's error. */
  const save = async (acc: MailAccount = a) => {
    await api.mailSet(acc);
    if (smtpPw !== "") await api.mailPasswordSet("smtp", keptPassword(smtpPw, preset));
    if (imapPw !== "" && !acc.imap_same_password) await api.mailPasswordSet("imap", keptPassword(imapPw, preset));
    setSmtpPw("");
    setImapPw("");
    await readSecrets();
  };
  const run = async (f: () => Promise<{ ok: boolean; text: string } | null>) => {
    setBusy(true);
    try {
      const r = await f();
      if (r) setResult(r);
    } catch (e) {
      setResult({ ok: false, text: errorText(e) });
    } finally {
      setBusy(false);
    }
  };

  const choose = (p: Preset | null) => {
    setResult(null);
    if (!p) {
      setChosen(OTHER);
      setTech(true);
      return;
    }
    setChosen(p.label);
    setZohoOwn("");
    setA((x) => applyPreset(x, p));
  };
  const security = async (protocol: "smtp" | "imap", value: string) => {
    set(protocol === "smtp" ? { smtp_security: value } : { imap_security: value });
    const port = Number((await bestEffort("look up the mail port", api.mailDefaultPort(protocol, value))) ?? null);
    if (port > 0) set(protocol === "smtp" ? { smtp_port: port } : { imap_port: port });
  };
  const ask = () =>
    run(async () => {
      setAsking(true);
      try {
        await save();
        const f = ((await api.mailFolders()) ?? {}) as { folders?: string[]; likely_sent?: string };
        const list = f.folders ?? [];
        if (!list.length) return { ok: false, text: "That mailbox reports no folders." };
        setFolders(list);
        if (!a.sent_folder && f.likely_sent) set({ sent_folder: f.likely_sent });
        return null;
      } finally {
        setAsking(false);
      }
    });
  const test = () =>
    run(async () => {
      let acc = a;
      await save(acc);
      if (!acc.sent_folder && acc.imap_host.trim()) {
        try {
          const f = ((await api.mailFolders()) ?? {}) as { likely_sent?: string };
          if (f.likely_sent) {
            acc = { ...acc, sent_folder: f.likely_sent };
            await api.mailSet(acc);
            setA(acc);
          }
        } catch {
          /* the test still goes; the copy in Sent is what would be missing */
        }
      }
      try {
        const to = String(await api.mailSendTest(testTo.trim() || null));
        setTested(true);
        return { ok: true, text: `Sent to ${to}` };
      } catch (e) {
        setTested(false);
        return { ok: false, text: errorText(e) };
      }
    });

  const steps: [string, boolean][] = [
    ["Who handles it", !!a.smtp_host.trim()],
    ["Address and password", !!a.from_email.trim() && (secrets.smtp || smtpPw !== "")],
    ["Send a test", tested],
  ];
  const current = steps.findIndex(([, done]) => !done);
  const pwLabel = preset?.password ?? DEFAULT_PASSWORD;
  const missingSent = folders && a.sent_folder && !folders.includes(a.sent_folder);

  return (
    <div className="crm-overlay" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <div className="crm-dialog mset" role="dialog" aria-label="Mail settings">
        <h3>{a.from_email.trim() ? `Sending as ${a.from_email.trim()}.` : "Send from your own address."}</h3>
        <p className="muted">
          Invoices and ticket replies go out from your own mailbox, with your domain's reputation behind them. The
          password is kept in this computer's secure store — not in the workspace, which is shared, and not anywhere
          this app can read it back.
        </p>
        <ol className="mset-steps">
          {steps.map(([label, done], i) => (
            <li
              key={label}
              className={done ? "is-done" : i === current ? "is-current" : ""}
              aria-current={i === current ? "step" : undefined}
            >
              {label}
            </li>
          ))}
        </ol>

        <h4>Who handles your email</h4>
        <div className="mset-tiles">
          {PRESETS.map((p) => (
            <button type="button" key={p.label} aria-pressed={chosen === p.label} onClick={() => choose(p)}>
              <span>{p.label}</span>
              <small>{p.hint}</small>
            </button>
          ))}
          <button type="button" aria-pressed={chosen === OTHER} onClick={() => choose(null)}>
            <span>{OTHER}</span>
            <small>you fill in the servers</small>
          </button>
        </div>
        {!chosen && <p className="muted">Everything else — servers, ports, security — follows from this.</p>}
        {preset && (
          <div className="crm-card">
            <h4>Setting up {preset.label}</h4>
            <ol>
              {preset.steps.map((s) => (
                <li key={s}>{s}</li>
              ))}
            </ol>
            {preset.links.map((l) => (
              <button
                type="button"
                key={l.url}
                onClick={() => void bestEffort("open the provider's page", openUrl(l.url))}
              >
                {l.label}
              </button>
            ))}
            {preset.action &&
              (zohoOwn ? (
                <p>Using {zohoOwn}</p>
              ) : (
                <button
                  type="button"
                  onClick={() => {
                    set({ smtp_host: preset.action!.smtp, imap_host: preset.action!.imap });
                    setZohoOwn(preset.action!.smtp);
                  }}
                >
                  {preset.action.label}
                </button>
              ))}
            {preset.foot && <p className="muted">{preset.foot}</p>}
          </div>
        )}

        <Field label="Your name, as they'll see it">
          <input
            aria-label="Your name, as they'll see it"
            value={a.from_name}
            onChange={(e) => set({ from_name: e.target.value })}
          />
        </Field>
        <Field label="Your email address">
          <input
            type="email"
            aria-label="Your email address"
            value={a.from_email}
            onChange={(e) => {
              const v = e.target.value;
              set(tech ? { from_email: v } : { from_email: v, smtp_user: v, imap_user: v });
            }}
          />
        </Field>
        {!tech && (
          <Field
            label={pwLabel}
            hint={`${secrets.smtp ? "saved — leave blank to keep it. " : ""}${preset?.passwordHint ?? DEFAULT_PASSWORD_HINT}`}
          >
            <input
              type="password"
              aria-label={pwLabel}
              value={smtpPw}
              placeholder={secrets.smtp ? "saved" : ""}
              onChange={(e) => setSmtpPw(e.target.value)}
            />
          </Field>
        )}

        <button type="button" className="mbx-link" aria-expanded={tech} onClick={() => setTech(!tech)}>
          Technical settings — servers, ports, the Sent folder, how often to check ({tech ? "Hide" : "Show"})
        </button>
        {tech && (
          <div className="crm-card">
            <h4>Sending · SMTP</h4>
            <ServerRow
              side="Sending"
              host={a.smtp_host}
              security={a.smtp_security}
              port={a.smtp_port}
              set={(host, port) => set({ smtp_host: host, smtp_port: port })}
              secure={(v) => void security("smtp", v)}
            />
            <Field label="Username" hint="usually your full address">
              <input
                aria-label="Sending username"
                value={a.smtp_user}
                onChange={(e) => set({ smtp_user: e.target.value })}
              />
            </Field>
            <Field label="Password" hint={secrets.smtp ? "saved — leave blank to keep it" : ""}>
              <input
                type="password"
                aria-label="Sending password"
                value={smtpPw}
                onChange={(e) => setSmtpPw(e.target.value)}
              />
            </Field>
            <h4>Receiving · IMAP</h4>
            <p className="muted">Only needed to file a copy in Sent — sending on its own doesn't.</p>
            <ServerRow
              side="Receiving"
              host={a.imap_host}
              security={a.imap_security}
              port={a.imap_port}
              set={(host, port) => set({ imap_host: host, imap_port: port })}
              secure={(v) => void security("imap", v)}
            />
            <Field label="Username">
              <input
                aria-label="Receiving username"
                value={a.imap_user}
                onChange={(e) => set({ imap_user: e.target.value })}
              />
            </Field>
            <Field label="Put a copy in">
              {folders ? (
                <select
                  aria-label="Put a copy in"
                  value={a.sent_folder}
                  onChange={(e) => set({ sent_folder: e.target.value })}
                >
                  <option value="">— don't file a copy —</option>
                  {missingSent && <option value={a.sent_folder}>{a.sent_folder} (not on the server)</option>}
                  {folders.map((f) => (
                    <option key={f} value={f}>
                      {f}
                    </option>
                  ))}
                </select>
              ) : (
                <>
                  <input
                    aria-label="Put a copy in"
                    placeholder="Sent"
                    value={a.sent_folder}
                    onChange={(e) => set({ sent_folder: e.target.value })}
                  />
                  <small className="muted">
                    The name differs by host: "Sent" on some, "Sent Items" or "INBOX.Sent" on others, and the wrong one
                    fails quietly.
                  </small>
                </>
              )}
            </Field>
            <button type="button" disabled={busy} onClick={() => void ask()}>
              {asking ? "Asking…" : "Ask my mailbox"}
            </button>
            <Field
              label="Check for new mail"
              hint="Checking only counts what's waiting — it never files anything, and never reads a message out of the mailbox behind your back."
            >
              <select
                aria-label="Check for new mail"
                value={String(a.check_every)}
                onChange={(e) => set({ check_every: Number(e.target.value) })}
              >
                {CHECK_EVERY.map(([v, l]) => (
                  <option key={v} value={String(v)}>
                    {l}
                  </option>
                ))}
              </select>
            </Field>
            <Field label="Reading password">
              <select
                aria-label="Reading password"
                value={a.imap_same_password ? "same" : "own"}
                onChange={(e) => set({ imap_same_password: e.target.value === "same" })}
              >
                <option value="same">Same password as sending</option>
                <option value="own">Its own password</option>
              </select>
            </Field>
            {!a.imap_same_password && (
              <Field label="IMAP password" hint={secrets.imap ? "An IMAP password is saved." : ""}>
                <input
                  type="password"
                  aria-label="IMAP password"
                  value={imapPw}
                  onChange={(e) => setImapPw(e.target.value)}
                />
              </Field>
            )}
          </div>
        )}

        <Field
          label="Send a test to"
          hint="Sent somewhere else, you find out what a customer sees. Sent to yourself it never leaves your provider, so it proves the connection and nothing about whether an invoice arrives."
        >
          <input
            aria-label="Send a test to"
            placeholder="another address, or blank for your own"
            value={testTo}
            onChange={(e) => setTestTo(e.target.value)}
          />
        </Field>
        {result && (
          <p className={result.ok ? "mset-ok" : "crm-error"} role="status">
            {result.text}
          </p>
        )}
        <div className="mset-row">
          {(secrets.smtp || secrets.imap || !!a.smtp_host.trim()) && (
            <button
              type="button"
              disabled={busy}
              onClick={() =>
                void run(async () => {
                  await api.mailForget();
                  setFolders(null);
                  setTested(false);
                  await read();
                  return { ok: true, text: "Mail account forgotten, passwords included." };
                })
              }
            >
              Forget this account
            </button>
          )}
          <span style={{ flex: 1 }} />
          <button type="button" disabled={busy} onClick={() => void test()}>
            Send a test
          </button>
          <button
            type="button"
            className="primary"
            disabled={busy}
            onClick={() => void run(async () => (await save(), { ok: true, text: "Mail settings saved." }))}
          >
            Save
          </button>
          <button type="button" onClick={close}>
            Close
          </button>
        </div>
      </div>
    </div>
  );
}

function Field({ label, hint, children }: { label: string; hint?: string; children: ReactNode }): ReactElement {
  return (
    <label>
      <span className="crm-field-label">{label}</span>
      {children}
      {hint && <small className="muted">{hint}</small>}
    </label>
  );
}

/** A server, its security and its port, for sending or receiving. */
function ServerRow(p: {
  side: "Sending" | "Receiving";
  host: string;
  security: string;
  port: number;
  set: (host: string, port: number) => void;
  secure: (v: string) => void;
}): ReactElement {
  return (
    <div className="mset-row">
      <Field label="Server">
        <input aria-label={`${p.side} server`} value={p.host} onChange={(e) => p.set(e.target.value, p.port)} />
      </Field>
      <Field label="Security">
        <select
          aria-label={`${p.side} security`}
          value={shownSecurity(p.security)}
          onChange={(e) => p.secure(e.target.value)}
        >
          {SECURITIES.map(([v, l]) => (
            <option key={v} value={v}>
              {l}
            </option>
          ))}
        </select>
      </Field>
      <Field label="Port">
        <input
          aria-label={`${p.side} port`}
          inputMode="numeric"
          value={String(p.port)}
          onChange={(e) => p.set(p.host, Number(e.target.value.replace(/\D/g, "")) || 0)}
        />
      </Field>
    </div>
  );
}
