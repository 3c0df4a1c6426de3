// The company choices as stored, and what the Hourloom cards of a ticket and a customer say from the link's state.
import { act, createElement, useState } from "react";
import type { Root } from "react-dom/client";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { flush, mountEach } from "../../support/mount";

const fake = vi.hoisted(() => ({ state: null as unknown, business: { name: "" } }));
vi.mock("../../../src/api", () => ({
  api: new Proxy(
    {},
    {
      get: (_t, k: string) => async () =>
        k === "hourloomStateGet" ? JSON.stringify(fake.state) : k === "businessGet" ? fake.business : null,
    },
  ),
}));

import { CompanyDialog, choose } from "../../../src/apps/crm/CompanyDialog";
import { FieldVisitCard } from "../../../src/apps/crm/FieldVisitCard";
import { customerCard, duration, fieldVisit } from "../../../src/apps/crm/hourloomViews";
import { defaultSettings, readSettings, settingsText, type CrmSettings } from "../../../src/apps/crm/settings";

let host: HTMLDivElement;
let root: Root;
mountEach((h, r) => ((host = h), (root = r)));
beforeEach(() => {
  fake.state = null;
  fake.business = { name: "" };
});

describe("How your company works", () => {
  it("stores each choice at once, and a choice back at its default leaves the record", async () => {
    const stored: string[] = [];
    function Harness() {
      const [s, setS] = useState<CrmSettings>(defaultSettings);
      return createElement(CompanyDialog, {
        settings: s,
        setSettings: (n: CrmSettings) => (stored.push(settingsText(n)), setS(n)),
        close: () => undefined,
      });
    }
    fake.business = { name: "Harbor Heating" };
    await act(async () => root.render(createElement(Harness)));
    await flush();
    expect(host.textContent).toContain("Until you choose, Hourloom keeps its own setting.");
    expect(host.textContent).toContain("“Harbor Heating finished your job.”");
    const press = async (label: string) => {
      await act(async () =>
        [...host.querySelectorAll("button")].find((b) => b.firstElementChild?.textContent === label)!.click(),
      );
      await flush();
    };
    await press("Name the techs");
    await press("In order");
    await press("Every ticket");
    expect(readSettings(stored[stored.length - 1])).toMatchObject({
      credit: "people",
      stepsInOrder: true,
      crewOn: "all",
    });
    expect(host.textContent).not.toContain("Until you choose");
    await press("Any order");
    await press("Field tickets");
    const last = JSON.parse(stored[stored.length - 1]!) as Record<string, unknown>;
    expect(["stepsInOrder" in last, "crewOn" in last, last["credit"]]).toEqual([false, false, "people"]);
    expect(stored.length).toBe(5);
  });

  it("keeps the other settings when a choice changes", () => {
    const s = { ...defaultSettings(), answerWithinDays: 4 };
    expect(choose(s, { credit: "company" })).toMatchObject({ answerWithinDays: 4, credit: "company" });
  });
});

const shared = (more: Record<string, unknown>) => ({ workShared: true, ...more });

