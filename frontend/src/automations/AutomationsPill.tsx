// The pill that ends the filter bar of a data table: what waits and what couldn't run.
import type { ReactElement } from "react";
import { Icon } from "../ui/icons";
import type { AutoStatus } from "./types";
import "./automations.css";

export function pillText(s: Pick<AutoStatus, "waiting" | "stuck">): string {
  return `Automations${s.waiting ? ` \u00b7 ${s.waiting} waiting` : ""}${s.stuck ? ` \u00b7 ${s.stuck} couldn\u2019t run` : ""}`;
}

export function AutomationsPill({ status, open }: { status: AutoStatus; open: () => void }): ReactElement {
  const cls = `pill auto-pill${status.waiting ? " marked" : ""}${status.stuck ? " warn" : ""}`;
  return (
    <button
      type="button"
      className={cls}
      title={
        status.stuck
          ? "An automation tried and couldn't \u2014 open this to see why"
          : "When this happens, do that \u2014 on your own tables"
      }
      onClick={open}
    >
      <Icon name="sparkle" /> {pillText(status)}
    </button>
  );
}
