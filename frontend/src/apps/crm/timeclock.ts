// The CRM's part of the time-clock link: customers shared (leads becoming deals), signed contracts, and field work from tickets.
import { lazyCard, lazySection, type TimeclockSection } from "../shared/timeclock";
import { CONTRACTS, CUSTOMERS, FIELD_WORK } from "./timeclock/switches";

export const timeclockSections: readonly TimeclockSection[] = [
  {
    ...lazySection(CUSTOMERS, () => import("./timeclock/customers").then((m) => m.CUSTOMERS_SECTION.run)),
    card: { order: 20, Card: lazyCard(() => import("./timeclock/CustomersCard").then((m) => m.CustomersCard)) },
  },
  lazySection(CONTRACTS, () => import("./timeclock/contracts").then((m) => m.CONTRACTS_SECTION.run)),
  {
    ...lazySection(FIELD_WORK, () => import("./timeclock/fieldSection").then((m) => m.FIELD_SECTION.run)),
    card: { order: 30, Card: lazyCard(() => import("./timeclock/FieldWorkCard").then((m) => m.FieldWorkCard)) },
  },
];
