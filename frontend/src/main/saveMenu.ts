// The Save menu's five entries: export the active table, back up the workspace or the desk, restore a back-up.
import { api } from "../api";
import { shellCall, SHELL } from "../api/bridge";
import { openDialog, type Filter } from "../api/shell";
import type { MenuEntry } from "../ui/overlays";
import { backupName, deskName, exportBase } from "./fileOpen";
import type { DatasetInfo } from "../base/table";

export interface SaveDeps {
  table: DatasetInfo;
  wsName: string | null | undefined;
  say: (t: string) => void;
  workspaceChanged: (ts: DatasetInfo[]) => void;
  today?: () => Date;
}

async function savePath(title: string, defaultPath: string, filter: Filter): Promise<string | null> {
  const v: unknown = await shellCall(SHELL.save, { title, defaultPath, filters: [filter] });
  return typeof v === "string" && v ? v : null;
}

function errText(e: unknown): string {
  return typeof e === "string" ? e : e instanceof Error ? e.message : String(e);
}

// Cancelling a dialog does nothing; a failure shows its text, and is never silent.
async function run(
  d: SaveDeps,
  ask: () => Promise<string | null>,
  act: (path: string) => Promise<unknown>,
  done: (v: unknown) => void,
) {
  try {
    const path = await ask();
    if (!path) return;
    done(await act(path));
  } catch (e) {
    d.say(errText(e).trim() || "That failed, and no reason came back.");
  }
}

export function saveEntries(d: SaveDeps): MenuEntry[] {
  const today = (d.today ?? (() => new Date()))();
  const base = exportBase(d.table.name);
  const ws = d.wsName || "Workspace";
  return [
    {
      kind: "action",
      label: "This table → CSV",
      hint: "universal — opens in any app",
      run: () =>
        void run(
          d,
          () => savePath("Export to CSV", `${base}_export.csv`, { name: "CSV", extensions: ["csv"] }),
          (p) => api.exportCsv(d.table.id, p),
          () => d.say("Exported to CSV ✓"),
        ),
    },
    {
      kind: "action",
      label: "This table → Excel",
      hint: ".xlsx",
      run: () =>
        void run(
          d,
          () => savePath("Export to Excel", `${base}.xlsx`, { name: "Excel", extensions: ["xlsx"] }),
          (p) => api.exportXlsx(d.table.id, p),
          () => d.say("Exported to Excel ✓"),
        ),
    },
    {
      kind: "action",
      label: "Back up this workspace",
      hint: ".xlsx",
      run: () =>
        void run(
          d,
          () =>
            savePath("Back up this workspace", backupName(d.wsName, today), {
              name: "Excel workbook",
              extensions: ["xlsx"],
            }),
          (p) => api.backupWorkspaceXlsx(ws, p),
          () => d.say("Workspace backed up ✓"),
        ),
    },
    {
      kind: "action",
      label: "Back up everything",
      hint: "all workspaces, .zip",
      run: () =>
        void run(
          d,
          () => savePath("Back up everything", deskName(today), { name: "Desk backup", extensions: ["zip"] }),
          (p) => api.backupDesk(p),
          () => d.say("Desk backed up ✓"),
        ),
    },
    {
      kind: "action",
      label: "Restore from a backup…",
      run: () =>
        void run(
          d,
          async () =>
            (
              await openDialog({
                title: "Restore from a backup",
                multiple: false,
                filters: [{ name: "Kelvra backup", extensions: ["xlsx", "zip"] }],
              })
            )[0] ?? null,
          (p) => api.restoreBackup(p),
          (v) => {
            const a = (v ?? {}) as { datasets?: unknown; message?: unknown };
            if (Array.isArray(a.datasets)) d.workspaceChanged(a.datasets as DatasetInfo[]);
            if (typeof a.message === "string") d.say(a.message);
          },
        ),
    },
  ];
}
