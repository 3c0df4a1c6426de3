// The line icons, drawn once as hidden symbols and used by reference.
import type { ReactElement } from "react";

const D: Record<string, string> = {
  lock: "M6 11h12v9H6z M8.5 11V8a3.5 3.5 0 0 1 7 0v3",
  shield: "M12 3l7 3v5c0 5-3.5 8.5-7 10-3.5-1.5-7-5-7-10V6z",
  table: "M4 5h16v14H4z M4 10h16 M10 10v9",
  open: "M3 7h6l2 2h10v9H3z",
  plus: "M12 5v14 M5 12h14",
  combine: "M5 6h5v5H5z M14 13h5v5h-5z M10 8.5h4v7",
  undo: "M9 7L5 11l4 4 M5 11h9a5 5 0 0 1 0 10h-2",
  redo: "M15 7l4 4-4 4 M19 11h-9a5 5 0 0 0 0 10h2",
  clean: "M4 20l6-6 M9 11l4 4 M12 8l6-5 1 1-5 6z M4 20h6",
  split: "M12 4v16 M5 8l-2 4 2 4 M19 8l2 4-2 4",
  expand: "M4 9V4h5 M20 9V4h-5 M4 15v5h5 M20 15v5h-5",
  collapse: "M9 4v5H4 M15 4v5h5 M9 20v-5H4 M15 20v-5h5",
  search: "M11 4a7 7 0 1 1 0 14 7 7 0 0 1 0-14z M16 16l4 4",
  compare: "M4 5h7v14H4z M13 5h7v14h-7z",
  bulk: "M4 6h11 M4 11h11 M4 16h7 M17 14a3 3 0 1 1 0 6 3 3 0 0 1 0-6z M19.5 19.5L21 21",
  tools: "M14 6a4 4 0 0 0 5 5l-8 8a2 2 0 0 1-3-3l8-8a4 4 0 0 0-2-2z",
  save: "M5 4h11l3 3v13H5z M8 4v5h7V4 M8 14h8v6H8z",
  layers: "M12 4l8 4-8 4-8-4z M4 12l8 4 8-4 M4 16l8 4 8-4",
  theme: "M12 4a8 8 0 1 0 0 16V4z M12 4a8 8 0 0 1 0 16",
  keyboard: "M3 7h18v10H3z M7 10h.01 M11 10h.01 M15 10h.01 M7 14h10",
  message: "M4 5h16v11H9l-5 4z",
  user: "M12 4a4 4 0 1 1 0 8 4 4 0 0 1 0-8z M4 20c1-4 4-6 8-6s7 2 8 6",
  header: "M4 5h16v14H4z M4 9h16",
  check: "M5 12l5 5 9-10",
  chevron: "M9 6l6 6-6 6",
  trim: "M4 12h16 M7 8l-3 4 3 4 M17 8l3 4-3 4",
  eraser: "M16 4l5 5-10 10H6l-3-3z M9 10l5 5 M6 19h14",
  dedupe: "M8 4h10v12H8z M5 8v12h10",
  blankrows: "M4 5h16 M4 19h16 M4 10h16 M4 14h4 M16 14h4",
  restore: "M4 12a8 8 0 1 0 2.5-5.8 M4 4v4h4 M12 8v4l3 2",
  folder: "M3 6h6l2 2h10v11H3z",
  archive: "M3 4h18v4H3z M5 8v12h14V8 M10 12h4",
  download: "M12 4v11 M7 10l5 5 5-5 M5 20h14",
  trash: "M4 7h16 M9 7V4h6v3 M6 7l1 13h10l1-13",
  pencil: "M4 20l1-5L16 4l4 4L9 19z M14 6l4 4",
  close: "M6 6l12 12 M18 6L6 18",
  sparkle: "M12 3l2 6 6 2-6 2-2 6-2-6-6-2 6-2z",
  history: "M12 7v5l3 2 M3 12a9 9 0 1 0 3-6.7 M3 4v4h4",
  scroll: "M7 4h11v13a3 3 0 0 1-3 3H6a3 3 0 0 1-3-3v-1h11v1a3 3 0 0 0 3 3 M7 4a3 3 0 0 0-3 3v1h3",
  cloud: "M7 18a4 4 0 0 1-.5-8A6 6 0 0 1 18 9a4.5 4.5 0 0 1-.5 9z",
  invoice: "M6 3h12v18l-3-2-3 2-3-2-3 2z M9 8h6 M9 12h6 M9 16h3",
  money: "M3 7h18v10H3z M12 9a3 3 0 1 1 0 6 3 3 0 0 1 0-6z",
  box: "M4 8l8-4 8 4v8l-8 4-8-4z M4 8l8 4 8-4 M12 12v8",
  clock: "M12 3a9 9 0 1 1 0 18 9 9 0 0 1 0-18z M12 7v5l3 2",
  bulb: "M9 18h6 M10 21h4 M12 3a6 6 0 0 1 4 10.5c-.8.8-1 1.5-1 2.5H9c0-1-.2-1.7-1-2.5A6 6 0 0 1 12 3z",
  power: "M12 3v9 M6.3 6.3a8 8 0 1 0 11.4 0",
  gear: "M12 9a3 3 0 1 1 0 6 3 3 0 0 1 0-6z M12 2v3 M12 19v3 M2 12h3 M19 12h3 M5 5l2 2 M17 17l2 2 M5 19l2-2 M17 7l2-2",
  trend: "M3 17l6-6 4 4 8-8 M15 7h6v6",
  phone: "M5 4h4l2 5-3 2a11 11 0 0 0 5 5l2-3 5 2v4a2 2 0 0 1-2 2A17 17 0 0 1 3 6a2 2 0 0 1 2-2z",
};

export const ICON_NAMES = Object.keys(D);

export function IconSprite(): ReactElement {
  return (
    <svg className="qy-sprite" aria-hidden="true" xmlns="http://www.w3.org/2000/svg">
      {Object.entries(D).map(([name, d]) => (
        <symbol id={`qy-${name}`} viewBox="0 0 24 24" key={name}>
          {name === "table" && (
            <rect x="4" y="5" width="16" height="5" fill="currentColor" opacity="0.22" stroke="none" />
          )}
          <path d={d} />
        </symbol>
      ))}
    </svg>
  );
}

export function Icon({
  name,
  size = 16,
  className,
}: {
  name: string;
  size?: number;
  className?: string;
}): ReactElement {
  return (
    <svg className={className ? `qy-ico ${className}` : "qy-ico"} width={size} height={size} aria-hidden="true">
      <use href={`#qy-${name}`} />
    </svg>
  );
}
