// One count in flight per table and filter: the search's count of the active table and the grid's own are the same question.
interface CountReq {
  id: string;
  filter?: string | null;
  conds?: unknown[];
  diffs_only?: boolean;
  group?: unknown;
}

type Counter = { countRows(req: CountReq): Promise<unknown> };

const inFlight = new WeakMap<Counter, Map<string, Promise<unknown>>>();

/** Asks for the count, or joins the same question already asked and not yet answered. */
export function countOnce(api: Counter, req: CountReq): Promise<unknown> {
  const filter = (req.filter ?? "").trim() ? (req.filter ?? null) : null;
  const full = { id: req.id, filter, conds: req.conds ?? [], diffs_only: req.diffs_only ?? false, group: req.group ?? null };
  const key = JSON.stringify(full);
  let open = inFlight.get(api);
  if (!open) inFlight.set(api, (open = new Map()));
  const asked = open.get(key);
  if (asked) return asked;
  const p = api.countRows(full).finally(() => open!.delete(key));
  open.set(key, p);
  return p;
}
