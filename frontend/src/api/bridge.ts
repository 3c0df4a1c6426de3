// The one place where the page meets the native shell. Everything else goes through here,
// so these names are all the shell and the page must agree on.

/** Script-message handler (with reply) that runs a named command: message {cmd, args}. */
export const INVOKE_HANDLER = "kelvra_invoke";
/** Script-message handler (with reply) that sends an event: message {event, payload, target}. */
export const EMIT_HANDLER = "kelvra_emit";
/** Global function the shell calls with evaluate-javascript: name(event, payload). */
export const EVENT_FUNCTION = "__kelvraEvent";
/** Global the shell's document-start script sets to this window's label. */
export const LABEL_GLOBAL = "__KELVRA_LABEL__";

/** Shell services the page calls directly (dialogs, clipboard, opener, process). */
export const SHELL = {
  ask: "dialog_ask", // {title, message, kind} → boolean
  open: "dialog_open", // {title?, multiple, filters: [{name, extensions}]} → path | paths | null
  save: "dialog_save", // {title?, defaultPath?, filters} → path | null
  clipboardWrite: "clipboard_write_text", // {text}
  clipboardRead: "clipboard_read_text", // → text
  openUrl: "opener_open_url", // {url}
  relaunch: "process_relaunch",
} as const;

interface MessageHandler {
  postMessage(message: unknown): Promise<unknown>;
}

interface WebKitHost {
  webkit?: { messageHandlers?: Record<string, MessageHandler | undefined> };
}

type Handler = (payload: unknown) => void;
const listeners = new Map<string, Set<Handler>>();

function host(): WebKitHost & Record<string, unknown> {
  return window as unknown as WebKitHost & Record<string, unknown>;
}

function handler(name: string): MessageHandler | undefined {
  return host().webkit?.messageHandlers?.[name];
}

/** The error value of a rejected native call as the sentence to show. */
export function errorText(e: unknown): string {
  if (typeof e === "string") return e;
  if (e instanceof Error) return e.message;
  if (e && typeof e === "object" && "message" in e) return String((e as { message: unknown }).message);
  return String(e);
}

/**
 * Run a native command. Resolves with its JSON result; rejects with an Error whose
 * message is the command's error sentence, unchanged.
 */
export async function invoke(name: string, args: Record<string, unknown> = {}): Promise<any> {
  const h = handler(INVOKE_HANDLER);
  if (!h) throw new Error("Kelvra's window isn't connected to the app. Restart Kelvra.");
  let reply: unknown;
  try {
    reply = await h.postMessage({ cmd: name, args });
  } catch (e) {
    throw new Error(errorText(e));
  }
  // The shell answers the dispatcher's JSON text; a shell that hands back values works too.
  if (typeof reply === "string") {
    if (reply === "") return null;
    try {
      return JSON.parse(reply);
    } catch {
      return reply;
    }
  }
  return reply ?? null;
}

/** Listen to an event from the shell or another window; returns the function that stops it. */
export function listen(event: string, fn: (payload: any) => void): () => void {
  let set = listeners.get(event);
  if (!set) listeners.set(event, (set = new Set()));
  set.add(fn);
  return () => {
    listeners.get(event)?.delete(fn);
  };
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

async function post(event: string, payload: unknown, target: string | null): Promise<void> {
  const h = handler(EMIT_HANDLER);
  if (!h) throw new Error("Kelvra's window isn't connected to the app.");
  await h.postMessage({ event, payload, target });
}

/** Send an event to every window of the application (this one included). */
export function emit(event: string, payload: unknown): Promise<void> {
  return post(event, payload, null);
}

/** Send an event to one window. */
export function emitTo(label: string, event: string, payload: unknown): Promise<void> {
  return post(event, payload, label);
}

/** This window's label as the shell set it, "main" when it cannot tell. */
export function currentLabel(): string {
  const v = host()[LABEL_GLOBAL];
  return typeof v === "string" && v !== "" ? v : "main";
}

// The shell delivers events by calling this global. Payloads arrive as JSON values.
host()[EVENT_FUNCTION] = (event: unknown, payload: unknown) => {
  if (typeof event === "string") deliver(event, payload);
};
