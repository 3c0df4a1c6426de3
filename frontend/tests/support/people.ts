// The small People table the grid's tests draw: Name, Email and a number column Total.
import type { DatasetInfo } from "../../src/base/table";

export const peopleTable = (over: Partial<DatasetInfo> = {}): DatasetInfo => ({
  id: "ds1",
  name: "People",
  columns: [
    { name: "Name", type: "text", tag: "" },
    { name: "Email", type: "text", tag: "" },
    { name: "Total", type: "number", tag: "" },
  ],
  rows: 2,
  segments: [],
  kind: "data",
  ...over,
});
