// A real workspace for page tests: kelvra-call --serve in a temporary data folder, reached through the page's bridge.
import { spawn, type ChildProcess } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

/** The kelvra-call the CTest names; tests that need it are skipped without it. */
export const KELVRA_CALL = process.env["KELVRA_CALL"] ?? "";

export interface Served {
  /** Runs one command; rejects with its error sentence. */
  call(cmd: string, args?: Record<string, unknown>): Promise<any>;
  /** Every command the page sent, in order. */
  sent: { cmd: string; args: unknown }[];
  stop(): Promise<void>;
}

/** Starts a served workspace and puts it behind `window.__KELVRA__`. */
export function serve(): Served {
  const dir = mkdtempSync(join(tmpdir(), "kelvra-page-"));
  const child: ChildProcess = spawn(KELVRA_CALL, ["--data", dir, "--serve"], { stdio: ["pipe", "pipe", "pipe"] });
  const waiting: ((line: string) => void)[] = [];
  let buf = "";
  let exited = false;
  // Set at stop.
  let ended = false;
  const gone = new Promise<void>((res) => child.on("exit", () => ((exited = true), res())));
  child.stdout.on("data", (c) => {
    buf += c.toString();
    for (let nl = buf.indexOf("\n"); nl >= 0; nl = buf.indexOf("\n")) {
      const line = buf.slice(0, nl);
      buf = buf.slice(nl + 1);
      waiting.shift()?.(line);
    }
  });
  child.stderr.on("data", () => undefined);
  // One request at a time, so answers come back in the order asked.
  let queue: Promise<unknown> = Promise.resolve();
  const sent: Served["sent"] = [];
  const call = (cmd: string, args: Record<string, unknown> = {}) => {
    sent.push({ cmd, args });
    // A screen torn down after the test still reads; like a closed window's, its read never answers.
    if (ended) return new Promise<any>(() => undefined);
    const run = queue.then(
      () =>
        new Promise<any>((res, rej) => {
          if (exited) return rej(new Error("kelvra-call stopped"));
          waiting.push((line) => {
            const a = JSON.parse(line) as { ok?: unknown; error?: string };
            if ("error" in a) rej(a.error);
            else res(a.ok);
          });
          child.stdin.write(`${JSON.stringify({ cmd, args })}\n`);
        }),
    );
    queue = run.catch(() => undefined);
    return run;
  };
  (window as unknown as { __KELVRA__: unknown }).__KELVRA__ = {
    label: "main",
    invoke: (cmd: string, args: Record<string, unknown>) => call(cmd, args),
    shell: async () => null,
    listen: () => () => undefined,
    emit: async () => null,
    emitTo: async () => null,
  };
  return {
    call,
    sent,
    stop: async () => {
      ended = true;
      child.stdin.end();
      await gone;
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
