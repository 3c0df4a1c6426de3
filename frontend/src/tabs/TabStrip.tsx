// The tab bar: runs of tabs and coloured bands of groups, each tab's and band's menu, and "Reopen ({n})".
import { type KeyboardEvent, type MouseEvent, type ReactElement, useEffect, useRef, useState } from "react";
import { api } from "../api";
import { type DatasetInfo, isComparison } from "../base/table";
import { fmtCount } from "../grid/text";
import type { OverlayState } from "../ui/useOverlays";
import type { MenuEntry } from "../ui/overlays";
import "./tabs.css";
import { abbreviation, bandTitle, GROUP_COLOURS, groupEntries, tabRuns, type TabGroup } from "./runs";
import type { TabActions } from "./useTabActions";
import { bandLook } from "../theme/contrast";

interface Props {
  visible: DatasetInfo[];
  closed: DatasetInfo[];
  active: string | null;
  activate: (id: string) => void;
  searchText: string;
  counts: Record<string, number>;
  lookupHits?: Record<string, number>;
  ov: OverlayState;
  tabs: TabActions;
  /** Tables a teammate changed lately: the dot's title by table id. */
  dots?: Record<string, string>;
  /** Opens the teammates' copies of a table at a point. */
  copies?: (t: DatasetInfo, at: { x: number; y: number }) => void;
}

