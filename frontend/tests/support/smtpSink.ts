// The SMTP stand-in (tests/fakes/mail/smtp_sink.py under Debian's Python) for page tests: its plain port and each message it took.
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const SCRIPT = join(__dirname, "..", "..", "..", "tests", "fakes", "mail", "smtp_sink.py");
export const SINK_PYTHON = "/usr/bin/python3";
export const haveSink = existsSync(SINK_PYTHON);

export interface Taken {
  from: string;
  rcpt: string[];
  /** The message as the server took it, one character a byte, CR LF line ends. */
  text: string;
}

export interface Sink {
  plain: number;
  /** The next message taken, or a rejection after `ms`. */
  next(ms?: number): Promise<Taken>;
  stop(): void;
}

export async function startSink(): Promise<Sink> {
  const dir = mkdtempSync(join(tmpdir(), "kelvra-sink-"));
  // The sink also listens with TLS, so it needs a certificate even though these tests use the plain port.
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
      join(dir, "key.pem"),
      "-out",
      join(dir, "cert.pem"),
    ],
    { encoding: "utf8" },
  );
  writeFileSync(join(dir, "pw"), "unused");
  const child = spawn(
    SINK_PYTHON,
    [
      SCRIPT,
      "--cert",
      join(dir, "cert.pem"),
      "--key",
      join(dir, "key.pem"),
      "--user",
      "u@example.test",
      "--password-file",
      join(dir, "pw"),
    ],
    { stdio: ["pipe", "pipe", "inherit"] },
  );
  const lines: string[] = [];
  const waiting: ((l: string) => void)[] = [];
  let buf = "";
  child.stdout.on("data", (c) => {
    buf += c.toString();
    for (let nl = buf.indexOf("\n"); nl >= 0; nl = buf.indexOf("\n")) {
      const l = buf.slice(0, nl);
      buf = buf.slice(nl + 1);
      const w = waiting.shift();
      if (w) w(l);
      else lines.push(l);
    }
  });
  const line = (ms: number) =>
    new Promise<string>((res, rej) => {
      const l = lines.shift();
      if (l !== undefined) return res(l);
      const t = setTimeout(() => rej(new Error("the SMTP stand-in said nothing")), ms);
      waiting.push((got) => (clearTimeout(t), res(got)));
    });
  const ready = JSON.parse(await line(60000)) as { ready: { plain: number } };
  return {
    plain: ready.ready.plain,
    next: async (ms = 60000) => {
      const m = JSON.parse(await line(ms)) as { from: string; rcpt: string[]; bytes: string };
      return { from: m.from, rcpt: m.rcpt, text: atob(m.bytes) };
    },
    stop: () => child.stdin.end(),
  };
}
