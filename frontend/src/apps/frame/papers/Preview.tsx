// The paper preview: the page in a sandboxed frame 860 px wide, scaled down to its box.
import { useEffect, useRef, useState, type ReactElement } from "react";
import "./papers.css";

const WIDTH = 860;

export function PaperPreview({ html, tall, caption }: { html: string | null; tall?: boolean; caption?: string }): ReactElement {
  const box = useRef<HTMLDivElement>(null);
  const [scale, setScale] = useState(0.5);
  const [drawn, setDrawn] = useState(false);
  const height = tall ? 1120 : 1180;
  useEffect(() => {
    const el = box.current;
    if (!el) return;
    const fit = () => setScale(Math.min(1, (el.clientWidth || WIDTH / 2) / WIDTH));
    fit();
    if (typeof ResizeObserver === "undefined") return;
    const o = new ResizeObserver(fit);
    o.observe(el);
    return () => o.disconnect();
  }, []);
  useEffect(() => setDrawn(false), [html]);
  return (
    <figure className="papers-preview">
      <div ref={box} className="papers-preview-box" style={{ height: height * scale }}>
        {html !== null && (
          <iframe
            title="The paper"
            sandbox=""
            srcDoc={html}
            onLoad={() => setDrawn(true)}
            style={{ width: WIDTH, height, transform: `scale(${scale})`, transformOrigin: "0 0", border: 0, visibility: drawn ? "visible" : "hidden" }}
          />
        )}
        {(html === null || !drawn) && <p className="muted papers-drawing">Drawing it…</p>}
      </div>
      {caption && <figcaption>{caption}</figcaption>}
    </figure>
  );
}
