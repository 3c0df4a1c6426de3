// A product line's pictures: the picture files kept on the product's own row, so every quote offering it shows them.
import { useCallback, useEffect, useState, type ReactElement } from "react";
import { api } from "../../../api";
import { errorText } from "../../../api/bridge";
import { openDialog } from "../../../api/shell";
import type { Attachment } from "../../../rowform/AttachmentsPanel";

const KINDS = ["png", "jpg", "jpeg", "gif", "webp", "svg"];
const PICTURE = new RegExp(`\\.(${KINDS.join("|")})$`, "i");

export const isPicture = (name: string): boolean => PICTURE.test(name);

interface Props {
  products: string;
  sku: string;
  say: (text: string) => void;
}

export function ProductPictures({ products, sku, say }: Props): ReactElement {
  const [pics, setPics] = useState<{ a: Attachment; url: string }[]>([]);
  const [busy, setBusy] = useState(false);

  const read = useCallback(async () => {
    let list: Attachment[] = [];
    try {
      const v = await api.attachList(products, sku);
      list = (Array.isArray(v) ? (v as Attachment[]) : []).filter((a) => isPicture(a.name));
    } catch (e) {
      say(errorText(e));
    }
    const got = await Promise.all(
      list.map((a) =>
        api.attachRead(a.id).then(
          // Only a picture's data URL becomes an image source.
          (url: unknown) => ({ a, url: typeof url === "string" && url.startsWith("data:image/") ? url : "" }),
          () => ({ a, url: "" }),
        ),
      ),
    );
    setPics(got);
  }, [products, sku, say]);
  useEffect(() => void read(), [read]);

  const add = async () => {
    setBusy(true);
    try {
      const paths = await openDialog({ title: "Pictures of this product", multiple: true, filters: [{ name: "Pictures", extensions: KINDS }] });
      if (paths.length) await api.attachAdd(products, sku, paths);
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
      say(`${a.name} taken off the product — it comes off every quote that offers it.`);
    } catch (e) {
      say(errorText(e));
    }
    await read();
  };

  return (
    <div className="q-pics" aria-label="Pictures of this product">
      {pics.map(({ a, url }) => (
        <span key={a.id} className="q-pic">
          {url ? <img alt={a.name} src={url} /> : <small>{a.name}</small>}
          <button type="button" className="att-x" aria-label={`Remove ${a.name}`} onClick={() => void remove(a)}>
            ✕
          </button>
        </span>
      ))}
      <button type="button" className="link" disabled={busy} title="Kept on the product, so it prints on every quote that offers it" onClick={() => void add()}>
        {pics.length ? "Add" : "Add a picture"}
      </button>
    </div>
  );
}
