// The project's loopback SMTP sink, for page tests that send mail: started on free ports, messages read back.
import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const PYTHON = "/usr/bin/python3";
const SCRIPT = join(__dirname, "..", "..", "..", "..", "tests", "fakes", "mail", "smtp_sink.py");

export interface Sink {
  /** The port that takes mail without TLS or a log-in. */
  plain: number;
  /** Every message so far: its recipients and its raw text. */
  got: { rcpt: string[]; data: string }[];
  stop(): Promise<void>;
}

/** Whether the sink can run here (it needs Debian's python3-aiosmtpd and openssl). */
export function sinkCanRun(): boolean {
  try {
    execFileSync(PYTHON, ["-c", "import aiosmtpd"], { encoding: "utf8" });
    execFileSync("openssl", ["version"], { encoding: "utf8" });
    return existsSync(SCRIPT);
  } catch {
    return false;
  }
}

export async function startSink(): Promise<Sink> {
  const dir = mkdtempSync(join(tmpdir(), "kelvra-sink-"));
  const [cert, key] = [join(dir, "cert.pem"), join(dir, "key.pem")];
  execFileSync(
    "openssl",
    [
      "req",
      "-x509",
      "-newkey",
      "ec",
      "-pkeyopt",
      "ec_paramgen_curve:prime256v1",
      "-nodes",
      "-days",
      "1",
      "-subj",
      "/CN=127.0.0.1",
      "-keyout",
      key,
      "-out",
      cert,
    ],
    { encoding: "utf8" },
  );
  // Nobody logs in on the plain port, so any readable file does as the password.
  const child: ChildProcess = spawn(PYTHON, [
    SCRIPT,
    "--cert",
    cert,
    "--key",
    key,
    "--user",
    "me@example.test",
    "--password-file",
    cert,
  ]);
  child.stderr.on("data", () => undefined);
  const got: Sink["got"] = [];
  let buf = "";
  const gone = new Promise<void>((res) => child.on("exit", () => res()));
  const plain = await new Promise<number>((res, rej) => {
    child.on("exit", () => rej(new Error("the SMTP sink stopped")));
    child.stdout.on("data", (c) => {
      buf += c.toString();
      for (let nl = buf.indexOf("\n"); nl >= 0; nl = buf.indexOf("\n")) {
        const line = JSON.parse(buf.slice(0, nl)) as { ready?: { plain: number }; rcpt?: string[]; bytes?: string };
        buf = buf.slice(nl + 1);
        if (line.ready) res(line.ready.plain);
        else
          got.push({
            rcpt: line.rcpt ?? [],
            data: new TextDecoder().decode(Uint8Array.from(atob(line.bytes ?? ""), (c) => c.charCodeAt(0))),
          });
      }
    });
  });
  return {
    plain,
    got,
    stop: async () => {
      child.stdin.end();
      await gone;
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
