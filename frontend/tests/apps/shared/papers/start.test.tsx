// The getting-started list: the next step offered, done ones ticked, gone when all are done.
import { act, createElement } from "react";
import type { Root } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { mountEach } from "../../../support/mount";
import { GettingStarted, type StartStep } from "../../../../src/apps/shared/papers/GettingStarted";

let host: HTMLDivElement;
let root: Root;
mountEach((h, r) => ((host = h), (root = r)));

const steps = (done: boolean[]): StartStep[] =>
  done.map((d, i) => ({ id: `s${i}`, what: `Step ${i}`, why: `Because ${i}`, done: d }));

describe("getting started", () => {
  it("marks the first unfinished step next, with its reason and a way to do it", async () => {
    const go = vi.fn();
    await act(async () => root.render(createElement(GettingStarted, { steps: steps([true, false, false]), go })));
    expect(host.textContent).toContain("1 of 3 done — it disappears when you've finished.");
    expect(host.textContent).toContain("Because 1");
    expect(host.textContent).not.toContain("Because 2");
    const buttons = [...host.querySelectorAll("button")];
    expect(buttons[0]!.disabled).toBe(true);
    await act(async () => buttons.find((b) => b.textContent === "Do it →")!.click());
    expect(go).toHaveBeenCalledWith("s1");
  });
  it("is hidden once every step is done", async () => {
    await act(async () =>
      root.render(createElement(GettingStarted, { steps: steps([true, true]), go: () => undefined })),
    );
    expect(host.innerHTML).toBe("");
  });
});
