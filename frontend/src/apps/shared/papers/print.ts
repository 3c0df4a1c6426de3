// Printing a page from an invisible frame, or handing it to the browser where that can't work.
import { PAGE_MARGIN } from "../render";

export type Printed = "printed" | "use-browser";

/** The page with its margin moved into the body, so coloured blocks reach the paper's edge. */
export function forPrinting(html: string): string {
  const edge = `<style>@page { margin: 0; } body { margin: 0; padding: ${PAGE_MARGIN}; }</style>`;
  return html.includes("</head>") ? html.replace("</head>", `${edge}</head>`) : edge + html;
}

export const isMac = (ua = navigator.userAgent): boolean => ua.includes("Mac");

/** Opens the print dialog on the page; "use-browser" when the caller should open it in the browser instead. */
export function printHtml(html: string, ua = navigator.userAgent): Promise<Printed> {
  if (isMac(ua)) return Promise.resolve("use-browser");
  return new Promise((done) => {
    const f = document.createElement("iframe");
    // The page's own script never runs; modals are what lets it print.
    f.setAttribute("sandbox", "allow-same-origin allow-modals");
    f.setAttribute("aria-hidden", "true");
    f.style.cssText = "position:fixed;left:-10000px;top:0;width:900px;height:1200px;border:0;";
    f.onload = () =>
      window.setTimeout(() => {
        try {
          f.contentWindow!.focus();
          f.contentWindow!.print();
          done("printed");
        } catch {
          f.remove();
          done("use-browser");
        }
        window.setTimeout(() => f.remove(), 60_000);
      }, 250);
    // The page's policy lets frames load only from the app or blob: addresses.
    const url = URL.createObjectURL(new Blob([forPrinting(html)], { type: "text/html" }));
    f.src = url;
    document.body.appendChild(f);
    window.setTimeout(() => URL.revokeObjectURL(url), 60_000);
  });
}

/** What to say when the page went to the browser instead. */
export const inBrowser = (noun: string, number: string): string =>
  `${noun.charAt(0).toUpperCase()}${noun.slice(1)} ${number} is open in your browser — print it from there.`;
