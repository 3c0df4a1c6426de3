// Payroll's workspace: its declared tables through the one bound-table handle.
import type { DatasetInfo } from "../../base/table";
import type { Bindings } from "../frame/shapes";
import { type Row, type Workspace, loadWorkspace, workspaceOf } from "../frame/workspace";
import { PAYROLL_APP, PAYROLL_DECL } from "./declaration";

export type { Row };

const APP = { id: PAYROLL_APP, decl: PAYROLL_DECL };

export const payrollOf = (bindings: Bindings, tables: readonly DatasetInfo[]): Workspace =>
  workspaceOf(bindings, tables, APP);

export const loadPayroll = (tables: readonly DatasetInfo[]): Promise<Workspace> => loadWorkspace(tables, APP);

/** Page size for the filtered reads of a run's history: each page of a filtered read runs its filter over the whole table again. */
export const WIDE = 100_000;
