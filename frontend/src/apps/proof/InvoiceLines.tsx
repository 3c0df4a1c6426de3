// The test app's lines of one invoice, edited in the shared lines editor and saved as the fewest changes.
import { useEffect, useState, type ReactElement } from "react";
import { api } from "../../api";
import { errorText } from "../../api/bridge";
import type { DatasetInfo } from "../../base/table";
import { asRelationships, type Link } from "../../relations/relations";
import { LinesEditor } from "../frame/pieces/LinesEditor";
import { makeProduct, makeProducts, saveEdits, type ItemizeSpec, type Line } from "../frame/records";

export function InvoiceLines(p: {
  table: DatasetInfo;
  rid: number;
  recordKey: string;
  itemize: ItemizeSpec;
  decl: { label: string; add: string; startsAt?: Record<string, string> };
  tables: readonly DatasetInfo[];
  linesBefore: readonly Line[];
  say: (t: string) => void;
  done: () => void;
  cancel: () => void;
}): ReactElement {
  const [lines, setLines] = useState<Line[]>(() => p.linesBefore.map((l) => ({ ...l })));
  const [links, setLinks] = useState<Link[]>([]);
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    let live = true;
    api.relationshipsGet().then(
      (r: unknown) => live && setLinks(asRelationships(r).links),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);
  const spec = {
    info: p.itemize.info,
    defs: Object.values(p.itemize.defs),
    keyColumn: p.itemize.keyColumn,
    via: p.itemize.via,
    label: p.decl.label,
    add: p.decl.add,
    ...(p.itemize.each ? { each: p.itemize.each } : {}),
    ...(p.itemize.prefill ? { prefill: p.itemize.prefill } : {}),
    ...(p.decl.startsAt ? { startsAt: p.decl.startsAt } : {}),
  };
  const save = async () => {
    setBusy(true);
    try {
      const kept = await makeProducts({ itemize: p.itemize, links, tables: p.tables, lines });
      await saveEdits({
        table: p.table,
        rid: p.rid,
        columns: [],
        values: {},
        before: {},
        key: p.recordKey,
        itemize: p.itemize,
        linesBefore: p.linesBefore,
        lines: kept,
      });
      p.say(`${p.recordKey} saved.`);
      p.done();
    } catch (e) {
      p.say(errorText(e));
      setBusy(false);
    }
  };
  return (
    <div className="proof-lines-edit">
      <LinesEditor
        spec={spec}
        links={links}
        lines={lines}
        setLines={setLines}
        oneOff="invoice"
        addProduct={(name, price, unit) =>
          makeProduct({ itemize: p.itemize, links, tables: p.tables, name, price, unit })
        }
      />
      <button type="button" onClick={p.cancel} disabled={busy}>
        Cancel
      </button>{" "}
      <button type="button" className="primary" onClick={() => void save()} disabled={busy}>
        Save lines
      </button>
    </div>
  );
}
