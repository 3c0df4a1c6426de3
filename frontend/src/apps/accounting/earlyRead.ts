// A screen's read started while the screen is first drawn, so the native side answers it meanwhile.
import { useRef } from "react";

/**
 * The read for these inputs: started during the render that first sees them (an effect would send it only once the
 * new screen is on the page), and started again only when one of them changes. The caller takes the answer in an
 * effect, so a screen that has gone drops it.
 */
export function useEarlyRead<T>(key: readonly unknown[], start: () => Promise<T> | null): Promise<T> | null {
  const asked = useRef<{ key: readonly unknown[]; read: Promise<T> | null } | null>(null);
  const a = asked.current;
  if (!a || a.key.length !== key.length || a.key.some((k, i) => !Object.is(k, key[i])))
    asked.current = { key, read: start() };
  return asked.current!.read;
}
