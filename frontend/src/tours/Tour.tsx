// The guided tour over the main screen: the welcome card, then one highlighted spot at a time.
import { useEffect, useState, type ReactElement } from "react";
import { cardBeside, cardPlace, outcome, ring, TABLES_WELCOME, type Rect, type Stop, type Welcome } from "./tour";
import "./tour.css";

interface Props {
  stops: Stop[];
  /** The opening card; the tables tour's when not given. */
  welcome?: Welcome;
  /** An empty workspace gets a sample table to point at. */
  empty: boolean;
  /** Gets the screen ready (closes menus and panels, loads a sample when empty). */
  prepare: () => Promise<void>;
  end: (outcome: string) => void;
}

const spot = (mark: string): HTMLElement | null => document.querySelector<HTMLElement>(`[data-tour="${mark}"]`);
function visibleRect(el: HTMLElement | null, mark: string): Rect | null {
  if (!el) return null;
  const r = el.getBoundingClientRect();
  if (r.width === 0 && r.height === 0) return null;
  return { left: r.left, top: r.top, width: r.width, height: mark === "grid" ? Math.min(r.height, 128) : r.height };
}

export function Tour(p: Props): ReactElement | null {
  const [phase, setPhase] = useState<"welcome" | "preparing" | "touring">("welcome");
  const [stops, setStops] = useState<Stop[]>([]);
  const [at, setAt] = useState(0);
  const [, setTick] = useState(0);

  const finish = (o: string) => p.end(o);
  const start = async () => {
    setPhase("preparing");
    await p.prepare().catch(() => undefined);
    // Wait for the first spot, every 100 ms, at most 20 times.
    for (let i = 0; i < 20 && !visibleRect(spot(p.stops[0]!.mark), p.stops[0]!.mark); i++)
      await new Promise((r) => setTimeout(r, 100));
    const shown = p.stops.filter((s) => visibleRect(spot(s.mark), s.mark));
    if (shown.length === 0) return finish("skipped");
    setStops(shown);
    setAt(0);
    setPhase("touring");
  };

  useEffect(() => {
    if (phase !== "touring") return;
    const t = setInterval(() => setTick((n) => n + 1), 250);
    const redo = () => setTick((n) => n + 1);
    const key = (e: KeyboardEvent) => {
      if (e.key === "Escape") finish(outcome(at, stops.length));
      else if (e.key === "ArrowRight") next();
      else if (e.key === "ArrowLeft" && at > 0) setAt(at - 1);
      else return;
      e.preventDefault();
      e.stopPropagation();
    };
    window.addEventListener("resize", redo);
    document.addEventListener("keydown", key, true);
    return () => {
      clearInterval(t);
      window.removeEventListener("resize", redo);
      document.removeEventListener("keydown", key, true);
    };
  });
  // A stop that opens a menu presses its spot's first button, and closes it on leaving.
  useEffect(() => {
    const s = phase === "touring" ? stops[at] : undefined;
    if (!s?.opens) return;
    const t = setTimeout(() => spot(s.mark)?.querySelector("button")?.click(), 60);
    return () => {
      clearTimeout(t);
      document.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    };
  }, [phase, at, stops]);

  const next = () => (at + 1 >= stops.length ? finish("finished") : setAt(at + 1));

  if (phase !== "touring") {
    const w = p.welcome ?? TABLES_WELCOME;
    return (
      <div className="backdrop tour-backdrop">
        <div className="dialog tour-welcome" role="dialog" aria-label={w.title}>
          <small className="count">{w.count}</small>
          <h3>{w.title}</h3>
          <p>{w.body}</p>
          {p.empty && (
            <p className="muted">
              It opens a sample table of made-up customers so there's something to point at. Delete it whenever you
              like.
            </p>
          )}
          <div className="foot">
            <button data-tour-skip="" onClick={() => finish("skipped")}>
              Not now
            </button>
            <button className="primary" disabled={phase === "preparing"} onClick={() => void start()}>
              {phase === "preparing" ? "Getting it ready…" : w.start}
            </button>
          </div>
          <p className="muted">{w.later}</p>
        </div>
      </div>
    );
  }
  const s = stops[at]!;
  const rects = [visibleRect(spot(s.mark), s.mark), s.also ? visibleRect(spot(s.also), s.also) : null].filter(
    (r): r is Rect => r !== null,
  );
  if (s.opens) {
    const menu = document.querySelector<HTMLElement>('[role="menu"]');
    const m = menu && visibleRect(menu, "menu");
    if (m) rects.push(m);
  }
  const box = ring(rects) ?? { left: 0, top: 0, width: 0, height: 0 };
  const place = (s.beside ? cardBeside : cardPlace)(box, 180, { width: window.innerWidth, height: window.innerHeight });
  return (
    <div className="tour-layer">
      <div className="tour-ring" style={{ left: box.left, top: box.top, width: box.width, height: box.height }} />
      <div className="tour-card" role="dialog" aria-label={s.title} style={{ left: place.left, top: place.top }}>
        <small className="count">
          {at + 1} of {stops.length}
        </small>
        <h4>{s.title}</h4>
        <p>{s.body}</p>
        <div className="foot">
          <button className="link" onClick={() => finish(outcome(at, stops.length))}>
            Skip the tour
          </button>
          {at > 0 && <button onClick={() => setAt(at - 1)}>Back</button>}
          <button className="primary" onClick={next}>
            {at + 1 === stops.length ? "Done" : "Next"}
          </button>
        </div>
      </div>
    </div>
  );
}
