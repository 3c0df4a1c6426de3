// The tab bar keeps the active tab in view, however it became active.
import { act } from "react";
import type { Root } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { mountEach } from "../support/mount";

vi.mock("../../src/api/bridge", async (orig) => ({
  ...(await orig<typeof import("../../src/api/bridge")>()),
  invoke: vi.fn(async () => null),
}));

import type { DatasetInfo } from "../../src/main/types";
import { TabStrip } from "../../src/tabs/TabStrip";

let root: Root;
mountEach((_h, r) => void (root = r));

const t = (id: string): DatasetInfo => ({ id, name: `Table ${id}`, columns: [], rows: 0, segments: [], kind: "data" }) as DatasetInfo;

describe("the tab bar", () => {
  it("scrolls the newly active tab into view", () => {
    const seen: string[] = [];
    const spy = vi.fn(function (this: HTMLElement) {
      seen.push(this.dataset.id ?? "");
    });
    Element.prototype.scrollIntoView = spy;
    const tabs = { groups: [], close: vi.fn(), rename: vi.fn(), remove: vi.fn(), reopen: vi.fn(), reveal: vi.fn(), move: vi.fn(), newGroup: vi.fn(), group: vi.fn(), renameGroup: vi.fn(), ungroup: vi.fn() };
    const draw = (visible: DatasetInfo[], active: string) =>
      act(() =>
        root.render(
          <TabStrip visible={visible} closed={[]} active={active} activate={() => {}} searchText="" counts={{}} ov={{} as never} tabs={tabs as never} />,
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
});
