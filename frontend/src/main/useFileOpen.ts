// Files into this window: the open dialog, drops on the window, the launch file and later launches.
import { useCallback, useEffect, useRef, useState } from "react";
import { api } from "../api";
import { listen } from "../api/bridge";
import { openDialog } from "../api/shell";
import { OPEN_FILTERS, openPaths } from "./fileOpen";
import type { DatasetInfo } from "../base/table";

export interface FileOpen {
  /** The start card is marked while files are dragged over the window. */
  dropMark: boolean;
  chooseFiles: () => Promise<void>;
  open: (paths: string[]) => Promise<void>;
}

export function useFileOpen({
  main,
  say,
  join,
}: {
  main: boolean;
  say: (t: string) => void;
  join: (ts: DatasetInfo[]) => void;
}): FileOpen {
  const [dropMark, setDropMark] = useState(false);
  const deps = useRef({ say, join });
  deps.current = { say, join };

  const open = useCallback(
    (paths: string[]) =>
      openPaths(paths, {
        openProject: (p) => api.openProject(p),
        importWorkbook: (p) => api.importWorkbook(p),
        importFile: (p) => api.importFile(p),
        say: (t) => deps.current.say(t),
        join: (ts) => deps.current.join(ts),
      }),
    [],
  );

  const chooseFiles = useCallback(async () => {
    const paths = await openDialog({ title: "Open", multiple: true, filters: OPEN_FILTERS });
    if (paths.length) await open(paths);
  }, [open]);

  useEffect(() => {
    const stops = [
      listen("drag-enter", () => setDropMark(true)),
      listen("drag-over", () => setDropMark(true)),
      listen("drag-leave", () => setDropMark(false)),
      listen("drag-drop", (p: { paths?: unknown }) => {
        setDropMark(false);
        const paths = Array.isArray(p?.paths) ? p.paths.filter((x): x is string => typeof x === "string") : [];
        if (paths.length) void open(paths);
      }),
    ];
    return () => stops.forEach((s) => s());
  }, [open]);

  // The launch file and the files of later launches come to the main window only.
  useEffect(() => {
    if (!main) return undefined;
    let live = true;
    api.takePendingFile().then(
      (p: unknown) => {
        if (live && typeof p === "string" && p) void open([p]);
      },
      () => undefined,
    );
    const stop = listen("open-file", (p: unknown) => {
      const path =
        typeof p === "string"
          ? p
          : p && typeof (p as { path?: unknown }).path === "string"
            ? (p as { path: string }).path
            : "";
      if (!path) return;
      // The shell also keeps the path for a page not listening yet; this one heard it, so it
      // takes it too, or the next sign-in would open the file a second time.
      void api
        .takePendingFile()
        .then(
          () => undefined,
          () => undefined,
        )
        .then(() => open([path]));
    });
    return () => {
      live = false;
      stop();
    };
  }, [main, open]);

  return { dropMark, chooseFiles, open };
}
