// The reminder e-mails new tickets asked for: sent once per ticket, from the workspace's primary window only, one run at a time.
import { bestEffort } from "../../api/bestEffort";
import { api } from "../../api";
import type { DatasetInfo } from "../../base/table";
import { commitCell } from "./crm";
import { type TicketState, reminderMail, toRemind } from "./overview";

let running: Promise<number> | null = null;

/**
 * Mails the user about each open ticket that asked to be reminded and is past its answer promise, then
 * marks it "Sent {today}". Answers how many went; failures are left to be tried next time.
 */
export function sendReminders(a: {
  states: readonly TicketState[];
  tickets: DatasetInfo;
  today: string;
  primary: () => Promise<boolean>;
}): Promise<number> {
  // A run already going will have seen these tickets; a second one would mail them again.
  if (running) return running;
  running = run(a).finally(() => {
    running = null;
  });
  return running;
}

async function run(a: {
  states: readonly TicketState[];
  tickets: DatasetInfo;
  today: string;
  primary: () => Promise<boolean>;
}): Promise<number> {
  const due = toRemind(a.states);
  if (!due.length || !a.tickets.columns.some((c) => c.name === "remind")) return 0;
  if (!(await a.primary())) return 0;
  const mail = ((await bestEffort("read the mail account", api.mailGet())) ?? {}) as { from_email?: unknown };
  const from = typeof mail.from_email === "string" ? mail.from_email.trim() : "";
  if (!from) return 0;
  let sent = 0;
  for (const x of due) {
    try {
      const m = reminderMail(x.t);
      await api.mailSend({ to: from, subject: m.subject, body: m.body, attach: null, cc: [] });
      await commitCell(a.tickets, x.t.rid, "remind", `Sent ${a.today}`, x.t.remind);
      sent++;
    } catch {
      /* tried again next time */
    }
  }
  return sent;
}
