// Sales' workspace: its declared tables through the one bound-table handle, plus a raw read and its key drawing.
import type { DatasetInfo } from "../../base/table";
import { nextKey } from "../frame/records";
import { readTable as readFrom } from "../frame/readTable";
import type { Bindings } from "../frame/shapes";
import { type BoundTable, type Row, type Workspace, READ_PAGE, workspaceOf } from "../frame/workspace";
import { SALES_APP, SALES_DECL } from "./declaration";

export type { Row };
export { readBindings } from "../frame/workspace";

export const tablesOf = (bindings: Bindings, tables: readonly DatasetInfo[]): Workspace =>
  workspaceOf(bindings, tables, { id: SALES_APP, decl: SALES_DECL });

/** Page length: every table is read on until a page comes back short, so no figure stops at a first page. */
export const PAGE = READ_PAGE;

/** Every data row of a table (section lines skipped), the cells named by the workspace's columns. */
export const readTable = (info: DatasetInfo): Promise<Row[]> => readFrom(info, PAGE);

/** A new key for a table, in its declared format. */
export const drawKey = (t: BoundTable): Promise<string> => nextKey(t.info.name, t.key, t.decl?.keyFormat);
