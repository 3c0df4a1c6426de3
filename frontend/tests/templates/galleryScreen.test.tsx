// The gallery on screen: chips and search change the cards and the count, and "Use" says it is building until done.
import { act, createElement } from "react";
import type { Root } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";

vi.mock("../../src/api/bridge", () => ({
  invoke: vi.fn(),
  shellCall: vi.fn(),
  SHELL: {},
  errorText: (e: unknown) => String(e),
}));
vi.mock("../../src/api", () => ({ api: { newTemplate: vi.fn() } }));

import { api } from "../../src/api";
import type { Built } from "../../src/templates/buildStarter";
import { Gallery } from "../../src/templates/Gallery";
import { flush, mountEach } from "../support/mount";

describe("gallery screen", () => {
  let host: HTMLDivElement;
  let root: Root;
  mountEach((h, r) => {
    host = h;
    root = r;
  });
  const count = () => host.querySelector(".tg-count")!.textContent;
  const cards = () => [...host.querySelectorAll(".tg-card b")].map((b) => b.textContent);
  const type = (text: string) => {
    const input = host.querySelector(".tg-search") as HTMLInputElement;
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, text);
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
  };
  const press = (label: string) => {
    const b = [...host.querySelectorAll("button")].find((x) => x.textContent === label);
    act(() => b!.click());
  };

  it("opens on Project tracker, narrows by chip and search, and names a search that finds nothing", () => {
    act(() => root.render(createElement(Gallery, { taken: [], close: () => {}, built: () => {} })));
    expect(count()).toBe("12 templates");
    expect(host.querySelector(".tg-card.on b")?.textContent).toBe("Project tracker");
    expect(host.querySelector(".tg-side")?.textContent).toContain(
      "Linked: Projects → People, Tasks → Projects, Tasks → People",
    );
    expect(host.querySelector(".tg-rows")?.textContent).toContain(
      "Fill it with 2 projects, 8 tasks and 3 people, marked as examples",
    );
    press("Things");
    expect([count(), cards()]).toEqual(["2 templates in Things", ["Inventory", "Asset register"]]);
    type("zebra");
    expect([count(), cards()]).toEqual(["Nothing matches “zebra”.", []]);
    press("All");
    type(" hiring ");
    expect([count(), cards()]).toEqual(["1 template", ["Applicant tracker"]]);
  });

  it("builds the chosen entry, saying so meanwhile, then closes and hands the result on", async () => {
    let answer: (v: unknown) => void = () => {};
    vi.mocked(api.newTemplate).mockReturnValue(new Promise((r) => (answer = r)));
    const close = vi.fn();
    const built: Built[] = [];
    act(() => root.render(createElement(Gallery, { taken: [], close, built: (b: Built) => built.push(b) })));
    act(() => (host.querySelector("[data-entry=budget]") as HTMLButtonElement).click());
    expect(host.querySelector(".tg-rows")).toBeNull();
    press("Use Budget");
    expect(host.querySelector(".tg-side .foot button")?.textContent).toBe("Building…");
    expect(api.newTemplate).toHaveBeenCalledWith("budget");
    await act(async () => answer({ id: "ds3", name: "Budget", columns: [], rows: 4, segments: [], kind: "data" }));
    await flush();
    expect(close).toHaveBeenCalledOnce();
    expect(built.map((b) => b.toast)).toEqual(["Budget — 1 table ready."]);
  });
});
