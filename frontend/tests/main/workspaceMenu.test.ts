// The workspace menu: its entries with one or more workspaces, switching, and the new-window list.
import { describe, expect, it, vi } from "vitest";
import type { MenuEntry } from "../../src/ui/overlays";
import { newWindowEntries, workspaceEntries, type WorkspaceMenuActions } from "../../src/main/workspaceMenu";
import type { WorkspaceInfo } from "../../src/base/types";

const books: WorkspaceInfo = { id: "w1", name: "Books", current: true };
const beta: WorkspaceInfo = { id: "w2", name: "Beta", current: false };

function actions(): WorkspaceMenuActions {
  return {
    switchTo: vi.fn(),
    pickForNewWindow: vi.fn(),
    create: vi.fn(),
    openFile: vi.fn(),
    rename: vi.fn(),
    remove: vi.fn(),
  };
}
const labels = (es: MenuEntry[]) => es.map((e) => (e.kind === "divider" ? "—" : e.label));
const entry = (es: MenuEntry[], label: string) =>
  es.find((e) => e.kind === "action" && e.label === label) as Extract<MenuEntry, { kind: "action" }>;

describe("the workspace menu", () => {
  it("with one workspace offers neither opening another in a new window nor deleting", () => {
    expect(labels(workspaceEntries([books], actions()))).toEqual([
      "● Books",
      "—",
      "New workspace…",
      "Open a workspace file…",
      "Rename current…",
    ]);
  });

  it("with two lists both, marks this window's, and offers both", () => {
    const es = workspaceEntries([books, beta], actions());
    expect(labels(es)).toEqual([
      "● Books",
      "○ Beta",
      "—",
      "Open a workspace in a new window…",
      "New workspace…",
      "Open a workspace file…",
      "Rename current…",
      "Delete current…",
    ]);
    expect(entry(es, "Open a workspace in a new window…").hint).toBe("this window stays where it is");
    expect(entry(es, "Delete current…").danger).toBe(true);
  });

  it("choosing another workspace switches to it; choosing this window's does nothing", () => {
    const a = actions();
    const es = workspaceEntries([books, beta], a);
    entry(es, "● Books").run();
    expect(a.switchTo).not.toHaveBeenCalled();
    entry(es, "○ Beta").run();
    expect(a.switchTo).toHaveBeenCalledWith(beta);
  });

  it("the new-window menu lists only the other workspaces", () => {
    const open = vi.fn();
    const es = newWindowEntries([books, beta, { id: "w3", name: "Gamma", current: false }], open);
    expect(labels(es)).toEqual(["Open in a new window", "Beta", "Gamma"]);
    expect(es[0]!.kind).toBe("heading");
    entry(es, "Gamma").run();
    expect(open).toHaveBeenCalledWith({ id: "w3", name: "Gamma", current: false });
  });
});
