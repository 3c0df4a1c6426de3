// Keeps the page itself from scrolling: a focused control off to the side must never shift the whole window.
import { useEffect } from "react";

export function usePageStill(): void {
  useEffect(() => {
    const still = () => {
      for (const el of [document.scrollingElement, document.body, document.getElementById("root")]) {
        if (el && (el.scrollLeft !== 0 || el.scrollTop !== 0)) {
          el.scrollLeft = 0;
          el.scrollTop = 0;
        }
      }
    };
    still();
    // Scroll events of the page itself reach the document; the panels' own do not matter here.
    document.addEventListener("scroll", still, true);
    window.addEventListener("resize", still);
    return () => {
      document.removeEventListener("scroll", still, true);
      window.removeEventListener("resize", still);
    };
  }, []);
}
