// When each of the CRM's time-clock sections runs, apart from its run: its name, its place in a look and its switch.
import type { LinkState } from "../../shared/timeclock";

export const CUSTOMERS = { name: "Customers", order: 20, on: (s: LinkState) => s["customersShared"] === true };
export const CONTRACTS = {
  name: "Contracts",
  order: 50,
  on: (s: LinkState) => s["customersShared"] === true && s["salesOn"] === true,
};
export const FIELD_WORK = { name: "Field work", order: 80, on: (s: LinkState) => s["workShared"] === true };
