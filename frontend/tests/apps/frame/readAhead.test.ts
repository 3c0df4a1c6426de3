// A read made ahead while the page is quiet: it waits for quiet, is made once per key, and never answers for another key.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { QUIET_MS, ReadAhead } from "../../../src/apps/frame/readAhead";

let quiet = false;
let asked: number[] = [];
const ahead = () => new ReadAhead<string>((ms) => (asked.push(ms), quiet));
const reader = () => {
  const made: string[] = [];
  return { made, start: (v: string) => () => (made.push(v), Promise.resolve(v)) };
};

describe("a read ahead", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    quiet = false;
    asked = [];
  });
  afterEach(() => vi.useRealTimers());

  it("goes only once no command has been out for a while, and once per key", async () => {
    const a = ahead();
    const r = reader();
    a.want("v1", r.start("lines at 1"));
    await vi.advanceTimersByTimeAsync(500);
    expect(r.made).toEqual([]);
    expect(asked.every((ms) => ms === QUIET_MS) && asked.length > 1).toBe(true);
    quiet = true;
    await vi.advanceTimersByTimeAsync(100);
    expect(r.made).toEqual(["lines at 1"]);
    expect(a.answered("v1")).toBe("lines at 1");
    // Asked again for the same key, kept or waiting: nothing more is read.
    a.want("v1", r.start("again"));
    await vi.advanceTimersByTimeAsync(500);
    expect(r.made).toEqual(["lines at 1"]);
  });

  it("never answers for a key it wasn't read for, and reads again for a new one", async () => {
    const a = ahead();
    const r = reader();
    quiet = true;
    a.want("v1", r.start("lines at 1"));
    await vi.advanceTimersByTimeAsync(100);
    a.want("v2", r.start("lines at 2"));
    expect([a.for("v1"), a.answered("v2")]).toEqual([null, undefined]);
    await vi.advanceTimersByTimeAsync(100);
    expect(r.made).toEqual(["lines at 1", "lines at 2"]);
    expect([a.answered("v1"), a.answered("v2")]).toEqual([undefined, "lines at 2"]);
  });

  it("takes a read made elsewhere for its key in place of the one still waiting, and keeps no failed read", async () => {
    const a = ahead();
    const r = reader();
    a.want("v1", r.start("ahead"));
    a.keep("v1", Promise.resolve("the press's"));
    quiet = true;
    await vi.advanceTimersByTimeAsync(500);
    expect(r.made).toEqual([]);
    expect(a.answered("v1")).toBe("the press's");
    a.keep("v2", Promise.reject(new Error("gone")));
    await vi.advanceTimersByTimeAsync(0);
    expect(a.for("v2")).toBe(null);
    // A read that found nothing worth keeping answers null: nothing to draw from.
    a.keep("v3", Promise.resolve(null));
    await vi.advanceTimersByTimeAsync(0);
    expect([a.for("v3")?.answer, a.answered("v3")]).toEqual([null, undefined]);
  });
});
