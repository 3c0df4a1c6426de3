// The apps' sections as the link runs them: in their own order whatever order the apps give them in, cards apart.
import { describe, expect, it } from "vitest";
import { giveSections, givenSections, sectionCards } from "../../../../src/apps/shared/timeclock/sections";
import type { TimeclockSection } from "../../../../src/apps/shared/timeclock/types";
import { timeclockSections } from "../../../../src/main/apps";

const LOOK_ORDER = [
  "People",
  "Customers",
  "Time off",
  "Services",
  "Contracts",
  "Quotes",
  "Card payments",
  "Field work",
];

describe("the sections a look runs", () => {
  it("runs every app's sections in their order, however the lists were joined", () => {
    giveSections([...timeclockSections].reverse());
    expect(givenSections().map((s) => s.name)).toEqual(LOOK_ORDER);
    giveSections(timeclockSections);
    expect(givenSections().map((s) => s.name)).toEqual(LOOK_ORDER);
  });

  it("draws the cards in their own order, apart from the order the sections run in", () => {
    const names = new Map(timeclockSections.flatMap((s) => (s.card ? [[s.card.Card, s.name] as const] : [])));
    expect(sectionCards(timeclockSections).map((c) => names.get(c.Card))).toEqual([
      "People",
      "Customers",
      "Field work",
      "Services",
      "Time off",
      "Card payments",
    ]);
  });

  it("takes a list given again as it stands, and a new one in its place", () => {
    const at = (name: string, order: number): TimeclockSection => ({
      name,
      order,
      on: () => true,
      run: async () => ({ text: "", changed: false }),
    });
    const a = at("a", 2);
    const b = at("b", 1);
    giveSections([a, b]);
    const first = givenSections();
    giveSections([b, a]);
    expect(givenSections()).toBe(first);
    giveSections([a]);
    expect(givenSections().map((s) => s.name)).toEqual(["a"]);
  });
});
