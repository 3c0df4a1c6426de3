// The back link and key that head every CRM record page.
import type { ReactElement } from "react";

export function RecordCrumb({
  back,
  label,
  recordKey,
}: {
  back: () => void;
  label: string;
  recordKey: string;
}): ReactElement {
  return (
    <>
      <button type="button" className="rv-back" onClick={back}>
        {label}
      </button>
      <span aria-hidden="true">›</span>
      <span className="rv-key">{recordKey}</span>
    </>
  );
}
