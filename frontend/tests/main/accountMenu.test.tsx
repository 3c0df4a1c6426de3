// The account menu under the page's own style sheet: its dividers are thin rules in the line colour.
import { act } from "react";
import type { Root } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { flush, mountEach } from "../support/mount";

vi.mock("../../src/api/bridge", async (orig) => ({
  ...(await orig<typeof import("../../src/api/bridge")>()),
  invoke: vi.fn(async (name: string) => (name === "auth_status" ? { email: "ana@example.com" } : null)),
  currentLabel: vi.fn(() => "main"),
}));

import { AccountMenu } from "../../src/main/AccountMenu";

let host: HTMLDivElement;
let root: Root;
mountEach((h, r) => ((host = h), (root = r)));

describe("the account menu", () => {
  it("draws its dividers as the style sheet's 1 px rules of the line colour, not the browser's own", async () => {
    const sheet = document.createElement("style");
    sheet.textContent = ["tokens.css", "app.css"]
      .map((f) => readFileSync(join(__dirname, "..", "..", "src", "styles", f), "utf8"))
      .join("\n");
    document.head.appendChild(sheet);
    act(() => root.render(<AccountMenu close={() => {}} say={() => {}} signOut={() => {}} checkUpdates={() => {}} />));
    await flush();
    // What the sheet's rules that reach each divider say of its borders, in sheet order (jsdom does not cascade shorthands).
    const said = [...host.querySelectorAll(".account hr")].map((hr) => {
      const got: Record<string, string> = {};
      for (const r of sheet.sheet!.cssRules) {
        if (!(r instanceof CSSStyleRule) || !hr.matches(r.selectorText)) continue;
        for (const p of ["border", "border-top", "border-top-color", "border-bottom"]) {
          const v = r.style.getPropertyValue(p);
          if (v) got[p] = v;
        }
      }
      return got;
    });
    sheet.remove();
    expect(said.length).toBeGreaterThan(0);
    for (const got of said)
      expect(got).toMatchObject({
        border: expect.stringMatching(/none|medium/),
        "border-top": "1px solid var(--line)",
      });
    expect(host.textContent).toContain("ana@example.com");
  });
});
