// The sync screen: where the workspace is kept, backing up and restoring, every workspace at once, recent back-ups, and its sub-pages.
import { useCallback, useEffect, useRef, useState, type ReactElement } from "react";
import { api } from "../api";
import { errorText } from "../api/bridge";
import { BackupHistory } from "../backuphistory/BackupHistory";
import type { Place } from "../backuphistory/backups";
import type { Ask } from "../ui/ask";
import type { DatasetInfo } from "../base/table";
import { asList } from "../base/types";
import { Computers } from "./Computers";
import { KeyConnect } from "./KeyConnect";
import { GitHubConnect } from "./github/GitHubConnect";
import { OwnServerSetup } from "./OwnServerSetup";
import { asAccess, type Access, type KeyInfo } from "./ownServer";
import { PlaceCard } from "./PlaceCard";
import { SyncSide } from "./SyncSide";
import { DevicesCard } from "./lan/DevicesCard";
import {
  ageFigure,
  backedUpAll,
  backupOutcome,
  backUpFlash,
  count,
  keepStep,
  keptOn,
  kicker,
  lastFailed,
  newestGood,
  placesOf,
  placeTitle,
  placeWord,
  pullPlace,
  readBackups,
  readPlaces,
  readPreview,
  readResults,
  restoreQuestion,
  syncNote,
  syncTitle,
  type Keep,
  type Kind,
  type SyncPlaces,
  type WorkspaceBackup,
} from "./syncScreen";
import "./sync.css";

interface Props {
  workspace: string;
  /** The workspace's tables, for the figures. */
  tables?: DatasetInfo[];
  /** The page the screen opens on; "restore" brings a workspace back from the own server. */
  start?: "own" | "computers" | "restore" | "github" | null;
  /** The GitHub page opens restoring (the start card's "From GitHub"). */
  restoring?: boolean;
  /** The window now shows another workspace (restored, brought into a new one, joined): its tables. */
  restored?: (tables: DatasetInfo[]) => void;
  close: () => void;
  /** Tables a pull replaced in this workspace. */
  pulled?: (tables: DatasetInfo[]) => void;
  /** A back-up finished. */
  backedUp?: () => void;
  openTeam?: () => void;
  /** The account's workspace list has changed (a workspace arrived from another computer). */
  workspacesChanged?: () => void;
  say: (t: string) => void;
  askYesNo: (a: Ask) => Promise<boolean>;
}

type View =
  | { page: "main" }
  | { page: "own" }
  | { page: "key"; kind: Kind }
  | { page: "github" }
  | { page: "history"; kind: Kind }
  | { page: "computers"; code: boolean };

const NOW_MS = 30_000;
const seconds = (ms: number) => Math.floor(ms / 1000);

function firstView(start: Props["start"]): View {
  if (start === "restore" || start === "own") return { page: "own" };
  if (start === "github") return { page: "github" };
  if (start === "computers") return { page: "computers", code: false };
  return { page: "main" };
}

