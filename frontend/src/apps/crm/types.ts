// What the CRM's record pages share: a place on the trail of open records, a record as read, the running clock.
export interface TrailEntry {
  table: string;
  keyColumn: string;
  key: string;
  label: string;
}

export interface RecordView {
  table: string;
  key_column: string;
  key: string;
  rid: number;
  columns: string[];
  values: string[];
  matches: number;
}

export interface Timer {
  table: string;
  key: string;
  started_at: string;
  label?: string;
}
