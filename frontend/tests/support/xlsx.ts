// Small Excel workbooks written by the tests themselves: shared strings, plain numbers and formulas with their cached value.
import { writeFileSync } from "node:fs";

/** A cell: text, a number, a formula with the value the program that wrote it worked out, or nothing. */
export type XlsxCell = string | number | { f: string; v: number } | null;

export interface XlsxSheet {
  name: string;
  rows: XlsxCell[][];
}

const CRC = (() => {
  const t = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c >>> 0;
  }
  return t;
})();

function crc32(b: Uint8Array): number {
  let c = 0xffffffff;
  for (const x of b) c = CRC[(c ^ x) & 0xff]! ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

/** A ZIP of stored (uncompressed) entries: every reader must take those. */
function zip(parts: [string, string][]): Uint8Array {
  const enc = new TextEncoder();
  const out: number[] = [];
  const central: number[] = [];
  const u16 = (a: number[], v: number) => a.push(v & 0xff, (v >>> 8) & 0xff);
  const u32 = (a: number[], v: number) => a.push(v & 0xff, (v >>> 8) & 0xff, (v >>> 16) & 0xff, (v >>> 24) & 0xff);
  for (const [name, text] of parts) {
    const n = enc.encode(name);
    const d = enc.encode(text);
    const crc = crc32(d);
    const at = out.length;
    const head = (a: number[], sig: number, centralEntry: boolean) => {
      u32(a, sig);
      if (centralEntry) u16(a, 20);
      u16(a, 20);
      u16(a, 0x0800); // names are UTF-8
      u16(a, 0); // stored
      u16(a, 0);
      u16(a, 0x21);
      u32(a, crc);
      u32(a, d.length);
      u32(a, d.length);
      u16(a, n.length);
      u16(a, 0);
    };
    head(out, 0x04034b50, false);
    out.push(...n, ...d);
    head(central, 0x02014b50, true);
    u16(central, 0); // comment
    u16(central, 0); // disk
    u16(central, 0);
    u32(central, 0);
    u32(central, at);
    central.push(...n);
  }
  const cd = out.length;
  out.push(...central);
  u32(out, 0x06054b50);
  u16(out, 0);
  u16(out, 0);
  u16(out, parts.length);
  u16(out, parts.length);
  u32(out, central.length);
  u32(out, cd);
  u16(out, 0);
  return new Uint8Array(out);
}

const esc = (s: string) => s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
const column = (i: number) => {
  let s = "";
  for (let c = i + 1; c > 0; c = Math.floor((c - 1) / 26)) s = String.fromCharCode(65 + ((c - 1) % 26)) + s;
  return s;
};
const NS = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"';
const REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

/** Writes the sheets as one .xlsx file at `path`. */
export function writeXlsx(path: string, sheets: XlsxSheet[]): void {
  const strings: string[] = [];
  const sid = new Map<string, number>();
  const shared = (s: string) => {
    if (!sid.has(s)) (sid.set(s, strings.length), strings.push(s));
    return sid.get(s)!;
  };
  const parts: [string, string][] = [];
  sheets.forEach((sh, i) => {
    const rows = sh.rows
      .map((r, y) => {
        const cells = r
          .map((c, x) => {
            const ref = `${column(x)}${y + 1}`;
            if (c === null || c === "") return "";
            if (typeof c === "string") return `<c r="${ref}" t="s"><v>${shared(c)}</v></c>`;
            if (typeof c === "number") return `<c r="${ref}"><v>${c}</v></c>`;
            return `<c r="${ref}"><f>${esc(c.f)}</f><v>${c.v}</v></c>`;
          })
          .join("");
        return `<row r="${y + 1}">${cells}</row>`;
      })
      .join("");
    parts.push([
      `xl/worksheets/sheet${i + 1}.xml`,
      `<?xml version="1.0" encoding="UTF-8"?><worksheet ${NS}><sheetData>${rows}</sheetData></worksheet>`,
    ]);
  });
  const list = sheets.map((s, i) => `<sheet name="${esc(s.name)}" sheetId="${i + 1}" r:id="rId${i + 1}"/>`).join("");
  const rels = sheets
    .map((_, i) => `<Relationship Id="rId${i + 1}" Type="${REL}/worksheet" Target="worksheets/sheet${i + 1}.xml"/>`)
    .join("");
  const sst = strings.map((s) => `<si><t xml:space="preserve">${esc(s)}</t></si>`).join("");
  const overrides = sheets
    .map(
      (_, i) =>
        `<Override PartName="/xl/worksheets/sheet${i + 1}.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>`,
    )
    .join("");
  parts.unshift(
    [
      "[Content_Types].xml",
      `<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>${overrides}</Types>`,
    ],
    [
      "_rels/.rels",
      `<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="${REL}/officeDocument" Target="xl/workbook.xml"/></Relationships>`,
    ],
    [
      "xl/workbook.xml",
      `<?xml version="1.0" encoding="UTF-8"?><workbook ${NS} xmlns:r="${REL}"><sheets>${list}</sheets></workbook>`,
    ],
    [
      "xl/_rels/workbook.xml.rels",
      `<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">${rels}<Relationship Id="rIdS" Type="${REL}/sharedStrings" Target="sharedStrings.xml"/></Relationships>`,
    ],
    [
      "xl/sharedStrings.xml",
      `<?xml version="1.0" encoding="UTF-8"?><sst ${NS} count="${strings.length}" uniqueCount="${strings.length}">${sst}</sst>`,
    ],
  );
  writeFileSync(path, zip(parts));
}
