// The business app a table is bound to (its name), read from the workspace's bindings.
import { useEffect, useState } from "react";
import { api } from "../api";

/** The app a table of the bindings answer belongs to; null when it isn't listed. A blank app name reads "the app". */
export function ownerOf(bindings: unknown, table: string): string | null {
  const tables = (bindings as { tables?: unknown } | null)?.tables;
  if (!tables || typeof tables !== "object" || !Object.prototype.hasOwnProperty.call(tables, table)) return null;
  const app = (tables as Record<string, { app?: unknown } | null>)[table]?.app;
  return typeof app === "string" && app.trim() !== "" ? app.trim() : "the app";
}

/** The active table's owner, read again when the table or its reload counter changes; a failed read counts as none. */
export function useTableOwner(table: string | null, reload: number): string | null {
  const [owner, setOwner] = useState<{ table: string; app: string | null } | null>(null);
  useEffect(() => {
    if (table === null) return;
    let live = true;
    api.bindingsGet().then(
      (b: unknown) => live && setOwner({ table, app: ownerOf(b, table) }),
      () => live && setOwner({ table, app: null }),
    );
    return () => {
      live = false;
    };
  }, [table, reload]);
  return owner && owner.table === table ? owner.app : null;
}
