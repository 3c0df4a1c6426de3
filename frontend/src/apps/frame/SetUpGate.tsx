// The set-up gate: what an app shows before its tables exist, set up empty or with examples.
import { useState, type ReactElement, type ReactNode } from "react";
import { errorText } from "../../api/bridge";

/** How the gate is drawn: its box, heading and button row keep each app's look. */
export interface GateLook {
  box: string;
  buttons: string;
  heading?: "h1" | "h2";
  /** The buttons centred in their row. */
  centred?: boolean;
}

export interface SetUpGateProps {
  title: string;
  intro: ReactNode;
  /** The two buttons: set up empty, and set up with examples. */
  labels: readonly [string, string];
  /** Set-up, empty or with examples, and all that follows it; a failure is said. */
  run: (withExamples: boolean) => Promise<void>;
  say: (text: string) => void;
  look: GateLook;
  /** Paragraphs under the buttons. */
  notes?: ReactNode;
  /** More buttons in the row, given whether set-up is running. */
  more?: (busy: boolean) => ReactNode;
  /** Drawn after the notes. */
  after?: ReactNode;
  /** Set-up running as far as the app knows, besides the gate's own run. */
  busy?: boolean;
}

export function SetUpGate(p: SetUpGateProps): ReactElement {
  const [running, setRunning] = useState(false);
  const busy = running || !!p.busy;
  const start = (withExamples: boolean) => async () => {
    setRunning(true);
    try {
      await p.run(withExamples);
    } catch (e) {
      p.say(errorText(e));
    } finally {
      setRunning(false);
    }
  };
  const Heading = p.look.heading ?? "h2";
  return (
    <section className={p.look.box}>
      <Heading>{p.title}</Heading>
      <p>{p.intro}</p>
      <div className={p.look.buttons} style={p.look.centred ? { justifyContent: "center" } : undefined}>
        <button type="button" className="primary" disabled={busy} onClick={() => void start(false)()}>
          {p.labels[0]}
        </button>
        <button type="button" disabled={busy} onClick={() => void start(true)()}>
          {p.labels[1]}
        </button>
        {p.more?.(busy)}
      </div>
      {p.notes}
      {p.after}
    </section>
  );
}
