// Hourloom's sales feeds paged by cursor, with the amounts and file names they carry.
import { centsOf } from "../../../money/cents";
import { hlGet } from "./context";
import { type LinkState, errorOf } from "./state";

type O = Record<string, any>;

/** One of the sales feeds ("contracts", "quotes", "payments") from a cursor; a bad cursor starts it over once. */
export async function readSalesFeed(
  s: LinkState,
  kind: string,
  cursor: string,
): Promise<{ list: O[]; cursor: string }> {
  const run = async (from: string) => {
    const list: O[] = [];
    let at = from;
    let path = from ? `/v1/${kind}?since=${encodeURIComponent(from)}` : `/v1/${kind}`;
    for (let page = 0; page < 200; page++) {
      const a = (await hlGet(s, path)) as O;
      if (Array.isArray(a?.[kind])) list.push(...a[kind]);
      if (typeof a?.["next"] === "string" && a["next"]) at = a["next"];
      if (!a?.["more"] || !a["next"]) break;
      path = `/v1/${kind}?since=${encodeURIComponent(a["next"])}`;
    }
    return { list, cursor: at };
  };
  try {
    return await run(cursor);
  } catch (e) {
    if (cursor && errorOf(e).code === "bad_cursor") return run("");
    throw e;
  }
}

/** A file name for Hourloom's PDF: unsafe characters made spaces, blanks collapsed, trailing dots off, ".pdf" on. */
export function pdfName(name: string): string {
  const t = name
    .replace(/[\\/:*?"<>|]/g, " ")
    .replace(/\s+/g, " ")
    .trim()
    .replace(/\.+$/, "")
    .trimEnd();
  return /\.pdf$/i.test(t) ? t : `${t}.pdf`;
}

/** A service amount (currency units, as a number or text) in cents, read exactly. */
export const centsFrom = (v: unknown): bigint => (v == null || v === "" ? 0n : centsOf(String(v)));
