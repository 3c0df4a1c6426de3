// The GitHub page of the sync host: sign in (browser code or token), look for back-ups and invitations, connect or bring them here.
import { plainPlural } from "../../base/words";
import { useEffect, useRef, useState, type ReactElement } from "react";
import { api } from "../../api";
import { errorText } from "../../api/bridge";
import { copyText, openUrl } from "../../api/shell";
import {
  agoFrom,
  backupKey,
  defaultRepo,
  displayName,
  freeName,
  keyHere,
  loginOfKey,
  pollSeconds,
  reachText,
  withoutScheme,
  type BackupFound,
  type Invitation,
  type TokenInfo,
} from "./ghConnect";

type Phase = "start" | "code" | "looking" | "found" | "none" | "working" | "bringing";

interface DeviceStart {
  user_code: string;
  verification_uri: string;
  device_code: string;
  interval: number;
  expires_in: number;
}
interface Bring {
  state: "wait" | "going" | "done" | "bad";
  text: string;
}

interface Props {
  workspace: string;
  /** The workspace's GitHub place; null when restoring or when there is none. */
  existing: { owner: string; repo: string; token_id: string | null } | null;
  hasRelay: boolean;
  restoring: boolean;
  done: () => void;
  /** A workspace came here: the main screen switches to its tables. */
  restored: (tables: unknown) => void;
  cancel: () => void;
  say: (t: string) => void;
}

const msg = (e: unknown) => reachText(errorText(e).replace(/^Error: /, ""));

