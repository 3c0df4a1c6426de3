// Catches a failure while drawing and replaces the page with a card that says what happened.
import { Component, type ErrorInfo, type ReactNode } from "react";
import { copyText } from "../api/shell";

interface State {
  error: Error | null;
}

export class ErrorGuard extends Component<{ children: ReactNode }, State> {
  override state: State = { error: null };

  static getDerivedStateFromError(error: unknown): State {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error("Kelvra screen error:", error, info.componentStack);
  }

  override render(): ReactNode {
    const e = this.state.error;
    if (!e) return this.props.children;
    return (
      <div className="guard app-look">
        <div className="card" role="alert">
          <h2>Something on this screen went wrong</h2>
          <p>Your data is safe — every change was saved the moment you made it. Reloading brings the screen back.</p>
          <pre>{e.message}</pre>
          <div style={{ display: "flex", gap: 8 }}>
            <button className="primary" onClick={() => window.location.reload()}>
              Reload Kelvra
            </button>
            <button onClick={() => void copyText(`${e.message}\n${e.stack ?? ""}`)}>Copy the details</button>
          </div>
        </div>
      </div>
    );
  }
}
