// The few Node calls the page's tests make, typed here: the project carries no Node type package.
declare module "node:fs" {
  export function readFileSync(path: string, encoding: "utf8"): string;
  export function readdirSync(path: string, o: { withFileTypes: true }): { name: string; isDirectory(): boolean }[];
  export function mkdtempSync(prefix: string): string;
  export function rmSync(path: string, o: { recursive: boolean; force: boolean }): void;
  export function existsSync(path: string): boolean;
  export function writeFileSync(path: string, data: string | Uint8Array): void;
}
declare module "node:os" {
  export function tmpdir(): string;
}
declare module "node:path" {
  export function join(...parts: string[]): string;
}
declare module "node:child_process" {
  export function execFileSync(file: string, args: string[], o: { encoding: "utf8" }): string;
  interface Stream {
    on(event: "data", fn: (chunk: { toString(): string }) => void): void;
  }
  export interface ChildProcess {
    stdin: { write(text: string): boolean; end(): void };
    stdout: Stream;
    stderr: Stream;
    on(event: "exit", fn: (code: number | null) => void): void;
    kill(): void;
  }
  export function spawn(file: string, args: string[], o?: { stdio?: string[] }): ChildProcess;
}
declare const process: { env: Record<string, string | undefined> };
declare const __dirname: string;