describe("the field visit card", () => {
  it.each([
    ["not shared", { workShared: false, work: { T: { st: "done" } } }, null],
    ["unknown to Hourloom", shared({}), null],
    [
      "refused with its reason",
      shared({ workSent: { T: {} }, workRefused: { T: { message: "No such service." } } }),
      ["In Hourloom", "Hourloom refused", "No such service."],
    ],
    [
      "refused without one",
      shared({ workSent: { T: {} }, workRefused: { T: "" } }),
      ["In Hourloom", "Hourloom refused", "Tried again on every look."],
    ],
    [
      "waiting",
      shared({ workWaiting: { T: { why: "Nobody is assigned", title: "Boiler" } } }),
      ["Not sent yet", "Nobody is assigned. It goes to Hourloom on the next look after that’s fixed here."],
    ],
    [
      "sent back for another visit",
      shared({ workVisit: { T: 2 }, workPast: { T: [{ n: 1, st: "done", date: "2025-07-14" }] } }),
      [
        "In Hourloom",
        "Visit 2 going",
        "Sent back to the crew. Visit 2 goes to Hourloom on the next look, as its own job.",
      ],
    ],
  ])("%s", (_n, state, want) => {
    const v = fieldVisit(state, "T");
    expect(v?.now ? [v.now.heading, ...v.now.lines] : v).toEqual(want);
  });

  it("tells a finished visit's story, with crew Hourloom doesn't know", () => {
    const v = fieldVisit(
      shared({
        workVisit: { T: 2 },
        workUnlinked: { T: ["Pat", "Lou"] },
        work: {
          T: {
            st: "done",
            date: "2025-07-15",
            workers: ["Sam", "Alex"],
            arrived: "09:05",
            left: "10:20",
            mins: 75,
            done: 3,
            total: 4,
            completed: "10:18",
            by: "Sam",
            signed: "Dr. Lee",
            proof: true,
            notes: ["n1", "n2"],
            crew: [
              { name: "Sam", inWp: true, onSite: true, mins: 75 },
              { name: "Alex", inWp: true, onSite: false },
              { name: "Pat", inWp: false },
            ],
          },
        },
      }),
      "T",
      "Sam",
    )!;
    expect(v.now).toEqual({
      heading: "In Hourloom · visit 2",
      lines: [
        "Done",
        "Pat, Lou aren't in Hourloom yet: on the job by name only, with no app and no hours.",
        "On Sam's day 2025-07-15 · with Alex",
        "Arrived 9:05 AM, left 10:20 AM · 1h 15m · checklist 3 of 4",
        "Who worked it: Sam (whose) on site 1h 15m; Alex not there; Pat by name only",
        "Done at 10:18 AM by Sam, signed by Dr. Lee",
        "The proof is with this ticket's files.",
        "2 crew notes in the replies",
        "The ticket stays open until whoever owns it signs it off.",
      ],
    });
  });

  it.each([
    [45, "45m"],
    [60, "1h"],
    [125, "2h 5m"],
  ])("%d minutes on site read %s", (m, want) => expect(duration(m)).toBe(want));

  it("reads the state again when the link says it changed", async () => {
    fake.state = shared({ workWaiting: { T: { why: "No due time" } } });
    await act(async () => root.render(createElement(FieldVisitCard, { ticket: "T" })));
    await flush();
    expect(host.textContent).toContain("Not sent yet");
    fake.state = shared({ workSent: { T: {} }, workRefused: { T: "" } });
    await act(async () => void window.dispatchEvent(new Event("kelvra:hourloom")));
    await flush();
    expect(host.textContent).toContain("Hourloom refused");
  });
});

describe("the customer's Hourloom card", () => {
  const base = {
    customersShared: true,
    custPaired: { "hl-1": "C-1", "hl-9": "-" },
    customers: [{ id: "hl-1", active: true, sites: [] }],
  };
  it.each([
    ["not shared", { ...base, customersShared: false }, "C-1", null],
    ["not known there", base, "C-2", null],
    ["linked, no sites", base, "C-1", ["Linked", "No job site yet: Hourloom places one from the mailing address."]],
    [
      "held back",
      { ...base, custHeld: ["C-1"] },
      "C-1",
      [
        "Held back",
        "Hourloom would link them onto a customer it already links to another here. Change one’s email, or its name or ZIP.",
      ],
    ],
    ["refused", { ...base, custRefused: { "C-1": "" } }, "C-1", ["Hourloom refused", "Tried again on every look."]],
    [
      "archived",
      { ...base, customers: [{ id: "hl-1", active: false, sites: [{ label: "Depot" }] }] },
      "C-1",
      ["Archived in Hourloom"],
    ],
  ])("%s", (_n, state, key, want) => {
    const c = customerCard(state, key);
    expect(c ? [c.state, ...c.lines] : c).toEqual(want);
  });

  it("lists the sales stage, contracts, card payments and sites, the main one first", () => {
    const c = customerCard(
      {
        ...base,
        custArrived: { "C-1": "2025-07-01" },
        salesStage: { "hl-1": "won" },
        salesDeals: { "hl-1": "D-4" },
        contracts: [
          { cust: "C-1", st: "signed", title: "Yearly service", day: "2025-07-02", price: "1,200.00", file: "x.pdf" },
        ],
        payments: [{ cust: "hl-1", inv: "INV-9", amount: "150.5", what: "Deposit", day: "2025-07-03", refunded: "20" }],
        customers: [
          {
            id: "hl-1",
            active: true,
            sites: [
              { label: "Back lot", address: "2 Side St", radius: 80 },
              { label: "", address: "1 Main St", radius: 150, main: true },
            ],
          },
        ],
      },
      "C-1",
    )!;
    expect(c.lines).toEqual(["Added in Hourloom, and arrived here on 2025-07-01."]);
    expect(c.timeline).toEqual([
      "Won in Hourloom · Deal D-4",
      "Signed Yearly service · 2025-07-02 · 1,200.00 · the PDF is in Files",
      "Paid 150.50 by card · INV-9 · Deposit · 2025-07-03 · 20.00 refunded",
    ]);
    expect(c.sites.map((s) => [s.name, s.where, s.kind])).toEqual([
      ["Main site", "1 Main St · 150 m circle", "Main"],
      ["Back lot", "2 Side St · 80 m circle", "Extra"],
    ]);
  });
});
