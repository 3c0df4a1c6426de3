// One record read for its page, with its field definitions, again whenever the round goes up.
import { useEffect, useState } from "react";
import { api } from "../../api";
import { errorText } from "../../api/bridge";
import type { FieldDef } from "../../fields/kinds";
import type { DatasetInfo } from "../../base/table";
import { commitCell, readDefs } from "./crm";
import type { RecordView, TrailEntry } from "./types";

export function useRecord(
  entry: TrailEntry,
  round: number,
): { view: RecordView | null; defs: Record<string, FieldDef>; error: string } {
  const [got, setGot] = useState<{ view: RecordView | null; defs: Record<string, FieldDef>; error: string }>({
    view: null,
    defs: {},
    error: "",
  });
  useEffect(() => {
    let live = true;
    void (async () => {
      try {
        const view = (await api.recordGet(entry.table, entry.keyColumn, entry.key)) as RecordView;
        const defs = await readDefs(entry.table);
        if (live) setGot({ view, defs, error: "" });
      } catch (e) {
        if (live) setGot((g) => ({ ...g, error: errorText(e) }));
      }
    })();
    return () => {
      live = false;
    };
  }, [entry.table, entry.keyColumn, entry.key, round]);
  return got;
}

/** Writes one cell of the page's record, says a failure, and reads the record again either way. */
export async function commitOn(a: {
  info: DatasetInfo;
  view: RecordView;
  column: string;
  value: string;
  changed: () => void;
  say: (t: string) => void;
  reload: () => void;
}): Promise<void> {
  const before = a.view.values[a.view.columns.indexOf(a.column)] ?? "";
  try {
    if (await commitCell(a.info, a.view.rid, a.column, a.value, before)) a.changed();
  } catch (e) {
    a.say(errorText(e));
  }
  a.reload();
}
