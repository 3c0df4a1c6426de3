// One condition on a column, as views, totals and filters declare it.
export interface Cond {
  column: string;
  op: string;
  value: string;
}
