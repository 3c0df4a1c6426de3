// One preview request at a time after a quiet wait; replies to older requests are dropped.
import { useEffect, useRef } from "react";

/**
 * Runs `start` `wait` ms after `key` last changed; `start` gets a check that says whether its
 * request is still the newest. A null key runs nothing and drops what is pending.
 */
export function usePreviewRun(key: string | null, wait: number, start: (current: () => boolean) => void): void {
  const serial = useRef(0);
  const startRef = useRef(start);
  startRef.current = start;
  useEffect(() => {
    const n = ++serial.current;
    if (key === null) return;
    const t = setTimeout(() => startRef.current(() => serial.current === n), wait);
    return () => clearTimeout(t);
  }, [key, wait]);
}
