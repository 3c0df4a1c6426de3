// What the table's views share: the props every view of a table is drawn with.
import type { Cond, DatasetInfo } from "../base/table";
import type { FieldDef } from "../fields/kinds";
import type { TablePrefs } from "../grid/prefs";
import type { TotalOp } from "../grid/totals";
import type { MenuSpec } from "../ui/overlays";

export interface ViewProps {
  table: DatasetInfo;
  fields: Record<string, FieldDef> | undefined;
  filter: string | null;
  conds: Cond[];
  prefs: TablePrefs;
  totals: Record<string, TotalOp> | undefined;
  reload: number;
  readOnlyApp: string | null;
  applyInfo: (info: DatasetInfo) => void;
  openRow: (rid: number) => void;
  say: (text: string) => void;
  toggleMenu: (m: MenuSpec) => void;
}
