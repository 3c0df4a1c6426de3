// The open app's area: its trouble, "Setting up…", "Opening…", or the app itself inside "plugin-root".
import type { CSSProperties, ReactElement } from "react";
import type { AppEntry, AppScreen, Host } from "./catalogue";
import { OpenApp } from "./openApp";
import { ScreenHoldContext, useShownScreen, type ScreenChanges } from "./screenHold";
import type { Plugins } from "./usePlugins";

export const SETTING_UP_HINT =
  "Building the tables for every plugin you have, empty and ready for your own. The chart of accounts, the payroll tax tables and the IRS thresholds come filled in, because the plugins need them to work. It only happens once in a workspace.";

export function AppArea({
  entry,
  p,
  color,
}: {
  entry: AppEntry | undefined;
  p: Plugins;
  color?: string;
}): ReactElement {
  if (p.trouble)
    return (
      <div className="plugin-area plugin-trouble" role="alert">
        <p>{p.trouble}</p>
        <button type="button" onClick={p.close}>
          Back to the tables
        </button>
      </div>
    );
  if (p.settingUp)
    return (
      <div className="plugin-area plugin-wait" role="status">
        <b>Setting up…</b>
        <p className="muted">{SETTING_UP_HINT}</p>
      </div>
    );
  if (p.deciding || !p.loaded || !entry)
    return (
      <div className="plugin-area plugin-wait" role="status">
        Opening {entry?.name ?? p.open}…
      </div>
    );
  const { Screen } = p.loaded;
  return (
    <div className="plugin-root" style={color ? ({ "--plugin": color } as CSSProperties) : undefined}>
      <OpenApp.Provider value={entry}>
        <ScreenHoldContext.Provider value={p.changes.hold}>
          <Shown Screen={Screen} host={p.host} changes={p.changes} />
        </ScreenHoldContext.Provider>
      </OpenApp.Provider>
    </div>
  );
}

/** The app on its shown screen: a change of screen redraws from here down. */
function Shown({ Screen, host, changes }: { Screen: AppScreen; host: Host; changes: ScreenChanges }): ReactElement {
  return <Screen host={host} screen={useShownScreen(changes)} />;
}
