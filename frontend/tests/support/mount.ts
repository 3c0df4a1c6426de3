// A fresh element and React root for every test of a file, unmounted after it.
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach } from "vitest";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export function mountEach(set: (host: HTMLDivElement, root: Root) => void, before?: () => void): void {
  let host: HTMLDivElement;
  let root: Root;
  beforeEach(() => {
    before?.();
    host = document.createElement("div");
    document.body.appendChild(host);
    root = createRoot(host);
    set(host, root);
  });
  afterEach(() => {
    act(() => root.unmount());
    host.remove();
  });
}

/** Lets pending answers and effects run. */
export const flush = () => act(async () => void (await new Promise((r) => setTimeout(r, 0))));
