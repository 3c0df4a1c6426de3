// The team screen: loading the team, the not-kept and loading views, and what the home view's buttons do.
import { type ReactElement, useCallback, useEffect, useRef, useState } from "react";
import { api } from "../api";
import { errorText } from "../api/bridge";
import type { Ask } from "../ui/ask";
import { isSetUp, readPlaces } from "../sync/syncScreen";
import { ChangeView } from "./ChangeView";
import { InviteView } from "./InviteView";
import { firstName, shownName } from "./people";
import { type PendingClash, readOverview, readReview, type TeamOverview } from "./records";
import { checkFlash, DETAILS_PER_OVERVIEW, sendFlash, sendQuestion, settleArgs } from "./sayings";
import { TeamHome } from "./TeamHome";
import type { Detail, TeamLink } from "./types";
import "./team.css";

/** The screen's first reads, asked as it is opened, before it is drawn, or ahead of the press. The overview
 *  is asked with the places only when the team is on; read ahead, it follows places that are set up.
 *  `answers` holds both once they are back. */
export interface FirstReads {
  gen: number;
  places: Promise<unknown>;
  overview: Promise<unknown> | null;
  answers: { places: unknown; overview: unknown } | null;
  done: Promise<void>;
  /** Read before the press: the screen reads again once it is drawn, for what only the server knows. */
  ahead: boolean;
}

const keptSomewhere = (answer: unknown): boolean => {
  const p = readPlaces(answer);
  return isSetUp(p.main) || isSetUp(p.mirror);
};

export function askFirstReads(gen: number, teamOn: boolean, ahead = false): FirstReads {
  const places = api.syncPlaces();
  const overview = teamOn
    ? api.teamOverview()
    : ahead
      ? places.then((p) => (keptSomewhere(p) ? api.teamOverview() : null))
      : null;
  const r: FirstReads = { gen, places, overview, answers: null, done: Promise.resolve(), ahead };
  // A failure is the screen's to show, when it takes these.
  r.done = Promise.all([places, overview]).then(
    ([p, o]) => void (r.answers = { places: p, overview: o }),
    () => undefined,
  );
  return r;
}

/** What the screen starts with when its first reads are back whole; null when it must load. */
function startOf(
  first: FirstReads | null | undefined,
  gen: number,
): { kept: boolean; overview: TeamOverview | null } | null {
  const a = first && first.gen === gen ? first.answers : null;
  if (!a) return null;
  try {
    if (!keptSomewhere(a.places)) return { kept: false, overview: null };
    return a.overview === null ? null : { kept: true, overview: readOverview(a.overview) };
  } catch {
    return null;
  }
}

interface Props {
  workspace: string;
  /** Reads asked before the screen was drawn; taken by its first load when they are for this workspace. */
  first?: { current: FirstReads | null };
  team: TeamLink;
  /** `team_status` again. */
  refreshStatus: () => void;
  close: () => void;
  /** Opens the sync screen to keep the workspace on GitHub or on the user's own server. */
  keepOn: (kind: "github" | "relay") => void;
  say: (text: string) => void;
  askYesNo: (a: Ask) => Promise<boolean>;
}

export type View = "home" | "invite" | number;

const NOW_MS = 30_000;
const nowSeconds = () => Math.floor(Date.now() / 1000);

