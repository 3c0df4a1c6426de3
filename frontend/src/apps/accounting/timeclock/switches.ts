// When each of accounting's time-clock sections runs, apart from its run: its name, its place in a look and its switch.
import type { LinkState } from "../../shared/timeclock";

const salesOn = (s: LinkState) => s["customersShared"] === true && s["salesOn"] === true;
export const SERVICES = { name: "Services", order: 40, on: (s: LinkState) => s["servicesShared"] === true };
export const QUOTES = { name: "Quotes", order: 60, on: salesOn };
export const PAYMENTS = { name: "Card payments", order: 70, on: salesOn };
