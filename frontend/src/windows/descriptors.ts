// Per-window descriptors kept in the shared local storage, the window title, colours,
// opening side windows and the choice of each workspace's primary window.
import { invoke } from "../api/bridge";
import { setWindowWorkspace, windowLabel } from "../api/wrapper";

export const WINDOWS_KEY = "kelvra.windows";
export const NAMES_KEY = "kelvra.windowNames";

export const COLOURS = [
  { id: "blue", label: "Blue" },
  { id: "orange", label: "Orange" },
  { id: "purple", label: "Purple" },
  { id: "green", label: "Green" },
  { id: "pink", label: "Pink" },
  { id: "slate", label: "Grey" },
] as const;

export interface Descriptor {
  name: string;
  color: string;
  shown: string[] | null;
  tables: string[];
  active?: string;
  workspace?: string;
  wsName?: string;
}

export interface WinInfo {
  label: string;
  visible: boolean;
  focused: boolean;
  screen: number | null;
}

export type WindowEntry = WinInfo & Descriptor & { me: boolean };

function readJson(key: string): unknown {
  try {
    const t = localStorage.getItem(key);
    return t === null ? null : JSON.parse(t);
  } catch {
    return null;
  }
}

function writeJson(key: string, v: unknown): void {
  try {
    localStorage.setItem(key, JSON.stringify(v));
  } catch {
    /* storage full or refused: the page goes on */
  }
}

export function readDescriptors(): Record<string, Partial<Descriptor>> {
  const v = readJson(WINDOWS_KEY);
  return v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, Partial<Descriptor>>) : {};
}

export function writeDescriptors(all: Record<string, Partial<Descriptor>>): void {
  writeJson(WINDOWS_KEY, all);
}

export function isMain(label = windowLabel()): boolean {
  return label === "main";
}

/** A window's descriptor laid over its defaults. */
export function withDefaults(label: string, stored: Partial<Descriptor> | undefined): Descriptor {
  const d: Descriptor = {
    name: "",
    color: isMain(label) ? "green" : "blue",
    shown: null,
    tables: [],
    ...(stored ?? {}),
  };
  if (isMain(label)) d.shown = null;
  return d;
}

export function myDescriptor(): Descriptor {
  const label = windowLabel();
  return withDefaults(label, readDescriptors()[label]);
}

export function updateMyDescriptor(patch: Partial<Descriptor>): void {
  const label = windowLabel();
  const all = readDescriptors();
  all[label] = { ...withDefaults(label, all[label]), ...patch };
  writeDescriptors(all);
}

// The descriptor as the page loaded; the main screen picks its first tables from it.
let atLoad: Descriptor | null = null;
export function descriptorAtLoad(): Descriptor {
  if (atLoad === null) atLoad = myDescriptor();
  return atLoad;
}

export function readNames(): string[] {
  const v = readJson(NAMES_KEY);
  return Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : [];
}

export function rememberName(name: string): void {
  const n = name.trim();
  if (n === "") return;
  const lower = n.toLowerCase();
  writeJson(NAMES_KEY, [n, ...readNames().filter((x) => x.toLowerCase() !== lower)].slice(0, 6));
}

export function titleFor(name: string): string {
  const n = name.trim();
  return n === "" ? "Kelvra" : `${n} — Kelvra`;
}

export async function setTitle(name: string): Promise<void> {
  try {
    await invoke("window_set_title", { title: titleFor(name) });
  } catch {
    /* a title is not worth a message */
  }
}

export function nextColour(used: Iterable<string>): string {
  const u = new Set(used);
  return COLOURS.find((c) => !u.has(c.id))?.id ?? "blue";
}

function base36Label(now: number, random: () => number): string {
  let r = "";
  for (let i = 0; i < 4; i++) r += Math.floor(random() * 36).toString(36);
  return `w-${now.toString(36)}${r}`;
}

export function newLabel(now = Date.now(), random = Math.random): string {
  return base36Label(now, random);
}

export interface OpenWindow {
  name: string;
  color: string;
  shown: string[] | null;
  tables: string[];
  workspace: string | null;
  wsName: string;
}

