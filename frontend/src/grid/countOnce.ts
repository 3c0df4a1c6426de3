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

type FullReq = Required<Omit<CountReq, "filter">> & { filter: string | null };

/** Asks for the count, or joins the same question already asked and not yet answered. */
export function countOnce(api: Counter, req: CountReq): Promise<unknown> {
  return countOnceVia(api, req, (full) => api.countRows(full));
}

/** The same, with the answer worked out by `produce` when nobody has asked yet (a short first page is its count). */
export function countOnceVia(
  api: Counter,
  req: CountReq,
  produce: (full: FullReq) => Promise<unknown>,
): Promise<unknown> {
  const filter = (req.filter ?? "").trim() ? (req.filter ?? null) : null;
  const full: FullReq = {
    id: req.id,
    filter,
    conds: req.conds ?? [],
    diffs_only: req.diffs_only ?? false,
    group: req.group ?? null,
  };
  const key = JSON.stringify(full);
  let open = inFlight.get(api);
  if (!open) inFlight.set(api, (open = new Map()));
  const asked = open.get(key);
  if (asked) return asked;
  const p = produce(full).finally(() => open!.delete(key));
  open.set(key, p);
  return p;
}
