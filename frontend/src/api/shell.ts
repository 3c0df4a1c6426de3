// Direct calls to the shell's own services (message boxes, file dialogs, clipboard, opener).
import { shellCall, SHELL } from "./bridge";

export async function ask(title: string, message: string, kind: "info" | "warning" = "warning"): Promise<boolean> {
  try {
    return (await shellCall(SHELL.message, { title, message, kind, buttons: "yesno" })) === true;
  } catch {
    // Without the shell's box the page's own confirm still asks.
    return window.confirm(`${title}\n\n${message}`);
  }
}

export interface Filter {
  name: string;
  extensions: string[];
}

export async function openDialog(o: { title?: string; multiple: boolean; filters: Filter[] }): Promise<string[]> {
  const v: unknown = await shellCall(SHELL.open, { ...o });
  if (typeof v === "string") return [v];
  return Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : [];
}

export async function copyText(text: string): Promise<void> {
  try {
    await shellCall(SHELL.clipboardWrite, { text });
  } catch {
    await navigator.clipboard?.writeText(text);
  }
}

export function openUrl(url: string): Promise<unknown> {
  return shellCall(SHELL.openUrl, { url }).catch(() => undefined);
}
