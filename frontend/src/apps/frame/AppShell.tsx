// The frame around every app: its header (place, find, pills, New and Settings), the growth banner, the tab group
// kept, and the set-up gate or a reading line in place of the screen until the app's tables are there.
import { useCallback, useContext, useRef, type ReactElement, type ReactNode } from "react";
import { screenLabel, type Host } from "./catalogue";
import type { FindHit, FindSource } from "./find";
import { OpenApp } from "./openApp";
import { GrowthBanner, PluginHead, type HeadItem, type StatusPill } from "./PluginHead";
import { SetUpGate, type SetUpGateProps } from "./SetUpGate";
import type { SetUpRoutine } from "./setup";
import type { AppDecl } from "./shapes";
import { useGrowth, useTabGroupKeeping } from "./useAppUpkeep";

/** What an app brings to its shell from its own folder: the growth check sets up what its declaration lacks. */
export interface ShellApp {
  id: string;
  name: string;
  declaration: AppDecl;
  setUp: SetUpRoutine;
}

export interface AppShellProps {
  app: ShellApp;
  host: Host;
  className: string;
  /** The screen shown; the header names its nav item. */
  screen?: string;
  /** Where the header says the app is, when not its screen's nav item. */
  where?: string;
  /** The declaration as this workspace binds it, whose tables the tab group keeps; the app's own when absent. */
  bound?: AppDecl;
  status?: StatusPill[];
  find?: { placeholder: string; sources: FindSource[]; onPick: (h: FindHit) => void };
  make?: HeadItem[];
  settings?: HeadItem[][];
  /** What the app reads again once growth has added something, after the host's tables. */
  grown?: () => void;
  /** A line said in place of the screen while the app reads what it needs. */
  reading?: string | false;
  /** The set-up gate, in place of the screen while the app isn't set up. */
  gate?: SetUpGateProps | false;
  /** Drawn between the header and the growth banner. */
  beside?: ReactNode;
  /** Drawn after the screen: the app's dialogs. */
  dialogs?: ReactNode;
  children?: ReactNode;
}

export function AppShell(p: AppShellProps): ReactElement {
  const { app, host } = p;
  const entry = useContext(OpenApp);
  useTabGroupKeeping(p.bound ?? app.declaration, host.tables, app.id, app.name, host.changed);
  const grown = useRef(p.grown);
  grown.current = p.grown;
  const changed = useCallback(() => {
    host.changed();
    grown.current?.();
  }, [host]);
  const growth = useGrowth({
    app: app.id,
    name: app.name,
    decl: app.declaration,
    setUp: app.setUp,
    tables: host.tables,
    flash: host.say,
    changed,
  });
  const own = entry?.id === app.id ? entry : undefined;
  const where = p.where ?? (own && p.screen !== undefined ? screenLabel(own, p.screen) : undefined);
  return (
    <div className={p.className}>
      <PluginHead
        icon={own?.icon ?? ""}
        name={app.name}
        where={where}
        status={p.status}
        find={p.find}
        make={p.make}
        settings={p.settings}
      />
      {p.beside}
      <GrowthBanner
        name={app.name}
        failed={growth.failed}
        added={growth.added}
        busy={growth.busy}
        retry={growth.retry}
        dismiss={growth.dismiss}
      />
      {p.reading ? <p className="muted">{p.reading}</p> : p.gate ? <SetUpGate {...p.gate} /> : p.children}
      {p.dialogs}
    </div>
  );
}
