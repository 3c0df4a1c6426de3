// Running a card's change of the link under the workspace lease: the state read fresh, changed, saved, then a forced look.
import { bestEffort } from "../../../api/bestEffort";
import { currentWs, readWs } from "./context";
import { withLease } from "./lease";
import { look } from "./look";
import { addLog, errorOf, loadState, saveState } from "./state";
import type { SectionRun } from "./types";

/**
 * Runs `act` on the fresh state under the lease (it writes tables as a look does, so it waits out
 * another window's look) and saves what it left. A failure is saved too, and its message returned.
 */
export async function underLease(act: (r: SectionRun) => Promise<string>): Promise<{ text: string; error: string }> {
  const w = await readWs();
  return withLease(w.id, async () => {
    const s = await loadState();
    const run: SectionRun = { s, w, wsId: w.id, force: true, stillHere: async () => (await currentWs()) === w.id };
    try {
      const text = await act(run);
      await saveState(s);
      return { text, error: "" };
    } catch (e) {
      await bestEffort("Saving the time-clock link after a failure", saveState(s));
      return { text: "", error: errorOf(e).message };
    }
  });
}

/** Shares a kind, then looks; the screen's sentence, or the failure. */
export async function shareThenLook(
  act: (r: SectionRun) => Promise<string>,
  said: string,
  changed: () => void,
): Promise<string> {
  const r = await underLease(act);
  if (r.error) return r.error;
  changed();
  const l = await look({ force: true });
  if (l.changed) changed();
  return `${said}${l.text && l.text !== "Nothing new." ? ` ${l.text}` : ""}`;
}

/** Sets one switch of the link with its log line. */
export async function setSwitch(key: string, on: unknown, log: string): Promise<void> {
  const s = await loadState();
  s[key] = on;
  addLog(s, log);
  await saveState(s);
}
