// The set-up gate: its two buttons run set-up empty or with examples, wait while it runs, and say what went wrong.
import { act, createElement } from "react";
import type { Root } from "react-dom/client";
import { describe, expect, it } from "vitest";
import { flush, mountEach } from "../../support/mount";
import { SetUpGate } from "../../../src/apps/frame/SetUpGate";

let host: HTMLDivElement;
let root: Root;
mountEach((h, r) => ((host = h), (root = r)));

const buttons = () => [...host.querySelectorAll("button")];

describe("the set-up gate", () => {
  it.each([
    [0, false, ""],
    [1, true, ""],
    [0, false, "The disk is full"],
  ])("button %i sets up with examples %s; a failure says “%s”", async (at, examples, failure) => {
    const said: string[] = [];
    const ran: boolean[] = [];
    let finish!: () => void;
    const run = (x: boolean) =>
      new Promise<void>((ok, no) => {
        ran.push(x);
        finish = () => (failure ? no(new Error(failure)) : ok());
      });
    act(() =>
      root.render(
        createElement(SetUpGate, {
          title: "Nothing here",
          intro: "Set it up.",
          labels: ["Set up", "With examples"],
          run,
          say: (t: string) => void said.push(t),
          look: { box: "plugin-area", buttons: "row" },
          more: (busy: boolean) => createElement("button", { disabled: busy }, "Bring them over"),
        }),
      ),
    );
    expect(host.querySelector("section.plugin-area h2")?.textContent).toBe("Nothing here");
    await act(async () => buttons()[at]!.click());
    expect(ran).toEqual([examples]);
    expect(buttons().map((b) => b.disabled)).toEqual([true, true, true]);
    await act(async () => finish());
    await flush();
    expect(buttons().map((b) => b.disabled)).toEqual([false, false, false]);
    expect(said).toEqual(failure ? [failure] : []);
  });
});
