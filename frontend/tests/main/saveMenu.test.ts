// The Save menu's back-ups: a failure always says something, a cancelled dialog says nothing.
import { beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../../src/api/bridge", async (orig) => ({
  ...(await orig<typeof import("../../src/api/bridge")>()),
  invoke: vi.fn(),
  shellCall: vi.fn(),
  emit: vi.fn(() => Promise.resolve()),
  listen: vi.fn(() => () => {}),
  currentLabel: vi.fn(() => "main"),
}));

import * as bridge from "../../src/api/bridge";
import { saveEntries } from "../../src/main/saveMenu";
import type { DatasetInfo } from "../../src/base/table";

const invoke = vi.mocked(bridge.invoke);
const shellCall = vi.mocked(bridge.shellCall);

async function backUpEverything(answer: () => Promise<unknown>, chosen: string | null = "/home/u/desk.zip") {
  shellCall.mockResolvedValueOnce(chosen);
  invoke.mockImplementationOnce(answer as never);
  const said: string[] = [];
  const entries = saveEntries({
    table: { id: "t1", name: "a.csv" } as DatasetInfo,
    wsName: "Books",
    say: (t) => said.push(t),
    workspaceChanged: () => {},
  });
  const entry = entries.find((e) => "label" in e && e.label === "Back up everything") as { run: () => void };
  entry.run();
  await vi.waitFor(() => expect(shellCall).toHaveBeenCalled());
  await new Promise((r) => setTimeout(r, 0));
  return said;
}

beforeEach(() => {
  invoke.mockReset();
  shellCall.mockReset();
});

describe("backing up everything", () => {
  it.each([
    ["its own sentence", () => Promise.reject(new Error("No space left on the disk.")), ["No space left on the disk."]],
    ["a failure without a reason", () => Promise.reject(new Error("")), ["That failed, and no reason came back."]],
    ["success", () => Promise.resolve(null), ["Desk backed up ✓"]],
  ])("says %s", async (_, answer, want) => {
    expect(await backUpEverything(answer)).toEqual(want);
  });

  it("says nothing when the dialog is cancelled", async () => {
    expect(await backUpEverything(() => Promise.resolve(null), null)).toEqual([]);
    expect(invoke).not.toHaveBeenCalled();
  });
});
