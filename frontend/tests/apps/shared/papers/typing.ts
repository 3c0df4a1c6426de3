// Typing into a labelled input as React hears it: the value setter, then a bubbling input event.
import { act } from "react";

export const typeInto = (host: HTMLElement, label: string, value: string) =>
  act(() => {
    const input = host.querySelector(`[aria-label="${label}"]`) as HTMLInputElement;
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
