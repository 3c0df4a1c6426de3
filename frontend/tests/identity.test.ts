// The user's name: what counts as no name, signing off mail, and renaming the employee called you.
import { beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../src/api/bridge", () => ({
  invoke: vi.fn(),
  emit: vi.fn(() => Promise.resolve()),
  listen: vi.fn(),
  currentLabel: () => "main",
}));

import * as bridge from "../src/api/bridge";
import { firstUsableName, isNoName, setUserName, signOff } from "../src/account/identity";

const invoke = vi.mocked(bridge.invoke);

describe("names", () => {
  it.each([
    ["", true],
    ["  ", true],
    [" You ", true],
    ["Ann", false],
  ])("%j is no name: %s", (n, want) => expect(isNoName(n)).toBe(want));
  it("first usable name", () => {
    expect(firstUsableName("you", "  Ann Lee ", "Bob")).toBe("Ann Lee");
    expect(firstUsableName(null, "", "YOU")).toBe("Kelvra");
  });
  it.each([
    ["already signed with the name", "Thanks,\nann lee\n", "Ann Lee", "Acme", "Thanks,\nann lee\n"],
    ["already signed with the first name", "See you,\n  Ann! \n\n", "Ann Lee", "Acme", "See you,\n  Ann! \n\n"],
    ["adds name and business", "Hello there  \n", "Ann Lee", "Acme Ltd", "Hello there\n\nAnn Lee\nAcme Ltd"],
    ["business equal to the name is left out", "Hi", "Ann", "ann", "Hi\n\nAnn"],
    ["no name leaves it alone", "Hi", "you", "Acme", "Hi"],
  ])("sign-off: %s", (_w, text, name, biz, want) => expect(signOff(text, name, biz)).toBe(want));
});

describe("setting the name", () => {
  const employees = { id: "ds7", name: "Staff", columns: [{ name: "emp_no" }, { name: "full_name" }], rows: 3 };
  function native(rows: string[][]) {
    invoke.mockImplementation(async (name: string) => {
      switch (name) {
        case "bindings_get":
          return {
            tables: { Staff: { app: "payroll", role: "employees", shape: "core.employee", core: {}, columns: {} } },
          };
        case "list_datasets":
          return [employees];
        case "query_page":
          return { rids: rows.map((_, i) => i + 1), rows, segs: rows.map(() => null) };
        default:
          return null;
      }
    });
  }
  beforeEach(() => invoke.mockReset());

  it("renames the one employee called you", async () => {
    native([
      ["E1", "Bob"],
      ["E2", "you"],
    ]);
    const fired = vi.fn();
    window.addEventListener("kelvra:identity", fired);
    expect(await setUserName("  Ann  ")).toBe(true);
    expect(invoke).toHaveBeenCalledWith("identity_set", { name: "Ann" });
    expect(invoke).toHaveBeenCalledWith("set_cells", { req: { id: "ds7", edits: [{ rid: 2, col: 1, value: "Ann" }] } });
    expect(invoke).toHaveBeenCalledWith("lookups_refresh_dependents", { changedTable: "Staff" });
    expect(fired).toHaveBeenCalledTimes(1);
  });

  it.each([
    [
      "two rows named you",
      [
        ["E1", "You"],
        ["E2", "you"],
      ],
    ],
    [
      "the name is already there",
      [
        ["E1", "ann  "],
        ["E2", "you"],
      ],
    ],
  ])("renames nobody when %s", async (_w, rows) => {
    native(rows);
    await setUserName("Ann");
    expect(invoke.mock.calls.map((c) => c[0])).not.toContain("set_cells");
  });

  it("stores nothing for 'You'", async () => {
    expect(await setUserName("You")).toBe(false);
    expect(invoke).not.toHaveBeenCalled();
  });
});
