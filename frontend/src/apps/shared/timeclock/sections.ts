// The sections every look in this window runs, given by the page's entry from each app's list, in their order.
import { lazy, type ComponentType } from "react";
import type { CardProps, TimeclockSection } from "./types";

let given: readonly TimeclockSection[] = [];

/** Gives the apps' sections; the same list given again changes nothing. */
export function giveSections(list: readonly TimeclockSection[]): void {
  if (list.length === given.length && list.every((s) => given.includes(s))) return;
  given = [...list].sort((a, b) => a.order - b.order);
}

export const givenSections = (): readonly TimeclockSection[] => given;

/** The sections' cards in their order. */
export const sectionCards = (list: readonly TimeclockSection[]): NonNullable<TimeclockSection["card"]>[] =>
  list.flatMap((s) => (s.card ? [s.card] : [])).sort((a, b) => a.order - b.order);

/** A card fetched the first time the connect screen draws it, so an app's definition doesn't carry its cards. */
export const lazyCard = (load: () => Promise<ComponentType<CardProps>>): ComponentType<CardProps> =>
  lazy(() => load().then((Card) => ({ default: Card })));

/** A section whose run is fetched at its first look, so an app's definition carries only its name, order and switch. */
export const lazySection = (
  place: Pick<TimeclockSection, "name" | "order" | "on">,
  load: () => Promise<TimeclockSection["run"]>,
): TimeclockSection => ({ ...place, run: async (r) => (await load())(r) });
