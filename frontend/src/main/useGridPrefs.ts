// The workspace's grid settings: column layout and totals per table, read for each workspace and written whole.
import { useCallback, useRef, useState } from "react";
import { api } from "../api";
import { errorText } from "../api/bridge";
import { type GridPrefs, parsePrefs } from "../grid/prefs";

export function useGridPrefs(say: (t: string) => void) {
  const [prefs, setPrefsState] = useState<GridPrefs>({});
  // The newest settings, so two quick changes build on each other instead of the older render's copy.
  const prefsRef = useRef<GridPrefs>({});
  const setPrefs = useCallback((p: GridPrefs) => {
    prefsRef.current = p;
    setPrefsState(p);
  }, []);

  // Text that isn't a JSON object reads as none.
  const loadPrefs = useCallback(() => {
    api.gridPrefsGet().then(
      (t: unknown) => setPrefs(parsePrefs(t)),
      () => setPrefs({}),
    );
  }, [setPrefs]);

  /** The grid settings are written whole after every change. */
  const savePrefs = (change: (p: GridPrefs) => GridPrefs) => {
    const next = change(prefsRef.current);
    setPrefs(next);
    api.gridPrefsSet(JSON.stringify(next)).catch((e: unknown) => say(errorText(e)));
  };

  return { prefs, loadPrefs, savePrefs };
}
