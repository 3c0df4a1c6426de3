// The top bar: the window chip, the workspace button, search, and the theme, feedback and account buttons.
import { type ReactElement, useRef } from "react";
import { type DatasetInfo, isComparison } from "../base/table";
import { Icon } from "../ui/icons";
import { menuUnder, type MenuEntry } from "../ui/overlays";
import { saveEntries } from "./saveMenu";
import { Search } from "./Search";
import { useCompact } from "./useCompact";
import type { Team } from "./useTeam";
import type { OverlayState } from "../ui/useOverlays";
import type { SearchState } from "./useSearch";
import type { WindowPresence } from "./useWindowPresence";
import type { WorkspaceCommands, Workspaces } from "./useWorkspaces";
import { WindowChip } from "./WindowChip";

interface Props {
  main: boolean;
  presence: WindowPresence;
  ws: Workspaces;
  commands: WorkspaceCommands;
  search: SearchState;
  tables: DatasetInfo[];
  firstShownName: string | undefined;
  ov: OverlayState;
  unread: number;
  activeTable: DatasetInfo | null;
  workspaceChanged: (ts: DatasetInfo[]) => void;
  /** More Save menu entries (auto-copy). */
  saveExtra?: () => MenuEntry[];
  team: Pick<Team, "on" | "faces" | "count">;
  openTeam: () => void;
}

export function TopBar({
  main,
  presence,
  ws,
  commands,
  search,
  tables,
  firstShownName,
  ov,
  unread,
  activeTable,
  workspaceChanged,
  saveExtra,
  team,
  openTeam,
}: Props): ReactElement {
  const { workspaces, current, wsName, wsGen } = ws;
  const { openWindowOn, workspaceMenu, openTableIn } = commands;
  const { say, setOverlay } = ov;
  const bar = useRef<HTMLDivElement>(null);
  const compact = useCompact(bar);
  return (
    <div className={compact ? "topbar is-compact" : "topbar"} ref={bar}>
      <span className="mark">
        <img src="/kelvra-icon.png" alt="" /> Kelvra
      </span>
      <WindowChip
        main={main}
        name={presence.name}
        color={presence.color}
        firstShownName={firstShownName}
        windows={presence.others}
        wsName={wsName}
        setName={presence.setName}
        setColor={presence.setColor}
        newWindow={() => void openWindowOn(null)}
        say={say}
      />
      <button
        className="ws-btn"
        data-tour="workspace"
        title={`Switch workspace — you're in ${wsName}`}
        onClick={(e) => workspaceMenu(e.currentTarget)}
      >
        <Icon name="layers" /> <span className="ws-name">{wsName}</span>
      </button>
      <button
        title="Open another Kelvra window on this workspace — Ctrl+Shift+N"
        onClick={() => void openWindowOn(null)}
      >
        <Icon name="plus" /> <span className="lbl">New window</span>
      </button>
      {search.chip && (
        <span className="lookup-chip" title="Showing all looked-up matches in this table">
          {search.chip.label}
          <button aria-label="Stop showing the looked-up matches" onClick={search.clearChip}>
            ✕
          </button>
        </span>
      )}
      <Search
        key={wsGen}
        typed={search.typed}
        settled={search.settled}
        setText={search.setSearchText}
        tables={tables}
        counts={search.counts}
        setCounts={search.setCounts}
        thisName={current?.name ?? null}
        wsGen={`${wsGen}:${workspaces.map((w) => w.id).join(",")}`}
        open={(ws, id) => void openTableIn(ws, id)}
        compact={compact}
      />
      {activeTable && !isComparison(activeTable) && (
        <button
          data-tour="save"
          title="Export, back up, and restore your data"
          onClick={(e) =>
            ov.toggleMenu(
              menuUnder(
                e.currentTarget,
                [...saveEntries({ table: activeTable, wsName, say, workspaceChanged }), ...(saveExtra?.() ?? [])],
                "save",
              ),
            )
          }
        >
          <Icon name="download" /> <span className="lbl">Save</span>
        </button>
      )}
      <span className="grow" />
      <button ref={ov.themeBtn} title="Theme" onClick={() => setOverlay((o) => (o === "theme" ? null : "theme"))}>
        <Icon name="theme" /> <span className="lbl">Theme</span>
      </button>
      <button title="Shortcuts" data-tour="shortcuts" onClick={() => setOverlay("shortcuts")}>
        <Icon name="keyboard" /> <span className="lbl">Shortcuts</span>
      </button>
      <button
        className="team-btn"
        title={
          team.on
            ? "Your team: who's in, what's waiting for you, and what came in"
            : "Work on this workspace with other people"
        }
        onClick={openTeam}
      >
        <Icon name="user" /> <span className="lbl">Team</span>
        {team.faces.length > 0 && (
          <span className="team-faces">
            {team.faces.map((f) => (
              <span key={f.login} className="team-avatar" style={{ background: f.colour }} title={f.name}>
                {f.initials}
              </span>
            ))}
          </span>
        )}
        {team.count > 0 && <span className="badge">{team.count}</span>}
      </button>
      <button title="Feedback" data-tour="feedback" onClick={() => setOverlay("feedback")}>
        <Icon name="message" /> <span className="lbl">Feedback</span>
        {unread > 0 && <span className="badge">{unread}</span>}
      </button>
      <button
        title="Account"
        data-tour="account"
        onClick={() => setOverlay((o) => (o === "account" ? null : "account"))}
      >
        <Icon name="user" />
      </button>
    </div>
  );
}
