// An app's guided tour, built from its catalogue entry: the welcome card and the stops over its sidebar and header.
import type { Stop, Welcome } from "../../tours/tour";
import { navMark, type AppEntry } from "./catalogue";

/** The mark of the nav group a tour section names; an empty section is the first group without a label. */
function sectionMark(e: AppEntry, section: string): string | undefined {
  const at = e.nav.findIndex((g) => (section ? g.label === section : !g.label));
  return at < 0 ? undefined : navMark(e.id, e.nav[at]!, at);
}

export function appTour(e: AppEntry): { welcome: Welcome; stops: Stop[] } | null {
  const t = e.tour;
  if (!t) return null;
  const stops: Stop[] = [];
  for (const s of t.stops) {
    const mark = sectionMark(e, s.section);
    if (!mark) continue;
    const also = s.also ? sectionMark(e, s.also) : undefined;
    stops.push({ mark, ...(also ? { also } : {}), beside: true, title: s.title, body: s.body });
  }
  stops.push({
    mark: "plugin-find",
    title: "Go straight to anything",
    body: `Type a name or a number here, or press Ctrl K, and go straight to it: ${t.finds}.`,
  });
  if (t.makes) stops.push({ mark: "plugin-new", title: "Make something new", body: `${t.makes}, started from here.` });
  stops.push({
    mark: "side-tables",
    beside: true,
    title: "The same data, as tables",
    body: `Every screen in ${t.the} is built on the tables you saw as a grid. Tables takes you back to them, and the Plugins menu brings you here again.`,
  });
  return {
    welcome: {
      count: "About a minute",
      title: `Welcome to ${t.the}`,
      body: `${t.welcome} Want a one-minute look round?`,
      start: `Show me ${t.the}`,
      later: `It's in your account menu for later, when you're in ${t.the}.`,
    },
    stops,
  };
}
