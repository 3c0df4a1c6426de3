// An Hourloom organisation in the page's tests: the hourloom_* commands answered here, every other command passed to the served workspace.
import type { Served } from "./serve";

export interface FakeShift {
  id: string;
  version: number;
  status: "open" | "closed" | "deleted";
  employee: { id: string; name: string; email?: string; number?: string; ref?: string };
  clock_in: { at: string; lat?: number; lon?: number; accuracy_m?: number; place?: string };
  clock_out?: { at: string; lat?: number; lon?: number; accuracy_m?: number; place?: string };
  hours?: number;
  notes?: string;
  distance?: { value: number; unit: string };
  approved_in_kelvra?: { version: number } | null;
  [more: string]: unknown;
}

const refuse = (status: number, code: string, message: string, retry_after?: number) =>
  JSON.stringify({ status, code, message, ...(retry_after ? { retry_after } : {}) });

export class FakeHourloom {
  key: string | null = null;
  base = "";
  employees: Record<string, unknown>[] = [];
  customers: Record<string, any>[] = [];
  services: Record<string, any>[] = [];
  /** The work feed: items as the crew left them, in the order they changed. */
  work: Record<string, any>[] = [];
  /** The sales feeds by kind ("contracts", "quotes", "payments"), each one page. */
  feeds: Record<string, Record<string, any>[]> = {};
  /** Items a PUT of customers or services refuses, by ref: the refusal's message. */
  refuse: Record<string, string> = {};
  approvals: { id: string; version: number; approved: boolean; by: string }[] = [];
  puts: { path: string; body: unknown }[] = [];
  gets: string[] = [];
  /** The next request on a path answers this refusal once. */
  fail: { match: RegExp; error: string; times?: number }[] = [];
  /** Answers of PUT paths, by path prefix. */
  putAnswer: Record<string, (body: any) => unknown> = {};
  org = { id: "org-1", name: "Acme Crew" };
  /** Runs before the shift feed answers, once. */
  beforeFeed: (() => Promise<void>) | null = null;
  private shifts = new Map<string, FakeShift>();
  private changes: string[] = [];

  /** Adds or changes a shift; a change gets the next version and goes on the feed. */
  shift(s: Pick<FakeShift, "id" | "status" | "employee" | "clock_in"> & Partial<FakeShift>): FakeShift {
    const had = this.shifts.get(s.id);
    const next = { ...had, ...s, version: s.version ?? (had ? had.version + 1 : 1) } as FakeShift;
    this.shifts.set(s.id, next);
    this.changes.push(s.id);
    return next;
  }
  get(id: string) {
    return this.shifts.get(id);
  }

  async answer(cmd: string, a: Record<string, any>): Promise<unknown> {
    if (cmd === "hourloom_has_key") return this.key !== null;
    if (cmd === "hourloom_forget") return void (this.key = null);
    if (cmd === "hourloom_connect") {
      if (String(a["key"]).trim() !== "good-key") throw refuse(401, "bad_key", "Hourloom didn't recognise the key.");
      this.key = "good-key";
      this.base = String(a["base"]);
      return JSON.stringify({
        org: this.org,
        key: { label: "Kelvra", created: "2026-07-01T10:00:00Z" },
        mileage_rate: 0.67,
      });
    }
    if (!this.key) throw refuse(401, "no_key", "Hourloom isn't connected in this workspace.");
    const path = String(a["path"]);
    const f = this.fail.find((x) => x.match.test(path));
    if (f) {
      if (!f.times || --f.times <= 0) this.fail.splice(this.fail.indexOf(f), 1);
      throw f.error;
    }
    if (cmd === "hourloom_get") {
      this.gets.push(path);
      if (path === "/v1/employees") return JSON.stringify({ employees: this.employees });
      if (path.startsWith("/v1/customers")) return JSON.stringify({ customers: this.customers });
      if (path === "/v1/services") return JSON.stringify({ services: this.services });
      const kind = /^\/v1\/(contracts|quotes|payments)(\?|$)/.exec(path)?.[1];
      if (kind) return JSON.stringify({ [kind]: this.feeds[kind] ?? [], next: "f1", more: false });
      if (path.startsWith("/v1/work?")) {
        const q = new URLSearchParams(path.slice(9));
        const since = q.get("since");
        if (since !== null && !/^w\d+$/.test(since)) throw refuse(400, "bad_cursor", "That cursor isn't one of ours.");
        const at = since ? Number(since.slice(1)) : 0;
        const page = this.work.slice(at, at + 500);
        return JSON.stringify({ work: page, next: `w${at + page.length}`, more: at + page.length < this.work.length });
      }
      if (path.startsWith("/v1/shifts?")) {
        const f = this.beforeFeed;
        this.beforeFeed = null;
        await f?.();
        return JSON.stringify(this.feed(new URLSearchParams(path.slice(11))));
      }
      return JSON.stringify({});
    }
    const body = JSON.parse(String(a["body"]));
    if (cmd === "hourloom_post") {
      const m = /^\/v1\/shifts\/([^/]+)\/approval$/.exec(path);
      if (!m) throw refuse(404, "not_found", "No such path.");
      const id = decodeURIComponent(m[1]!);
      const s = this.shifts.get(id);
      if (!s) throw refuse(404, "not_found", "No such shift.");
      if (body.version !== s.version) throw refuse(409, "changed", "It changed in Hourloom since.");
      this.approvals.push({ id, version: body.version, approved: body.approved, by: body.by });
      s.approved_in_kelvra = body.approved ? { version: body.version } : null;
      return JSON.stringify({ ok: true });
    }
    if (cmd === "hourloom_put") {
      this.puts.push({ path, body });
      if (path.startsWith("/v1/employees") && !this.putAnswer["/v1/employees"])
        return JSON.stringify(this.putPeople(body, path.includes("dry_run=1")));
      const k = Object.keys(this.putAnswer).find((p) => path.startsWith(p));
      const dry = path.includes("dry_run=1");
      const low = (v: unknown) =>
        String(v ?? "")
          .trim()
          .toLowerCase();
      if (!k && path.startsWith("/v1/customers"))
        return JSON.stringify(
          this.putLinked(
            this.customers,
            body,
            dry,
            "hc",
            (i, c) =>
              (!!low(i.contact?.email) && low(i.contact?.email) === low(c.contact?.email)) ||
              (low(i.name) === low(c.name) && low(i.address?.zip).split("-")[0] === low(c.address?.zip).split("-")[0]),
          ),
        );
      if (!k && path.startsWith("/v1/work-orders"))
        return JSON.stringify({
          results: body.items.map((i: { ref: string }) => ({
            ref: i.ref,
            result: this.refuse[i.ref] ? "rejected" : "create",
            message: this.refuse[i.ref] ?? "",
            hourloom_id: this.refuse[i.ref] ? null : `hw-${i.ref}`,
          })),
        });
      if (!k && path.startsWith("/v1/services"))
        return JSON.stringify(this.putLinked(this.services, body, dry, "hs", (i, c) => low(i.name) === low(c.name)));
      return JSON.stringify(k ? this.putAnswer[k]!(body) : { results: [] });
    }
    throw refuse(0, "", `No ${cmd} here.`);
  }

