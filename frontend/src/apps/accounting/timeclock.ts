// Accounting's part of the time-clock link: services from Products with invoice totals, quotes, and card payments booked.
import { lazyCard, type TimeclockSection } from "../shared/timeclock";
import { PAYMENTS_SECTION } from "./timeclock/payments";
import { QUOTES_SECTION } from "./timeclock/quotes";
import { SERVICES_SECTION } from "./timeclock/services";

export const timeclockSections: readonly TimeclockSection[] = [
  {
    ...SERVICES_SECTION,
    card: { order: 40, Card: lazyCard(() => import("./timeclock/ServicesCard").then((m) => m.ServicesCard)) },
  },
  QUOTES_SECTION,
  {
    ...PAYMENTS_SECTION,
    card: { order: 60, Card: lazyCard(() => import("./timeclock/SalesCard").then((m) => m.SalesCard)) },
  },
];
