// The sending half's rules: what a bring names, the offer sentence, job lines and arrivals announced once.
import { describe, expect, it } from "vitest";
import {
  jobLine,
  jobPercent,
  newArrivals,
  offerSentence,
  pickDetail,
  whatText,
  type LanJob,
} from "../../../src/sync/lan/transferView";

const job = (o: Partial<LanJob>): LanJob => ({
  id: "j1",
  peer_name: "Office",
  name: "Shop",
  phase: "fetching",
  done: 0,
  total: 0,
  reused: 0,
  error: "",
  arrived: "",
  ...o,
});

describe("what is sent and brought", () => {
  it("names one workspace and counts several", () => {
    expect(whatText(["Shop"])).toBe("“Shop”");
    expect(whatText(["Shop", "Notes"])).toBe("2 workspaces");
  });
  it("says what an offer holds", () => {
    expect(offerSentence({ id: "o", peer_name: "Office", items: [["w1", "Notes"]] })).toBe(
      "Office wants to send you a workspace: “Notes” — they arrive as new workspaces; nothing here is replaced.",
    );
    expect(
      offerSentence({
        id: "o",
        peer_name: "Office",
        items: [
          ["w1", "A"],
          ["w2", "B"],
        ],
      }),
    ).toContain("wants to send you 2 workspaces: “A”, “B” — ");
  });
  it("sizes a listed workspace with its attached files", () => {
    expect(pickDetail({ id: "w", name: "Shop", bytes: 1024, files: 1, file_bytes: 1024 })).toBe(
      "2 KB · 1 attached file",
    );
    expect(pickDetail({ id: "w", name: "Shop", bytes: 10, files: 0, file_bytes: 0 })).toBe("10 B");
    expect(pickDetail({ id: "w", name: "Shop" })).toBe("");
  });
});

describe("jobs", () => {
  it.each([
    [job({ phase: "waiting" }), "from Office · waiting its turn"],
    [job({ total: 0 }), "from Office · getting ready…"],
    [job({ done: 512 * 1024, total: 1024 * 1024 }), "from Office · 512 KB of 1.0 MB"],
    [
      job({ done: 900 * 1024, total: 1024 * 1024, reused: 800 * 1024 }),
      "from Office · 900 KB of 1.0 MB · 800 KB already here",
    ],
    [
      job({ phase: "arrived", done: 1024 * 1024, total: 1024 * 1024, reused: 800 * 1024 }),
      "arrived from Office · only 224 KB of 1.0 MB had to come across",
    ],
    [job({ phase: "arrived", total: 10 }), "arrived from Office"],
    [
      job({ phase: "failed", error: "Office stopped part-way through a file." }),
      "Office stopped part-way through a file.",
    ],
  ])("%o reads %s", (j, text) => expect(jobLine(j)).toBe(text));
  it("fills its bar by the rounded percent", () => {
    expect(jobPercent(job({ done: 1, total: 3 }))).toBe(33);
    expect(jobPercent(job({ total: 0 }))).toBe(0);
  });
  it("announces an arrival once", () => {
    const seen = new Set<string>(["j1"]);
    const jobs = [job({ phase: "arrived" }), job({ id: "j2", phase: "arrived" }), job({ id: "j3" })];
    expect(newArrivals(jobs, seen).map((j) => j.id)).toEqual(["j2"]);
  });
});
