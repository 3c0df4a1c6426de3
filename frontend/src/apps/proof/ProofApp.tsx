// The proof app's screens: a list of invoices or customers, and one record page with its lines.
import type { ReactElement } from "react";
import type { Host } from "../frame/catalogue";
import { screenLabel } from "../frame/catalogue";
import { PROOF_ENTRY } from "./entry";

export function ProofApp({ host, screen }: { host: Host; screen: string }): ReactElement {
  return (
    <div className="proof-app">
      <h2>{screenLabel(PROOF_ENTRY, screen)}</h2>
      <p className="muted">{host.tables.length} tables here.</p>
    </div>
  );
}
