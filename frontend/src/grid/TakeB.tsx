// A "B" cell of a differing comparison row: its value, and a button that puts it into A.
import { useState, type ReactElement } from "react";
import { errorText } from "../api/bridge";
import type { DatasetInfo } from "../base/table";
import { takeFailure, takeTitle, takenMessage } from "./cmp";

interface Props {
  value: string;
  column: string;
  take: () => Promise<DatasetInfo>;
  aName: string | null;
  applyInfo?: (info: DatasetInfo) => void;
  toast: (text: string) => void;
}

export function TakeB(p: Props): ReactElement {
  const [busy, setBusy] = useState(false);
  return (
    <>
      {p.value}
      <button
        type="button"
        className="g-takeb"
        title={takeTitle(p.value, p.column)}
        disabled={busy}
        // The press must not start a selection drag in the cell.
        onMouseDown={(e) => e.stopPropagation()}
        onDoubleClick={(e) => e.stopPropagation()}
        onClick={(e) => {
          e.stopPropagation();
          setBusy(true);
          p.take().then(
            (info) => {
              setBusy(false);
              p.applyInfo?.(info);
              p.toast(takenMessage(p.aName, p.column));
            },
            (err: unknown) => {
              setBusy(false);
              p.toast(takeFailure(errorText(err)));
            },
          );
        }}
      >
        Use B's
      </button>
    </>
  );
}
