// The business app a table is bound to (its id, shape and key column), read from the workspace's bindings.
import { useEffect, useState } from "react";
import { api } from "../api";

/** The app a table of the bindings answer belongs to; null when it isn't listed. A blank app name reads "the app". */
export function ownerOf(bindings: unknown, table: string): string | null {
  const tables = (bindings as { tables?: unknown } | null)?.tables;
  if (!tables || typeof tables !== "object" || !Object.prototype.hasOwnProperty.call(tables, table)) return null;
  const app = (tables as Record<string, { app?: unknown } | null>)[table]?.app;
  return typeof app === "string" && app.trim() !== "" ? app.trim() : "the app";
}

export interface Owner {
  app: string;
  /** The shape it is bound as, or "". */
  shape: string;
  /** The column in the binding's "key" role, or "". */
  keyColumn: string;
}

/** A table's owner with its shape and key column; null when it isn't bound to an app. */
export function boundOf(bindings: unknown, table: string): Owner | null {
  const app = ownerOf(bindings, table);
  if (app === null) return null;
  const b = ((bindings as { tables: Record<string, { shape?: unknown; core?: Record<string, unknown> } | null> })
    .tables[table] ?? {}) as {
    shape?: unknown;
    core?: Record<string, unknown>;
  };
  const key = b.core?.["key"];
  return { app, shape: typeof b.shape === "string" ? b.shape : "", keyColumn: typeof key === "string" ? key : "" };
}

/** The active table's owner, read again when the table or its reload counter changes; a failed read counts as none. */
export function useTableOwner(table: string | null, reload: number): Owner | null {
  const [owner, setOwner] = useState<{ table: string; bound: Owner | null } | null>(null);
  useEffect(() => {
    if (table === null) return;
    let live = true;
    api.bindingsGet().then(
      (b: unknown) => live && setOwner({ table, bound: boundOf(b, table) }),
      () => live && setOwner({ table, bound: null }),
    );
    return () => {
      live = false;
    };
  }, [table, reload]);
  return owner && owner.table === table ? owner.bound : null;
}
