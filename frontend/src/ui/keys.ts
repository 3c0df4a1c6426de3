// Keys read the same way by every part of the page.

/** Tab, also as Shift+Tab arrives from the desktop (its own key, "ISO_Left_Tab", named otherwise or not at all). */
export const isTab = (e: Pick<KeyboardEvent, "key" | "code">): boolean =>
  e.key === "Tab" || (e.code === "Tab" && (e.key === "Unidentified" || e.key === "" || /tab/i.test(e.key)));
