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

/** A user who has answered the first-run keys question already (the main screen asks otherwise). */
export function keysQuestionAnswered(): void {
  localStorage.setItem("kelvra_keys_v2", JSON.stringify({ preset: "airtable", sets: {}, asked: true }));
}
