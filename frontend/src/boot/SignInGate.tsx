// Shows the sign-in screen until the account service says the session is good.
import { useCallback, useEffect, useState, type ReactElement, type ReactNode } from "react";
import { api } from "../api";
import { SignIn, type SignInAnswer } from "../account/SignIn";

export const SIGNED_OUT_EVENT = "kelvra:signed-out";
export const RECHECK_MS = 1_800_000;

type Gate = { kind: "checking" } | { kind: "in"; email: string } | { kind: "out" };

function gateFor(a: SignInAnswer | null | undefined): Gate {
  return a && (a.state === "ok" || a.state === "ok_offline") ? { kind: "in", email: a.email ?? "" } : { kind: "out" };
}

export function SignInGate({ children }: { children: (email: string) => ReactNode }): ReactElement {
  const [gate, setGate] = useState<Gate>({ kind: "checking" });
  const check = useCallback(() => {
    api.authStatus().then(
      (a: SignInAnswer) => setGate(gateFor(a)),
      () => setGate({ kind: "out" }),
    );
  }, []);
  useEffect(() => {
    check();
    const t = setInterval(check, RECHECK_MS);
    window.addEventListener(SIGNED_OUT_EVENT, check);
    return () => {
      clearInterval(t);
      window.removeEventListener(SIGNED_OUT_EVENT, check);
    };
  }, [check]);

  if (gate.kind === "checking")
    return (
      <div className="gate app-look">
        <span className="mark">
          <img src="/kelvra-icon.png" alt="" /> Kelvra
        </span>
        <span>Checking your account…</span>
      </div>
    );
  if (gate.kind === "out") return <SignIn onSignedIn={(a) => setGate(gateFor(a))} />;
  return <>{children(gate.email)}</>;
}
