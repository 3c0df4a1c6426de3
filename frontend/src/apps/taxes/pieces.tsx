// What every Taxes screen shares: its props, the trail and title, the closing line, and a loader that keeps late answers out.
import { useEffect, useState, type ReactElement, type ReactNode } from "react";
import { errorText } from "../../api/bridge";
import type { Host } from "../frame/catalogue";
import type { Books, Live } from "./read";

export interface ScreenProps {
  host: Host;
  w: Books;
  today: string;
  /** Bumped after every write, so screens read again. */
  stamp: number;
  changed: () => void;
  go: (screen: string) => void;
}

export const FILES_NOTHING =
  "Kelvra works these figures out and shows where they came from. It doesn't file anything, anywhere — the return is yours.";

export function ScreenHead({
  name,
  title,
  kicker,
}: {
  name: string;
  title: ReactNode;
  kicker?: ReactNode;
}): ReactElement {
  return (
    <header>
      <p className="tax-trail">Kelvra › Taxes › {name}</p>
      {kicker !== undefined && <p className="tax-kicker">{kicker}</p>}
      <h2 className="tax-title">{title}</h2>
    </header>
  );
}

export const Closing = (): ReactElement => <p className="tax-note">{FILES_NOTHING}</p>;

/**
 * Reads once per change of its inputs; a failure is said as a passing message and what was shown stays.
 * The read is told whether it is still wanted, so a long one stops once its inputs change.
 */
export function useRead<T>(read: (live: Live) => Promise<T>, deps: unknown[], say: (t: string) => void): T | undefined {
  const [v, setV] = useState<T | undefined>(undefined);
  useEffect(() => {
    let live = true;
    read(() => live).then(
      (x) => live && setV(x),
      (e) => live && say(errorText(e)),
    );
    return () => {
      live = false;
    };
  }, deps); // eslint-disable-line react-hooks/exhaustive-deps -- runs again only when its list changes; read, say read as they stand then
  return v;
}

export { plural } from "../../base/words";

/** A choice of this year and the two before it. */
export function YearPick({
  label,
  now,
  year,
  set,
}: {
  label: string;
  now: number;
  year: number;
  set: (y: number) => void;
}): ReactElement {
  return (
    <label className="tax-actions">
      {label}
      <select aria-label={label} value={year} onChange={(e) => set(Number(e.target.value))}>
        {[now, now - 1, now - 2].map((y) => (
          <option key={y} value={y}>
            {y}
          </option>
        ))}
      </select>
    </label>
  );
}

/** A write with its busy flag: what it answers is said (nothing for null), then `after` runs; a failure is said instead. */
export function useAction(
  say: (t: string) => void,
  after: () => void = () => undefined,
): [boolean, (write: () => Promise<string | null>) => Promise<void>] {
  const [busy, setBusy] = useState(false);
  const run = async (write: () => Promise<string | null>) => {
    setBusy(true);
    try {
      const said = await write();
      if (said !== null) {
        say(said);
        after();
      }
    } catch (e) {
      say(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  return [busy, run];
}
