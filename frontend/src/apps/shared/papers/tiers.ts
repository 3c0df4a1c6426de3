// Customers' service tiers: how fast each is answered and how often touched, and their colours.
export interface Tier {
  name: string;
  color: string;
  answerDays: number;
  touchDays: number;
}

export const TIERS: readonly Tier[] = [
  { name: "Basic", color: "#64748b", answerDays: 2, touchDays: 5 },
  { name: "Standard", color: "#3b6ef5", answerDays: 1, touchDays: 3 },
  { name: "Priority", color: "#e5484d", answerDays: 0, touchDays: 1 },
];

export const tierOf = (name: string): Tier | null =>
  TIERS.find((t) => t.name.toLowerCase() === name.trim().toLowerCase()) ?? null;

export const dayWords = (n: number): string => (n <= 0 ? "same day" : n === 1 ? "1 day" : `${n} days`);

/** A tier value's colour: the tier field's colour for it (any case), else the built-in tier's. */
export function tierColor(value: string, fieldColors?: Record<string, string>): string {
  const v = value.trim().toLowerCase();
  const own = Object.entries(fieldColors ?? {}).find(([k]) => k.trim().toLowerCase() === v)?.[1];
  return own ?? tierOf(value)?.color ?? "";
}
