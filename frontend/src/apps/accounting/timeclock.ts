// Accounting's part of the time-clock link: services from Products with invoice totals, quotes, and card payments booked.
import { lazyCard, lazySection, type TimeclockSection } from "../shared/timeclock";
import { PAYMENTS, QUOTES, SERVICES } from "./timeclock/switches";

export const timeclockSections: readonly TimeclockSection[] = [
  {
    ...lazySection(SERVICES, () => import("./timeclock/services").then((m) => m.SERVICES_SECTION.run)),
    card: { order: 40, Card: lazyCard(() => import("./timeclock/ServicesCard").then((m) => m.ServicesCard)) },
  },
  lazySection(QUOTES, () => import("./timeclock/quotes").then((m) => m.QUOTES_SECTION.run)),
  {
    ...lazySection(PAYMENTS, () => import("./timeclock/payments").then((m) => m.PAYMENTS_SECTION.run)),
    card: { order: 60, Card: lazyCard(() => import("./timeclock/SalesCard").then((m) => m.SalesCard)) },
  },
];
