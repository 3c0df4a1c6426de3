// The files kept against one row: list, attach (several files), open, remove, and the folder they live in.
import type { Attachment } from "../api/answers";
import { useCallback, useEffect, useState, type ReactElement } from "react";
import { api } from "../api";
import { errorText } from "../api/bridge";
import { openDialog } from "../api/shell";
import { sizeText } from "../base/words";
import { copiedText, fileIcon } from "./format";
export type { Attachment };

interface Props {
  table: string;
  row: string;
  label?: string;
  empty?: string;
  say: (t: string) => void;
  changed?: (list: Attachment[]) => void;
}

export function AttachmentsPanel(p: Props): ReactElement {
  const { table, row, say, changed } = p;
  const [list, setList] = useState<Attachment[]>([]);
  const [dir, setDir] = useState("");
  const [busy, setBusy] = useState(false);

  const read = useCallback(async () => {
    let got: Attachment[] = [];
    try {
      const v = await api.attachList(table, row);
      got = Array.isArray(v) ? (v as Attachment[]) : [];
    } catch {
      got = [];
    }
    setList(got);
    changed?.(got);
    api.attachDir().then(
      (d: unknown) => setDir(typeof d === "string" ? d : ""),
      () => setDir(""),
    );
  }, [table, row, changed]);
  useEffect(() => void read(), [read]);

  const attach = async () => {
    setBusy(true);
    try {
      const paths = await openDialog({ title: "Choose a receipt or a document", multiple: true, filters: [] });
      if (paths.length === 0) return;
      const added = await api.attachAdd(table, row, paths);
      const n = Array.isArray(added) ? added.length : 0;
      say(copiedText(n, row));
      await read();
    } catch (e) {
      say(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  const remove = (a: Attachment) =>
    api.attachRemove(a.id).then(
      () => {
        say(`${a.name} removed — the file's gone too.`);
        void read();
      },
      (e: unknown) => say(errorText(e)),
    );

  return (
    <section className="attachments" aria-label={p.label ?? "Attachments"}>
      <div className="att-head">
        <b>
          {p.label ?? "Attachments"}
          {list.length > 0 ? ` · ${list.length}` : ""}
        </b>
        <button disabled={busy || row.trim() === ""} onClick={() => void attach()}>
          Attach a file
        </button>
      </div>
      {list.length === 0 ? (
        <p className="att-empty">
          {p.empty ??
            "Nothing attached. A photo of the receipt is enough — Kelvra keeps the file, it doesn't try to read it."}
        </p>
      ) : (
        <ul className="att-list">
          {list.map((a) => (
            <li key={a.id}>
              <span className="att-icon">{fileIcon(a.kind)}</span>
              <button
                className="link"
                title="Open it"
                onClick={() => api.attachOpen(a.id).catch((e: unknown) => say(errorText(e)))}
              >
                {a.name}
              </button>
              <span className="att-meta">
                {sizeText(a.bytes)} · {a.added}
                {a.by ? ` · ${a.by}` : ""}
              </span>
              <button className="att-x" title="Remove it, and delete the file" onClick={() => void remove(a)}>
                ✕
              </button>
            </li>
          ))}
        </ul>
      )}
      {dir !== "" && (
        <p className="att-dir">
          Copied here, so the original is yours to move or delete:{" "}
          <button
            className="link"
            title="Open the folder"
            onClick={() => api.attachFolder().catch((e: unknown) => say(errorText(e)))}
          >
            {dir}
          </button>
          <br />
          <b>These files stay on this computer.</b> Syncing pushes your tables, never your files — so if this machine is
          the only copy, they are the part to back up yourself.
        </p>
      )}
    </section>
  );
}
