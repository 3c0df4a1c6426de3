// The command wrapper: runs a command and, when it may have changed data, tells the
// other windows once per 150 ms which tables changed.
import { currentLabel, emit, invoke, listen } from "./bridge";
import { beginBusy } from "./busy";
import { READ_ONLY } from "./readonly";

export const CHANGED_EVENT = "qy:changed";
export const BATCH_MS = 150;

export interface ChangePayload {
  from: string;
  ids: string[] | null;
  ws: string | null;
}

let label: string | null = null;
let workspace = "";
// null: "all tables"; a batch that became "all tables" stays so until announced.
let batch: Set<string> | null = new Set();
let timer: ReturnType<typeof setTimeout> | null = null;

/** This window's label, read once. */
export function windowLabel(): string {
  if (label === null) label = currentLabel();
  return label;
}

/** The workspace this window shows; "" until the main screen learns it. */
export function windowWorkspace(): string {
  return workspace;
}

export function setWindowWorkspace(id: string): void {
  workspace = id;
}

function note(args: Record<string, unknown>): void {
  if (batch === null) return;
  const id = args["id"];
  if (typeof id === "string") batch.add(id);
  else batch = null;
}

function announce(): void {
  const ids = batch === null ? null : [...batch];
  timer = null;
  batch = new Set();
  let from: string;
  try {
    from = windowLabel();
  } catch {
    // No window any more (a page being torn down): nobody is left to tell.
    return;
  }
  const payload: ChangePayload = { from, ids, ws: workspace === "" ? null : workspace };
  emit(CHANGED_EVENT, payload).catch(() => {
    /* the other windows miss one reload */
  });
}

const localChange = new Set<(id: string) => void>();

/** Hears the table id of every changing command this window ran; returns the function that stops it. */
export function onLocalChange(fn: (id: string) => void): () => void {
  localChange.add(fn);
  return () => void localChange.delete(fn);
}

function tableOf(args: Record<string, unknown>): string | null {
  if (typeof args["id"] === "string") return args["id"];
  const req = args["req"];
  if (req && typeof req === "object" && typeof (req as Record<string, unknown>)["id"] === "string")
    return (req as Record<string, string>)["id"]!;
  return null;
}

// What runs through here, for work that waits until the native side is quiet or must know whether anything
// may have changed since it read: the stamp moves as a changing command starts and again as it ends.
let stamp = 0;
let running = 0;
let writing = 0;
const callEnded = new Set<() => void>();

export interface Activity {
  stamp: number;
  /** Commands of any kind not back yet. */
  running: number;
  /** Changing commands not back yet. */
  writing: number;
}

export function activity(): Activity {
  return { stamp, running, writing };
}

/** Hears every command's end, whatever it answered; returns the function that stops it. */
export function onCallEnd(fn: () => void): () => void {
  callEnded.add(fn);
  return () => void callEnded.delete(fn);
}

/** Run a command through the wrapper. Rejections pass unchanged and announce nothing. */
export async function call(name: string, args: Record<string, unknown> = {}): Promise<any> {
  const done = beginBusy(name);
  const changes = !READ_ONLY.has(name);
  running++;
  if (changes) (stamp++, writing++);
  let result: any;
  try {
    result = await invoke(name, args);
  } finally {
    done();
    running = Math.max(0, running - 1);
    if (changes) (stamp++, (writing = Math.max(0, writing - 1)));
    for (const fn of [...callEnded]) fn();
  }
  if (READ_ONLY.has(name)) return result;
  const changed = tableOf(args);
  if (changed !== null) for (const fn of [...localChange]) fn(changed);
  note(args);
  if (timer === null) timer = setTimeout(announce, BATCH_MS);
  return result;
}

/** Whether an event from another window concerns this one. */
export function concernsMe(p: Partial<ChangePayload> | null | undefined): boolean {
  if (!p || typeof p !== "object") return false;
  if (p.from === windowLabel()) return false;
  if (typeof p.ws === "string" && p.ws !== "" && workspace !== "" && p.ws !== workspace) return false;
  return true;
}

/** Listen for changes other windows made; the callback gets the table ids or null for all. */
export function onChanged(fn: (ids: string[] | null) => void): () => void {
  try {
    return listen(CHANGED_EVENT, (p: Partial<ChangePayload>) => {
      if (!concernsMe(p)) return;
      fn(Array.isArray(p.ids) ? p.ids : null);
    });
  } catch {
    return () => {};
  }
}

/** Forget the batch, timer and identity; tests start each case afresh with it. */
export function resetWrapperForTests(): void {
  if (timer !== null) clearTimeout(timer);
  timer = null;
  batch = new Set();
  workspace = "";
  label = null;
  running = 0;
  writing = 0;
}
