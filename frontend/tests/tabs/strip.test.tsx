// The tab bar keeps the active tab in view, however it became active.
import { act } from "react";
import type { Root } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { mountEach } from "../support/mount";
import { contrast } from "../../src/theme/contrast";

vi.mock("../../src/api/bridge", async (orig) => ({
  ...(await orig<typeof import("../../src/api/bridge")>()),
  invoke: vi.fn(async () => null),
}));

import type { DatasetInfo } from "../../src/base/table";
import { TabStrip } from "../../src/tabs/TabStrip";

let root: Root;
let host: HTMLElement;
mountEach((h, r) => void ((host = h), (root = r)));

const t = (id: string): DatasetInfo =>
  ({ id, name: `Table ${id}`, columns: [], rows: 0, segments: [], kind: "data" }) as DatasetInfo;

describe("the tab bar", () => {
  it("scrolls the newly active tab into view", () => {
    const seen: string[] = [];
    const spy = vi.fn(function (this: HTMLElement) {
      seen.push(this.dataset.id ?? "");
    });
    Element.prototype.scrollIntoView = spy;
    const tabs = {
      groups: [],
      close: vi.fn(),
      rename: vi.fn(),
      remove: vi.fn(),
      reopen: vi.fn(),
      reveal: vi.fn(),
      move: vi.fn(),
      newGroup: vi.fn(),
      group: vi.fn(),
      renameGroup: vi.fn(),
      ungroup: vi.fn(),
    };
    const draw = (visible: DatasetInfo[], active: string) =>
      act(() =>
        root.render(
          <TabStrip
            visible={visible}
            closed={[]}
            active={active}
            activate={() => {}}
            searchText=""
            counts={{}}
            ov={{} as never}
            tabs={tabs as never}
          />,
        ),
      );
    const many = ["a", "b", "c"].map(t);
    draw(many, "a");
    // An import adds a table at the far end and makes it active.
    draw([...many, t("big")], "big");
    draw([...many, t("big")], "b");
    expect(seen).toEqual(["a", "big", "b"]);
    expect(spy).toHaveBeenLastCalledWith({ block: "nearest", inline: "nearest" });
  });

  it("makes a squeezed group one Tab stop, walked with the arrows, each stub named, its band readable", () => {
    Element.prototype.scrollIntoView = vi.fn();
    const groups = [{ id: "grp1", name: "CRM", tables: ["a", "b", "c"], collapsed: true, color: "#10b981" }];
    const tabs = {
      groups,
      close: vi.fn(),
      rename: vi.fn(),
      remove: vi.fn(),
      reopen: vi.fn(),
      reveal: vi.fn(),
      move: vi.fn(),
      newGroup: vi.fn(),
      group: vi.fn(),
      renameGroup: vi.fn(),
      ungroup: vi.fn(),
    };
    const activate = vi.fn();
    const visible = ["a", "b", "c", "z"].map(t);
    act(() =>
      root.render(
        <TabStrip
          visible={visible}
          closed={[]}
          active="z"
          activate={activate}
          searchText=""
          counts={{}}
          ov={{} as never}
          tabs={tabs as never}
        />,
      ),
    );
    const tab = (id: string) => host.querySelector<HTMLElement>(`[data-id="${id}"]`)!;
    const stops = () =>
      [...host.querySelectorAll<HTMLElement>("[role=tab]")].filter((x) => x.tabIndex === 0).map((x) => x.dataset.id);
    expect(stops()).toEqual(["a", "z"]);
    expect(["a", "b", "c"].map((id) => tab(id).getAttribute("aria-label"))).toEqual(["Table a", "Table b", "Table c"]);
    const key = (el: HTMLElement, k: string) =>
      act(() => void el.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true })));
    tab("a").focus();
    key(tab("a"), "ArrowRight");
    expect(document.activeElement).toBe(tab("b"));
    expect(stops()).toEqual(["b", "z"]);
    key(tab("b"), "ArrowLeft");
    key(tab("a"), "ArrowLeft");
    expect(document.activeElement).toBe(tab("c"));
    // The focused stub shows its table's name.
    expect(host.querySelector("[role=tooltip]")?.textContent).toBe("Table c");
    key(tab("c"), "Enter");
    expect(activate).toHaveBeenLastCalledWith("c");
    const band = host.querySelector<HTMLElement>(".band")!;
    const rgb = (c: string) =>
      "#" +
      (c.match(/\d+/g) ?? [])
        .slice(0, 3)
        .map((n) => Number(n).toString(16).padStart(2, "0"))
        .join("");
    expect(contrast(rgb(band.style.color), rgb(band.style.backgroundColor))).toBeGreaterThanOrEqual(4.5);
  });
});
