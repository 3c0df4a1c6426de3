// US states with their base sales-tax rate in percent, and finding one by its code or its name.

export interface UsState {
  name: string;
  code: string;
  rate: number;
}

const LIST: [string, string, number][] = [
  ["Alabama", "AL", 4],
  ["Alaska", "AK", 0],
  ["Arizona", "AZ", 5.6],
  ["Arkansas", "AR", 6.5],
  ["California", "CA", 7.25],
  ["Colorado", "CO", 2.9],
  ["Connecticut", "CT", 6.35],
  ["Delaware", "DE", 0],
  ["Florida", "FL", 6],
  ["Georgia", "GA", 4],
  ["Hawaii", "HI", 4],
  ["Idaho", "ID", 6],
  ["Illinois", "IL", 6.25],
  ["Indiana", "IN", 7],
  ["Iowa", "IA", 6],
  ["Kansas", "KS", 6.5],
  ["Kentucky", "KY", 6],
  ["Louisiana", "LA", 4.45],
  ["Maine", "ME", 5.5],
  ["Maryland", "MD", 6],
  ["Massachusetts", "MA", 6.25],
  ["Michigan", "MI", 6],
  ["Minnesota", "MN", 6.875],
  ["Mississippi", "MS", 7],
  ["Missouri", "MO", 4.225],
  ["Montana", "MT", 0],
  ["Nebraska", "NE", 5.5],
  ["Nevada", "NV", 6.85],
  ["New Hampshire", "NH", 0],
  ["New Jersey", "NJ", 6.625],
  ["New Mexico", "NM", 4.875],
  ["New York", "NY", 4],
  ["North Carolina", "NC", 4.75],
  ["North Dakota", "ND", 5],
  ["Ohio", "OH", 5.75],
  ["Oklahoma", "OK", 4.5],
  ["Oregon", "OR", 0],
  ["Pennsylvania", "PA", 6],
  ["Rhode Island", "RI", 7],
  ["South Carolina", "SC", 6],
  ["South Dakota", "SD", 4.2],
  ["Tennessee", "TN", 7],
  ["Texas", "TX", 6.25],
  ["Utah", "UT", 6.1],
  ["Vermont", "VT", 6],
  ["Virginia", "VA", 5.3],
  ["Washington", "WA", 6.5],
  ["West Virginia", "WV", 6],
  ["Wisconsin", "WI", 5],
  ["Wyoming", "WY", 4],
  ["Washington, D.C.", "DC", 6],
];

/** The 51 entries, in the order the sales-tax choice lists them. */
export const US_STATES: readonly UsState[] = LIST.map(([name, code, rate]) => ({ name, code, rate }));

const codeKey = (s: string) => s.replaceAll(".", "").trim().toLowerCase();
const nameKey = (s: string) => s.replace(/[.,]/g, "").trim().replace(/\s+/g, " ").toLowerCase();

/** By code (case and points ignored), else by name (case, points and commas ignored, blanks collapsed). */
export function findState(text: string): UsState | null {
  const c = codeKey(text);
  const byCode = US_STATES.find((s) => s.code.toLowerCase() === c);
  if (byCode) return byCode;
  const n = nameKey(text);
  return US_STATES.find((s) => nameKey(s.name) === n) ?? null;
}
