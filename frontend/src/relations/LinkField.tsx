// A linked column's input on a form: a button with the linked row's label that opens the link picker.
import { type ReactElement, useEffect, useRef, useState } from "react";
import { LinkPicker, type LinkPickerProps, type PickerExtra } from "./LinkPicker";

export interface FormLink {
  api: LinkPickerProps["api"] & {
    linkResolve(fromTable: string, fromColumn: string, values: string[]): Promise<unknown>;
  };
  fromTable: string;
  fromColumn: string;
  toTable: string;
  extras?: PickerExtra[];
  /** Keys of linked records the picker leaves out (retired ones). */
  hide?: string[] | null;
}

export function LinkField({
  link,
  value,
  label,
  save,
}: {
  link: FormLink;
  value: string;
  label: string;
  save: (v: string) => void;
}): ReactElement {
  const [open, setOpen] = useState(false);
  const [shown, setShown] = useState<string | null>(null);
  const button = useRef<HTMLButtonElement>(null);
  // The picker goes away with the cursor in it; the cursor comes back to this field, not to the page.
  const refocus = useRef(false);
  useEffect(() => {
    if (open || !refocus.current) return;
    refocus.current = false;
    button.current?.focus();
  }, [open]);
  const v = value.trim();
  useEffect(() => {
    setShown(null);
    if (v === "") return;
    let live = true;
    link.api.linkResolve(link.fromTable, link.fromColumn, [v]).then(
      (ans) => {
        const got = (ans && typeof ans === "object" ? ans : {}) as Record<string, unknown>;
        if (live && typeof got[v] === "string" && got[v] !== "") setShown(got[v] as string);
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [link.api, link.fromTable, link.fromColumn, v]);

  if (open)
    return (
      <span className="link-field-open">
        <LinkPicker
          api={link.api}
          fromTable={link.fromTable}
          fromColumn={link.fromColumn}
          toTable={link.toTable}
          value={value}
          extras={link.extras ?? []}
          hide={link.hide ?? null}
          done={(got) => {
            refocus.current = true;
            setOpen(false);
            if (got !== null && got !== value) save(got);
          }}
        />
      </span>
    );
  const text = shown ?? (v !== "" ? value : link.extras?.length ? "Type or choose…" : `Choose from ${link.toTable}…`);
  return (
    <button
      ref={button}
      type="button"
      className="link-field"
      aria-label={label}
      onClick={(e) => (e.preventDefault(), setOpen(true))}
    >
      {text}
    </button>
  );
}
