// What the host knows of an app (its entry: name, blurb, navigation, tour texts, modules) and the screen choice.
import type { ComponentType } from "react";
import type { DatasetInfo } from "../../base/table";
import type { SetUpRoutine } from "./setup";
import type { AppDecl } from "./shapes";

export interface NavItem {
  id: string;
  label: string;
}

export interface NavGroup {
  label?: string;
  items: NavItem[];
}

export interface TourStopText {
  section: string;
  also?: string;
  title: string;
  body: string;
}

export interface TourText {
  the: string;
  welcome: string;
  finds: string;
  makes?: string;
  stops: TourStopText[];
}

/** What the main screen hands every mounted app. */
export interface Host {
  tables: DatasetInfo[];
  close: () => void;
  changed: () => void;
  say: (text: string) => void;
  openTable: (name: string) => void;
  openPlugin: (app: string, screen: string) => void;
  goTo: (screen: string) => void;
}

export type AppScreen = ComponentType<{ host: Host; screen: string }>;

export interface AppEntry {
  id: string;
  name: string;
  blurb: string;
  icon: string;
  setUpMark: string;
  nav: NavGroup[];
  tour?: TourText;
  /** Loads the app's screen module; an entry without one is not listed. */
  load?: () => Promise<AppScreen>;
  /** Loads the app's set-up module. */
  setUp?: () => Promise<SetUpRoutine>;
  /** Its own start screen sets its tables up (empty or with examples), so opening it never does. */
  ownStart?: boolean;
  /** Loads the tables it declares, as the app states them. */
  declaration?: () => Promise<AppDecl>;
}

/** The entries a user can open: those whose screens are built. */
export const listed = (entries: readonly AppEntry[]): AppEntry[] => entries.filter((e) => !!e.load);

const navIds = (e: Pick<AppEntry, "nav">) => e.nav.flatMap((gr) => gr.items.map((i) => i.id));

/** The screen an app opens on: the wished one when it is a nav item or lies under one ("{item}/…"), else the first. */
export function appScreen(e: Pick<AppEntry, "nav">, wished: string): string {
  const ids = navIds(e);
  if (wished && ids.some((id) => wished === id || wished.startsWith(`${id}/`))) return wished;
  return ids[0] ?? "";
}

/**
 * The label of the nav item a screen id belongs to: its own, else the item it lies under ("{item}/…");
 * with no screen, the first item's. Nav ids may hold "/" themselves ("cycle/quotes"), so the part before the
 * first "/" alone would miss them.
 */
export function screenLabel(e: Pick<AppEntry, "nav">, screen: string): string {
  const items = e.nav.flatMap((gr) => gr.items);
  if (!screen) return items[0]?.label ?? "";
  return items.find((i) => i.id === screen)?.label ?? items.find((i) => screen.startsWith(`${i.id}/`))?.label ?? "";
}

/** The tour mark of an app's nav group: "nav:{app}:{label}", "nav:{app}:#{index}" for one without a label. */
export const navMark = (app: string, group: NavGroup, index: number): string =>
  `nav:${app}:${group.label ? group.label : `#${index}`}`;

/** The app a table is bound to, by name from the catalogue; the id itself for one it doesn't know. */
export function appName(entries: readonly AppEntry[], id: string): string {
  return entries.find((e) => e.id === id)?.name ?? id;
}
