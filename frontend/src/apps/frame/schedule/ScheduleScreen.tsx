// An app's "schedule" screen: the shared team schedule on the workspace's bound tables, read afresh when they change.
import { useEffect, useState, type ReactElement } from "react";
import { api } from "../../../api";
import type { Host } from "../catalogue";
import { todayIso } from "../dates";
import { bindingsOf, type Bindings } from "../shapes";
import { TeamSchedule } from "./TeamSchedule";

export function ScheduleScreen({ host, appName, openTicket }: { host: Host; appName: string; openTicket?: (ticket: string) => void }): ReactElement {
  const [bindings, setBindings] = useState<Bindings | null>(null);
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
  return <TeamSchedule appName={appName} bindings={bindings} tables={host.tables} today={todayIso()} {...(openTicket ? { openTicket } : {})} changed={host.changed} say={host.say} />;
}