  /** Items link onto a record by id, reference or `alike`; others are created unless it's a dry run. */
  private putLinked(
    list: Record<string, any>[],
    body: { items: Record<string, any>[] },
    dry: boolean,
    prefix: string,
    alike: (item: Record<string, any>, rec: Record<string, any>) => boolean,
  ) {
    const results = body.items.map((item) => {
      if (this.refuse[item["ref"]])
        return { ref: item["ref"], result: "rejected", message: this.refuse[item["ref"]], hourloom_id: null };
      const found = list.find(
        (c) =>
          (item["hourloom_id"] && c["id"] === item["hourloom_id"]) || c["kelvra_ref"] === item["ref"] || alike(item, c),
      );
      const id = found ? String(found["id"]) : `${prefix}-${list.length + 1}`;
      if (!dry) {
        const { ref, hourloom_id: _, renamed_from: __, ...rest } = item;
        if (found) Object.assign(found, rest, { kelvra_ref: ref });
        else list.push({ id, active: true, ...rest, kelvra_ref: ref });
      }
      return {
        ref: item["ref"],
        result: found ? (found["kelvra_ref"] === item["ref"] ? "update" : "link") : "create",
        message: "",
        hourloom_id: id,
      };
    });
    return { results };
  }

  /** People link onto an employee by id, e-mail or number; anybody else is created unless it's a dry run. */
  private putPeople(body: { items: Record<string, any>[] }, dry: boolean) {
    const by = new Map<string, Record<string, unknown>>();
    for (const e of this.employees)
      for (const k of [
        `id:${e["id"]}`,
        e["email"] ? `mail:${String(e["email"]).toLowerCase()}` : "",
        e["number"] ? `no:${String(e["number"]).toLowerCase()}` : "",
      ])
        if (k && !by.has(k)) by.set(k, e);
    const results = body.items.map((item) => {
      const found =
        (item["hourloom_id"] && by.get(`id:${item["hourloom_id"]}`)) ||
        (item["email"] && by.get(`mail:${String(item["email"]).toLowerCase()}`)) ||
        by.get(`no:${String(item["number"]).toLowerCase()}`);
      const id = found ? String(found["id"]) : `hp-${this.employees.length + 1}`;
      if (!dry) {
        const e = found ?? { id, active: true };
        Object.assign(e, {
          name: `${item["first_name"]} ${item["last_name"]}`.trim(),
          email: item["email"],
          number: item["number"],
          kelvra_ref: item["ref"],
        });
        if (!found) {
          this.employees.push(e);
          by.set(`id:${id}`, e);
        }
      }
      return {
        ref: item["ref"],
        result: found ? (found["kelvra_ref"] ? "update" : "link") : "create",
        message: "",
        hourloom_id: id,
      };
    });
    return { results };
  }

  private feed(q: URLSearchParams) {
    const limit = Number(q.get("limit")) || 500;
    let start = 0;
    const since = q.get("since");
    if (since !== null) {
      const n = /^c(\d+)$/.exec(since);
      if (!n) throw refuse(400, "bad_cursor", "That cursor isn't one of ours.");
      start = Number(n[1]);
    }
    const from = q.get("from") ?? "";
    const seen = new Set<string>();
    const out: FakeShift[] = [];
    let at = start;
    for (; at < this.changes.length && out.length < limit; at++) {
      const id = this.changes[at]!;
      if (seen.has(id)) continue;
      const s = this.shifts.get(id)!;
      if (from && s.clock_in.at.slice(0, 10) < from) continue;
      seen.add(id);
      out.push(s);
    }
    return { shifts: out, next: `c${at}`, more: at < this.changes.length };
  }

  /** Puts this organisation in front of the served workspace. */
  install(ws: Served): void {
    const w = window as unknown as {
      __KELVRA__: { invoke: (c: string, a: Record<string, unknown>) => Promise<unknown> };
    };
    w.__KELVRA__.invoke = (cmd, args) =>
      cmd.startsWith("hourloom_") && !cmd.startsWith("hourloom_state") && cmd !== "hourloom_proof"
        ? this.answer(cmd, args)
        : ws.call(cmd, args);
  }
}
