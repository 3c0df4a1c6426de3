// The paper preview: the page in a sandboxed frame 860 px wide, scaled down to its box.
import { useLayoutEffect, useRef, useState, type ReactElement } from "react";
import "./papers.css";

const WIDTH = 860;

export function PaperPreview({
  html,
  tall,
  caption,
}: {
  html: string | null;
  tall?: boolean;
  caption?: string;
}): ReactElement {
  const box = useRef<HTMLDivElement>(null);
  const [scale, setScale] = useState(0.5);
  const [drawn, setDrawn] = useState(false);
  const height = tall ? 1120 : 1180;
  // Measured before the first paint: the frame is laid out and painted once, at the size it keeps.
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    const fit = () => setScale(Math.min(1, (el.clientWidth || WIDTH / 2) / WIDTH));
    fit();
    if (typeof ResizeObserver === "undefined") return;
    const o = new ResizeObserver(fit);
    o.observe(el);
    return () => o.disconnect();
  }, []);
  // The page's policy lets frames load only from the app or blob: addresses.
  const [url, setUrl] = useState<string | null>(null);
  const frame = useRef<HTMLIFrameElement>(null);
  // Before the paint: the frame starts loading in the same frame the page arrives in, not one render later.
  useLayoutEffect(() => {
    setDrawn(false);
    // The load shows the frame itself, so a new page hides it here too, whatever the last render said.
    if (frame.current) frame.current.style.visibility = "hidden";
    if (html === null) return setUrl(null);
    const u = URL.createObjectURL(new Blob([html], { type: "text/html" }));
    setUrl(u);
    return () => URL.revokeObjectURL(u);
  }, [html]);
  return (
    <figure className="papers-preview">
      <div ref={box} className="papers-preview-box" style={{ height: height * scale }}>
        {url !== null && (
          <iframe
            ref={frame}
            title="The paper"
            sandbox=""
            src={url}
            onLoad={(e) => {
              // Shown in the load itself, not a render later: the paper is up in the next paint.
              e.currentTarget.style.visibility = "visible";
              setDrawn(true);
            }}
            style={{
              width: WIDTH,
              height,
              transform: `scale(${scale})`,
              transformOrigin: "0 0",
              border: 0,
              visibility: drawn ? "visible" : "hidden",
            }}
          />
        )}
        {(html === null || !drawn) && <p className="muted papers-drawing">Drawing it…</p>}
      </div>
      {caption && <figcaption>{caption}</figcaption>}
    </figure>
  );
}
