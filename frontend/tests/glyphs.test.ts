// Every character the page draws has a glyph in the fonts the set-up script installs, and every icon it names is in the sprite.
import { execFileSync } from "node:child_process";
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { ICON_NAMES } from "../src/ui/icons";

const ROOT = join(__dirname, "..");
const SRC = join(ROOT, "src");

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
    e.isDirectory() ? sources(join(dir, e.name)) : /\.(tsx?|css)$/.test(e.name) ? [join(dir, e.name)] : [],
  );
}

/** The text without comments: what is left is what the page can draw. */
function withoutComments(text: string): string {
  return text.replace(/\/\*[\s\S]*?\*\//g, "").replace(/(^|[^:"'`\\])\/\/.*$/gm, "$1");
}

// Marks that join or shape other characters, and draw nothing of their own.
const INVISIBLE = new Set([0x200d, 0xfe0f, 0xfe0e, 0x2009, 0x202f, 0xa0, 0x2011]);

/** The code points of the fonts of the packages scripts/setup installs, from their own files. */
function installedCoverage(): { has(cp: number): boolean; fonts: string[] } {
  const setup = readFileSync(join(ROOT, "..", "scripts", "setup"), "utf8");
  const pkgs = [...new Set(setup.match(/\bfonts-[a-z0-9-]+/g) ?? [])];
  const files = pkgs.flatMap((p) =>
    execFileSync("dpkg", ["-L", p], { encoding: "utf8" })
      .split("\n")
      .filter((f) => /\.(ttf|otf)$/.test(f)),
  );
  const ranges: [number, number][] = [];
  for (const f of files) {
    const cs = execFileSync("fc-query", ["--format", "%{charset}\n", f], { encoding: "utf8" });
    for (const part of cs.split(/\s+/).filter(Boolean)) {
      const [a, b] = part.split("-").map((h) => parseInt(h, 16));
      ranges.push([a!, b ?? a!]);
    }
  }
  return { has: (cp) => ranges.some(([a, b]) => cp >= a && cp <= b), fonts: files };
}

describe("what the page draws", () => {
  const files = sources(SRC);

  it("has a glyph in an installed font for every character beyond ASCII", () => {
    const cover = installedCoverage();
    expect(cover.fonts.length).toBeGreaterThan(0);
    const missing = new Map<string, string>();
    for (const f of files) {
      const text = withoutComments(readFileSync(f, "utf8"));
      for (const ch of text) {
        const cp = ch.codePointAt(0)!;
        if (cp < 0x80 || INVISIBLE.has(cp) || cover.has(cp)) continue;
        if (!missing.has(ch))
          missing.set(ch, `U+${cp.toString(16).toUpperCase().padStart(4, "0")} in ${f.slice(SRC.length + 1)}`);
      }
    }
    expect([...missing.values()]).toEqual([]);
  });

  it("names only icons the sprite holds", () => {
    const names = new Set(ICON_NAMES);
    const used = new Set<string>();
    for (const f of files) {
      for (const m of withoutComments(readFileSync(f, "utf8")).matchAll(/<Icon\s+name="([a-z]+)"/g)) used.add(m[1]!);
    }
    expect(used.size).toBeGreaterThan(5);
    expect([...used].filter((n) => !names.has(n))).toEqual([]);
  });
});
