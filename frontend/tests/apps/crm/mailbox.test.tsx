// The Mailbox on a real workspace: the judging reads past the first pages, filing writes the right rows, and the screen end to end.
import { act, createElement } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { flush, mountEach } from "../../support/mount";
import { KELVRA_CALL, serve, type Served } from "../../support/serve";
import type { Host } from "../../../src/apps/frame/catalogue";
import { CrmApp } from "../../../src/apps/crm/CrmApp";
import { crmOf, readLinks } from "../../../src/apps/crm/crm";
import { readContext, streams } from "../../../src/apps/crm/mailContext";
import { addCustomer, fileOnto, startTicket } from "../../../src/apps/crm/mailFiling";
import { asIncoming, judge, labelOf } from "../../../src/apps/crm/mailJudge";
import { Message, mergeByUid } from "../../../src/apps/crm/Mailbox";
import type { Judgement } from "../../../src/apps/crm/mailJudge";
import { oneOfBatches } from "../../../src/apps/shared/schedule";
import { setUpCrm } from "../../../src/apps/crm/setUp";
import { bindingsOf } from "../../../src/apps/frame/shapes";
import type { DatasetInfo } from "../../../src/base/table";

vi.setConfig({ testTimeout: 240000, hookTimeout: 120000 });

let host: HTMLDivElement;
let root: Root;
mountEach((h, r) => ((host = h), (root = r)));
let ws: Served;
const TODAY = "2025-07-24";

const tables = async () => (await ws.call("list_datasets")) as DatasetInfo[];
const table = async (name: string) => (await tables()).find((t) => t.name === name)!;
const crmNow = async () => {
  const b = bindingsOf(await ws.call("bindings_get"));
  const ts = await tables();
  return { b, ts, crm: crmOf(b, await readLinks(), ts) };
};
async function rows(name: string, column: string, value: string): Promise<Record<string, string>[]> {
  const t = await table(name);
  const page = await ws.call("query_page", {
    req: { id: t.id, offset: 0, limit: 50, conds: [{ column, op: "is", value }] },
  });
  return (page.rows as string[][]).map((r) => Object.fromEntries(t.columns.map((c, i) => [c.name, r[i] ?? ""])));
}
async function appendMany(name: string, n: number, row: (i: number) => Record<string, string>) {
  const t = await table(name);
  const all = Array.from({ length: n }, (_, i) => t.columns.map((c) => row(i)[c.name] ?? ""));
  for (let i = 0; i < all.length; i += 5000)
    await ws.call("append_rows", { req: { id: t.id, rows: all.slice(i, i + 5000), start_col: 0 } });
}
const DMARC = { checked: true, dmarc: "pass", dkim: "pass", signed_domain: "" };

describe("mergeByUid", () => {
  it("adds a later look's messages to those listed, each uid once", () => {
    const m = (uid: number) => asIncoming({ uid, subject: String(uid) });
    expect(mergeByUid([m(1), m(2)], [m(2), m(3)]).map((x) => x.uid)).toEqual([1, 2, 3]);
  });
});

describe("oneOfBatches", () => {
  it("keeps every text, each batch under the native 4 KB limit on a condition", () => {
    const ids = Array.from({ length: 700 }, (_, i) => `<a-rather-long-message-id-${i}@mail.example.test>`);
    const batches = oneOfBatches(ids);
    expect(batches.length).toBeGreaterThan(1);
    for (const b of batches) expect(new TextEncoder().encode(b).length).toBeLessThanOrEqual(4096);
    expect(batches.flatMap((b) => b.split("\u001f"))).toEqual(ids);
  });
});

describe("a message's actions", () => {
  const judged = (j: Partial<Judgement>): Judgement => ({
    threadId: "",
    onto: "",
    customerId: "",
    contactId: "",
    confidence: "unverified",
    filed: false,
    why: [],
    ...j,
  });
  const shown = (j: Judgement) => {
    act(() =>
      root.render(
        createElement(Message, {
          m: asIncoming({ uid: 1, from_email: "ann@acme.test", subject: "Re: Printer", body: "Hi" }),
          j,
          aside: false,
          whole: false,
          setWhole: () => undefined,
          headers: false,
          setHeaders: () => undefined,
          busy: false,
          streams: [],
          hasCustomers: true,
          put: () => undefined,
          start: () => undefined,
          add: () => undefined,
          notForUs: () => undefined,
          openThread: () => undefined,
        }),
      ),
    );
    const buttons = [...host.querySelectorAll(".mbx-actions button")].map((b) => b.textContent);
    const said = [...host.querySelectorAll(".mbx-actions p")].map((b) => b.textContent);
    return { buttons, said };
  };
  const WARN = "Check who sent it before you do.";
  const NOWHERE = "Nothing to attach it to — it isn't a reply to anything we sent.";
  it.each([
    ["a clear reply", judged({ threadId: "T-1", confidence: "confident" }), ["Put it on T-1", "Not for us"], []],
    ["a reply we can't prove", judged({ threadId: "T-1" }), ["Put it on T-1", "Not for us"], [WARN]],
    // A customer who takes no mail still wrote on our thread: it is a reply, and filing it is the user's call.
    ["a refused reply", judged({ threadId: "T-1", confidence: "refused" }), ["Put it on T-1", "Not for us"], [WARN]],
    ["automatic mail", judged({ confidence: "refused" }), ["Not for us"], [NOWHERE]],
    [
      "a known customer, no thread",
      judged({ customerId: "C-1", confidence: "confident" }),
      ["Start a ticket", "Not for us"],
      [NOWHERE],
    ],
    ["a stranger", judged({}), ["Add as a customer", "Not for us"], [NOWHERE]],
  ])("%s: its buttons and notes", (_n, j, buttons, said) => expect(shown(j)).toEqual({ buttons, said }));
});

