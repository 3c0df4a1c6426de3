// Appearance and the side panel: themes, colours, stored settings, following the system, width limits.
import { beforeEach, describe, expect, it, vi } from "vitest";
import { applyAppearance, readAppearance, setAppearance, type Appearance } from "../src/theme/appearance";
import { clampSide, restoreSideWidth } from "../src/theme/sidePanel";

let dark = false;
const changeHandlers = new Set<() => void>();
beforeEach(() => {
  localStorage.clear();
  dark = false;
  changeHandlers.clear();
  document.documentElement.removeAttribute("style");
  window.matchMedia = vi.fn(() => ({
    get matches() {
      return dark;
    },
    addEventListener: (_: string, h: () => void) => changeHandlers.add(h),
    removeEventListener: (_: string, h: () => void) => changeHandlers.delete(h),
  })) as unknown as typeof window.matchMedia;
});

const root = () => document.documentElement;
const prop = (n: string) => root().style.getPropertyValue(n);

describe("appearance", () => {
  it.each<[string, Partial<Appearance>, boolean, string, string, string]>([
    ["light", { mode: "light", accent: "#10b981" }, true, "light", "#10b981", "26%"],
    ["dark", { mode: "dark", strength: "bold" }, false, "dark", "#3b6ef5", "42%"],
    ["system follows a dark system", { mode: "system", strength: "subtle" }, true, "dark", "#3b6ef5", "14%"],
    ["system on a light system", { mode: "system" }, false, "light", "#3b6ef5", "26%"],
    [
      "hacker ignores the accent",
      { mode: "hacker", accent: "#f43f6e", strength: "bold" },
      false,
      "hacker",
      "#39ff14",
      "42%",
    ],
    ["unknown strength is medium", { mode: "light", strength: "loud" as never }, false, "light", "#3b6ef5", "26%"],
  ])("%s", (_why, a, systemDark, theme, brand, sel) => {
    dark = systemDark;
    expect(applyAppearance({ ...readAppearance(), ...a })).toBe(theme);
    expect(root().getAttribute("data-theme")).toBe(theme);
    expect(prop("--brand")).toBe(brand);
    expect(prop("--sel-strength")).toBe(sel);
  });

  it("sets and removes the row-hover and staged colours; hacker keeps them", () => {
    applyAppearance({ mode: "hacker", accent: "#3b6ef5", strength: "medium", rowHover: "#112233", stage: "#aa0000" });
    expect([prop("--row-hover"), prop("--stage")]).toEqual(["#112233", "#aa0000"]);
    applyAppearance({ mode: "light", accent: "#3b6ef5", strength: "medium", rowHover: null });
    expect([prop("--row-hover"), prop("--stage")]).toEqual(["", ""]);
  });

  it("unreadable storage gives the defaults; stored values lay over them", () => {
    localStorage.setItem("kelvra_theme_v1", "][");
    expect(readAppearance()).toEqual({ mode: "system", accent: "#3b6ef5", strength: "medium" });
    localStorage.setItem("kelvra_theme_v1", JSON.stringify({ mode: "dark" }));
    expect(readAppearance()).toEqual({ mode: "dark", accent: "#3b6ef5", strength: "medium" });
  });

  it("in system mode follows the system's scheme until the mode changes", () => {
    setAppearance({ mode: "system", accent: "#3b6ef5", strength: "medium" });
    expect(root().getAttribute("data-theme")).toBe("light");
    dark = true;
    changeHandlers.forEach((h) => h());
    expect(root().getAttribute("data-theme")).toBe("dark");
    setAppearance({ mode: "light", accent: "#3b6ef5", strength: "medium" });
    expect(changeHandlers.size).toBe(0);
    expect(JSON.parse(localStorage.getItem("kelvra_theme_v1")!)).toMatchObject({ mode: "light" });
  });
});

describe("side panel width", () => {
  it.each([
    ["ordinary", 1400, 1000, 400],
    ["too narrow stops at 260", 1400, 1300, 260],
    ["too wide stops at 900", 1600, 100, 900],
    ["80% of a small window", 1000, 0, 800],
    ["rounded", 1001, 600.6, 400],
  ])("%s", (_why, w, x, want) => expect(clampSide(w, x)).toBe(want));

  it("a stored width comes back at start; garbage is ignored", () => {
    localStorage.setItem("sidePanelW", "512");
    restoreSideWidth();
    expect(prop("--side-w")).toBe("512px");
    root().style.removeProperty("--side-w");
    localStorage.setItem("sidePanelW", "wide");
    restoreSideWidth();
    expect(prop("--side-w")).toBe("");
  });
});
