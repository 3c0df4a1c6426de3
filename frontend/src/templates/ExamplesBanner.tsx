// The banner over a table that came with example rows, and its "Clear the examples".
import { useState, type ReactElement } from "react";
import { api } from "../api";
import { errorText } from "../api/bridge";
import type { DatasetInfo } from "../base/table";
import { bannerText, clearedText, firstRids } from "./examples";

interface Props {
  table: DatasetInfo;
  n: number;
  applyInfo: (info: DatasetInfo) => void;
  say: (text: string) => void;
  /** The table's examples entry leaves the grid settings. */
  cleared: () => void;
}

export function ExamplesBanner({ table, n, applyInfo, say, cleared }: Props): ReactElement {
  const [busy, setBusy] = useState(false);
  const clear = async () => {
    setBusy(true);
    try {
      const rids = await firstRids(api, table, n);
      if (rids.length) applyInfo((await api.deleteRows(table.id, rids)) as DatasetInfo);
      cleared();
      say(clearedText(rids.length));
    } catch (e) {
      say(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="tmpl-examples" role="note">
      <span>
        <b>{bannerText(n)}</b> They are there to show what the columns are for — clear them when you have seen enough.
      </span>
      <button type="button" disabled={busy} onClick={() => void clear()}>
        Clear the examples
      </button>
    </div>
  );
}
