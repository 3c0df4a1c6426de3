// The apps the main screen lists: their order, the screen each opens on and names, and each app's tour from its
// definition (its stops over the sidebar and header, its welcome card, the card beside the ring).
import { act, createElement } from "react";
import type { Root } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { flush, mountEach } from "../support/mount";
import { appScreen, listed, screenLabel, type AppEntry } from "../../src/apps/frame/catalogue";
import { APPS } from "../../src/main/apps";
import { appTour } from "../../src/apps/frame/appTour";
import { Tour } from "../../src/tours/Tour";
import { cardBeside } from "../../src/tours/tour";

const tourOf = (id: string) => appTour(APPS.find((e) => e.id === id)!)!;

let host: HTMLDivElement;
let root: Root;
mountEach((h, r) => ((host = h), (root = r)));

describe("an app's tour", () => {
  it("stops at its sections, the find box, New when it makes things, and Tables", () => {
    const taxes = tourOf("taxes");
    expect(taxes.stops.map((s) => [s.mark, s.also ?? ""])).toEqual([
      ["nav:taxes:#0", ""],
      ["nav:taxes:Sales tax", "nav:taxes:Federal"],
      ["nav:taxes:Records", ""],
      ["plugin-find", ""],
      ["side-tables", ""],
    ]);
    expect(taxes.stops[3]!.body).toBe(
      "Type a name or a number here, or press Ctrl K, and go straight to it: a filing or a vendor.",
    );
    expect(taxes.stops[4]!.body).toBe(
      "Every screen in Taxes is built on the tables you saw as a grid. Tables takes you back to them, and the Plugins menu brings you here again.",
    );
    const crm = tourOf("crm");
    expect(crm.stops.map((s) => s.mark)).toEqual([
      "nav:crm:People",
      "nav:crm:Tickets",
      "nav:crm:Billing",
      "plugin-find",
      "plugin-new",
      "side-tables",
    ]);
    expect(crm.stops.find((s) => s.mark === "plugin-new")!.body).toBe(
      "A customer, a ticket or an invoice, started from here.",
    );
    expect(crm.welcome).toEqual({
      count: "About a minute",
      title: "Welcome to the CRM",
      body: "Customers, the people at them, tickets and invoices, as records instead of a grid. Want a one-minute look round?",
      start: "Show me the CRM",
      later: "It's in your account menu for later, when you're in the CRM.",
    });
    expect(crm.stops.filter((s) => s.beside).map((s) => s.mark)).toEqual([
      "nav:crm:People",
      "nav:crm:Tickets",
      "nav:crm:Billing",
      "side-tables",
    ]);
  });

  it("puts the card beside the ring, kept inside the window", () => {
    const win = { width: 1000, height: 700 };
    expect(cardBeside({ left: 10, top: 100, width: 200, height: 40 }, 180, win)).toEqual({ left: 226, top: 92 });
    expect(cardBeside({ left: 700, top: 2, width: 200, height: 40 }, 180, win)).toEqual({ left: 648, top: 12 });
    expect(cardBeside({ left: 10, top: 650, width: 200, height: 40 }, 180, win)).toEqual({ left: 226, top: 508 });
  });

  it("welcomes with the app's card and records where it was left", async () => {
    const t = tourOf("crm");
    for (const m of ["nav:crm:People", "nav:crm:Tickets", "nav:crm:Billing", "plugin-find", "side-tables"]) {
      const el = document.createElement("div");
      el.dataset.tour = m;
      el.getBoundingClientRect = () => ({
        left: 10,
        top: 10,
        width: 100,
        height: 30,
        right: 110,
        bottom: 40,
        x: 10,
        y: 10,
        toJSON: () => ({}),
      });
      document.body.appendChild(el);
    }
    const end = vi.fn();
    act(() =>
      root.render(
        createElement(Tour, { stops: t.stops, welcome: t.welcome, empty: false, prepare: async () => {}, end }),
      ),
    );
    expect(host.querySelector("h3")!.textContent).toBe("Welcome to the CRM");
    const button = (label: string) => [...document.querySelectorAll("button")].find((b) => b.textContent === label)!;
    await act(async () => button("Show me the CRM").click());
    for (let i = 0; i < 100 && !document.querySelector(".tour-card"); i++)
      await act(async () => void (await new Promise((r) => setTimeout(r, 20))));
    await flush();
    expect(document.querySelector(".tour-card .count")!.textContent).toBe("1 of 5");
    act(() => button("Next").click());
    act(() => button("Next").click());
    act(() => button("Skip the tour").click());
    expect(end).toHaveBeenCalledWith("stopped:3");
    document.querySelectorAll("[data-tour]").forEach((e) => e.remove());
  });
});

