// Links made from cell values. A link is only made when the whole value passed its
// kind's check, and every part taken from the value is percent-encoded, so a value
// can never add mail headers, change the scheme or smuggle characters into the URL.
import { isEmail, isPhone, isWebAddress } from "./check";
import type { FieldKind } from "./kinds";

// Characters a URL may carry as they are; "%" only as the start of an existing escape.
const URL_SAFE = /[A-Za-z0-9\-._~:/?#[\]@!$&'()*+,;=]/;

function encodeUrlText(text: string): string {
  let out = "";
  const chars = [...text];
  for (let i = 0; i < chars.length; i++) {
    const ch = chars[i]!;
    if (URL_SAFE.test(ch)) out += ch;
    else if (ch === "%" && /^[0-9A-Fa-f]{2}$/.test((chars[i + 1] ?? "") + (chars[i + 2] ?? ""))) out += ch;
    else out += encodeURIComponent(ch).replace(/[!'()*]/g, (c) => `%${c.charCodeAt(0).toString(16).toUpperCase()}`);
  }
  return out;
}

export interface ContactLink {
  href: string;
  title: string;
}

/** The link a contact-kind value opens, or null when the value doesn't fit its kind. */
export function contactLink(kind: FieldKind, value: string): ContactLink | null {
  switch (kind) {
    case "email": {
      if (!isEmail(value)) return null;
      const at = value.indexOf("@");
      return {
        href: `mailto:${encodeURIComponent(value.slice(0, at))}@${encodeURIComponent(value.slice(at + 1))}`,
        title: "Write to them",
      };
    }
    case "phone":
      if (!isPhone(value)) return null;
      return { href: `tel:${value.replace(/[^+\d]/g, "")}`, title: "Call" };
    case "url": {
      if (!isWebAddress(value)) return null;
      const full = /^https?:\/\//i.test(value) ? value : `https://${value}`;
      return { href: encodeUrlText(full), title: "Open in your browser" };
    }
    default:
      return null;
  }
}
