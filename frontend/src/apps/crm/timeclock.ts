// The CRM's part of the time-clock link: customers shared (leads becoming deals), signed contracts, and field work from tickets.
import type { TimeclockSection } from "../shared/timeclock";
import { CONTRACTS_SECTION } from "./timeclock/contracts";
import { CUSTOMERS_SECTION } from "./timeclock/customers";
import { CustomersCard } from "./timeclock/CustomersCard";
import { FIELD_SECTION } from "./timeclock/fieldSection";
import { FieldWorkCard } from "./timeclock/FieldWorkCard";

export const timeclockSections: readonly TimeclockSection[] = [
  { ...CUSTOMERS_SECTION, card: { order: 20, Card: CustomersCard } },
  CONTRACTS_SECTION,
  { ...FIELD_SECTION, card: { order: 30, Card: FieldWorkCard } },
];
