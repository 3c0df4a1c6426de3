// What payroll's screens share: the props each screen is drawn with.
import type { Host } from "../frame/catalogue";
import type { Payroll } from "./tables";

export interface ScreenProps {
  host: Host;
  w: Payroll;
  today: string;
  /** Bumped after every write, so screens read again. */
  stamp: number;
  changed: () => void;
  go: (screen: string) => void;
  /** Opens the new-record form on Employees or Time entries; absent when the workspace lacks the table. */
  addPerson?: (() => void) | undefined;
  logHours?: (() => void) | undefined;
}
