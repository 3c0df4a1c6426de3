// A strip of the files kept against a record, pictures shown small, with a way to add, open and remove them.
import { useCallback, useEffect, useState } from "react";
import { api } from "../../../api";
import { errorText } from "../../../api/bridge";
import { openDialog } from "../../../api/shell";
import type { Attachment } from "../../../rowform/AttachmentsPanel";
import { copiedText } from "../../../rowform/format";
import "./pieces.css";

const PICTURE = /\.(png|jpe?g|gif|webp|svg)$/i;

interface Props {
  table: string;
  row: string;
  say: (text: string) => void;
  caption?: string;
  /** Shown while nothing is kept. */
  empty?: string;
  /** Only pictures are listed, and only pictures offered to add. */
  picturesOnly?: boolean;
  /** The add button's caption once something is kept, its tooltip, and the chooser's title. */
  more?: string;
  hint?: string;
  chooser?: string;
  /** The sentence once a file is taken off. */
  removed?: (name: string) => string;
}

const PICTURE_KINDS = ["png", "jpg", "jpeg", "gif", "webp", "svg"];

export function AttachedFiles({
  table,
  row,
  say,
  caption = "Add a file",
  empty,
  picturesOnly,
  more,
  hint,
  chooser,
  removed,
}: Props) {
  const [list, setList] = useState<Attachment[]>([]);
  const [thumbs, setThumbs] = useState<Record<string, string>>({});
  const [busy, setBusy] = useState(false);

  const read = useCallback(async () => {
    if (row.trim() === "") {
      setList([]);
      return;
    }
    let got: Attachment[] = [];
    try {
      const v = await api.attachList(table, row);
      got = (Array.isArray(v) ? (v as Attachment[]) : []).filter((a) => !picturesOnly || PICTURE.test(a.name));
    } catch (e) {
      say(errorText(e));
    }
    setList(got);
    const pics: Record<string, string> = {};
    await Promise.all(
      got
        .filter((a) => PICTURE.test(a.name))
        .map((a) =>
          api.attachRead(a.id).then(
            (url: unknown) => {
              // Only a picture's data URL becomes an image source.
              if (typeof url === "string" && url.startsWith("data:image/")) pics[a.id] = url;
            },
            () => undefined,
          ),
        ),
    );
    setThumbs(pics);
  }, [table, row, say, picturesOnly]);
  useEffect(() => void read(), [read]);

  const add = async () => {
    setBusy(true);
    try {
      const filters = picturesOnly ? [{ name: "Pictures", extensions: PICTURE_KINDS }] : [];
      const paths = await openDialog({ title: chooser ?? caption, multiple: true, filters });
      if (paths.length === 0) return;
      const added = await api.attachAdd(table, row, paths);
      say(copiedText(Array.isArray(added) ? added.length : 0, row));
    } catch (e) {
      say(errorText(e));
    } finally {
      setBusy(false);
    }
    await read();
  };

  const remove = async (a: Attachment) => {
    try {
      await api.attachRemove(a.id);
      say(removed ? removed(a.name) : `${a.name} removed — the file's gone too.`);
    } catch (e) {
      say(errorText(e));
    }
    await read();
  };

  return (
    <section className="files" aria-label="Attached files">
      {list.length === 0 && empty && <p className="files-empty">{empty}</p>}
      {list.length > 0 && (
        <div className="files-list">
          {list.map((a) => (
            <div key={a.id} className="file">
              {thumbs[a.id] && <img alt="" src={thumbs[a.id]} />}
              <button
                type="button"
                className="file-open"
                title="Open it"
                onClick={() => api.attachOpen(a.id).catch((e: unknown) => say(errorText(e)))}
              >
                {a.name}
              </button>
              <button
                type="button"
                className="att-x"
                aria-label={`Remove ${a.name}`}
                title={`Remove ${a.name}`}
                onClick={() => void remove(a)}
              >
                ✕
              </button>
            </div>
          ))}
        </div>
      )}
      <div>
        <button
          type="button"
          className="btn"
          disabled={busy || row.trim() === ""}
          title={hint}
          onClick={() => void add()}
        >
          {list.length > 0 && more ? more : caption}
        </button>
      </div>
    </section>
  );
}
