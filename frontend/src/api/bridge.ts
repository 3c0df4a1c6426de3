// The one place where the page meets the native shell. The shell's document-start
// script gives Kelvra's own windows `window.__KELVRA__` (label, invoke, shell,
// listen, emit, emitTo); everything else in the page goes through here.

/** Shell services the page calls directly (dialogs, clipboard, opener, process). */
export const SHELL = {
  message: "dialog:message", // {message, title?, kind, buttons} → boolean
  open: "dialog:open", // {title?, multiple?, directory?, defaultPath?, filters?} → path | paths | null
  save: "dialog:save", // {title?, defaultPath?, filters?} → path | null
  clipboardWrite: "clipboard:write_text", // {text}
  clipboardRead: "clipboard:read_text", // → text | null
  openUrl: "opener:open_url", // {url}
  restart: "process:restart",
  updaterCheck: "updater:check", // → {rid, version, currentVersion, body} | null
  updaterInstall: "updater:download_and_install", // {rid}; "updater:progress" events to this window
  resourcesClose: "resources:close", // {rid}
} as const;

interface NativeEvent {
  event: string;
  payload: unknown;
}

interface KelvraHost {
  label: string;
  /** Set only in driven test runs that list the billing proof app. */
  proofApp?: boolean;
  invoke(cmd: string, args: unknown): Promise<unknown>;
  shell(service: string, args: unknown): Promise<unknown>;
  listen(event: string, cb: (e: NativeEvent) => void): () => void;
  emit(event: string, payload: unknown): Promise<unknown>;
  emitTo(label: string, event: string, payload: unknown): Promise<unknown>;
}

type Handler = (payload: unknown) => void;
const listeners = new Map<string, Set<Handler>>();
const hooked = new Set<string>();

function native(): KelvraHost | undefined {
  return (window as unknown as { __KELVRA__?: KelvraHost }).__KELVRA__;
}

function connected(): KelvraHost {
  const h = native();
  if (!h) throw new Error("Kelvra's window isn't connected to the app. Restart Kelvra.");
  return h;
}

/** The error value of a rejected native call as the sentence to show. */
export function errorText(e: unknown): string {
  if (typeof e === "string") return e;
  if (e instanceof Error) return e.message;
  if (e && typeof e === "object" && "message" in e) return String((e as { message: unknown }).message);
  return String(e);
}

async function call(p: () => Promise<unknown>): Promise<any> {
  let reply: unknown;
  try {
    reply = await p();
  } catch (e) {
    throw new Error(errorText(e));
  }
  return reply ?? null;
}

/** When each command still out was sent, by a number of its own. */
const out = new Map<number, number>();
let sentCount = 0;
let lastMoved = 0;
/** A command out this long is background work (an export, a sync), not the shown screen's read. */
const LONG_MS = 2000;

/** Whether this window has sent and heard nothing for `ms`, but for long-running work: what a read ahead waits for. */
export function commandsQuiet(ms: number): boolean {
  const now = performance.now();
  if (now - lastMoved < ms) return false;
  for (const t of out.values()) if (now - t < LONG_MS) return false;
  return true;
}

/**
 * Run a native command. Resolves with its JSON result; rejects with an Error whose
 * message is the command's error sentence, unchanged.
 */
export async function invoke(name: string, args: Record<string, unknown> = {}): Promise<any> {
  const h = connected();
  const sent = performance.now();
  const n = ++sentCount;
  out.set(n, sent);
  lastMoved = sent;
  let result: unknown;
  try {
    result = await call(() => h.invoke(name, args));
  } finally {
    out.delete(n);
    lastMoved = performance.now();
  }
  // Driven runs of the proof app, and a bench that asks, keep what the page sent, so it can be replayed bare.
  // A bench over big tables asks for "args": keeping every answer would hold each page it read.
  const w = window as unknown as { __kelvraSent?: unknown[]; __kelvraRecord?: boolean | "args" };
  const rec = w.__kelvraRecord;
  if (h.proofApp === true || rec === true || rec === "args")
    (w.__kelvraSent ??= []).push(
      rec === "args"
        ? { name, args, sent, back: performance.now() }
        : { name, args, result, sent, back: performance.now() },
    );
  return result;
}

/** Reach one of the shell's own services (see SHELL). */
export async function shellCall(service: string, args: Record<string, unknown> = {}): Promise<any> {
  const h = connected();
  return call(() => h.shell(service, args));
}

function deliver(event: string, payload: unknown): void {
  for (const fn of [...(listeners.get(event) ?? [])]) {
    try {
      fn(payload);
    } catch (e) {
      console.error(`[kelvra] listener of ${event} failed:`, e);
    }
  }
}

/** Listen to an event from the shell or another window; returns the function that stops it. */
export function listen(event: string, fn: (payload: any) => void): () => void {
  let set = listeners.get(event);
  if (!set) listeners.set(event, (set = new Set()));
  set.add(fn);
  const h = native();
  if (h && !hooked.has(event)) {
    hooked.add(event);
    h.listen(event, (e) => deliver(event, e.payload));
  }
  return () => {
    listeners.get(event)?.delete(fn);
  };
}

/** Send an event to every window of the application (this one included). */
export async function emit(event: string, payload: unknown): Promise<void> {
  await connected().emit(event, payload);
}

/** Send an event to one window. */
export async function emitTo(label: string, event: string, payload: unknown): Promise<void> {
  await connected().emitTo(label, event, payload);
}

/** This window's label as the shell set it, "main" when it cannot tell. */
export function currentLabel(): string {
  const v = native()?.label;
  return typeof v === "string" && v !== "" ? v : "main";
}

/** Whether this run lists the billing proof app alone (a driven test run that asked for it). */
export function proofAppOn(): boolean {
  return native()?.proofApp === true;
}
