// Starting up: the account check, sign-in, the account page links, the error card and the first grid.
import { act } from "react";
import type { Root } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { flush, keysQuestionAnswered, mountEach } from "./support/mount";

vi.mock("../src/api/bridge", async (orig) => ({
  ...(await orig<typeof import("../src/api/bridge")>()),
  invoke: vi.fn(),
  shellCall: vi.fn(async () => null),
  emit: vi.fn(() => Promise.resolve()),
  currentLabel: vi.fn(() => "main"),
}));

import * as bridge from "../src/api/bridge";
import { resetWrapperForTests } from "../src/api/wrapper";
import { App } from "../src/App";
import { ErrorGuard } from "../src/boot/ErrorGuard";

const invoke = vi.mocked(bridge.invoke);

let host: HTMLDivElement;
let root: Root;
mountEach(
  (h, r) => ((host = h), (root = r)),
  () => {
    localStorage.clear();
    keysQuestionAnswered();
    resetWrapperForTests();
  },
);

const text = () => host.textContent ?? "";

/** Answers by command name; anything else fails the way an unbuilt command does. */
function native(answers: Record<string, unknown>) {
  invoke.mockImplementation(async (name: string) => {
    if (name in answers) {
      const a = answers[name];
      if (a instanceof Error) throw a;
      return a;
    }
    throw new Error(`Unknown command: ${name}`);
  });
}

describe("boot", () => {
  it("shows the check, then the sign-in screen when signed out or when the check fails", async () => {
    let answer: (v: unknown) => void = () => {};
    invoke.mockImplementation(() => new Promise((r) => (answer = r)));
    act(() => root.render(<App />));
    expect(text()).toContain("Checking your account…");
    await act(async () => answer({ state: "signedout", email: "" }));
    expect(text()).toContain("Welcome back — sign in to keep working.");

    // A fresh start of the page: the app mounted anew.
    native({});
    act(() => root.render(<App key="again" />));
    await flush();
    expect(text()).toContain("Welcome back — sign in to keep working.");
  });

  it("signing in reaches the main screen; an empty workspace shows the start card and still works when other loaders fail", async () => {
    native({
      auth_status: { state: "signedout", email: "" },
      auth_login: { state: "ok", email: "ann@example.com" },
      list_datasets: [],
      workspace_list: [{ id: "ws1", name: "Books", current: true }],
      window_list: [{ label: "main", visible: true, focused: true, screen: 0 }],
    });
    act(() => root.render(<App />));
    await flush();
    const [email, password] = [...host.querySelectorAll("input")] as HTMLInputElement[];
    const type = (el: HTMLInputElement, v: string) => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(el, v);
      el.dispatchEvent(new Event("input", { bubbles: true }));
    };
    act(() => (type(email!, " ann@example.com "), type(password!, "pw")));
    const signIn = [...host.querySelectorAll("button")].find((b) => b.textContent === "Sign in")!;
    await act(async () => signIn.click());
    await flush();
    expect(invoke).toHaveBeenCalledWith("auth_login", { email: "ann@example.com", password: "pw", remember: true });
    expect(text()).toContain("Drop a data file to begin");
    expect(text()).toContain("Books");
    expect(text()).toContain("Ready");
    expect(text()).toContain("Powered by DuckDB · v1.12.0 · build unversioned");
    expect(invoke).toHaveBeenCalledWith("window_set_title", { title: "Kelvra" });
  });

  it("a failed table list shows its sentence on the start card", async () => {
    native({
      auth_status: { state: "ok_offline", email: "a@b.c" },
      list_datasets: new Error("poisoned lock: another task failed inside"),
    });
    act(() => root.render(<App />));
    await flush();
    expect(text()).toContain("Drop a data file to begin");
    expect(text()).toContain("poisoned lock: another task failed inside");
  });

  it("a sign-in failure keeps what was typed and offers to resend a verification mail", async () => {
    native({ auth_status: { state: "signedout" }, auth_login: new Error("Please verify your email address first.") });
    act(() => root.render(<App />));
    await flush();
    const signIn = [...host.querySelectorAll("button")].find((b) => b.textContent === "Sign in")!;
    await act(async () => signIn.click());
    expect(text()).toContain("Please verify your email address first.");
    expect(text()).toContain("Resend verification email");
  });
});

