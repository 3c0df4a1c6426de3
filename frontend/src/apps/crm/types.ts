// What the CRM's record pages share: a place on the trail of open records, a record as read, the running clock.
export interface TrailEntry {
  table: string;
  keyColumn: string;
  key: string;
  label: string;
}

export type { RecordView } from "../../api/answers";

export interface Timer {
  table: string;
  key: string;
  started_at: string;
  label?: string;
}
