// The busy state of long commands: shown from the call until its answer or failure, on the control and as a line.
import { afterEach, describe, expect, it, vi } from "vitest";

vi.mock("../../src/api/bridge", async (orig) => ({
  ...(await orig<typeof import("../../src/api/bridge")>()),
  invoke: vi.fn(),
  emit: vi.fn(() => Promise.resolve()),
  listen: vi.fn(() => () => {}),
  currentLabel: vi.fn(() => "main"),
}));

import * as bridge from "../../src/api/bridge";
import { call } from "../../src/api/wrapper";

const invoke = vi.mocked(bridge.invoke);
const line = () => document.querySelector(".busy-line")?.textContent ?? null;

function pending() {
  let settle!: { ok: (v: unknown) => void; fail: (e: unknown) => void };
  const p = new Promise((ok, fail) => (settle = { ok, fail }));
  invoke.mockImplementationOnce(() => p as Promise<any>);
  return settle;
}

afterEach(() => {
  document.body.innerHTML = "";
  invoke.mockReset();
});

describe("a long command's busy state", () => {
  it("shows before the answer, on the pressed control and as a line, and goes with the answer", async () => {
    const button = document.body.appendChild(document.createElement("button"));
    button.focus();
    const save = pending();
    const running = call("vcs_commit", { message: "m" });
    // Before any answer: the line and the control say so.
    expect(line()).toBe("Saving a version…");
    expect(button.getAttribute("aria-busy")).toBe("true");
    save.ok(null);
    await running;
    expect(line()).toBeNull();
    expect(button.hasAttribute("aria-busy")).toBe(false);
  });

  it("ends on a failure too, and counts two at once", async () => {
    const a = pending();
    const b = pending();
    const first = call("backup_desk", { path: "/x.zip" });
    const second = call("open_project", { path: "/p.kvr" });
    expect(line()).toBe("Opening the project… (2 running)");
    a.fail(new Error("Disk full"));
    await expect(first).rejects.toThrow("Disk full");
    expect(line()).toBe("Opening the project…");
    b.ok([]);
    await second;
    expect(line()).toBeNull();
  });

  it("shows nothing for a quick command", async () => {
    invoke.mockResolvedValueOnce({ rows: [] });
    const p = call("query_page", { req: { id: "t1" } });
    expect(line()).toBeNull();
    await p;
  });
});
