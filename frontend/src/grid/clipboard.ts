// The shell's clipboard first, the page's own when that fails; reading gives "" when both fail.
import { SHELL, shellCall } from "../api/bridge";
import { copyText } from "../api/shell";

export const clipboard = {
  write: (text: string) => copyText(text),
  async read(): Promise<string> {
    try {
      const v: unknown = await shellCall(SHELL.clipboardRead, {});
      if (typeof v === "string") return v;
    } catch {
      /* try the page's own */
    }
    try {
      return (await navigator.clipboard?.readText()) ?? "";
    } catch {
      return "";
    }
  },
};
