// When apps set up their tables: once for every app when a workspace first meets them, once per app after that.
import { api } from "../../api";
import { asList } from "../../base/types";
import type { DatasetInfo } from "../../base/table";
import type { AppEntry } from "./catalogue";
import { todayIso } from "./dates";
import { tableByShape } from "./shapes";
import { bestEffort } from "../../api/bestEffort";
import { readBindings } from "./workspace";

const dataTables = async (): Promise<DatasetInfo[]> => {
  try {
    return asList<DatasetInfo>(await api.listDatasets()).filter((t) => t.kind === "data");
  } catch {
    return [];
  }
};

export interface SetUpFlags {
  deciding: (on: boolean) => void;
  settingUp: (on: boolean) => void;
  /** The set-ups changed the workspace: read the tables and tab groups again. */
  reload: () => Promise<void>;
}

/**
 * The set-up state of one page. Loading another workspace raises the generation: a run of an older one
 * stops at its next step and leaves the flags alone.
 */
export class SetUps {
  private gen = 0;
  private firstDone = false;
  private perApp = new Set<string>();

  constructor(private readonly flags: SetUpFlags) {}

  workspaceLoaded(): void {
    this.gen++;
    this.firstDone = false;
    this.perApp.clear();
  }

  /**
   * Runs on opening `opening`. The first time in a workspace opening with nothing bound, every listed app
   * gets its tables, but the one being opened when it has a start screen of its own: that screen asks how
   * (empty or with examples), which it could never do once its tables exist. After that an app with a
   * set-up mark gets its own set-up once when nothing of its shape is bound.
   */
  async opened(entries: readonly AppEntry[], opening: AppEntry): Promise<void> {
    const gen = this.gen;
    const live = () => gen === this.gen;
    if (!this.firstDone) {
      this.firstDone = true;
      this.flags.deciding(true);
      const bound: Record<string, unknown> | null = await readBindings(null);
      if (!live()) return;
      if (bound === null || Object.values(bound).some((b) => !!(b as { app?: string }).app)) {
        this.flags.deciding(false);
        this.flags.settingUp(false);
        if (bound === null) return;
      } else {
        this.flags.settingUp(true);
        this.flags.deciding(false);
        const today = todayIso();
        for (const e of entries) {
          if (!live()) return;
          if ((e.id === opening.id && e.ownStart) || !e.setUp) continue;
          const tables = await dataTables();
          try {
            const run = await e.setUp();
            if (!live()) return;
            await run(tables, false, today);
          } catch {
            /* the header's growth check finds what went missing */
          }
        }
        if (!live()) return;
        await bestEffort("rereading the set-up flags", this.flags.reload());
        if (!live()) return;
        this.flags.settingUp(false);
        return;
      }
    }
    await this.perAppSetUp(opening, live);
  }

  private async perAppSetUp(e: AppEntry, live: () => boolean): Promise<void> {
    if (!e.setUp || !e.setUpMark || e.ownStart || this.perApp.has(e.id)) return;
    const b = await readBindings(null);
    if (!b) return;
    if (!live()) return;
    if (Object.keys(b).length === 0 || tableByShape(b, e.setUpMark) !== null) return;
    this.perApp.add(e.id);
    this.flags.settingUp(true);
    try {
      const run = await e.setUp();
      if (live()) await run(await dataTables(), false, todayIso());
    } catch {
      /* as above */
    }
    if (!live()) return;
    await bestEffort("rereading the set-up flags", this.flags.reload());
    if (live()) this.flags.settingUp(false);
  }
}