describe.skipIf(!KELVRA_CALL)("the mailbox on a workspace", () => {
  beforeEach(async () => {
    ws = serve();
    localStorage.clear();
    await setUpCrm({ tables: await tables(), withExamples: true, today: TODAY });
  });
  afterEach(async () => ws.stop());

  it("finds a sent note and a sender past the first 20,000 rows", async () => {
    await appendMany("Ticket notes", 25_000, (i) => ({
      note_no: `N-${i}`,
      ticket_no: "TKT-0001",
      body: "x",
      message_id: `<bulk-${i}@ours.test>`,
    }));
    await appendMany("Ticket notes", 1, () => ({
      note_no: "N-LAST",
      ticket_no: "TKT-0002",
      body: "Recent",
      message_id: "<Recent@ours.test>",
    }));
    await appendMany("Customers", 25_000, (i) => ({
      customer_id: `X-${i}`,
      account_name: `Filler ${i}`,
      email: `f${i}@filler.test`,
    }));
    await appendMany("Customers", 1, () => ({
      customer_id: "X-LATE",
      account_name: "Late Ltd",
      email: "boss@late.test",
      mail_policy: "Anyone at their domain",
      mail_domains: "late.test; @late.test, gmail.com",
    }));
    const { b, ts, crm } = await crmNow();
    const ss = streams(crm, b, ts);
    const reply = asIncoming({
      uid: 1,
      from_email: "ann@late.test",
      message_id: "<r1@late.test>",
      in_reply_to: "<recent@OURS.test>",
      auth: { ...DMARC, signed_domain: "late.test" },
    });
    const boss = asIncoming({ uid: 2, from_email: "Boss@Late.test", message_id: "<r2@late.test>", auth: DMARC });
    const c = await readContext(crm, ss, "", [reply, boss]);
    const j = judge(reply, c);
    expect([labelOf(j), j.customerId]).toEqual(["Reply on TKT-0002", "X-LATE"]);
    expect(judge(boss, c).customerId).toBe("X-LATE");
    // Filing it once makes every later look read it as filed, so starting again from the oldest files nothing twice.
    await fileOnto(crm, ss, j.threadId, j.onto, reply, TODAY);
    const again = judge(reply, await readContext(crm, ss, "", [reply]));
    expect(labelOf(again)).toBe("Already on TKT-0002");
  });

  it("judges a long look at once, however many identifiers it names", async () => {
    const { b, ts, crm } = await crmNow();
    await appendMany("Ticket notes", 1, () => ({
      note_no: "N-X",
      ticket_no: "TKT-0001",
      body: "x",
      message_id: "<sent-299@ours.example.test>",
    }));
    const many = Array.from({ length: 300 }, (_, i) =>
      asIncoming({
        uid: i + 1,
        from_email: `p${i}@firm${i}.example.test`,
        message_id: `<m-${i}@firm.example.test>`,
        in_reply_to: `<sent-${i}@ours.example.test>`,
      }),
    );
    const c = await readContext(crm, streams(crm, b, ts), "", many);
    expect(judge(many[299]!, c).threadId).toBe("TKT-0001");
  });

  it("starts a ticket and adds a customer with the rows the CRM expects", async () => {
    const { b, ts, crm } = await crmNow();
    const ss = streams(crm, b, ts);
    const m = asIncoming({
      uid: 3,
      from_name: "Bob Stone",
      from_email: "bob@stone-works.test",
      subject: "Re: Fwd: AW: Printer",
      body: "It jams.",
      message_id: "<bob-1@stone-works.test>",
    });
    const who = await addCustomer(crm, m, TODAY);
    const ticket = await startTicket(crm, who, m, TODAY);
    await fileOnto(crm, ss, ticket, "", m, TODAY);
    const [cust] = await rows("Customers", "customer_id", who);
    expect(cust).toMatchObject({
      account_name: "Stone-works",
      first_name: "Bob",
      last_name: "Stone",
      email: "bob@stone-works.test",
      status: "Prospect",
      customer_since: TODAY,
      mail_policy: "Known contacts only",
    });
    const [t] = await rows("Tickets", "ticket_no", ticket);
    expect(t).toMatchObject({ customer_id: who, subject: "Printer", status: "New", opened_on: TODAY, source: "Email" });
    const [note] = await rows("Ticket notes", "ticket_no", ticket);
    expect(note).toMatchObject({
      author: "Bob Stone",
      body: "It jams.",
      direction: "From them",
      visibility: "The customer",
      message_id: "<bob-1@stone-works.test>",
      written_on: TODAY,
    });
  });

  it("says where notes can't go", async () => {
    const { b, ts, crm } = await crmNow();
    await expect(fileOnto(crm, streams(crm, b, ts), "Q-1", "Quotes", asIncoming({}), TODAY)).rejects.toThrow(
      "There's nowhere to put notes on Quotes.",
    );
  });

  it("lists, judges and files on the screen, shows HTML as text, and keeps what it listed on the next look", async () => {
    const looks = [
      {
        first_look: true,
        more_waiting: false,
        messages: [
          {
            uid: 11,
            from_name: "Tom Birch",
            from_email: "tom@birchlowe.example",
            subject: "Re: June invoice",
            date: "2025-07-24T10:05:00Z",
            body: "Split it 60/40.",
            full_body: "Split it 60/40.\n> older",
            message_id: "<tb-2@birchlowe.example>",
            in_reply_to: "<cafe1234@birchlowe.example>",
            auth: { checked: true, dmarc: "pass" },
          },
          {
            uid: 12,
            from_name: "Eve",
            from_email: "eve@unknown.test",
            subject: "Hello",
            date: "2025-07-24T10:06:00Z",
            body: "Hi",
            full_body: "<p>Hi</p><img src=x onerror=alert(1)>",
            message_id: "<eve@unknown.test>",
            auth: { checked: true, dmarc: "pass" },
          },
          {
            uid: 13,
            from_name: "Robot",
            from_email: "noreply@robot.test",
            subject: "Out of office",
            date: "2025-07-24T10:07:00Z",
            body: "Away",
            message_id: "<oo@robot.test>",
            automatic: true,
            auth: { checked: false },
          },
        ],
      },
      {
        first_look: false,
        more_waiting: false,
        messages: [
          {
            uid: 14,
            from_name: "Late",
            from_email: "late@x.test",
            subject: "Later",
            date: "2025-07-24T11:00:00Z",
            body: "more",
            message_id: "<l@x.test>",
          },
        ],
      },
    ];
    const shell = (
      window as unknown as { __KELVRA__: { invoke: (c: string, a: Record<string, unknown>) => Promise<unknown> } }
    ).__KELVRA__;
    const real = shell.invoke;
    shell.invoke = async (cmd, args) =>
      cmd === "inbox_look" ? looks.shift() : cmd === "inbox_waiting" ? 0 : real(cmd, args);
    const said: string[] = [];
    const h: Host = {
      tables: await tables(),
      close: () => undefined,
      changed: () => undefined,
      say: (t) => void said.push(t),
      openTable: () => undefined,
      openPlugin: () => undefined,
      goTo: () => undefined,
    };
    await act(async () => root.render(createElement(CrmApp, { host: h, screen: "crm:mailbox" })));
    const until = async (test: () => boolean, what: string) => {
      for (let i = 0; i < 2000 && !test(); i++)
        await act(async () => void (await new Promise((r) => setTimeout(r, 20))));
      if (!test()) throw new Error(`never saw ${what}: ${host.textContent?.slice(0, 600)}`);
    };
    const click = async (label: string) => {
      await until(() => [...host.querySelectorAll("button")].some((b) => b.textContent?.trim() === label), label);
      await act(async () => [...host.querySelectorAll("button")].find((b) => b.textContent?.trim() === label)!.click());
    };
    await until(() => !!host.textContent?.includes("3 messages since the last look"), "the kicker");
    await until(() => !!host.textContent?.includes("Reply on TKT-0002"), "the reply judged");
    expect(host.textContent).toContain("Needs a look");
    expect(host.textContent).toContain("Not a customer reply");
    expect(host.textContent).toContain("First look, so this is the last few messages");
    await click("File it");
    await until(() => !!host.textContent?.includes("On TKT-0002"), "the reply filed");
    expect((await rows("Ticket notes", "message_id", "<tb-2@birchlowe.example>")).map((r) => r["ticket_no"])).toEqual([
      "TKT-0002",
    ]);
    // The stranger's HTML stays text.
    await act(async () =>
      [...host.querySelectorAll<HTMLButtonElement>(".mbx-row")].find((b) => b.textContent?.includes("Eve"))!.click(),
    );
    await click("Show the whole thing, untouched");
    expect(host.querySelector(".mbx-body")?.textContent).toContain("<img src=x onerror=alert(1)>");
    expect(host.querySelector(".mbx-message img")).toBeNull();
    await click("Add as a customer");
    await until(() => !!host.textContent?.includes("On T"), "the stranger's ticket");
    const [eve] = await rows("Customers", "email", "eve@unknown.test");
    expect(eve).toMatchObject({ account_name: "Unknown", status: "Prospect" });
    await click("Look again");
    await until(() => host.querySelectorAll(".mbx-row").length === 4, "four messages listed");
  });
});
