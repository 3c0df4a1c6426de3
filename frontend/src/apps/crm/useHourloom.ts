// The time-clock link's state as the CRM reads it: read once, and again whenever the link says it changed.
import { useEffect, useState } from "react";
import { api } from "../../api";

/** The state record as an object; null until read, or when there is none or it isn't readable. */
export function parseState(v: unknown): Record<string, unknown> | null {
  let s = v;
  if (typeof v === "string") {
    try {
      s = JSON.parse(v);
    } catch {
      return null;
    }
  }
  return s && typeof s === "object" && !Array.isArray(s) ? (s as Record<string, unknown>) : null;
}

export function useHourloom(): Record<string, unknown> | null {
  const [state, setState] = useState<Record<string, unknown> | null>(null);
  useEffect(() => {
    let live = true;
    const read = () =>
      void api.hourloomStateGet().then(
        (s: unknown) => live && setState(parseState(s)),
        () => undefined,
      );
    read();
    window.addEventListener("kelvra:hourloom", read);
    return () => {
      live = false;
      window.removeEventListener("kelvra:hourloom", read);
    };
  }, []);
  return state;
}
