// What the tabs do: the workspace's groups, closing, renaming, deleting, reopening and revealing tables.
import { useCallback, useEffect, useRef, useState } from "react";
import { api } from "../api";
import { errorText } from "../api/bridge";
import { type DatasetInfo, isComparison } from "../base/table";
import type { OverlayState } from "../ui/useOverlays";
import { neighbourOf, type TabGroup } from "./runs";

export interface TabDeps {
  main: boolean;
  tables: DatasetInfo[];
  /** The tables this window shows, in the bar's order before grouping. */
  visible: DatasetInfo[];
  closed: DatasetInfo[];
  active: string | null;
  ov: OverlayState;
  applyInfo: (info: DatasetInfo) => void;
  join: (infos: DatasetInfo[]) => void;
  /** `next` becomes active when the table was. */
  drop: (id: string, onlyHere: boolean, next?: string | null) => void;
  reloadClosed: () => void;
  /** Opens the auto-copy set-up prompt. */
  askMirror: () => void;
  wsKey: string;
}

export function useTabActions(d: TabDeps) {
  const { ov, applyInfo, join, drop, reloadClosed, main } = d;
  const { say } = ov;
  const [groups, setGroups] = useState<TabGroup[]>([]);

  // Only the newest read's answer is kept: an older one landing last would bring back old ids.
  const asked = useRef(0);
  const reloadGroups = useCallback(() => {
    const n = ++asked.current;
    api.tabGroupsGet().then(
      (v: unknown) =>
        n === asked.current &&
        setGroups(Array.isArray((v as { groups?: unknown })?.groups) ? (v as { groups: TabGroup[] }).groups : []),
      () => n === asked.current && setGroups([]),
    );
  }, []);
  // A version brought back or a branch switched gives every table a new id, and the stored
  // groups follow them by name: they are read again whenever the tables' ids change.
  const ids = d.tables.map((t) => t.id).join(",");
  useEffect(() => reloadGroups(), [reloadGroups, d.wsKey, ids]);

  /** A group command: its failure shows, and the groups are read again either way. */
  const group = (p: Promise<unknown>) => p.catch((e: unknown) => say(errorText(e))).finally(reloadGroups);

  // The closed tab's neighbour takes over, as in a browser or a spreadsheet.
  const close = (id: string) => {
    const next = neighbourOf(d.visible, groups, id);
    if (!main) return drop(id, true, next);
    api
      .closeDataset(id)
      .catch(() => null)
      .finally(() => {
        drop(id, false, next);
        reloadClosed();
      });
  };

  const rename = (t: DatasetInfo) =>
    ov.setPrompt({
      title: "Rename table",
      initial: t.name,
      ok: "Rename",
      onOk: (text) => {
        const name = text.trim();
        if (!name || name === t.name) return;
        api.renameTable(t.id, name).then(
          (info: unknown) => {
            applyInfo(info as DatasetInfo);
            // Only once the rename went through: the old copy goes.
            api.mirrorForget(t.name).catch(() => null);
          },
          (e: unknown) => say(errorText(e)),
        );
      },
    });

  const remove = (t: DatasetInfo) =>
    ov.setConfirm({
      title: "Delete table?",
      body: `“${t.name}” and all its data will be permanently removed from this workspace. This can't be undone.`,
      confirm: "Delete",
      danger: true,
      onConfirm: () =>
        api.deleteDataset(t.id).then(
          () => {
            api.mirrorForget(t.name).catch(() => null);
            drop(t.id, false);
            reloadClosed();
            reloadGroups();
          },
          (e: unknown) => say(errorText(e)),
        ),
      onCancel: () => {},
    });

  const reopen = (t: DatasetInfo) =>
    api.reopenDataset(t.id).then(
      (info: unknown) => {
        join([info as DatasetInfo]);
        reloadClosed();
        say(`Reopened “${t.name}”`);
      },
      (e: unknown) => say(errorText(e)),
    );

  const reveal = (t: DatasetInfo) =>
    api.revealTableFile(t.id).catch((e: unknown) => {
      const text = errorText(e);
      if (text.includes("NO_MIRROR")) {
        say("Turn on auto-copy to open the file — pick a folder in the setup prompt.");
        d.askMirror();
      } else say(text);
    });

  const move = (table: string, groupId: string | null, at?: number) =>
    group(at === undefined ? api.tabGroupMove(table, groupId) : api.tabGroupMove(table, groupId, at));

  const newGroup = (table: string) =>
    ov.setPrompt({
      title: "New group",
      ok: "Create",
      onOk: (name) =>
        void group(
          api.tabGroupCreate(name).then((id: unknown) => {
            if (typeof id === "string") return api.tabGroupMove(table, id);
            return null;
          }),
        ),
    });

  const renameGroup = (g: TabGroup) =>
    ov.setPrompt({
      title: "Rename group",
      initial: g.name,
      ok: "Rename",
      onOk: (text) => {
        const name = text.trim();
        if (!name || name === g.name) return;
        void group(api.tabGroupRename(g.id, name));
      },
    });

  const ungroup = (g: TabGroup) =>
    group(api.tabGroupDelete(g.id).then(() => say(`Ungrouped “${g.name}” — its tables are still open.`)));

  /** The key actions of the tab bar; false when the action isn't one of them. */
  const runKey = (id: string, activeTable: DatasetInfo | null): boolean => {
    switch (id) {
      case "closeTab":
        if (activeTable) close(activeTable.id);
        return true;
      case "reopenTable": {
        const last = d.closed.at(-1);
        if (last) void reopen(last);
        return true;
      }
      case "renameTable":
        if (activeTable) rename(activeTable);
        return true;
      case "deleteTable":
        if (activeTable && !isComparison(activeTable)) remove(activeTable);
        return true;
    }
    return false;
  };

  return {
    groups,
    reloadGroups,
    group,
    close,
    rename,
    remove,
    reopen,
    reveal,
    move,
    newGroup,
    renameGroup,
    ungroup,
    runKey,
  };
}

export type TabActions = ReturnType<typeof useTabActions>;
