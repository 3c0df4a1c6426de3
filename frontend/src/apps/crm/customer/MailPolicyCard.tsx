// The customer page's "How they email in": who at the customer may open a ticket by mail.
import type { ReactElement } from "react";
import { mailPolicySentence } from "../boards";

const POLICIES = ["Known contacts only", "Anyone at their domain", "Nobody"];

export function MailPolicyCard(p: {
  options?: readonly string[];
  policy: string;
  domains: string;
  email: string;
  commit: (value: string) => void;
}): ReactElement {
  return (
    <section className="crm-card" aria-label="How they email in">
      <h4>How they email in</h4>
      <div className="crm-pills">
        {(p.options ?? POLICIES).map((o) => (
          <button
            type="button"
            key={o}
            aria-pressed={(p.policy || "Known contacts only") === o}
            onClick={() => p.commit(o)}
          >
            {o}
          </button>
        ))}
      </div>
      <p className="muted">{mailPolicySentence(p.policy, p.domains, p.email)}</p>
    </section>
  );
}