export async function openSideWindow(o: OpenWindow): Promise<string> {
  const label = newLabel();
  const all = readDescriptors();
  const d: Partial<Descriptor> = {
    name: o.name.trim(),
    color: o.color,
    shown: o.shown,
    tables: o.tables,
    ...(o.workspace ? { workspace: o.workspace } : {}),
    wsName: o.wsName,
  };
  const first = o.shown?.[0];
  if (first !== undefined) d.active = first;
  all[label] = d;
  writeDescriptors(all);
  try {
    await invoke("window_open", { label, title: titleFor(o.name), workspace: o.workspace ?? null });
  } catch (e) {
    const again = readDescriptors();
    delete again[label];
    writeDescriptors(again);
    throw e;
  }
  return label;
}

async function windowInfos(): Promise<WinInfo[]> {
  const v = await invoke("window_list", {});
  return Array.isArray(v) ? (v as WinInfo[]) : [];
}

export async function listWindows(): Promise<WindowEntry[]> {
  let infos: WinInfo[];
  try {
    infos = await windowInfos();
  } catch {
    return [];
  }
  const me = windowLabel();
  const all = readDescriptors();
  return infos
    .filter((w) => w.visible || w.label === me)
    .map((w) => ({
      ...w,
      ...withDefaults("main", undefined),
      ...(all[w.label] ?? {}),
      shown: all[w.label]?.shown ?? null,
      me: w.label === me,
    }));
}

export function showWindow(label: string): Promise<unknown> {
  return invoke("window_focus", { label });
}

export function closeThisWindow(): Promise<unknown> {
  return invoke("window_close", {});
}

export function quitApp(): Promise<unknown> {
  return invoke("app_quit", {});
}

/** Drop the descriptors of windows that are no longer open (the main window, once at start). */
export async function pruneDescriptors(): Promise<void> {
  let infos: WinInfo[];
  try {
    infos = await windowInfos();
  } catch {
    return;
  }
  const open = new Set(infos.map((w) => w.label));
  const all = readDescriptors();
  if (Object.keys(all).every((k) => open.has(k))) return;
  const kept: Record<string, Partial<Descriptor>> = {};
  for (const [k, v] of Object.entries(all)) if (open.has(k)) kept[k] = v;
  writeDescriptors(kept);
}

export function setThisWorkspace(id: string, name: string): void {
  setWindowWorkspace(id);
  updateMyDescriptor({ workspace: id, wsName: name });
}

/** Calls back when another window changed the descriptors; returns the unsubscribe. */
export function watchDescriptors(fn: () => void): () => void {
  const h = (e: StorageEvent) => {
    if (e.key === WINDOWS_KEY) fn();
  };
  window.addEventListener("storage", h);
  return () => window.removeEventListener("storage", h);
}

/**
 * Whether this window runs the workspace's timers: the main window always; a side window
 * when no "main" shows the workspace and its label sorts first among those that do.
 */
export function choosePrimary(
  me: string,
  workspace: string,
  openLabels: readonly string[],
  descriptors: Record<string, Partial<Descriptor>>,
): boolean {
  if (me === "main") return true;
  if (workspace === "") return false;
  const on = openLabels.filter((l) => descriptors[l]?.workspace === workspace);
  if (on.includes("main")) return false;
  const all = [...new Set([...on, me])].sort();
  return all[0] === me;
}

export async function amPrimary(workspace: string): Promise<boolean> {
  const me = windowLabel();
  if (me === "main") return true;
  let infos: WinInfo[];
  try {
    infos = await windowInfos();
  } catch {
    return false;
  }
  return choosePrimary(
    me,
    workspace,
    infos.map((w) => w.label),
    readDescriptors(),
  );
}

/**
 * The tables a window shows: every open one in the main window or when `shown` is null,
 * else its list that is still open, in order; a stored descriptor without the field shows none.
 */
export function shownTables<T extends { id: string }>(
  open: readonly T[],
  shown: readonly string[] | null | undefined,
  main: boolean,
): T[] {
  if (main || shown === null) return [...open];
  const byId = new Map(open.map((t) => [t.id, t]));
  return (shown ?? []).map((id) => byId.get(id)).filter((t): t is T => t !== undefined);
}

/** Which table is active when the page starts. */
export function startActive(open: readonly { id: string }[], d: Descriptor, main: boolean): string | null {
  const ids = new Set(open.map((t) => t.id));
  if (main || d.shown === null) return open.length ? open[open.length - 1]!.id : null;
  for (const pick of [d.active, d.shown[0]]) if (pick !== undefined && ids.has(pick)) return pick;
  return null;
}

/** The chip's text. */
export function chipText(d: Descriptor, main: boolean, firstShownName: string | undefined): string {
  const n = d.name.trim();
  if (n) return n;
  if (main) return "Kelvra";
  return firstShownName ?? "Another window";
}
