// The team schedule on screen: clashes, marking a day off through its dialog, taking it back, moving week to week.
import { act, createElement } from "react";
import type { Root } from "react-dom/client";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { flush, mountEach } from "../../../support/mount";
import { Book, teamBook } from "./book";

const fake = vi.hoisted(() => ({ api: {} as Record<string, unknown> }));
vi.mock("../../../../src/api", () => ({ api: new Proxy({}, { get: (_t, k: string) => fake.api[k] }) }));

import { TeamSchedule } from "../../../../src/apps/shared/schedule/TeamSchedule";
import { ScheduleScreen } from "../../../../src/apps/shared/schedule/ScheduleScreen";
import type { Host } from "../../../../src/apps/frame/catalogue";

let host: HTMLDivElement;
let root: Root;
mountEach((h, r) => ((host = h), (root = r)));
let book: Book;
beforeEach(() => {
  book = teamBook();
  fake.api = book.api() as unknown as Record<string, unknown>;
});

const say = vi.fn();
const changed = vi.fn();
const show = async (b: Book = book) => {
  await act(async () =>
    root.render(
      createElement(TeamSchedule, {
        appName: "Payroll",
        bindings: b.bindings,
        tables: b.infos(),
        today: "2026-03-11",
        changed,
        say,
      }),
    ),
  );
  await flush();
  await flush();
};
const button = (text: string, within: ParentNode = host) =>
  [...within.querySelectorAll("button")].find((b) => b.textContent?.trim() === text) as HTMLButtonElement;
const cell = (person: string, day: string) =>
  host.querySelector(`tr[data-person='${person}'] td[data-day='${day}']`) as HTMLElement;
const click = async (el: HTMLElement) => {
  await act(async () => el.click());
  await flush();
  await flush();
};

