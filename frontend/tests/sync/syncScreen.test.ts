// The sync screen's sentences: title and note, ages, the back-up flash, the restore question, back-up-all rows and recent batches.
import { describe, expect, it } from "vitest";
import { ago as agoText } from "../../src/base/words";
import {
  ageFigure,
  backedUpAll,
  backupOutcome,
  backUpFlash,
  batchPlaces,
  cardState,
  keepStep,
  kicker,
  lastFailed,
  placesOf,
  readPlaces,
  recentBatches,
  restoreQuestion,
  syncNote,
  syncTitle,
  type GhPublic,
  type PlaceResult,
  type SyncLog,
} from "../../src/sync/syncScreen";

const NOW = 1_800_000_000;
const GH: GhPublic = {
  kind: "github",
  url: "",
  owner: "ann",
  repo: "books-data",
  branch: "main",
  token_id: "1",
  token_name: "GitHub",
  has_token: true,
};
const RELAY: GhPublic = {
  kind: "relay",
  url: "http://127.0.0.1:8787",
  owner: "",
  repo: "",
  branch: "main",
  token_id: "2",
  token_name: "127.0.0.1",
  has_token: true,
};
const r = (
  place: string,
  ok: boolean,
  ago = 300,
  detail = ok ? "abc123" : "The server didn't answer.",
): PlaceResult => ({ place, ok, detail, at: NOW - ago });
function log(...last: PlaceResult[]): SyncLog {
  const l: SyncLog = { last: {}, last_ok: {}, history: [] };
  for (const x of last) {
    l.last[x.place] = x;
    if (x.ok) l.last_ok[x.place] = x;
  }
  return l;
}

describe("title and note", () => {
  const cases: [string, GhPublic[], SyncLog, string, string][] = [
    [
      "no place",
      [],
      log(),
      "This workspace isn't backed up anywhere yet.",
      "Keep it on GitHub, on a server of your own, or both — every back-up then goes to each.",
    ],
    [
      "no result yet",
      [GH, RELAY],
      log(),
      "Ready to back up to GitHub and your server.",
      "Tables, links, forms and saved questions. Attached files stay on this computer.",
    ],
    [
      "GitHub went, the relay failed",
      [GH, RELAY],
      log(r("github", true), r("relay", false)),
      "Backed up to GitHub. Your server didn't answer.",
      "It's behind there. The next back-up sends it everything it's missing.",
    ],
    [
      "both failed",
      [GH, RELAY],
      log(r("github", false), r("relay", false)),
      "The last back-up didn't reach GitHub and your server.",
      "Tables, links, forms and saved questions. Attached files stay on this computer.",
    ],
    [
      "both went",
      [GH, RELAY],
      log(r("github", true, 320), r("relay", true, 290)),
      "Backed up to GitHub and your server 5 minutes ago.",
      "Tables, links, forms and saved questions. Attached files stay on this computer.",
    ],
    // The log keeps a place that was removed since: only the set-up places count.
    [
      "a removed place's failure",
      [RELAY],
      log(r("github", false), r("relay", true, 10)),
      "Backed up to your server just now.",
      "Tables, links, forms and saved questions. Attached files stay on this computer.",
    ],
  ];
  it.each(cases)("%s", (_, places, l, title, note) => {
    expect(syncTitle(places, l, NOW)).toBe(title);
    expect(syncNote(places, l)).toBe(note);
  });

  it("turns the age amber after a failure, and the kicker counts the places", () => {
    expect(lastFailed([GH, RELAY], log(r("github", true), r("relay", false)))).toBe(true);
    expect(lastFailed([GH], log(r("github", true), r("relay", false)))).toBe(false);
    expect(kicker("Books", 0)).toBe("Sync · Books · not kept anywhere");
    expect(kicker("Books", 1)).toBe("Sync · Books · kept in 1 place");
    expect(kicker("Books", 2)).toBe("Sync · Books · kept in 2 places");
  });

  it("counts only set-up places, the main one first", () => {
    const p = readPlaces({
      main: { ...RELAY },
      mirror: { ...GH, repo: " " },
      log: { last: { relay: { place: "relay", ok: true, at: 5 } } },
    });
    expect(placesOf(p).map((x) => x.kind)).toEqual(["relay"]);
    expect(p.log.last.relay!.detail).toBe("");
    expect(placesOf(readPlaces(null))).toEqual([]);
  });
});

describe("times", () => {
  it.each([
    [59, "just now", "now"],
    [60, "1 minute ago", "1 min"],
    [12 * 60, "12 minutes ago", "12 min"],
    [2 * 3600, "2 hours ago", "2 h"],
    [3 * 3600 + 100, "3 hours ago", "3 h"],
    [86400 + 3000, "yesterday", "1 d"],
    [2 * 86400, "2 days ago", "2 d"],
    [3 * 86400, "3 days ago", "3 d"],
  ])("%i s: %s, %s", (secs, ago, age) => {
    expect(agoText(secs)).toBe(ago);
    expect(ageFigure(secs)).toBe(age);
  });
  it("never backed up has no age", () => expect(ageFigure(null)).toBe("—"));
});

