// Payroll's part of the time-clock link: people shared with their arrivals, and days off for the planner.
import { lazyCard, type TimeclockSection } from "../shared/timeclock";
import { DAYS_OFF_SECTION } from "./timeclock/daysOff";
import { PEOPLE_SECTION } from "./timeclock/people";

export const timeclockSections: readonly TimeclockSection[] = [
  {
    ...PEOPLE_SECTION,
    card: { order: 10, Card: lazyCard(() => import("./timeclock/PeopleCard").then((m) => m.PeopleCard)) },
  },
  {
    ...DAYS_OFF_SECTION,
    card: { order: 50, Card: lazyCard(() => import("./timeclock/DaysOffCard").then((m) => m.DaysOffCard)) },
  },
];