export function SyncHost({
  workspace,
  tables = [],
  start = null,
  restoring: fromGithub = false,
  restored,
  close,
  pulled,
  backedUp,
  openTeam,
  workspacesChanged,
  say,
  askYesNo,
}: Props): ReactElement {
  const restoring = start === "restore" || fromGithub;
  const [view, setView] = useState<View>(firstView(start));
  const [places, setPlaces] = useState<SyncPlaces | null>(null);
  const [keys, setKeys] = useState<KeyInfo[]>([]);
  const [logins, setLogins] = useState<Record<string, string | null>>({});
  const [access, setAccess] = useState<Access | null>(null);
  const [busy, setBusy] = useState<string | null>(null);
  const [allRows, setAllRows] = useState<WorkspaceBackup[] | null>(null);
  const [now, setNow] = useState(Date.now());
  const gen = useRef(0);

  // The loaders keep what they had when a read fails; an answer for an older load is dropped.
  const load = useCallback(async () => {
    const mine = ++gen.current;
    const [p, k] = await Promise.all([
      api.syncPlaces().then(readPlaces, () => null),
      api.tokenList().then(asList<KeyInfo>, () => null),
    ]);
    if (mine !== gen.current) return;
    if (k) setKeys(k);
    if (!p) return;
    setPlaces(p);
    setNow(Date.now());
    const set = placesOf(p);
    const who = await Promise.all(
      set
        .filter((x) => x.has_token)
        .map(
          async (x) =>
            [
              x.kind,
              await api.syncPlaceWhoami(x.kind).then(
                (v: unknown) => (typeof v === "string" && v ? v : null),
                () => null,
              ),
            ] as const,
        ),
    );
    if (mine !== gen.current) return;
    setLogins(Object.fromEntries(who));
    const relay = set.find((x) => x.kind === "relay" && x.has_token);
    const acc = relay ? await api.syncServerAccess().then(asAccess, () => null) : null;
    if (mine === gen.current) setAccess(acc);
  }, []);
  useEffect(() => {
    void load();
  }, [load, workspace]);
  useEffect(() => {
    const t = setInterval(() => setNow(Date.now()), NOW_MS);
    return () => clearInterval(t);
  }, []);

  const set = placesOf(places);
  const log = places?.log ?? { last: {}, last_ok: {}, history: [] };
  const relay = set.find((p) => p.kind === "relay") ?? null;
  const github = set.find((p) => p.kind === "github") ?? null;
  const nowSecs = seconds(now);

  const back = () => {
    setView({ page: "main" });
    void load();
  };
  // Opened to restore, leaving the page leaves the screen.
  const leave = restoring ? close : back;
  const pulledHere = (list: DatasetInfo[]) => {
    pulled?.(list);
    close();
  };
  const elsewhere = (list: unknown) => {
    restored?.(asList<DatasetInfo>(list));
    close();
  };

  const run = async (text: string, work: () => Promise<void>) => {
    if (busy) return;
    setBusy(text);
    try {
      await work();
    } catch (e) {
      say(errorText(e));
    } finally {
      setBusy(null);
      void load();
    }
  };

  const backUp = () =>
    run("Backing up…", async () => {
      const results = readResults(await api.syncBackUp(null));
      say(backUpFlash(results, set));
      backedUp?.();
    });

  const restoreFrom = async (kind: Kind) => {
    if (busy || !places) return;
    const where = placeWord(kind);
    const from = pullPlace(places, kind);
    setBusy(`Checking what restoring from ${where} would change…`);
    let body: string[];
    try {
      body = restoreQuestion(workspace, kind, readPreview(await api.ghPullPreview(false, from)));
    } catch (e) {
      say(errorText(e));
      setBusy(null);
      return;
    }
    setBusy(null);
    if (
      !(await askYesNo({ title: `Restore from ${placeTitle(kind)}`, body: body.join("\n\n"), ok: "Yes", danger: true }))
    )
      return;
    await run(`Restoring from ${where}…`, async () => {
      const list = asList<DatasetInfo>(await api.ghPull(false, from));
      pulled?.(list);
      say(`Restored from ${where} — the copy that was here is saved in History.`);
    });
  };

  const backUpAll = () =>
    run("Backing up every workspace…", async () => {
      setAllRows(readBackups(await api.ghPushAll(null)));
    });

  const openConnect = (kind: Kind) => setView(kind === "github" ? { page: "github" } : { page: "own" });

  const keep = async (choice: Keep) => {
    if (busy) return;
    const step = keepStep(choice, set);
    if (step.ask && step.remove) {
      if (!(await askYesNo({ title: "Keep it in one place", body: step.ask, ok: "Stop", danger: true }))) return;
      const kind = step.remove;
      await run("Saving…", async () => {
        setPlaces(readPlaces(await api.syncPlaceRemove(kind)));
      });
    }
    if (step.open) openConnect(step.open);
  };

  const disconnect = async (kind: Kind) => {
    const title = placeTitle(kind);
    const body = `Stop backing this workspace up to ${placeWord(kind)}? Nothing there is moved or deleted, and the key stays on this computer for next time.`;
    if (!(await askYesNo({ title: `Disconnect ${title}`, body, ok: "Disconnect", danger: true }))) return;
    await run("Saving…", async () => {
      setPlaces(readPlaces(await api.syncPlaceRemove(kind)));
      say(`${title} disconnected — nothing there was touched.`);
    });
  };

  const test = (kind: Kind) =>
    run(`Testing ${placeWord(kind)}…`, async () => {
      say(String(await api.syncPlaceTest(kind)));
    });

  if (view.page === "own")
    return (
      <OwnServerSetup
        workspace={workspace}
        existing={relay?.url ?? null}
        hasGithub={github !== null}
        restoring={restoring}
        done={back}
        restored={pulledHere}
        cancel={leave}
        useKey={() => setView({ page: "key", kind: "relay" })}
        say={say}
      />
    );
  if (view.page === "key") {
    const p = view.kind === "relay" ? relay : github;
    return (
      <KeyConnect
        key={view.kind}
        workspace={workspace}
        kind={view.kind}
        existing={p ? (p.kind === "relay" ? p.url : p.owner ? `${p.owner}/${p.repo}` : p.repo) : null}
        existingKey={p?.token_id ?? null}
        otherSetUp={(view.kind === "relay" ? github : relay) !== null}
        restoring={restoring}
        done={back}
        restored={pulledHere}
        cancel={leave}
        say={say}
      />
    );
  }
  if (view.page === "github")
    return (
      <GitHubConnect
        workspace={workspace}
        existing={!restoring && github ? { owner: github.owner, repo: github.repo, token_id: github.token_id } : null}
        hasRelay={relay !== null}
        restoring={restoring}
        done={back}
        restored={elsewhere}
        cancel={leave}
        say={say}
      />
    );
  if (view.page === "computers" && relay)
    return (
      <Computers
        workspace={workspace}
        address={relay.url}
        startWithCode={view.code}
        close={back}
        say={say}
        askYesNo={askYesNo}
      />
    );
  if (view.page === "history" && set.length) {
    const shown: Place[] = set.map((p) => ({
      kind: p.kind,
      label: placeTitle(p.kind),
      branch: p.branch || "main",
      me: logins[p.kind] ?? null,
    }));
    return (
      <BackupHistory
        places={shown}
        start={Math.max(
          0,
          set.findIndex((p) => p.kind === view.kind),
        )}
        workspace={workspace}
        close={back}
        askYesNo={askYesNo}
        broughtIntoNew={(list) => restored?.(list)}
        restoredHere={(list) => {
          pulled?.(list);
          back();
        }}
      />
    );
  }

  const data = tables.filter((t) => !t.kind || t.kind === "data");
  const rows = data.reduce((n, t) => n + (Number(t.rows) || 0), 0);
  const good = newestGood(set, log);
  const chosen = keptOn(set);
  const keyName = (id: string | null, name: string | null) => name ?? keys.find((k) => k.id === id)?.name ?? null;
  const okCount = allRows ? backedUpAll(allRows) : "";

  return (
    <div className="sync-host sync-screen app-look">
      <div className="crumbs">
        Kelvra › {workspace} › Sync
        <span className="row">
          <button
            title="Back up every workspace to wherever each one is kept"
            disabled={busy !== null}
            onClick={() => void backUpAll()}
          >
            Back up all workspaces
          </button>
          <button onClick={close}>Close</button>
        </span>
      </div>
      <div className="sync-cols">
        <div className="sync-main">
          <div className="kicker">{kicker(workspace, set.length)}</div>
          <h2 className="sync-title">{busy ?? syncTitle(set, log, nowSecs)}</h2>
          <p className="note">{syncNote(set, log)}</p>
          <div className="figures">
            <div className={`figure age${lastFailed(set, log) ? " amber" : ""}`}>
              <b>{ageFigure(good === null ? null : nowSecs - good)}</b>
              <span>{good === null ? "not backed up yet" : "since the last back-up"}</span>
            </div>
            <div className="figure tables">
              <b>{count(data.length)}</b>
              <span>
                table{data.length === 1 ? "" : "s"} · {count(rows)} rows
              </span>
            </div>
            <div className="figure places">
              <b>{set.length}</b>
              <span>place{set.length === 1 ? "" : "s"} it’s kept</span>
            </div>
          </div>
          <section className="keep">
            <h3>Keep this workspace on</h3>
            <div className="tiles">
              {(
                [
                  ["github", "GitHub", "a private repository on your account"],
                  ["relay", "Your own server", "a Kelvra server you run"],
                  ["both", "Both", "every back-up goes to each"],
                ] as const
              ).map(([k, name, hint]) => (
                <button
                  key={k}
                  className={`tile${chosen === k ? " on" : ""}`}
                  disabled={busy !== null}
                  onClick={() => void keep(k)}
                >
                  <b>{name}</b>
                  <span>{hint}</span>
                </button>
              ))}
            </div>
            {!set.length && (
              <p className="note">
                Nothing is set up yet. Choosing one opens its page; nothing is sent until you back up.
              </p>
            )}
          </section>
          {set.map((p) => (
            <PlaceCard
              key={p.kind}
              place={p}
              main={p === places?.main}
              log={log}
              login={p.has_token ? (p.kind in logins ? logins[p.kind] : undefined) : null}
              keyName={keyName(p.token_id, p.token_name)}
              access={p.kind === "relay" ? access : null}
              nowSecs={nowSecs}
              busy={busy !== null}
              tryNow={() => void backUp()}
              linkAnother={() => setView({ page: "computers", code: true })}
              seeComputers={() => setView({ page: "computers", code: false })}
              history={() => setView({ page: "history", kind: p.kind })}
              test={() => void test(p.kind)}
              change={() => setView({ page: "key", kind: p.kind })}
              disconnect={() => void disconnect(p.kind)}
            />
          ))}
          <div className="row actions">
            <button className="primary" disabled={busy !== null || !set.length} onClick={() => void backUp()}>
              ⬆ Back up now
            </button>
            {set.map((p) => (
              <button key={p.kind} disabled={busy !== null} onClick={() => void restoreFrom(p.kind)}>
                ⬇ Restore from {placeWord(p.kind)}
              </button>
            ))}
          </div>
          <DevicesCard say={say} askYesNo={askYesNo} opened={elsewhere} workspacesChanged={workspacesChanged} />
          {allRows && (
            <section className="back-up-all">
              <h3>Every workspace</h3>
              <p className="summary">{okCount}</p>
              <ul>
                {allRows.map((r, i) => (
                  <li key={i} className={r.status}>
                    <b>{r.workspace}</b>
                    {r.repo ? ` · ${r.repo}` : ""} <span>{backupOutcome(r)}</span>
                  </li>
                ))}
              </ul>
            </section>
          )}
        </div>
        <SyncSide
          workspace={workspace}
          history={log.history}
          now={new Date(now)}
          mainKind={places && set.includes(places.main) ? places.main.kind : null}
          busy={busy !== null}
          openTeam={() => (openTeam ? openTeam() : say("The team screen isn't available yet."))}
          keep={(k) => void keep(k)}
        />
      </div>
    </div>
  );
}
