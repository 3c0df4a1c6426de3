// Copies the Sora face and its licence from the font package into public/fonts,
// so the page serves them under fixed names ("/fonts/sora.woff2", "/fonts/OFL-Sora.txt").
import { copyFileSync, mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const root = join(dirname(fileURLToPath(import.meta.url)), "..");
const pkg = join(root, "node_modules", "@fontsource-variable", "sora");
const out = join(root, "public", "fonts");
mkdirSync(out, { recursive: true });
copyFileSync(join(pkg, "files", "sora-latin-wght-normal.woff2"), join(out, "sora.woff2"));
copyFileSync(join(pkg, "LICENSE"), join(out, "OFL-Sora.txt"));
