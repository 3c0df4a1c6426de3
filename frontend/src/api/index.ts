// The API object: one method per native command, generated from the table in ./methods.ts.
import { METHODS } from "./methods";
import { call } from "./wrapper";

type Entry = (typeof METHODS)[number];
export type MethodName = Entry[0];

// A key takes a parameter unless it is fixed (":="); computed ones ("@") take an optional one.
type TakesParam<S extends string> = S extends `${infer Head}{${string}`
  ? Head extends `${string}:=${string}`
    ? false
    : true
  : S extends `${string}:=${string}`
    ? false
    : true;
type IsOptional<S extends string> = S extends `${infer Head}{${string}`
  ? Head extends `${string}?`
    ? true
    : false
  : S extends `${string}?` | `${string}=${string}` | `${string}@${string}`
    ? true
    : false;

// Once one parameter is optional the rest are too.
type Params<T extends readonly string[], Opt extends boolean = false> = T extends readonly [
  infer H extends string,
  ...infer R extends readonly string[],
]
  ? TakesParam<H> extends false
    ? Params<R, Opt>
    : Opt extends true
      ? [p?: any, ...Params<R, true>]
      : IsOptional<H> extends true
        ? [p?: any, ...Params<R, true>]
        : [p: any, ...Params<R, false>]
  : [];

export type Api = {
  [E in Entry as E[0]]: (...args: Params<E[2]>) => Promise<any>;
};

// ---- the argument notation ----

type Spec =
  | { key: string; kind: "plain" | "nullable" }
  | { key: string; kind: "default"; value: unknown }
  | { key: string; kind: "fixed"; value: unknown }
  | { key: string; kind: "computed"; what: string }
  | { key: string; kind: "record"; nullable: boolean; list: boolean; fields: Spec[] };

function splitTop(s: string): string[] {
  const out: string[] = [];
  let depth = 0;
  let cur = "";
  for (const ch of s) {
    if (ch === "{") depth++;
    if (ch === "}") depth--;
    if (ch === "," && depth === 0) {
      out.push(cur);
      cur = "";
    } else cur += ch;
  }
  if (cur !== "") out.push(cur);
  return out;
}

function literal(v: string): unknown {
  return v === "''" ? "" : JSON.parse(v);
}

export function parseSpec(s: string): Spec {
  const brace = s.indexOf("{");
  if (brace >= 0 && s.endsWith("}")) {
    let head = s.slice(0, brace);
    const fields = splitTop(s.slice(brace + 1, -1)).map(parseSpec);
    const list = head.endsWith("[]");
    if (list) head = head.slice(0, -2);
    const nullable = head.endsWith("?");
    if (nullable) head = head.slice(0, -1);
    return { key: head, kind: "record", nullable, list, fields };
  }
  let i = s.indexOf(":=");
  if (i >= 0) return { key: s.slice(0, i), kind: "fixed", value: literal(s.slice(i + 2)) };
  i = s.indexOf("@");
  if (i >= 0) return { key: s.slice(0, i), kind: "computed", what: s.slice(i + 1) };
  i = s.indexOf("=");
  if (i >= 0) return { key: s.slice(0, i), kind: "default", value: literal(s.slice(i + 1)) };
  if (s.endsWith("?")) return { key: s.slice(0, -1), kind: "nullable" };
  return { key: s, kind: "plain" };
}

function given(v: unknown): boolean {
  return v !== undefined;
}

function fill(spec: Spec, v: unknown): unknown {
  switch (spec.kind) {
    case "plain":
      return v;
    case "nullable":
      return given(v) ? v : null;
    case "default":
      return given(v) ? v : spec.value;
    case "fixed":
      return spec.value;
    case "computed":
      return v;
    case "record": {
      if (!given(v) || v === null) return spec.nullable ? null : v;
      const one = (r: unknown): unknown => {
        if (r === null || typeof r !== "object") return r;
        const src = r as Record<string, unknown>;
        const out: Record<string, unknown> = {};
        for (const f of spec.fields) {
          const x = fill(f, src[f.key]);
          if (x !== undefined) out[f.key] = x;
        }
        return out;
      };
      return spec.list ? (Array.isArray(v) ? v.map(one) : v) : one(v);
    }
  }
}

// ---- values the page works out itself ----

/** Series starts: "table|column" → the first number of a key series, as text. */
export const seriesStarts = new Map<string, string>();

function todayDigits(now = new Date()): string {
  const p = (n: number) => String(n).padStart(2, "0");
  return `${now.getFullYear()}${p(now.getMonth() + 1)}${p(now.getDate())}`;
}

type Computer = (args: Record<string, unknown>, given: unknown) => unknown;
const computed: Record<string, Computer> = {
  today: (a, v) => (given(v) && v !== null ? v : a["format"] === "dated" ? todayDigits() : null),
  first: (a, v) =>
    (given(v) && v !== null ? v : undefined) ??
    seriesStarts.get(`${String(a["table"])}|${String(a["column"])}`) ??
    null,
};

/** The argument object a method sends for the caller's positional values. */
export function buildArgs(specs: readonly Spec[], values: readonly unknown[]): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  let at = 0;
  const later: [Spec & { kind: "computed" }, unknown][] = [];
  for (const s of specs) {
    if (s.kind === "fixed") out[s.key] = s.value;
    else if (s.kind === "computed") later.push([s, values[at++]]);
    else {
      const x = fill(s, values[at++]);
      if (x !== undefined) out[s.key] = x;
    }
  }
  // Computed keys see the others, whatever their order.
  for (const [s, v] of later) {
    const fn = computed[s.what];
    if (!fn) throw new Error(`unknown computed argument ${s.what}`);
    out[s.key] = fn(out, v);
  }
  return out;
}

export const API_SPECS: ReadonlyMap<string, { command: string; specs: Spec[] }> = new Map(
  METHODS.map(([m, c, a]) => [m, { command: c, specs: (a as readonly string[]).map(parseSpec) }]),
);

function generate(): Api {
  const o: Record<string, (...v: unknown[]) => Promise<any>> = {};
  for (const [m, { command, specs }] of API_SPECS) {
    o[m] = (...v: unknown[]) => call(command, buildArgs(specs, v));
  }
  return o as Api;
}

export const api: Api = generate();
