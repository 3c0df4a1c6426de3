// The tally row: plain boxes, boxes that pick, the trailing control.
import { act, createElement } from "react";
import type { Root } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { mountEach } from "../../../support/mount";

import { TallyRow } from "../../../../src/apps/shared/statements/TallyRow";

let host: HTMLDivElement;
let root: Root;
mountEach((h, r) => ((host = h), (root = r)));

describe("tally row", () => {
  it("shows each figure, presses the picked one and runs a pick", () => {
    const pick = vi.fn();
    act(() =>
      root.render(
        createElement(TallyRow, {
          items: [
            { cap: "Income", value: "$1,000.00", note: "3 invoices" },
            { cap: "Unpaid", value: "$200.00", tone: "warn", onPick: pick, picked: true },
          ],
          trailing: createElement("button", null, "Export"),
        }),
      ),
    );
    const boxes = [...host.querySelectorAll(".tally-box")];
    expect(boxes.map((b) => b.textContent)).toEqual(["Income$1,000.003 invoices", "Unpaid$200.00"]);
    expect(boxes[0]!.tagName).toBe("DIV");
    const btn = boxes[1] as HTMLButtonElement;
    expect([btn.tagName, btn.className, btn.getAttribute("aria-pressed")]).toEqual([
      "BUTTON",
      "tally-box is-warn is-btn is-picked",
      "true",
    ]);
    act(() => btn.click());
    expect(pick).toHaveBeenCalledOnce();
    expect(host.querySelector(".tally-do")?.textContent).toBe("Export");
  });
});
