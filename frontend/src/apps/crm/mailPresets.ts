// The mail providers the settings offer, their servers and guides, and how an account is read and matched against them.
import type { MailAccount } from "../../api/answers";

export type { MailAccount } from "../../api/answers";

export const EMPTY_ACCOUNT: MailAccount = {
  from_name: "",
  from_email: "",
  smtp_host: "",
  smtp_port: 465,
  smtp_security: "tls",
  smtp_user: "",
  imap_host: "",
  imap_port: 993,
  imap_security: "tls",
  imap_user: "",
  imap_same_password: true,
  sent_folder: "",
  check_every: 0,
};

const str = (v: unknown) => (typeof v === "string" ? v : "");
const int = (v: unknown, d: number) =>
  Number.isFinite(Number(v)) && v !== null && v !== "" ? Math.trunc(Number(v)) : d;

/** A `mail_get` answer, every field present. */
export function asAccount(v: unknown): MailAccount {
  const m = (v && typeof v === "object" ? v : {}) as Record<string, unknown>;
  return {
    from_name: str(m["from_name"]),
    from_email: str(m["from_email"]),
    smtp_host: str(m["smtp_host"]),
    smtp_port: int(m["smtp_port"], 465),
    smtp_security: str(m["smtp_security"]) || "tls",
    smtp_user: str(m["smtp_user"]),
    imap_host: str(m["imap_host"]),
    imap_port: int(m["imap_port"], 993),
    imap_security: str(m["imap_security"]) || "tls",
    imap_user: str(m["imap_user"]),
    imap_same_password: m["imap_same_password"] !== false,
    sent_folder: str(m["sent_folder"]),
    check_every: int(m["check_every"], 0),
  };
}

export interface Link {
  label: string;
  url: string;
}

export interface Preset {
  label: string;
  hint: string;
  smtp: [host: string, port: number, security: string];
  imap: [host: string, port: number, security: string];
  password?: string;
  passwordHint?: string;
  /** The provider makes the password; blanks in it are removed before it is kept. */
  generated: boolean;
  steps: string[];
  links: Link[];
  /** Fills other fields: Zoho's servers for a custom domain. */
  action?: { label: string; smtp: string; imap: string };
  foot?: string;
}

export const DEFAULT_PASSWORD = "Password";
export const DEFAULT_PASSWORD_HINT =
  "The password for that mailbox. The same one sends and receives — it is one mailbox.";

const ssl = (host: string, port: number): [string, number, string] => [host, port, "ssl"];
const starttls = (host: string): [string, number, string] => [host, 587, "starttls"];
const TEST = "Come back here and press Send a test.";