describe("account service pages", () => {
  const links = ["Terms of Service", "Privacy Policy", "Forgot password?", "Create your account →"];
  const button = (label: string) => [...host.querySelectorAll("button")].find((b) => b.textContent === label);

  it("links open the pages under the configured service address", async () => {
    const base = "https://accounts.example.org";
    native({
      auth_status: { state: "signedout" },
      auth_pages: {
        terms: `${base}/terms`,
        privacy: `${base}/privacy`,
        forgot: `${base}/forgot`,
        signup: `${base}/signup`,
      },
    });
    act(() => root.render(<App />));
    await flush();
    for (const l of links) expect(button(l), l).toBeDefined();
    await act(async () => button("Forgot password?")!.click());
    expect(bridge.shellCall).toHaveBeenCalledWith("opener:open_url", { url: `${base}/forgot` });
  });

  it.each([
    ["no address is configured", null],
    ["the command is missing", new Error("Unknown command: auth_pages")],
    [
      "an address is not https",
      { terms: "http://x/terms", privacy: "https://x/p", forgot: "https://x/f", signup: "https://x/s" },
    ],
  ])("no links when %s", async (_why, answer) => {
    native({ auth_status: { state: "signedout" }, auth_pages: answer });
    act(() => root.render(<App />));
    await flush();
    expect(text()).toContain("Welcome back — sign in to keep working.");
    for (const l of links) expect(button(l), l).toBeUndefined();
    expect(text()).toContain("Your spreadsheets stay on this device.");
  });
});

describe("error guard", () => {
  it("replaces a failing screen with the card and logs it", () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    const Boom = () => {
      throw new Error("cell renderer broke");
    };
    act(() =>
      root.render(
        <ErrorGuard>
          <Boom />
        </ErrorGuard>,
      ),
    );
    expect(text()).toContain("Something on this screen went wrong");
    expect(text()).toContain("cell renderer broke");
    expect(text()).toContain("Reload Kelvra");
    expect(log.mock.calls.some((c) => c[0] === "Kelvra screen error:")).toBe(true);
  });
});

describe("the main screen's grid", () => {
  const info = (rows: number) => ({
    id: "ds1",
    name: "Ledger",
    rows,
    kind: "data",
    segments: [],
    columns: [
      { name: "Item", type: "text", tag: "" },
      { name: "Amount", type: "text", tag: "" },
    ],
  });
  const page = (value: string) => ({
    rids: [1],
    rows: [[value, "12.50"]],
    segs: [null],
    status: [null],
    tints: [],
    nums: [1],
  });

  it("shows the active table, and Ctrl+Z undoes in it and reads the rows again", async () => {
    let value = "Edited";
    native({
      auth_status: { state: "ok_offline", email: "a@b.c" },
      list_datasets: [info(1)],
      count_rows: 1,
      query_page: null,
      fields_get: [{ table: "Ledger", column: "Amount", kind: "sensitive" }],
      undo: info(1),
    });
    const base = invoke.getMockImplementation()!;
    invoke.mockImplementation(async (name: string, args?: Record<string, unknown>) => {
      if (name === "query_page") return page(value);
      if (name === "undo") value = "Original";
      return base(name, args);
    });
    act(() => root.render(<App />));
    await flush();
    await flush();
    expect(host.querySelector("[data-grid]")).not.toBeNull();
    expect(text()).toContain("Edited");
    // The sensitive column is masked: its definition reached the grid.
    expect(text()).not.toContain("12.50");
    const reads = invoke.mock.calls.filter(([n]) => n === "query_page").length;

    await act(
      async () =>
        void document.body.dispatchEvent(
          new KeyboardEvent("keydown", { key: "z", code: "KeyZ", ctrlKey: true, bubbles: true }),
        ),
    );
    await flush();
    await flush();
    expect(invoke).toHaveBeenCalledWith("undo", { id: "ds1" });
    expect(invoke.mock.calls.filter(([n]) => n === "query_page").length).toBeGreaterThan(reads);
    expect(text()).toContain("Original");
  });
});
