// The one way to make a call whose failure must not stop what the user is doing: a failure is logged with its purpose.
import { errorText } from "./bridge";

/**
 * Awaits a call that may fail without harm to the step around it (a refresh, a remembered setting). A failure
 * is logged with what the call was for and answers undefined, so no caller swallows a failure silently.
 */
export async function bestEffort<T>(what: string, call: Promise<T> | (() => Promise<T>)): Promise<T | undefined> {
  try {
    return await (typeof call === "function" ? call() : call);
  } catch (e) {
    console.warn(`[kelvra] ${what}: ${errorText(e)}`);
    return undefined;
  }
}