export const PRESETS: readonly Preset[] = [
  {
    label: "Hostinger",
    hint: "servers filled in for you",
    smtp: ssl("smtp.hostinger.com", 465),
    imap: ssl("imap.hostinger.com", 993),
    password: "Mailbox password",
    passwordHint: "The password you gave this mailbox when you made it in Hostinger's Emails section.",
    generated: false,
    steps: [
      "Open Hostinger's Emails section and pick your domain.",
      "Make the mailbox if it isn't there yet, and note its password.",
      TEST,
    ],
    links: [{ label: "Hostinger's Emails", url: "https://hpanel.hostinger.com/emails" }],
  },
  {
    label: "Zoho",
    hint: "servers filled in for you",
    smtp: ssl("smtp.zoho.com", 465),
    imap: ssl("imap.zoho.com", 993),
    generated: true,
    steps: [
      "Open Zoho's security settings and turn on two-factor sign-in if it isn't.",
      "Under App Passwords, make one and name it Kelvra.",
      "Paste it below.",
      TEST,
    ],
    links: [{ label: "Zoho's App Passwords", url: "https://accounts.zoho.com/home#security/app_password" }],
    action: { label: "Use Zoho's servers for my own domain", smtp: "smtppro.zoho.com", imap: "imappro.zoho.com" },
  },
  {
    label: "Fastmail",
    hint: "servers filled in for you",
    smtp: ssl("smtp.fastmail.com", 465),
    imap: ssl("imap.fastmail.com", 993),
    password: "App password",
    generated: true,
    steps: [
      "Open Fastmail's Privacy & Security settings.",
      "Under App passwords, make a new one for mail (IMAP and SMTP) and name it Kelvra.",
      "Paste it below.",
      TEST,
    ],
    links: [{ label: "Fastmail's App passwords", url: "https://app.fastmail.com/settings/security/apppasswords" }],
  },
  {
    label: "Gmail",
    hint: "needs an App Password",
    smtp: ssl("smtp.gmail.com", 465),
    imap: ssl("imap.gmail.com", 993),
    password: "App Password",
    generated: true,
    steps: [
      "Turn on 2-Step Verification in your Google Account if it isn't.",
      "Open App Passwords, make one and name it Kelvra.",
      "Paste the sixteen letters below — the spaces don't matter.",
      TEST,
    ],
    links: [{ label: "Google's App Passwords", url: "https://myaccount.google.com/apppasswords" }],
  },
  {
    label: "Yahoo",
    hint: "needs an app password",
    smtp: ssl("smtp.mail.yahoo.com", 465),
    imap: ssl("imap.mail.yahoo.com", 993),
    password: "App password",
    generated: true,
    steps: [
      "Open Yahoo's Account Security page.",
      "Choose Generate app password and name it Kelvra.",
      "Paste it below.",
      TEST,
    ],
    links: [{ label: "Yahoo's Account Security", url: "https://login.yahoo.com/account/security" }],
  },
  {
    label: "iCloud",
    hint: "needs an app-specific password",
    smtp: starttls("smtp.mail.me.com"),
    imap: ssl("imap.mail.me.com", 993),
    password: "App-specific password",
    generated: true,
    steps: [
      "Sign in to your Apple Account and open Sign-In and Security.",
      "Under App-Specific Passwords, make one and name it Kelvra.",
      "Paste it below.",
      TEST,
    ],
    links: [{ label: "Apple Account", url: "https://account.apple.com/account/manage" }],
  },
  {
    label: "cPanel host",
    hint: "your own domain's mail server",
    smtp: ssl("mail.yourdomain.com", 465),
    imap: ssl("mail.yourdomain.com", 993),
    password: "Mailbox password",
    generated: false,
    steps: [
      "In cPanel, open Email Accounts and make the mailbox if it isn't there yet.",
      "Replace yourdomain.com in both servers under Technical settings with your own domain.",
      TEST,
    ],
    links: [],
  },
  {
    label: "Microsoft 365",
    hint: "an admin may need to allow it",
    smtp: starttls("smtp.office365.com"),
    imap: ssl("outlook.office365.com", 993),
    generated: false,
    steps: ["Ask whoever runs your Microsoft 365 to allow authenticated SMTP for this mailbox.", TEST],
    links: [{ label: "Microsoft 365 admin centre", url: "https://admin.microsoft.com" }],
    foot: "Some organisations switch sending by password off altogether; if the test is refused, that is why.",
  },
];

/** The preset whose servers and ports are the account's, if any. */
export function presetOf(a: MailAccount): Preset | undefined {
  const same = (p: Preset, smtp: string, imap: string) =>
    a.smtp_host.toLowerCase() === smtp &&
    a.smtp_port === p.smtp[1] &&
    a.imap_host.toLowerCase() === imap &&
    a.imap_port === p.imap[1];
  return PRESETS.find((p) => same(p, p.smtp[0], p.imap[0]) || (p.action && same(p, p.action.smtp, p.action.imap)));
}

/** Chooses a preset: both servers, ports and securities, both user names the address, one password. */
export function applyPreset(a: MailAccount, p: Preset): MailAccount {
  return {
    ...a,
    smtp_host: p.smtp[0],
    smtp_port: p.smtp[1],
    smtp_security: p.smtp[2],
    imap_host: p.imap[0],
    imap_port: p.imap[1],
    imap_security: p.imap[2],
    smtp_user: a.from_email,
    imap_user: a.from_email,
    imap_same_password: true,
  };
}

/** A plain preset account: one password, the users blank or the address. */
export function plainPreset(a: MailAccount): boolean {
  const plainUser = (u: string) => u.trim() === "" || u.trim().toLowerCase() === a.from_email.trim().toLowerCase();
  return !!presetOf(a) && a.imap_same_password && plainUser(a.smtp_user) && plainUser(a.imap_user);
}

/** A password as it is kept: a provider-made one without its blanks. */
export const keptPassword = (typed: string, p: Preset | undefined): string =>
  p?.generated ? typed.replace(/\s+/g, "") : typed;

export const SECURITIES: readonly [string, string][] = [
  ["tls", "SSL/TLS"],
  ["starttls", "STARTTLS"],
  ["none", "None"],
];

export const CHECK_EVERY: readonly [number, string][] = [
  [0, "Only when I ask"],
  [5, "Every 5 minutes"],
  [15, "Every 15 minutes"],
  [30, "Every 30 minutes"],
  [60, "Every hour"],
];
