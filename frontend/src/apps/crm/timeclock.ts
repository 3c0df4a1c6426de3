// The CRM's part of the time-clock link: customers shared (leads becoming deals), signed contracts, and field work from tickets.
import { lazyCard, type TimeclockSection } from "../shared/timeclock";
import { CONTRACTS_SECTION } from "./timeclock/contracts";
import { CUSTOMERS_SECTION } from "./timeclock/customers";
import { FIELD_SECTION } from "./timeclock/fieldSection";

export const timeclockSections: readonly TimeclockSection[] = [
  {
    ...CUSTOMERS_SECTION,
    card: { order: 20, Card: lazyCard(() => import("./timeclock/CustomersCard").then((m) => m.CustomersCard)) },
  },
  CONTRACTS_SECTION,
  {
    ...FIELD_SECTION,
    card: { order: 30, Card: lazyCard(() => import("./timeclock/FieldWorkCard").then((m) => m.FieldWorkCard)) },
  },
];
