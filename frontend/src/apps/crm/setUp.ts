// The CRM's set-up: its declaration, with the samples re-dated to today when asked, applied with the shared routine.
import { api } from "../../api";
import { asList } from "../../base/types";
import type { DatasetInfo } from "../../base/table";
import { type SetUpResult, type SetUpRoutine, setUpApp } from "../frame/setup";
import { type AppDecl, bindingsOf, renameDecl } from "../frame/shapes";
import { CRM_APP, CRM_DECL, CRM_NAME } from "./declaration";
import { SAMPLE_ANCHOR } from "./samples";
import { shiftDay } from "./conds";

const DAY = 86_400_000;
const utc = (iso: string) => Date.UTC(+iso.slice(0, 4), +iso.slice(5, 7) - 1, +iso.slice(8, 10));

const DATED = new Set(["Tickets", "Ticket notes", "Ticket helpers", "Time entries"]);
const ISO_IN_CELL = /\b(\d{4}-\d{2}-\d{2})(?=$|[T ])/g;

/** The declaration with its samples moved so they read as recent: dated tables shifted, invoices rebuilt from today. */
export function redated(d: AppDecl, today: string): AppDecl {
  const shift = Math.round((utc(today) - utc(SAMPLE_ANCHOR)) / DAY) - 6;
  const invoiceDays: [number, number][] = [
    [-8, 22],
    [-18, 12],
    [-45, -15],
  ];
  return {
    ...d,
    tables: d.tables.map((t) => {
      if (!t.examples?.length) return t;
      if (DATED.has(t.name))
        return {
          ...t,
          examples: t.examples.map((r) => r.map((c) => c.replace(ISO_IN_CELL, (m) => shiftDay(m, shift)))),
        };
      if (t.shape !== "core.invoice") return t;
      const at = (c: string) => t.fields.findIndex((f) => f.column === c);
      const [date, due, status] = [at("invoice_date"), at("due_date"), at("status")];
      return {
        ...t,
        examples: t.examples.map((r, i) => {
          const out = [...r];
          const [from, to] = invoiceDays[i] ?? [0, 30];
          if (date >= 0) out[date] = shiftDay(today, from);
          if (due >= 0) out[due] = shiftDay(today, to);
          if (status >= 0) out[status] = "Open";
          return out;
        }),
      };
    }),
  };
}

/** Applies the declaration; the frame's set-up also fills the shared tables another app made and left empty. */
export async function setUpCrm(a: {
  tables: DatasetInfo[];
  withExamples: boolean;
  today: string;
}): Promise<SetUpResult> {
  const decl = a.withExamples ? redated(CRM_DECL, a.today) : CRM_DECL;
  return setUpApp(decl, a.withExamples, a.tables, { app: CRM_APP, band: CRM_NAME });
}

export const setUpCrmRoutine: SetUpRoutine = (tables, withExamples, today) => setUpCrm({ tables, withExamples, today });
