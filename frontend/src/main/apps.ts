// The business apps this page lists: each app's own definition, its screens and set-up loaded on first use.
import { proofAppOn } from "../api/bridge";
import { appName, listed, type AppEntry } from "../apps/frame/catalogue";
import { ACCOUNTING } from "../apps/accounting/app";
import { CRM } from "../apps/crm/app";
import { PAYROLL } from "../apps/payroll/app";
import { PROOF } from "../apps/proof/app";
import { SALES } from "../apps/sales/app";
import { TAXES } from "../apps/taxes/app";

export { AppArea } from "../apps/frame/AppArea";
export { appTour as appTourOf } from "../apps/frame/appTour";
export { type KeepSafe, Sidebar } from "../apps/frame/Sidebar";
export { type Plugins, usePlugins } from "../apps/frame/usePlugins";
export { ScreenChanges } from "../apps/frame/screenHold";
import { useHourloomLook as useLookTimer } from "../apps/shared/timeclock/useLookTimer";

// Every app's part of the time-clock link, as its definition gives it; each section's own order decides when it runs.
export const timeclockSections = [PAYROLL, CRM, ACCOUNTING].flatMap((a) => a.timeclock);
export const useHourloomLook = (d: { wsId: string; reload: () => void }): void =>
  useLookTimer({ ...d, sections: timeclockSections });

/** The five apps, in the order of the sidebar, the Plugins menu and the first-use set-up. */
export const APPS: readonly AppEntry[] = [CRM, ACCOUNTING, PAYROLL, TAXES, SALES];

/** The listed apps: the proof app alone in a driven test run that asks for it, else the built apps. */
export function appEntries(): AppEntry[] {
  if (proofAppOn()) return [PROOF];
  return listed(APPS);
}

/** An app's name from the catalogue, for screens that say whose table this is; the id for one it doesn't know. */
export const appNameOf = (id: string): string => appName([...APPS, PROOF], id);
