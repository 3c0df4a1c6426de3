// Document-wide mouse move and release listeners for a gesture that may leave the grid.
import { useEffect } from "react";

export interface MouseHandlers {
  move(e: MouseEvent): void;
  up(e: MouseEvent): void;
}

// Registered once on mount; the listeners call the latest render's handlers
// through the ref, and `unmount` (which must read only refs) runs after they are removed.
export function useDocumentMouse(fns: { readonly current: MouseHandlers }, unmount: () => void): void {
  useEffect(() => {
    const onMove = (e: MouseEvent) => fns.current.move(e);
    const onUp = (e: MouseEvent) => fns.current.up(e);
    document.addEventListener("mousemove", onMove);
    document.addEventListener("mouseup", onUp);
    return () => {
      document.removeEventListener("mousemove", onMove);
      document.removeEventListener("mouseup", onUp);
      unmount();
    };
  }, []); // eslint-disable-line react-hooks/exhaustive-deps -- once, when it mounts: fns, unmount are read as they stand then
}
