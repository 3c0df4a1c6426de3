// Accounting's part of the time-clock link: services from Products with invoice totals, quotes, and card payments booked.
import type { TimeclockSection } from "../shared/timeclock";
import { PAYMENTS_SECTION } from "./timeclock/payments";
import { QUOTES_SECTION } from "./timeclock/quotes";
import { SalesCard } from "./timeclock/SalesCard";
import { SERVICES_SECTION } from "./timeclock/services";
import { ServicesCard } from "./timeclock/ServicesCard";

export const timeclockSections: readonly TimeclockSection[] = [
  { ...SERVICES_SECTION, card: { order: 40, Card: ServicesCard } },
  QUOTES_SECTION,
  { ...PAYMENTS_SECTION, card: { order: 60, Card: SalesCard } },
];
