// An app's "schedule" screen: the shared team schedule on the workspace's bound tables, read afresh when they change.
import { useCallback, useEffect, useState, type ReactElement } from "react";
import { api } from "../../../api";
import type { Host } from "../../frame/catalogue";
import { todayIso } from "../../frame/dates";
import { bindingsOf, type Bindings } from "../../frame/shapes";
import { TeamSchedule } from "./TeamSchedule";

/** A ticket's record in the CRM, reached through its catalogue entry. */
export const CRM_TICKET = (ticket: string): [string, string] => ["crm", `crm:Tickets/${ticket}`];

/**
 * A job's ticket opens through `openTicket` (the CRM's own page) or, with `ticketsInCrm`, on the CRM's Tickets
 * for apps that don't show tickets themselves.
 */
export function ScheduleScreen({
  host,
  appName,
  openTicket: own,
  ticketsInCrm = false,
}: {
  host: Host;
  appName: string;
  openTicket?: (ticket: string) => void;
  ticketsInCrm?: boolean;
}): ReactElement {
  const [bindings, setBindings] = useState<Bindings | null>(null);
  const { openPlugin } = host;
  const inCrm = useCallback((t: string) => openPlugin(...CRM_TICKET(t)), [openPlugin]);
  const openTicket = own ?? (ticketsInCrm ? inCrm : undefined);
  const names = host.tables.map((t) => t.name).join("|");
  useEffect(() => {
    let live = true;
    api.bindingsGet().then(
      (b: unknown) => live && setBindings(bindingsOf(b)),
      () => live && setBindings({}),
    );
    return () => {
      live = false;
    };
  }, [names]);
  if (!bindings) return <p className="muted">Reading the week…</p>;
  return (
    <TeamSchedule
      appName={appName}
      bindings={bindings}
      tables={host.tables}
      today={todayIso()}
      changed={host.changed}
      say={host.say}
      {...(openTicket ? { openTicket } : {})}
    />
  );
}
