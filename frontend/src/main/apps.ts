// The business apps this page lists: the catalogue with each app's screen and set-up modules, loaded on first use.
import { proofAppOn } from "../api/bridge";
import { APPS, appName, listed, type AppEntry } from "../apps/frame/catalogue";
import { PROOF_ENTRY } from "../apps/proof/entry";

export { AppArea } from "../apps/frame/AppArea";
export { appTour as appTourOf } from "../apps/frame/appTour";
export { type KeepSafe, Sidebar } from "../apps/frame/Sidebar";
export { type Plugins, usePlugins } from "../apps/frame/usePlugins";
export { ScreenChanges } from "../apps/frame/screenHold";
import { useHourloomLook as useLookTimer } from "../apps/shared/timeclock/useLookTimer";
import { timeclockSections as accountingTimeclock } from "../apps/accounting/timeclock";
import { timeclockSections as crmTimeclock } from "../apps/crm/timeclock";
import { timeclockSections as payrollTimeclock } from "../apps/payroll/timeclock";

// Every app's part of the time-clock link; each section's own order decides when it runs.
export const timeclockSections = [...payrollTimeclock, ...crmTimeclock, ...accountingTimeclock];
export const useHourloomLook = (d: { wsId: string; reload: () => void }): void => useLookTimer({ ...d, sections: timeclockSections });

// Each app's modules are their own chunks, fetched the first time the app opens.
const MODULES: Record<string, Pick<AppEntry, "load" | "setUp" | "ownStart">> = {
  accounting: {
    load: () => import("../apps/accounting/AccountingApp").then((m) => m.AccountingApp),
    setUp: () => import("../apps/accounting/setUp").then((m) => m.setUpAccountingRoutine),
    ownStart: true,
  },
  payroll: {
    load: () => import("../apps/payroll/PayrollApp").then((m) => m.PayrollApp),
    setUp: () => import("../apps/payroll/setUp").then((m) => m.setUpPayrollRoutine),
  },
  taxes: {
    load: () => import("../apps/taxes/TaxesApp").then((m) => m.TaxesApp),
    setUp: () => import("../apps/taxes/setUp").then((m) => m.setUpTaxesRoutine),
    ownStart: true,
  },
  sales: {
    load: () => import("../apps/sales/SalesApp").then((m) => m.SalesApp),
    setUp: () => import("../apps/sales/setUp").then((m) => m.setUpSalesRoutine),
  },
  crm: {
    load: () => import("../apps/crm/CrmApp").then((m) => m.CrmApp),
    setUp: () => import("../apps/crm/setUp").then((m) => m.setUpCrmRoutine),
    ownStart: true,
  },
};

const PROOF: AppEntry = {
  ...PROOF_ENTRY,
  load: () => import("../apps/proof/ProofApp").then((m) => m.ProofApp),
  setUp: () => import("../apps/proof/setUp").then((m) => m.setUpProof),
};

/** The listed apps: the proof app alone in a driven test run that asks for it, else the built apps. */
export function appEntries(): AppEntry[] {
  if (proofAppOn()) return [PROOF];
  return listed(APPS.map((e) => ({ ...e, ...MODULES[e.id] })));
}

/** An app's name from the catalogue, for screens that say whose table this is; the id for one it doesn't know. */
export const appNameOf = (id: string): string => appName([...APPS, PROOF_ENTRY], id);
