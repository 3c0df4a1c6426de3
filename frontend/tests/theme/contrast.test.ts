// Dark themes read: the words the bank list, the apps' tone words and pills, choice lists, group bands and dialog
// titles draw, measured from the style sheets themselves against every ground they sit on.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { bandLook, contrast, READABLE, rgbOf } from "../../src/theme/contrast";
import { GROUP_COLOURS } from "../../src/tabs/runs";

const sheet = (path: string) => readFileSync(join(__dirname, "..", "..", "src", path), "utf8");
const tokens = sheet("styles/tokens.css");
const app = sheet("styles/app.css");
const accounting = sheet("apps/accounting/accounting.css");
const sales = sheet("apps/sales/sales.css");
const papers = sheet("apps/shared/papers/papers.css");
const crm = sheet("apps/crm/crm.css") + sheet("apps/crm/tickets.css") + sheet("apps/crm/mailbox.css");
const taxes = sheet("apps/taxes/taxes.css");

/** The custom properties a block of the sheet sets. */
function block(css: string, selector: string): Record<string, string> {
  const at = css.indexOf(`${selector} {`);
  if (at < 0) throw new Error(`no ${selector} block`);
  const body = css.slice(at, css.indexOf("\n}", at));
  return Object.fromEntries([...body.matchAll(/(--[\w-]+):\s*([^;]+);/g)].map((m) => [m[1]!, m[2]!.trim()]));
}

/** A rule's colour (or `prop`), with var(--x) looked up in the theme; null when the rule doesn't set it. */
function declared(css: string, rule: string, vars: Record<string, string>, prop = "color"): string | null {
  const m = new RegExp(
    `${rule.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}\\s*\\{[^}]*?(?:^|[\\s;{])${prop}:\\s*([^;]+);`,
  ).exec(css);
  if (!m) return null;
  const v = m[1]!.trim();
  const ref = /^var\((--[\w-]+)/.exec(v);
  return ref ? vars[ref[1]!]! : v;
}

const themes = ["dark", "hacker"].map((name) => ({
  name,
  vars: { ...block(tokens, ":root"), ...block(tokens, `[data-theme="${name}"]`) },
}));
const GROUNDS = ["--bg", "--panel", "--panel-2", "--grid-bg", "--head-bg", "--c-ground", "--c-card", "--c-line-2"];

describe.each(themes)("the $name theme", ({ vars }) => {
  const grounds = GROUNDS.map((g) => [g, vars[g]!] as const);
  it("sets every ground as a plain colour", () => {
    for (const [g, c] of grounds) expect(rgbOf(c), g).not.toBeNull();
  });

  // The apps' words, and the pills and panels that bring a ground of their own: their ink (the theme's when they
  // set none) on that ground, else on every ground.
  it.each([
    ["a negative bank amount", accounting, ".is-out"],
    ["a positive bank amount", accounting, ".is-in"],
    ["a bad figure", accounting, ".is-bad, .is-bad b"],
    ["a good figure", accounting, ".is-good, .is-good b"],
    ["a warning", accounting, ".acct-warn"],
    ["a ring's number", accounting, ".acct-ring text"],
    ["a sales date pill", sales, ".sales-due"],
    ["a late step", sales, ".sales-due.tone-late"],
    ["a step due today", sales, ".sales-due.tone-today"],
    ["a step due soon", sales, ".sales-due.tone-soon"],
    ["a pressed sales filter", sales, '.sales-filters [aria-pressed="true"], .sales-filters [aria-selected="true"]'],
    ["a sales lane", sales, ".sales-lane"],
    ["a deal card", sales, ".sales-deal-card"],
    ["a dragged deal's label", sales, ".sales-drag-label"],
    ["a sales tag", sales, ".sales-tag"],
    ["a done deal step", sales, ".sales-stepper li.done button"],
    ["a message bubble", sales, ".sales-bubble"],
    ["their message bubble", sales, ".sales-bubble.them"],
    ["a papers error", papers, ".papers-error"],
    ["a good paper in the history", papers, ".papers-history .is-good"],
    ["a papers notice", papers, ".inv-notice"],
    ["a good ticket on the overview", crm, ".crm-ov-ticket.tone-good small"],
    ["a bad ticket figure", crm, ".tk-figs .bad dd"],
    ["a bad chip", crm, ".crm-chip.bad"],
    ["a bad note tag", crm, ".crm-note-tag.bad"],
    ["a warning note tag", crm, ".crm-note-tag.warn"],
    ["a good note tag", crm, ".crm-note-tag.good"],
    ["a bad timeline fact", crm, ".tl-fact.is-bad"],
    ["a confident mail tag", crm, ".mbx-tag.is-confident"],
    ["a done mail step", crm, ".mset-steps li.is-done"],
    ["a mail setting that works", crm, ".mset-ok"],
    ["the invoices chart's words", crm, ".bd-chart text"],
    ["a good tax figure", taxes, ".tax-good"],
  ])("%s reads", (_what, css, rule) => {
    const own = declared(css, rule, vars, "background");
    const set = declared(css, rule, vars) ?? declared(css, rule, vars, "fill");
    if (set === null && own === null) throw new Error(`no colour for ${rule}`);
    const ink = set ?? vars["--ink"]!;
    for (const [g, c] of own ? [["its own ground", own] as const] : grounds)
      expect(contrast(ink, c), `${ink} on ${g} ${c}`).toBeGreaterThanOrEqual(READABLE);
  });

  it("draws a choice list in the theme's ink on its panel", () => {
    expect(app).toMatch(/\[data-theme="dark"\], \[data-theme="hacker"\] \{ color-scheme: dark; \}/);
    const sel = /\nselect \{([^}]*)\}/.exec(app)![1]!;
    expect(sel).toMatch(/appearance: none/);
    expect(
      contrast(
        vars[/color: var\((--[\w-]+)\)/.exec(sel)![1]!]!,
        vars[/background-color: var\((--[\w-]+)\)/.exec(sel)![1]!]!,
      ),
    ).toBeGreaterThanOrEqual(READABLE);
  });
});

describe("coloured bands", () => {
  it.each(GROUP_COLOURS)("a group band in %s has readable text", (c) => {
    const look = bandLook(c);
    expect(contrast(look.color, look.background)).toBeGreaterThanOrEqual(READABLE);
  });

  it("a dialog's title reads in white over any app's colour", () => {
    const rule = /\.dialog > h3:first-child \{([^}]*)\}/.exec(app)![1]!;
    expect(rule).toMatch(/color: #fff;/);
    const stops = [
      ...rule.matchAll(/color-mix\(in srgb, var\(--plugin, var\(--c-blue\)\) (\d+)%, (#[0-9a-f]{6})\)/g),
    ].map((m) => [Number(m[1]) / 100, m[2]!] as const);
    expect(stops.length).toBe(2);
    const mix = (a: string, share: number, b: string) => {
      const [x, y] = [rgbOf(a)!, rgbOf(b)!];
      return (
        "#" +
        x
          .map((v, i) =>
            Math.round(v * share + y[i]! * (1 - share))
              .toString(16)
              .padStart(2, "0"),
          )
          .join("")
      );
    };
    for (const c of [...GROUP_COLOURS, "#3b6ef5"])
      for (const [share, deep] of stops)
        expect(contrast("#ffffff", mix(c, share, deep)), `${c} at ${share}`).toBeGreaterThanOrEqual(READABLE);
  });
});
