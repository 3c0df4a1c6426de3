// An app's one definition: everything the host lists, tours, sets up and opens, given in the app's own app.ts.
import type { AppEntry, AppScreen, NavGroup } from "./catalogue";
import type { SetUpRoutine } from "./setup";
import type { AppDecl } from "./shapes";

export interface AppDefinition extends AppEntry {
  declaration: () => Promise<AppDecl>;
  /** Loads the app's screens: a chunk of their own, fetched the first time the app opens. */
  load: () => Promise<AppScreen>;
  /** Loads the app's set-up routine. */
  setUp: () => Promise<SetUpRoutine>;
  /** The app's sections of the time-clock link, a shared feature the frame doesn't know: typed by the app's own list. */
  timeclock?: readonly unknown[];
}

/** An app as the host takes it; the main screen lists what the apps' app.ts files define, each with its own types. */
export function defineApp<D extends AppDefinition>(d: D): Readonly<D> {
  return Object.freeze({ ...d });
}

/** A nav group of [screen id, label] items; no label for a group shown without a heading. */
export const navGroup = (label: string | undefined, ...items: [string, string][]): NavGroup => ({
  ...(label === undefined ? {} : { label }),
  items: items.map(([id, l]) => ({ id, label: l })),
});
