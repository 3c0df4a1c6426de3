// The proof app's "schedule" screen: the shared team schedule on the workspace's bound tables.
import { useEffect, useState, type ReactElement } from "react";
import { api } from "../../api";
import type { Host } from "../frame/catalogue";
import { todayIso } from "../frame/dates";
import { TeamSchedule } from "../frame/schedule/TeamSchedule";
import { bindingsOf, type Bindings } from "../frame/shapes";
import { PROOF_NAME } from "./declaration";

export function ProofSchedule({ host }: { host: Host }): ReactElement {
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
  return <TeamSchedule appName={PROOF_NAME} bindings={bindings} tables={host.tables} today={todayIso()} changed={host.changed} say={host.say} />;
}
