// Payroll's part of the time-clock link: people shared with their arrivals, and days off for the planner.
import type { TimeclockSection } from "../shared/timeclock";
import { DaysOffCard } from "./timeclock/DaysOffCard";
import { DAYS_OFF_SECTION } from "./timeclock/daysOff";
import { PeopleCard } from "./timeclock/PeopleCard";
import { PEOPLE_SECTION } from "./timeclock/people";

export const timeclockSections: readonly TimeclockSection[] = [
  { ...PEOPLE_SECTION, card: { order: 10, Card: PeopleCard } },
  { ...DAYS_OFF_SECTION, card: { order: 50, Card: DaysOffCard } },
];