export function TabStrip(p: Props): ReactElement | null {
  const { tabs, ov } = p;
  const bar = useRef<HTMLDivElement>(null);
  // The active tab is brought into view, however it became active (an import, a project, a key).
  const shownIds = p.visible.map((t) => t.id).join(",");
  useEffect(() => {
    if (!p.active) return;
    const el = [...(bar.current?.querySelectorAll<HTMLElement>("[data-id]") ?? [])].find(
      (x) => x.dataset.id === p.active,
    );
    el?.scrollIntoView?.({ block: "nearest", inline: "nearest" });
  }, [p.active, shownIds]);
  // A squeezed group is one Tab stop: the stub last moved to by the arrows, else the active one, else its first.
  const [roving, setRoving] = useState<Record<string, string>>({});
  // The name of the stub under the pointer or the focus, drawn by the page (a stub shows only its letters).
  const [hover, setHover] = useState<{ name: string; x: number; y: number } | null>(null);
  if (p.visible.length === 0 && p.closed.length === 0) return null;
  const runs = tabRuns(p.visible, tabs.groups);
  const stopOf = (group: string, ids: readonly string[]) => {
    const r = roving[group];
    return r && ids.includes(r) ? r : ids.includes(p.active ?? "") ? p.active! : ids[0];
  };
  const showName = (el: HTMLElement, name: string) => {
    const r = el.getBoundingClientRect();
    setHover({ name, x: r.left, y: r.bottom + 4 });
  };
  const tabKeys = (
    e: KeyboardEvent<HTMLElement>,
    t: DatasetInfo,
    group: { id: string; ids: readonly string[] } | null,
  ) => {
    if (e.target !== e.currentTarget) return;
    if (e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      setHover(null);
      p.activate(t.id);
      return;
    }
    if (!group || !["ArrowLeft", "ArrowRight", "Home", "End"].includes(e.key)) return;
    e.preventDefault();
    e.stopPropagation();
    const at = group.ids.indexOf(t.id);
    const n = group.ids.length;
    const to = e.key === "Home" ? 0 : e.key === "End" ? n - 1 : (at + (e.key === "ArrowRight" ? 1 : n - 1)) % n;
    const id = group.ids[to]!;
    setRoving((r) => ({ ...r, [group.id]: id }));
    [...(bar.current?.querySelectorAll<HTMLElement>("[data-id]") ?? [])].find((x) => x.dataset.id === id)?.focus();
  };

  const tabMenu = (e: MouseEvent, t: DatasetInfo) => {
    e.preventDefault();
    const data = !isComparison(t);
    const entries: MenuEntry[] = [
      { kind: "action", label: "Rename…", run: () => tabs.rename(t) },
      { kind: "action", label: "Close tab", hint: "keeps the table", run: () => tabs.close(t.id) },
      ...groupEntries(t.id, tabs.groups, {
        move: (g, at) => void tabs.move(t.id, g, at),
        create: () => tabs.newGroup(t.id),
      }),
    ];
    if (data) {
      entries.push({ kind: "divider" });
      const at = { x: e.clientX, y: e.clientY };
      if (p.copies)
        entries.push({ kind: "action", label: "Team", hint: "open a teammate's copy", run: () => p.copies!(t, at) });
      entries.push({ kind: "action", label: "Open file location", run: () => void tabs.reveal(t) });
      entries.push({ kind: "action", label: "Delete table…", danger: true, run: () => tabs.remove(t) });
    }
    ov.setMenu({ x: e.clientX, y: e.clientY, entries });
  };

  const bandMenu = (e: MouseEvent, g: TabGroup) => {
    e.preventDefault();
    ov.setMenu({
      x: e.clientX,
      y: e.clientY,
      entries: [
        { kind: "heading", label: g.name },
        {
          kind: "action",
          label: g.collapsed ? "Open this group" : "Squeeze this group",
          run: () => void tabs.group(api.tabGroupCollapse(g.id, !g.collapsed)),
        },
        { kind: "action", label: "Rename…", run: () => tabs.renameGroup(g) },
        {
          kind: "colours",
          label: "Color",
          colours: GROUP_COLOURS.map((c) => ({ id: c, css: c, label: c })),
          current: g.color ?? "",
          pick: (c) => void tabs.group(api.tabGroupColor(g.id, c)),
        },
        { kind: "action", label: "Ungroup", hint: "keeps the tables", run: () => void tabs.ungroup(g) },
      ],
    });
  };

  const badge = (t: DatasetInfo) => {
    if (p.searchText.trim() !== "")
      return p.counts[t.id] !== undefined ? <span className="count">{fmtCount(p.counts[t.id]!)}</span> : null;
    const hits = p.lookupHits?.[t.id];
    return hits !== undefined ? <span className={`count${hits === 0 ? " faint" : ""}`}>{fmtCount(hits)}</span> : null;
  };

  /** `stack` orders a squeezed group's overlapping tabs: the earlier over the later, the active one over all. */
  const tab = (
    t: DatasetInfo,
    squeezed: boolean,
    stack = 0,
    group: { id: string; ids: readonly string[] } | null = null,
  ) => {
    const on = t.id === p.active;
    const narrow = squeezed && !on;
    const stop = !group || stopOf(group.id, group.ids) === t.id;
    return (
      <span
        key={t.id}
        role="tab"
        tabIndex={stop ? 0 : -1}
        className={`tab${on ? " active" : ""}${narrow ? " squeezed" : ""}`}
        aria-selected={on}
        aria-label={narrow ? t.name : undefined}
        data-id={t.id}
        title={narrow ? t.name : undefined}
        style={squeezed ? { zIndex: stack } : undefined}
        onMouseEnter={narrow ? (e) => showName(e.currentTarget, t.name) : undefined}
        onMouseLeave={narrow ? () => setHover(null) : undefined}
        onFocus={narrow ? (e) => e.target === e.currentTarget && showName(e.currentTarget, t.name) : undefined}
        onBlur={narrow ? () => setHover(null) : undefined}
        onKeyDown={(e) => tabKeys(e, t, group)}
        onClick={() => (setHover(null), p.activate(t.id))}
        onDoubleClick={() => tabs.rename(t)}
        onContextMenu={(e) => tabMenu(e, t)}
      >
        <span className="tab-name">{t.name}</span>
        <span className="tab-abbr">{abbreviation(t.name)}</span>
        {p.dots?.[t.id] && <span className="team-dot" title={p.dots[t.id]} />}
        {badge(t)}
        <button
          className="tab-x"
          title="Close tab (keeps the table — reopen it anytime)"
          aria-label={`Close ${t.name}`}
          onClick={(e) => {
            e.stopPropagation();
            tabs.close(t.id);
          }}
        >
          ×
        </button>
      </span>
    );
  };

  const reopenMenu = (e: MouseEvent<HTMLButtonElement>) => {
    const r = e.currentTarget.getBoundingClientRect();
    ov.toggleMenu({
      x: r.left,
      y: r.bottom + 4,
      from: "reopen",
      entries: p.closed.map((t) => ({ kind: "action", label: t.name, run: () => void tabs.reopen(t) })),
    });
  };

  return (
    <div
      ref={bar}
      className="tabs"
      role="tablist"
      onWheel={(e) => {
        if (e.deltaY !== 0) e.currentTarget.scrollLeft += e.deltaY;
      }}
    >
      {runs.map((r) =>
        r.group === null ? (
          tab(r.tables[0], false)
        ) : (
          <span
            key={r.group.id}
            className={`tab-run banded${r.group.collapsed ? " collapsed" : ""}`}
            data-group={r.group.id}
            style={{ borderColor: r.group.color ?? undefined }}
          >
            <span className="tab-run-tabs">
              {r.tables.map((t, i, all) =>
                tab(
                  t,
                  r.group!.collapsed,
                  t.id === p.active ? all.length + 1 : all.length - i,
                  r.group!.collapsed ? { id: r.group!.id, ids: all.map((x) => x.id) } : null,
                ),
              )}
            </span>
            <span
              className="band"
              role="button"
              tabIndex={0}
              style={r.group.color ? bandLook(r.group.color) : undefined}
              title={bandTitle(r.group)}
              onClick={() => void tabs.group(api.tabGroupCollapse(r.group!.id, !r.group!.collapsed))}
              onKeyDown={(e) => {
                if (e.key === "Enter" || e.key === " ") {
                  e.preventDefault();
                  void tabs.group(api.tabGroupCollapse(r.group!.id, !r.group!.collapsed));
                }
              }}
              onContextMenu={(e) => bandMenu(e, r.group!)}
            >
              {r.group.name} {r.group.collapsed ? "▸" : "▾"}
            </span>
          </span>
        ),
      )}
      {hover && (
        <span className="tab-hover" role="tooltip" style={{ left: hover.x, top: hover.y }}>
          {hover.name}
        </span>
      )}
      {p.closed.length > 0 && (
        <button className="reopen" title="Reopen a closed table" onClick={reopenMenu}>
          Reopen ({p.closed.length})
        </button>
      )}
    </div>
  );
}
