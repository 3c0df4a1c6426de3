// The few Node calls the page's tests make, typed here: the project carries no Node type package.
declare module "node:fs" {
  export function readFileSync(path: string, encoding: "utf8"): string;
  export function readdirSync(path: string, o: { withFileTypes: true }): { name: string; isDirectory(): boolean }[];
}
declare module "node:path" {
  export function join(...parts: string[]): string;
}
declare module "node:child_process" {
  export function execFileSync(file: string, args: string[], o: { encoding: "utf8" }): string;
}
declare const __dirname: string;
