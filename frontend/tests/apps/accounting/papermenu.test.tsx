// Choosing an invoice's paper: offered only with more than one, and the choice saved as the default for every invoice.
import { act, createElement } from "react";
import type { Root } from "react-dom/client";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { flush, mountEach } from "../../support/mount";

const api = vi.hoisted(() => ({ docTemplatesGet: vi.fn(), docTemplatesSet: vi.fn() }));
vi.mock("../../../src/api", () => ({ api, seriesStarts: new Map() }));

import { PaperMenu } from "../../../src/apps/accounting/PaperMenu";
import { STANDARD_INVOICE_LAYOUT } from "../../../src/apps/shared/papers";
import { readStore, type Store } from "../../../src/apps/shared/papers";

let host: HTMLDivElement;
let root: Root;
mountEach((h, r) => ((host = h), (root = r)));

beforeEach(() => {
  for (const f of Object.values(api)) f.mockReset();
  api.docTemplatesGet.mockResolvedValue(JSON.stringify({ templates: [], defaults: { quote: "quote-cover" } }));
});

const buttons = () => [...host.querySelectorAll<HTMLButtonElement>("button")];

describe("the paper menu", () => {
  it("names the paper in use and saves the one chosen as every invoice's, keeping the quote's", async () => {
    const store = readStore("", { invoice: STANDARD_INVOICE_LAYOUT });
    const chosen = vi.fn();
    act(() =>
      root.render(
        createElement(PaperMenu, { kind: "invoice", store, layout: STANDARD_INVOICE_LAYOUT, chosen, say: vi.fn() }),
      ),
    );
    const menu = buttons()[0]!;
    expect(menu.textContent).toMatch(/^Paper · As set in Business details/);
    act(() => menu.click());
    act(() =>
      buttons()
        .find((b) => b.textContent?.startsWith("Classic"))!
        .click(),
    );
    await flush();
    expect(JSON.parse(api.docTemplatesSet.mock.calls[0]![0] as string).defaults).toEqual({
      quote: "quote-cover",
      invoice: "classic",
    });
    expect((chosen.mock.calls[0]![0] as Store).defaults.invoice).toBe("classic");
  });

  it("is left out when there is only one paper of the kind", () => {
    const store = readStore("", { invoice: STANDARD_INVOICE_LAYOUT });
    const one: Store = { ...store, templates: store.templates.filter((t) => t.of !== "invoice" || t.id === "classic") };
    act(() =>
      root.render(
        createElement(PaperMenu, {
          kind: "invoice",
          store: one,
          layout: STANDARD_INVOICE_LAYOUT,
          chosen: vi.fn(),
          say: vi.fn(),
        }),
      ),
    );
    expect(host.textContent).toBe("");
  });
});