export function TeamScreen(p: Props): ReactElement {
  const { say, askYesNo, refreshStatus } = p;
  // Reads already back draw the screen whole at its first drawing.
  const [begun] = useState(() => startOf(p.first?.current, p.team.gen()));
  const [overview, setOverview] = useState<TeamOverview | null>(begun?.overview ?? null);
  const [error, setError] = useState<string | null>(null);
  const [kept, setKept] = useState<boolean | null>(begun?.kept ?? null);
  const [view, setView] = useState<View>("home");
  const [details, setDetails] = useState<Record<number, Detail>>({});
  const [busy, setBusy] = useState<string | null>(null);
  const [now, setNow] = useState(nowSeconds);
  const seq = useRef(0);
  const asked = useRef(new Set<number>());
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    const t = setInterval(() => setNow(nowSeconds()), NOW_MS);
    return () => {
      live.current = false;
      clearInterval(t);
    };
  }, []);

  const firstRef = p.first;
  const teamRef = useRef(p.team);
  teamRef.current = p.team;
  const load = useCallback(async () => {
    const mine = ++seq.current;
    let first = firstRef?.current ?? null;
    if (firstRef) firstRef.current = null;
    if (first && first.gen !== teamRef.current.gen()) first = null;
    setError(null);
    try {
      const places = await (first ? first.places : api.syncPlaces());
      if (mine !== seq.current) return;
      if (!keptSomewhere(places)) return void setKept(false);
      setKept(true);
      const o = readOverview(await (first?.overview ?? api.teamOverview()));
      if (mine !== seq.current) return;
      // The same answer again keeps what is drawn.
      setOverview((old) => (old && JSON.stringify(old) === JSON.stringify(o) ? old : o));
      setNow(nowSeconds());
    } catch (e) {
      if (mine === seq.current) setError(errorText(e));
    }
  }, [firstRef]);

  const started = useRef(begun !== null);
  // Drawn from reads made ahead: what only the server knows (the feed, the reviews, who joined) may have
  // moved since, so both are read again once the view is on the screen.
  const again = useRef(begun !== null && !!p.first?.current?.ahead);
  useEffect(() => {
    if (!started.current) return void load();
    started.current = false;
    if (firstRef) firstRef.current = null;
    if (!again.current) return;
    again.current = false;
    let t: ReturnType<typeof setTimeout> | undefined;
    const f = requestAnimationFrame(() => (t = setTimeout(() => void load(), 0)));
    return () => (cancelAnimationFrame(f), clearTimeout(t));
  }, [load, firstRef]);

  const fetchDetail = useCallback(async (n: number) => {
    asked.current.add(n);
    let d: Detail;
    try {
      d = readReview(await api.teamReview(n));
    } catch (e) {
      d = errorText(e);
    }
    if (live.current) setDetails((m) => ({ ...m, [n]: d }));
  }, []);

  // After each overview, the details not fetched yet, one after another, a few at a time.
  useEffect(() => {
    if (!overview) return;
    const todo = overview.reviews.filter((r) => !asked.current.has(r.number)).slice(0, DETAILS_PER_OVERVIEW);
    for (const r of todo) asked.current.add(r.number);
    void (async () => {
      for (const r of todo) {
        if (!live.current) return;
        await fetchDetail(r.number);
      }
    })();
  }, [overview, fetchDetail]);

  /** Runs one action with its busy text; a failure is flashed. */
  const act = useCallback(
    async (text: string | null, run: () => Promise<void>) => {
      if (text) setBusy(text);
      try {
        await run();
      } catch (e) {
        say(errorText(e));
      } finally {
        if (live.current) setBusy(null);
      }
    },
    [say],
  );

  const names = overview?.names ?? {};
  const nameOf = (login: string) => shownName(login, names);

  const check = () =>
    void act("Looking for the team's changes…", async () => {
      const s = await p.team.sync("check");
      if (s) say(checkFlash(s));
      await load();
    });

  const send = () =>
    void act("Sending your changes…", async () => {
      let s = await p.team.sync("send");
      if (s?.sent === "confirm") {
        const yes = await askYesNo({
          title: "Send your changes",
          body: sendQuestion(s.reasons),
          ok: "Send",
          danger: true,
        });
        if (!yes) return;
        s = await p.team.sync("confirmed");
      }
      if (s) say(sendFlash(s.sent));
      await load();
    });

  const start = () =>
    void act("Starting…", async () => {
      await api.teamStart();
      refreshStatus();
      await load();
      say("This workspace is shared with the team now.");
    });

  const settle = (c: PendingClash, index: number, takeTheirs: boolean) =>
    void act(null, async () => {
      await api.teamSettle(...settleArgs(c, index, takeTheirs));
      refreshStatus();
      await load();
    });

  const resend = (login: string, id: string) =>
    void act(null, async () => {
      await api.teamCancelInvite(id, login, true);
      say(`Sent ${nameOf(login)} a fresh invite.`);
      await load();
    });

  const cancelInvite = (login: string, id: string) =>
    void act(null, async () => {
      const yes = await askYesNo({
        title: "Cancel invite",
        body: `Cancel ${nameOf(login)}’s invitation? They won’t be able to join unless you invite them again.`,
        ok: "Cancel invite",
        danger: true,
      });
      if (!yes) return;
      await api.teamCancelInvite(id);
      say("Invite cancelled.");
      await load();
    });

  const remove = (login: string) =>
    void act(null, async () => {
      const yes = await askYesNo({
        title: "Remove from the team",
        body: `Take ${nameOf(login)} off ${p.workspace}? They keep the copy on their computer as it is now, but can’t see or send anything from here on.`,
        ok: "Remove",
        danger: true,
      });
      if (!yes) return;
      await api.teamRemove(login);
      say(`${nameOf(login)} is off the team.`);
      await load();
    });

  /** A setting changed: the overview and the status are read again. */
  const setting = (call: () => Promise<unknown>) =>
    void act(null, async () => {
      await call();
      refreshStatus();
      await load();
    });

  const crumbs = <div className="crumbs">Kelvra › {p.workspace} › Team</div>;

  // The not-kept and loading views' head.
  const head = (
    <header className="team-head">
      {crumbs}
      <button type="button" onClick={p.close}>
        Close
      </button>
    </header>
  );

  if (kept === false)
    return (
      <section className="team-screen not-kept" aria-label="Team">
        {head}
        <p className="kicker">Team</p>
        <h2>Work on {p.workspace} with other people.</h2>
        <p className="note">
          A team shares a workspace through GitHub or a server of your own. {p.workspace} isn’t kept on either yet —
          keep it on one, and you can invite people.
        </p>
        <div className="tiles">
          <button type="button" className="tile" onClick={() => p.keepOn("github")}>
            <b>Keep it on GitHub</b>
            <span>A private repository on your GitHub account. Invite people by their GitHub username.</span>
          </button>
          <button type="button" className="tile" onClick={() => p.keepOn("relay")}>
            <b>On your own server</b>
            <span>A Kelvra server you run. Invite people with a one-time code.</span>
          </button>
        </div>
        <p className="small">
          Each person works on a Kelvra account of their own. Everyone’s changes come into everybody’s tables as they
          work, and a change to a guarded column waits for a second person.
        </p>
      </section>
    );

  if (!overview)
    return (
      <section className="team-screen loading" aria-label="Team">
        {head}
        {error === null ? (
          <p className="team-loading">Looking up the team…</p>
        ) : (
          <div className="team-loading">
            <p>The team isn't reachable right now.</p>
            <p className="team-error">{error}</p>
            <button type="button" onClick={() => void load()}>
              Try again
            </button>
          </div>
        )}
      </section>
    );

  const back = () => setView("home");
  if (view === "invite")
    return (
      <InviteView
        workspace={p.workspace}
        overview={overview}
        back={back}
        sent={() => {
          back();
          refreshStatus();
          void load();
        }}
        changed={() => (refreshStatus(), void load())}
        say={say}
      />
    );
  if (typeof view === "number") {
    const item = overview.reviews.find((r) => r.number === view) ?? null;
    return (
      <ChangeView
        workspace={p.workspace}
        number={view}
        item={item}
        overview={overview}
        detail={details[view]}
        fetch={() => void fetchDetail(view)}
        now={now}
        team={p.team}
        back={back}
        done={(message) => {
          say(message);
          setDetails((m) => {
            const n = { ...m };
            delete n[view];
            return n;
          });
          asked.current.delete(view);
          back();
          refreshStatus();
          // Read again even after a reply: the home view's lists move with it.
          void load();
        }}
        say={say}
        askYesNo={askYesNo}
        firstName={(login) => firstName(login, names)}
      />
    );
  }

  return (
    <TeamHome
      workspace={p.workspace}
      o={overview}
      details={details}
      now={now}
      busy={busy}
      crumbs={crumbs}
      close={p.close}
      check={check}
      send={send}
      start={start}
      invite={() => setView("invite")}
      open={(n) => setView(n)}
      settle={settle}
      resend={resend}
      cancelInvite={cancelInvite}
      remove={remove}
      setReviewMode={(mode) => setting(() => api.ghSetReviewMode(mode))}
      setAutoMerge={() => setting(() => api.ghSetAutoMerge(overview.noAutoMerge))}
      setEvery={(every) => setting(() => api.teamSettings(every, null))}
      setAutoSend={(on) => setting(() => api.teamSettings(null, on))}
    />
  );
}