export function GitHubConnect({
  workspace,
  existing,
  hasRelay,
  restoring,
  done,
  restored,
  cancel,
  say,
}: Props): ReactElement {
  const [repo, setRepo] = useState(
    existing ? (existing.owner ? `${existing.owner}/${existing.repo}` : existing.repo) : defaultRepo(workspace),
  );
  const [editing, setEditing] = useState(false);
  const [phase, setPhase] = useState<Phase>("start");
  const [key, setKey] = useState<{ id: string; login: string } | null>(null);
  const [tokens, setTokens] = useState<TokenInfo[]>([]);
  const [found, setFound] = useState<BackupFound[]>([]);
  const [invites, setInvites] = useState<Invitation[]>([]);
  const [joining, setJoining] = useState<{ id: number; text: string } | null>(null);
  const [chosen, setChosen] = useState<Set<string>>(new Set());
  const [brings, setBrings] = useState<Record<string, Bring>>({});
  const [lastTables, setLastTables] = useState<unknown>(null);
  const [device, setDevice] = useState<DeviceStart | null>(null);
  const [copied, setCopied] = useState(false);
  const [error, setError] = useState("");
  const [tokenForm, setTokenForm] = useState<{ name: string; secret: string } | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // Each sign-in is a round; stopping ends it, so an answer still on its way when the user
  // cancels (or starts again) neither polls on nor connects.
  const round = useRef(0);

  const stopPoll = () => {
    round.current++;
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
  };
  useEffect(() => {
    api.tokenList().then(
      (t: unknown) => setTokens(Array.isArray(t) ? (t as TokenInfo[]) : []),
      () => setTokens([]),
    );
    return stopPoll;
  }, []);

  const fail = (e: unknown, prefix = "") => {
    stopPoll();
    setError(prefix + msg(e));
    setPhase("start");
  };

  const connect = async (tokenId: string, avoid: string[]): Promise<boolean> => {
    setPhase("working");
    const name = freeName(repo.trim(), avoid);
    try {
      await api.syncPlaceConnect("github", null, name, tokenId);
      await api.syncPlaceTest("github");
      // One outcome per place, the primary place first.
      const r = (await api.syncBackUp(null)) as { place: string; ok: boolean; detail: string }[] | null;
      const gh = Array.isArray(r) ? r.find((p) => p.place === "github") : undefined;
      const where = name.includes("/") ? name : `your account's ${name}`;
      say(
        gh && gh.ok
          ? `GitHub connected — backed up to ${where}.`
          : `GitHub connected, but the back-up didn't go: ${gh?.detail ?? ""}`,
      );
      done();
      return true;
    } catch (e) {
      fail(e);
      return false;
    }
  };

  // A pasted token GitHub never answered for is not kept: the page would then claim a sign-in nobody checked.
  const forget = async (id: string, e: unknown) => {
    await api.tokenDelete(id).catch(() => undefined);
    api.tokenList().then(
      (t: unknown) => setTokens(Array.isArray(t) ? (t as TokenInfo[]) : []),
      () => undefined,
    );
    fail(e, "That token couldn't be checked, so it wasn't kept: ");
  };

  const signedIn = async (id: string, login: string, pasted = false) => {
    setKey({ id, login });
    if (existing && !restoring) {
      if (pasted) {
        const checked = await api.ghFindBackups(id).then(
          () => null,
          (e: unknown) => e ?? "no answer",
        );
        if (checked !== null) return forget(id, checked);
      }
      await connect(id, []);
      return;
    }
    setPhase("looking");
    try {
      const [b, inv] = await Promise.all([
        api.ghFindBackups(id) as Promise<BackupFound[]>,
        (api.teamMyInvites(id) as Promise<Invitation[]>).catch(() => [] as Invitation[]),
      ]);
      const backups = Array.isArray(b) ? b : [];
      const invitations = Array.isArray(inv) ? inv : [];
      const fresh = backups.filter((x) => !x.here);
      setFound(backups);
      setInvites(invitations);
      if (fresh.length) {
        setChosen(new Set(fresh.map(backupKey)));
        setPhase("found");
      } else if (invitations.length) {
        setChosen(new Set());
        setPhase("found");
      } else if (restoring) {
        setPhase("none");
      } else {
        await connect(
          id,
          backups.map((x) => x.repo),
        );
      }
    } catch (e) {
      if (pasted) return forget(id, e);
      fail(e, "Couldn't look for back-ups already on GitHub: ");
    }
  };

  const poll = (code: string, seconds: number, mine: number) => {
    timer.current = setTimeout(async () => {
      try {
        const r = (await api.ghDevicePoll(code)) as { status: string; login?: string; token_id?: string };
        if (mine !== round.current) return;
        if (r.status === "authorized") {
          stopPoll();
          api.tokenList().then(
            (t: unknown) => setTokens(Array.isArray(t) ? (t as TokenInfo[]) : []),
            () => {},
          );
          await signedIn(String(r.token_id ?? ""), String(r.login ?? ""));
        } else if (r.status === "denied") fail("GitHub was told no. Press Sign in to try again.");
        else if (r.status === "expired")
          fail("The code ran out before GitHub said yes. Press Sign in again for a new one.");
        else poll(code, seconds, mine);
      } catch (e) {
        if (mine === round.current) fail(e);
      }
    }, seconds * 1000);
  };

  const signIn = async () => {
    stopPoll();
    const mine = round.current;
    setError("");
    try {
      const d = (await api.ghDeviceStart()) as DeviceStart;
      if (mine !== round.current) return;
      setDevice(d);
      setPhase("code");
      let ok = true;
      try {
        await copyText(d.user_code);
      } catch {
        ok = false;
      }
      if (mine !== round.current) return;
      setCopied(ok);
      void openUrl(d.verification_uri);
      poll(d.device_code, pollSeconds(d.interval), mine);
    } catch (e) {
      if (mine === round.current) fail(e);
    }
  };

  const takeToken = async () => {
    if (!tokenForm) return;
    if (!tokenForm.secret.trim()) return setError("Paste the token first.");
    try {
      const before = new Set(tokens.map((t) => t.id));
      const list = (await api.tokenAdd(tokenForm.name.trim() || "GitHub", tokenForm.secret, "github")) as TokenInfo[];
      setTokens(list);
      const added = list.find((t) => !before.has(t.id));
      setTokenForm(null);
      if (added) await signedIn(added.id, "", true);
    } catch (e) {
      fail(e);
    }
  };

  const join = async (inv: Invitation) => {
    if (!key) return;
    setJoining({ id: inv.id, text: `Joining ${inv.repo}…` });
    try {
      const tables = await api.teamJoin(key.id, inv.owner, inv.repo, inv.id, null);
      say("You’re in. Everyone’s changes come in as they work, and yours go to them.");
      restored(tables);
    } catch (e) {
      setJoining({ id: inv.id, text: msg(e) });
    }
  };

  const bring = async () => {
    if (!key) return;
    const list = found.filter((b) => chosen.has(backupKey(b)));
    setPhase("bringing");
    const state: Record<string, Bring> = Object.fromEntries(
      list.map((b) => [backupKey(b), { state: "wait", text: "Waiting…" }]),
    );
    setBrings({ ...state });
    let ok = 0;
    let last: unknown = null;
    for (const b of list) {
      const k = backupKey(b);
      state[k] = { state: "going", text: `Reading ${plainPlural(b.tables, "table")} from ${b.owner}/${b.repo}…` };
      setBrings({ ...state });
      try {
        const tables = b.shared
          ? await api.teamJoin(key.id, b.owner, b.repo, null, displayName(b))
          : await api.syncRestoreBackup(key.id, b.owner, b.repo, b.branch, displayName(b));
        const data = Array.isArray(tables) ? (tables as { rows?: number; kind?: string }[]) : [];
        const rows = data.reduce((n, t) => n + (Number(t.rows) || 0), 0);
        state[k] = { state: "done", text: `${plainPlural(data.length, "table")}, ${rows} rows` };
        ok++;
        last = tables;
        setLastTables(tables);
      } catch (e) {
        state[k] = { state: "bad", text: msg(e) };
      }
      setBrings({ ...state });
    }
    if (ok === list.length && list.length) {
      const names = list.map(displayName);
      say(
        list.length === 1
          ? `“${names[0]}” is here, still backed up to GitHub.`
          : `${list.length} workspaces are here — ${names.join(", ")}. “${names[names.length - 1]}” is open; the others are in the workspace menu.`,
      );
      restored(last);
    }
  };

  const here = keyHere(tokens, existing?.token_id ?? null);
  const chosenList = found.filter((b) => chosen.has(backupKey(b)));
  const broughtCount = Object.values(brings).filter((b) => b.state === "done").length;
  const bringingDone =
    phase === "bringing" && Object.values(brings).every((b) => b.state === "done" || b.state === "bad");
  const going = chosenList.find((b) => brings[backupKey(b)]?.state === "going");
  const busy = phase === "working" || (phase === "bringing" && !bringingDone);
  const fresh = found.filter((b) => !b.here);

  const kicker =
    phase === "bringing"
      ? `Bringing ${plainPlural(chosenList.length, "workspace")} here`
      : (phase === "found" || phase === "none") && key?.login
        ? `Signed in as @${key.login}`
        : restoring
          ? "Bring your workspaces back"
          : "Connect GitHub";

  let title = "";
  let note = "";
  if (phase === "code") {
    title = "Paste this code on GitHub.";
    note = (copied ? "It's already copied. " : "") + "The page that opened in your browser is where it goes.";
  } else if (phase === "working") {
    title = "Connecting and backing up…";
    note = "GitHub said yes. Checking the repository and sending the first back-up.";
  } else if (phase === "looking") {
    title = "Looking for your back-ups…";
    note = "GitHub said yes. Checking your account for workspaces backed up from another computer.";
  } else if (phase === "found" && !fresh.length) {
    title =
      invites.length === 1
        ? `${invites[0]!.from} invited you to ${invites[0]!.repo.replace(/-data$/, "")}.`
        : `You have ${invites.length} invitations.`;
    note =
      "Join, and it comes to this computer as a workspace of its own. You work on your own Kelvra account; everyone’s changes come in as they work.";
  } else if (phase === "found") {
    title = `We found ${plainPlural(fresh.length, "Kelvra back-up")} on your GitHub.`;
    note = "Bring them to this computer? Each one becomes a workspace here, still backed up to the same place.";
  } else if (phase === "none") {
    title = "There are no Kelvra back-ups on this GitHub account.";
    note = "If they're on another account, sign in as that one instead. Nothing was made or changed.";
  } else if (phase === "bringing") {
    const doneNames = chosenList.filter((b) => brings[backupKey(b)]?.state === "done").map(displayName);
    title = going
      ? `${displayName(going)} is on its way…`
      : broughtCount < chosenList.length
        ? `${broughtCount} of ${chosenList.length} brought here.`
        : "Done.";
    note = doneNames.length
      ? `${doneNames.join(", ")} ${doneNames.length === 1 ? "is" : "are"} done. Each one is backed up to the same place it came from.`
      : "Each one is backed up to the same place it came from.";
  } else {
    title = restoring
      ? "Bring your workspaces back from GitHub."
      : existing
        ? "Change where GitHub keeps it."
        : "Back this workspace up to GitHub.";
    note = restoring
      ? "Sign in to the GitHub account your back-ups are on. Kelvra only reads from it."
      : "Into a private repository on your account. Only you can see it.";
  }

  return (
    <div className="sync-host app-look gh-connect">
      <div className="crumbs">
        Kelvra › {workspace} › Sync › GitHub
        {bringingDone ? (
          <button onClick={cancel}>Close</button>
        ) : (
          <button disabled={busy} onClick={() => (stopPoll(), cancel())}>
            Cancel
          </button>
        )}
      </div>
      <div className="kicker">{kicker}</div>
      <h2>{title}</h2>
      <p className="note">{note}</p>

      {phase === "looking" && <p>Looking through your repositories…</p>}
      {phase === "working" && <p>Connecting, checking the repository, and backing up…</p>}

      {phase === "code" && device && (
        <div className="gh-code">
          <div className="code">{device.user_code}</div>
          <button
            onClick={() =>
              copyText(device.user_code).then(
                () => setCopied(true),
                () => {},
              )
            }
          >
            {copied ? "Copy again" : "Copy"}
          </button>
          <ol>
            <li>{copied ? "✓ Code copied" : "Copy the code"}</li>
            <li>On GitHub, paste it and press Continue, then Authorize</li>
            <li>Waiting for GitHub…</li>
          </ol>
          <p>
            Browser didn’t open?{" "}
            <button onClick={() => void openUrl(device.verification_uri)}>
              Open {withoutScheme(device.verification_uri)}
            </button>
          </p>
        </div>
      )}

      {phase === "found" && (
        <div className="gh-found">
          {invites.map((inv) => (
            <div className="invite" key={inv.id}>
              <strong>You’re invited</strong>
              <span>
                @{inv.from} invited you to {inv.repo}
              </span>
              <span>
                Kept on GitHub · {inv.owner}/{inv.repo} · Sent {inv.sent ? agoFrom(inv.sent) : "some time ago"} ·{" "}
                {inv.look_only ? "You can look at it" : "You can work on it"}
              </span>
              {joining?.id === inv.id && <span className="line">{joining.text}</span>}
              <button onClick={() => void join(inv)}>Join</button>
              <button onClick={() => setInvites(invites.filter((i) => i.id !== inv.id))}>Not now</button>
            </div>
          ))}
          {found.map((b) => {
            const k = backupKey(b);
            return (
              <label
                key={k}
                className="backup"
                title={b.here ? `“${b.here}” on this computer is already kept there.` : undefined}
              >
                <input
                  type="checkbox"
                  disabled={!!b.here}
                  checked={chosen.has(k)}
                  onChange={() => {
                    const next = new Set(chosen);
                    if (next.has(k)) next.delete(k);
                    else next.add(k);
                    setChosen(next);
                  }}
                />
                <span>{displayName(b)}</span>
                <span>
                  {b.shared ? `shared by ${b.owner} · ` : ""}
                  {b.owner}/{b.repo} · backed up {agoFrom(b.pushed_at)} · {plainPlural(b.tables, "table")}
                  {b.business && b.business !== displayName(b) ? ` · ${b.business}` : ""}
                </span>
                {b.here && <em>already here</em>}
              </label>
            );
          })}
          {fresh.length > 0 && (
            <>
              <button disabled={!chosenList.length} onClick={() => void bring()}>
                Bring {chosenList.length === 1 ? "1 workspace" : `${chosenList.length} workspaces`} here
              </button>
              <p>Nothing on GitHub changes.</p>
            </>
          )}
          {!restoring && key && (
            <p>
              Want “{workspace}” to start its own back-up instead?{" "}
              <button
                onClick={() =>
                  void connect(
                    key.id,
                    found.map((b) => b.repo),
                  )
                }
              >
                Start fresh in a new repository
              </button>
            </p>
          )}
        </div>
      )}

      {phase === "none" && (
        <div className="row">
          <button onClick={cancel}>Close</button>
          <button onClick={() => void signIn()}>Sign in as someone else</button>
        </div>
      )}

      {phase === "bringing" && (
        <ul className="brings">
          {chosenList.map((b) => {
            const s = brings[backupKey(b)];
            return (
              <li key={backupKey(b)} className={s?.state}>
                {s?.state === "done" ? "✓" : s?.state === "bad" ? "✗" : "…"} {displayName(b)}: {s?.text}
              </li>
            );
          })}
          {bringingDone && broughtCount < chosenList.length && (
            <li>
              {broughtCount > 0 ? (
                <button onClick={() => restored(lastTables)}>Open what came</button>
              ) : (
                <button onClick={cancel}>Close</button>
              )}
            </li>
          )}
        </ul>
      )}

      {phase === "start" && (
        <div className="gh-start">
          {here ? (
            <div className="row">
              <button onClick={() => void signedIn(here.id, loginOfKey(here.name))}>
                Use {loginOfKey(here.name) ? `@${loginOfKey(here.name)}` : "your GitHub"}
              </button>
              <button onClick={() => void signIn()}>Sign in as someone else</button>
            </div>
          ) : (
            <button onClick={() => void signIn()}>Sign in with GitHub</button>
          )}
          {!restoring && (
            <p>
              It’ll be kept in{" "}
              {editing ? (
                <input value={repo} placeholder="flow-data" onChange={(e) => setRepo(e.target.value)} />
              ) : (
                <code>{repo}</code>
              )}{" "}
              <button onClick={() => setEditing(!editing)}>change</button>
            </p>
          )}
          <p className="explain">
            {restoring
              ? "Kelvra lists the back-ups it finds there and you choose which to bring. Nothing on GitHub is changed."
              : here
                ? "This computer is already signed in to GitHub. One click, and it checks for back-ups already there before making anything."
                : "GitHub opens in your browser and asks whether Kelvra may keep your back-ups there. It checks for back-ups already there before making anything."}
            {hasRelay && !restoring ? " From then on, every back-up goes to your server and GitHub." : ""}
          </p>
          {error && <p className="error">{error}</p>}
          {tokenForm ? (
            <div className="token-form">
              <input
                placeholder="A name for it, e.g. Personal GitHub"
                value={tokenForm.name}
                onChange={(e) => setTokenForm({ ...tokenForm, name: e.target.value })}
              />
              <input
                type="password"
                placeholder="github_pat_11ABCDEFG0123456789_abcdefghijklmnopqrstuvwxyz (paste here)"
                value={tokenForm.secret}
                onChange={(e) => setTokenForm({ ...tokenForm, secret: e.target.value })}
              />
              <button onClick={() => void takeToken()}>Use this token</button>
              <button onClick={() => setTokenForm(null)}>Never mind</button>
            </div>
          ) : (
            <p>
              Have a personal access token instead?{" "}
              <button onClick={() => setTokenForm({ name: "", secret: "" })}>Use a token</button>
            </p>
          )}
        </div>
      )}
    </div>
  );
}