describe("the catalogue", () => {
  it.each([
    ["accounting", "cycle/invoices/INV-7", "cycle/invoices/INV-7"],
    ["accounting", "cycle/invoicesX", "home"],
    ["accounting", "nowhere", "home"],
    ["accounting", "", "home"],
    ["crm", "crm:Tickets/TKT-0002", "crm:Tickets/TKT-0002"],
    ["taxes", "filed", "filed"],
  ])("opens %s asked for “%s” on “%s”", (app, wished, want) => {
    expect(
      appScreen(
        APPS.find((e) => e.id === app)!,
        wished,
      ),
    ).toBe(want);
  });

  it("labels a screen by its nav item, or the item it lies under", () => {
    const acc = APPS.find((e) => e.id === "accounting")!;
    expect(screenLabel(acc, "cycle/quotes/Q-1")).toBe("Quotes");
    expect(screenLabel(acc, "")).toBe("Overview");
    expect(appScreen({ nav: [] }, "x")).toBe("");
  });

  it("lists only the apps whose screens are built, in catalogue order", () => {
    expect(APPS.map((e) => e.id)).toEqual(["crm", "accounting", "payroll", "taxes", "sales"]);
    const bare = APPS.map(({ load: _, ...e }): AppEntry => e);
    expect(listed(bare)).toEqual([]);
    const built = bare.map((e) => (e.id === "taxes" || e.id === "crm" ? { ...e, load: async () => () => null } : e));
    expect(listed(built).map((e) => e.id)).toEqual(["crm", "taxes"]);
  });
});

describe("each app's definition", () => {
  it.each([
    [
      "accounting",
      () =>
        import("../../src/apps/accounting/declaration").then(
          (m) => [m.ACCOUNTING_APP, m.ACCOUNTING_NAME, m.ACCOUNTING_DECL] as const,
        ),
    ],
    ["crm", () => import("../../src/apps/crm/declaration").then((m) => [m.CRM_APP, m.CRM_NAME, m.CRM_DECL] as const)],
    [
      "payroll",
      () =>
        import("../../src/apps/payroll/declaration").then(
          (m) => [m.PAYROLL_APP, m.PAYROLL_NAME, m.PAYROLL_DECL] as const,
        ),
    ],
    [
      "sales",
      () => import("../../src/apps/sales/declaration").then((m) => [m.SALES_APP, m.SALES_NAME, m.SALES_DECL] as const),
    ],
    [
      "taxes",
      () => import("../../src/apps/taxes/declaration").then((m) => [m.TAXES_APP, m.TAXES_NAME, m.TAXES_DECL] as const),
    ],
  ])(
    "%s: names the app as its declaration does, and loads that declaration, its screens and its set-up",
    async (id, declared) => {
      const def = APPS.find((e) => e.id === id)!;
      const [app, name, decl] = await declared();
      expect([def.id, def.name]).toEqual([app, name]);
      expect(await def.declaration!()).toBe(decl);
      expect(typeof (await def.load!())).toBe("function");
      expect(typeof (await def.setUp!())).toBe("function");
    },
  );
});
