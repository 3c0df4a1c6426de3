// Row geometry and the page loader: height scaling, loaded and drawn spans, one read in flight.
import { describe, expect, it, vi } from "vitest";
import { Geometry, covers, heightScale, pageArgs } from "../../src/grid/geometry";
import { PageLoader } from "../../src/grid/loader";
import type { Page } from "../../src/base/page";

describe("height scale", () => {
  it.each([
    [1_000, 1, 1],
    [933_333, 1, 1],
    [2_000_000, 1, 28_000_000 / 60_000_000],
    [2_000_000, 2, 14_000_000 / 60_000_000],
    [2_000_000, 0, 28_000_000 / 60_000_000],
  ])("%d rows at pixel ratio %d", (count, dpr, scale) => {
    expect(heightScale(count, dpr)).toBeCloseTo(scale, 12);
  });
});

describe("which positions are loaded and drawn", () => {
  it("scrolling to row 50,000 of 1,000,000 loads 120 rows either side of the screen", () => {
    const g = new Geometry(1_000_000, 600);
    const top = g.topFor(g.scrollFor(50_000 * 30));
    const span = g.needed(top);
    expect(span).toEqual({ a: 49_880, b: 50_000 + 20 + 120 });
    expect(pageArgs(span)).toEqual({ offset: 49_880, limit: 260 });
    // The loaded window answers the same screen; a screen that needs rows past either end reads again.
    expect(covers(49_880, 260, g.needed(top))).toBe(true);
    expect(covers(49_880, 260, g.needed(49_999 * 30))).toBe(false);
    expect(covers(49_880, 260, g.needed(50_001 * 30))).toBe(false);
  });

  it("clips at both ends and asks for at least one row", () => {
    const g = new Geometry(50, 600);
    expect(g.needed(0)).toEqual({ a: 0, b: 50 });
    expect(pageArgs(new Geometry(0, 600).needed(0))).toEqual({ offset: 0, limit: 1 });
    expect(new Geometry(0, 0).needed(0)).toEqual({ a: 0, b: 0 });
  });

  it("draws the screen and 20 rows either side, spacers filling the rest", () => {
    const g = new Geometry(1_000, 600);
    const d = g.drawn(3_000);
    expect(d).toEqual({ a: 80, b: 140 });
    expect(g.spacers(3_000, 3_000, d)).toEqual({ above: 2_400, below: 30_000 - 2_400 - 60 * 30 });
  });

  it.each([2_000_000, 10_000_000])("the last row of %d rows can be reached and is drawn", (count) => {
    const h = 600;
    const g = new Geometry(count, h);
    expect(g.scaled).toBeLessThanOrEqual(28_000_000);
    // The largest scroll offset the browser allows.
    const maxScroll = g.scaled - h;
    const top = g.topFor(maxScroll);
    expect(top).toBeCloseTo(count * 30 - h, 3);
    const d = g.drawn(top);
    expect(d.b).toBe(count);
    const s = g.spacers(top, maxScroll, d);
    // The drawn block ends at the bottom of the viewport, inside the content.
    expect(s.above + (d.b - d.a) * 30).toBeCloseTo(maxScroll + h, 0);
    expect(s.above + (d.b - d.a) * 30 + s.below).toBe(g.scaled);
    // Bringing the last row into view needs no more than the browser's scroll range.
    expect(g.scrollFor(g.revealTop(count - 1, 0)!)).toBeLessThanOrEqual(maxScroll + 1e-6 * maxScroll);
  });

  it("scroll offsets and tops map both ways", () => {
    const g = new Geometry(3_000_000, 700);
    for (const row of [0, 1, 123_456, 2_999_000]) {
      expect(g.firstRow(g.topFor(g.scrollFor(row * 30)))).toBe(row);
    }
  });

  it("brings a row into view by the least movement", () => {
    const g = new Geometry(100, 300);
    expect(g.revealTop(5, 0)).toBeNull();
    expect(g.revealTop(10, 0)).toBe(11 * 30 - 300);
    expect(g.revealTop(2, 600)).toBe(60);
  });
});

function page(start: number, n: number): Page {
  const rids = Array.from({ length: n }, (_, i) => start + i);
  return { rids, rows: rids.map((r) => [String(r)]), segs: rids.map(() => null), status: [], tints: [], nums: [] };
}

describe("page loader", () => {
  function setup() {
    const answers: { offset: number; limit: number; resolve: (p: Page) => void; reject: (e: unknown) => void }[] = [];
    const applied: number[] = [];
    let loaded = { start: 0, len: 0 };
    const loader = new PageLoader({
      fetch: (offset, limit) =>
        new Promise<Page>((resolve, reject) => answers.push({ offset, limit, resolve, reject })),
      apply: (start, p) => {
        applied.push(start);
        loaded = { start, len: p.rows.length };
      },
      loaded: () => loaded,
      fail: vi.fn(),
    });
    return { answers, applied, loader };
  }
  const flush = () => new Promise((r) => setTimeout(r, 0));

  it("keeps one read in flight and then asks only for the latest wanted span", async () => {
    const { answers, applied, loader } = setup();
    loader.want({ a: 0, b: 260 });
    loader.want({ a: 1_000, b: 1_260 });
    loader.want({ a: 5_000, b: 5_260 });
    expect(answers).toHaveLength(1);
    answers[0]!.resolve(page(0, 260));
    await flush();
    expect(applied).toEqual([0]);
    expect(answers.map((a) => a.offset)).toEqual([0, 5_000]);
    answers[1]!.resolve(page(5_000, 260));
    await flush();
    expect(applied).toEqual([0, 5_000]);
    expect(loader.inFlight).toBe(false);
  });

  it("skips a remembered span the answer already covers", async () => {
    const { answers, loader } = setup();
    loader.want({ a: 0, b: 260 });
    loader.want({ a: 10, b: 250 });
    answers[0]!.resolve(page(0, 260));
    await flush();
    expect(answers).toHaveLength(1);
  });

  it("skips a remembered span the answer covers before the screen has drawn it", async () => {
    // A jump asks twice for one span (the jump, then its scroll event); the window the
    // screen reports still is the one before the answer.
    const answers: { resolve: (p: Page) => void }[] = [];
    const loader = new PageLoader({
      fetch: () => new Promise<Page>((resolve) => answers.push({ resolve })),
      apply: () => {},
      loaded: () => ({ start: 0, len: 260 }),
    });
    loader.want({ a: 499_880, b: 500_140 });
    loader.want({ a: 499_880, b: 500_140 });
    answers[0]!.resolve(page(499_880, 260));
    await flush();
    expect(answers).toHaveLength(1);
    // A new view reads again, whatever was answered before it.
    loader.newView();
    loader.want({ a: 499_880, b: 500_140 });
    expect(answers).toHaveLength(2);
  });

  it("drops an answer for a view that is no longer current and reads again", async () => {
    const { answers, applied, loader } = setup();
    loader.want({ a: 0, b: 260 });
    loader.newView();
    loader.want({ a: 0, b: 260 }, true);
    answers[0]!.resolve(page(0, 260));
    await flush();
    expect(applied).toEqual([]);
    expect(answers).toHaveLength(2);
    answers[1]!.resolve(page(0, 3));
    await flush();
    expect(applied).toEqual([0]);
  });

  it("a failed read keeps the old window and lets the next one run", async () => {
    const { answers, applied, loader } = setup();
    loader.want({ a: 0, b: 10 });
    answers[0]!.reject(new Error("query_page failed"));
    await flush();
    expect(applied).toEqual([]);
    loader.want({ a: 0, b: 10 });
    expect(answers).toHaveLength(2);
  });
});
