// The account service's own web pages. Their addresses come from the native
// side's configured service address; with none configured there are no links.
import { api } from "../api";

export interface AccountPages {
  terms: string;
  privacy: string;
  forgot: string;
  signup: string;
}

const KEYS = ["terms", "privacy", "forgot", "signup"] as const;

export async function loadAccountPages(): Promise<AccountPages | null> {
  let v: unknown;
  try {
    v = await api.authPages();
  } catch {
    return null;
  }
  if (typeof v !== "object" || v === null) return null;
  const o = v as Record<string, unknown>;
  const out: Partial<AccountPages> = {};
  for (const k of KEYS) {
    const u = o[k];
    if (typeof u !== "string" || !u.startsWith("https://")) return null;
    out[k] = u;
  }
  return out as AccountPages;
}
