// The look's outgoing and incoming sections, in the order a look runs them; each catches its own failure.
import type { Ws } from "./context";
import { CONTRACTS_SECTION } from "./contracts";
import { CUSTOMERS_SECTION } from "./customers";
import { DAYS_OFF_SECTION } from "./daysOff";
import { FIELD_SECTION } from "./fieldSection";
import { PAYMENTS_SECTION } from "./payments";
import { PEOPLE_SECTION } from "./people";
import { QUOTES_SECTION } from "./quotes";
import { SERVICES_SECTION } from "./services";
import type { LinkState } from "./state";

export interface SectionRun {
  s: LinkState;
  w: Ws;
  /** The workspace the look began in. */
  wsId: string;
  force: boolean;
  stillHere: () => Promise<boolean>;
}

export interface Section {
  /** The name a failure is reported under. */
  name: string;
  on: (s: LinkState) => boolean;
  run: (r: SectionRun) => Promise<{ text: string; changed: boolean }>;
}

export const SECTIONS: Section[] = [PEOPLE_SECTION, CUSTOMERS_SECTION, DAYS_OFF_SECTION, SERVICES_SECTION, CONTRACTS_SECTION, QUOTES_SECTION, PAYMENTS_SECTION, FIELD_SECTION];