describe("flash and question", () => {
  it.each([
    [
      "one failed",
      [r("relay", true), r("github", false, 0, "GitHub didn't answer (502).")],
      "Backed up to your server. GitHub: GitHub didn't answer (502).",
    ],
    ["all failed", [r("relay", false, 0, "No key.")], "Your own server: No key."],
    [
      "sentences of the good ones",
      [r("github", true, 0, "Nothing changed since the last back-up.")],
      "Nothing changed since the last back-up.",
    ],
    ["commit ids only", [r("github", true), r("relay", true)], "Backed up to GitHub and your server."],
  ])("%s", (_, results, flash) => {
    expect(backUpFlash(results, [GH, RELAY])).toBe(flash);
  });

  it("warns of what disappears, and leaves the warning out when nothing does", () => {
    expect(
      restoreQuestion("Books", "relay", { total_before: 120, total_after: 80, rows_removed: 40, tables_removed: 1 }),
    ).toEqual([
      "Restoring “Books” from your server.",
      "⚠ 40 rows will disappear · 1 table will be removed.",
      "It has 120 rows now, and will have 80.",
      "What's here now is saved as a version first, so you can go back to it from History.",
    ]);
    expect(
      restoreQuestion("Books", "github", { total_before: 1200, total_after: 1250, rows_removed: 0, tables_removed: 0 }),
    ).toEqual([
      "Restoring “Books” from GitHub.",
      `It has ${(1200).toLocaleString()} rows now, and will have ${(1250).toLocaleString()}.`,
      "What's here now is saved as a version first, so you can go back to it from History.",
    ]);
    expect(
      restoreQuestion("B", "github", { total_before: 2, total_after: 1, rows_removed: 1, tables_removed: 0 })[1],
    ).toBe("⚠ 1 row will disappear.");
  });
});

describe("rows", () => {
  const ws = (status: string, detail = "", repo = "ann/a-data") => ({
    workspace: "A",
    place: "github",
    repo,
    status,
    detail,
  });
  it("sums every workspace and says each one's outcome", () => {
    expect(backedUpAll([ws("ok"), ws("ok"), ws("failed", "x"), ws("skipped", "Not kept anywhere yet.")])).toBe(
      "2 backed up · 1 failed · 1 skipped",
    );
    expect(backedUpAll([ws("ok"), ws("ok")])).toBe("2 backed up");
    expect(backupOutcome(ws("ok"))).toBe("✓ backed up");
    expect(backupOutcome(ws("failed", "GitHub didn't answer."))).toBe("failed — GitHub didn't answer.");
    expect(backupOutcome(ws("skipped", "Not kept anywhere yet."))).toBe("Not kept anywhere yet.");
  });

  it.each([
    ["both went", [r("relay", true), r("github", true)], "both places", "ok"],
    ["one place", [r("github", true)], "GitHub", "ok"],
    ["one failed", [r("github", true), r("relay", false)], "GitHub ✓ · Your own server ✗", "behind"],
  ])("a batch where %s", (_, batch, places, mark) => {
    expect(batchPlaces(batch)).toBe(places);
    const now = new Date((NOW + 60) * 1000);
    const [b] = recentBatches([batch], now);
    expect(b!.day).toBe("Today");
    expect(b!.ok ? "ok" : "behind").toBe(mark);
  });

  it("lists the first six batches with their day and time", () => {
    const now = new Date(2026, 11, 17, 12, 0);
    const at = (d: Date) => Math.floor(d.getTime() / 1000);
    const day = (n: number, h: number, m: number) => [
      { place: "github", ok: true, detail: "x", at: at(new Date(2026, 11, 17 - n, h, m)) },
    ];
    const got = recentBatches(
      [day(0, 9, 5), day(1, 18, 30), day(5, 7, 0), day(6, 1, 0), day(7, 1, 0), day(8, 1, 0), day(9, 1, 0)],
      now,
    );
    expect(got).toHaveLength(6);
    expect(got.slice(0, 3).map((b) => `${b.day} ${b.time}`)).toEqual([
      "Today 09:05",
      "Yesterday 18:30",
      "Dec 12 07:00",
    ]);
  });
});

describe("keep tiles and cards", () => {
  it.each([
    ["github", [GH, RELAY], "your server", "relay", null],
    ["relay", [GH], "GitHub", "github", "relay"],
    ["github", [], null, null, "github"],
    ["both", [RELAY], null, null, "github"],
    ["both", [GH], null, null, "relay"],
    ["both", [GH, RELAY], null, null, null],
  ] as const)("choosing %s", (choice, places, asks, remove, open) => {
    const step = keepStep(choice, [...places]);
    expect(step.ask && step.ask.slice("Stop backing this workspace up to ".length).split("?")[0]).toBe(asks);
    expect(step.remove).toBe(remove);
    expect(step.open).toBe(open);
  });

  it("says each card's state", () => {
    expect(cardState(GH, log(r("github", false)))).toBe("didn't answer");
    expect(cardState({ ...GH, has_token: false }, log())).toBe("no key");
    expect(cardState(GH, log())).toBe("not backed up yet");
    const at = new Date(2026, 11, 17, 8, 7);
    expect(cardState(GH, log({ place: "github", ok: true, detail: "", at: at.getTime() / 1000 }))).toBe(
      "✓ backed up 08:07",
    );
  });
});