describe("the team schedule", () => {
  it("marks a job on a day its person is off all day, not on a half day", async () => {
    book.put("Tickets", [
      ["T-1", "C1", "Leaking tap", "Open", "2026-03-11 14:30", "2", "E1", ""],
      ["T-2", "C2", "Filling", "Open", "2026-03-12 09:00", "1", "E2", ""],
    ]);
    book.put("Time off", [
      ["TO-1", "E1", "2026-03-11", "Taken", "8", "Vacation"],
      ["TO-2", "E2", "2026-03-12", "Taken", "4", "Dentist"],
    ]);
    await show();
    expect(host.querySelector("h2")!.textContent).toBe("1 person is off today.");
    expect(host.textContent).toContain("Team schedule · Mar 9 – Mar 15, 2026");
    expect(host.querySelector("thead")!.textContent).toContain("Wed 11 · today");
    const ann = cell("E1", "2026-03-11");
    expect(ann.textContent).toContain("2:30 PM Harbour Lane Bakery");
    expect(ann.querySelector("[aria-label='Off this day']")?.textContent).toBe("!");
    expect(ann.querySelector(".is-job")!.getAttribute("title")).toBe(
      "T-1 · Harbour Lane Bakery · Open · Ann is off this day",
    );
    expect(ann.textContent).toContain("Off · all day");
    const bo = cell("E2", "2026-03-12");
    expect(bo.textContent).toContain("Off · 4 h · Dentist");
    expect(bo.querySelector("[aria-label='Off this day']")).toBeNull();
    expect([...host.querySelectorAll(".sched-legend span")].map((s) => s.textContent)).toEqual([
      "Booked job (CRM)",
      "Day off (Payroll)",
      "Sick",
      "Hours worked",
      "Follow-up (Sales)",
    ]);
  });

  it("marks a person off through the dialog, then takes the day back", async () => {
    await show();
    expect(host.querySelector("h2")!.textContent).toBe("Everybody's in today.");
    await click(button("+ off", cell("E2", "2026-03-12")));
    const dialog = host.querySelector("[role=dialog]")!;
    expect(dialog.querySelector("h3")!.textContent).toBe("Mark Bo off on Thursday, March 12");
    const radio = (label: string) =>
      [...dialog.querySelectorAll("label")].find((l) => l.textContent?.trim() === label)!.querySelector("input")!;
    await click(radio("Some hours…"));
    expect(button("Mark off", dialog).disabled).toBe(true);
    await click(radio("Personal"));
    await click(radio("Half a day (4 h)"));
    expect(button("Mark off", dialog).disabled).toBe(false);
    await click(button("Mark off", dialog));
    expect(book.records("Time off")).toEqual([
      { toff_no: "K-0001", emp_no: "E2", on: "2026-03-12", kind: "Taken", hours: "4", note: "Personal" },
    ]);
    expect(say).toHaveBeenLastCalledWith("Bo is off on Thursday, March 12.");
    expect(changed).toHaveBeenCalled();
    expect(host.querySelector("[role=dialog]")).toBeNull();
    const bo = cell("E2", "2026-03-12");
    expect(bo.textContent).toContain("Off · 4 h · Personal");
    expect(button("+ off", bo)).toBeUndefined();
    await click(bo.querySelector("[aria-label='No longer off']") as HTMLElement);
    expect(book.records("Time off")).toEqual([]);
    expect(say).toHaveBeenLastCalledWith("Bo is no longer off on Mar 12.");
  });

  it("offers no take-back for days before today, and no marking without Payroll's time off", async () => {
    book.put("Time off", [["TO-1", "E1", "2026-03-10", "Taken", "8", "Vacation"]]);
    await show();
    expect(cell("E1", "2026-03-10").querySelector("[aria-label='No longer off']")).toBeNull();
    const bare = new Book().add("Employees", "core.employee", ["emp_no", "full_name"], [["E1", "Ann"]]);
    fake.api = bare.api() as unknown as Record<string, unknown>;
    await show(bare);
    expect(host.textContent).toContain(
      "Days off are kept by Payroll. Set Payroll up and you can mark people off from here.",
    );
    expect(button("+ off")).toBeUndefined();
  });

  it("moves a week on and back, showing who left only when asked", async () => {
    await show();
    expect(host.querySelector("tr[data-person='E3']")).toBeNull();
    await click(button("›"));
    expect(host.textContent).toContain("Team schedule · Mar 16 – Mar 22, 2026");
    expect(host.querySelector("h2")!.textContent).toBe("Week of Mar 16.");
    await click(host.querySelector(".sched-legend input") as HTMLElement);
    expect(host.querySelector("tr[data-person='E3']")!.textContent).toContain("E3 · inactive");
    await click(button("This week"));
    expect(host.textContent).toContain("Mar 9 – Mar 15, 2026");
  });

  it("reads the team once while moving week to week, and again once the tables change", async () => {
    const people = book.infos().find((t) => t.name === "Employees")!.id;
    const api = book.api() as unknown as Record<string, (...a: unknown[]) => unknown>;
    let reads = 0;
    fake.api = {
      ...api,
      queryPage: (req: { id: string }) => ((reads += req.id === people ? 1 : 0), api.queryPage!(req)),
    };
    await show();
    await click(button("›"));
    await click(button("›"));
    expect(host.querySelector("h2")!.textContent).toBe("Week of Mar 23.");
    expect(reads).toBe(1);
    await show();
    expect(reads).toBe(2);
  });

  it("reads the next week ahead of its press, and shows it at the press without reading again", async () => {
    book.put("Time off", [["TO-1", "E1", "2026-03-17", "Taken", "8", "Vacation"]]);
    // Tables with data versions: what a week read ahead is kept by.
    const tables = book.infos().map((t) => ({ ...t, version: 1 }));
    await act(async () =>
      root.render(
        createElement(TeamSchedule, {
          appName: "Payroll",
          bindings: book.bindings,
          tables,
          today: "2026-03-11",
          changed,
          say,
        }),
      ),
    );
    const nextWeek = () => book.reads.filter((r) => r.conds.some((c) => c.value === "2026-03-23")).length;
    await vi.waitFor(() => expect(nextWeek()).toBeGreaterThan(0), { timeout: 3000 });
    await flush();
    const before = book.reads.length;
    await act(async () => button("›").click());
    expect(host.querySelector("h2")!.textContent).toBe("Week of Mar 16.");
    expect(cell("E1", "2026-03-17").textContent).toContain("Off · all day");
    await flush();
    expect(book.reads.slice(before).filter((r) => r.conds.some((c) => c.value === "2026-03-23"))).toEqual([]);
  });

  it("shows a failed read in the message line", async () => {
    fake.api = {
      ...book.api(),
      queryPage: async () => Promise.reject(new Error("The workspace is busy.")),
    } as unknown as Record<string, unknown>;
    await show();
    expect(say).toHaveBeenCalledWith("The workspace is busy.");
  });

  it("opens a job's ticket in the CRM from an app that asks for it, and shows it as text elsewhere", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2026, 2, 11, 9, 0));
    try {
      book.put("Tickets", [["T-1", "C1", "Leaking tap", "Open", "2026-03-11 14:30", "2", "E1", ""]]);
      fake.api = { ...book.api(), bindingsGet: async () => ({ tables: book.bindings }) } as unknown as Record<
        string,
        unknown
      >;
      const openPlugin = vi.fn();
      const h: Host = {
        tables: book.infos(),
        close: () => undefined,
        changed,
        say,
        openTable: () => undefined,
        openPlugin,
        goTo: () => undefined,
      };
      const job = () => cell("E1", "2026-03-11").querySelector(".is-job button") as HTMLButtonElement | null;
      for (const ticketsInCrm of [false, true]) {
        await act(async () => root.render(createElement(ScheduleScreen, { host: h, appName: "Sales", ticketsInCrm })));
        await flush();
        await flush();
        expect(!!job()).toBe(ticketsInCrm);
      }
      await click(job()!);
      expect(openPlugin).toHaveBeenCalledWith("crm", "crm:Tickets/T-1");
    } finally {
      vi.useRealTimers();
    }
  });
});
