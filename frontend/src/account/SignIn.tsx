// The sign-in screen the gate shows.
import { useEffect, useState, type ReactElement } from "react";
import { api } from "../api";
import { errorText } from "../api/bridge";
import { openUrl } from "../api/shell";
import { EXAMPLE_EMAIL } from "../base/settings";
import { loadAccountPages, type AccountPages } from "./pages";

export interface SignInAnswer {
  state: "ok" | "ok_offline" | "signedout" | string;
  email?: string;
}

type Resend = "idle" | "sending" | "sent" | "failed";

export function SignIn({ onSignedIn }: { onSignedIn: (a: SignInAnswer) => void }): ReactElement {
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [remember, setRemember] = useState(true);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [waiting, setWaiting] = useState(false);
  const [resend, setResend] = useState<Resend>("idle");
  const [pages, setPages] = useState<AccountPages | null>(null);

  useEffect(() => {
    let live = true;
    void loadAccountPages().then((p) => live && setPages(p));
    return () => {
      live = false;
    };
  }, []);

  const signIn = async () => {
    if (busy) return;
    setBusy(true);
    setError(null);
    setResend("idle");
    try {
      onSignedIn(await api.authLogin(email.trim(), password, remember));
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  const oauth = async (provider: "google" | "microsoft") => {
    setBusy(true);
    setError(null);
    setWaiting(true);
    try {
      onSignedIn(await api.oauthLogin(provider, remember));
    } catch (e) {
      setError(errorText(e));
    } finally {
      setWaiting(false);
      setBusy(false);
    }
  };

  const again = async () => {
    setResend("sending");
    try {
      await api.resendVerify(email.trim());
      setResend("sent");
    } catch {
      setResend("failed");
    }
  };

  const enter = (e: React.KeyboardEvent) => {
    if (e.key === "Enter") void signIn();
  };

  return (
    <div className="signin app-look">
      <div className="card">
        <div className="mark">
          <img src="/kelvra-icon.png" alt="" /> Kelvra
        </div>
        <h1>Sign in</h1>
        <p>Welcome back — sign in to keep working.</p>
        <label>
          Email
          <input
            type="email"
            autoFocus
            placeholder={EXAMPLE_EMAIL}
            value={email}
            onChange={(e) => setEmail(e.target.value)}
            onKeyDown={enter}
          />
        </label>
        <label>
          Password
          <input
            type="password"
            placeholder="your password"
            value={password}
            onChange={(e) => setPassword(e.target.value)}
            onKeyDown={enter}
          />
        </label>
        <label className="check">
          <input type="checkbox" checked={remember} onChange={(e) => setRemember(e.target.checked)} /> Stay signed in on
          this computer
        </label>
        <button className="primary wide" disabled={busy} onClick={() => void signIn()}>
          {busy ? "Signing in…" : "Sign in"}
        </button>
        {error && (
          <div className="err" role="alert">
            {error}
          </div>
        )}
        {error && /verify/i.test(error) && (
          <div className="small">
            {resend === "sent" ? (
              "✓ Sent — check your inbox (and spam)."
            ) : resend === "failed" ? (
              "Couldn't resend — try again shortly."
            ) : (
              <button className="link" disabled={resend === "sending"} onClick={() => void again()}>
                {resend === "sending" ? "Sending…" : "Resend verification email"}
              </button>
            )}
          </div>
        )}
        <div className="or">or</div>
        <button className="wide" disabled={busy} onClick={() => void oauth("google")}>
          Continue with Google
        </button>
        <button className="wide" disabled={busy} onClick={() => void oauth("microsoft")}>
          Continue with Microsoft
        </button>
        {waiting && <div className="small">A browser window opened — finish signing in there, then come back.</div>}
        {pages && (
          <>
            <div className="small">
              By continuing, you agree to Kelvra's{" "}
              <button className="link" onClick={() => void openUrl(pages.terms)}>
                Terms of Service
              </button>{" "}
              and{" "}
              <button className="link" onClick={() => void openUrl(pages.privacy)}>
                Privacy Policy
              </button>
              .
            </div>
            <div className="small">
              <button className="link" onClick={() => void openUrl(pages.forgot)}>
                Forgot password?
              </button>
              {" · "}New to Kelvra?{" "}
              <button className="link" onClick={() => void openUrl(pages.signup)}>
                Create your account →
              </button>
            </div>
          </>
        )}
        <div className="small">
          Your spreadsheets stay on this device. We only store your email to manage your account.
        </div>
      </div>
    </div>
  );
}
