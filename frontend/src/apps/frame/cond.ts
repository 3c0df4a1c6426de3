// One condition on a column, as views, totals and filters declare it.
export type { Cond } from "../../api/answers";
