// The command box's parser on a big workspace: 2,000 tables, a 16,384-column table and 100 recipes,
// each example typed one character at a time. Prints the median and worst time per keystroke and
// their ratio to one pass squashing every name, beside the frame (16 ms) and 2 ms targets; never fails on a time.
//
//     cd frontend && npx vite-node --root .. ../bench/command_box.ts [--runs N]
import { EXAMPLES, parseCommand, squash, warmContext, type CommandContext } from "../frontend/src/commandbox/parse";

const runs = Number(process.argv[process.argv.indexOf("--runs") + 1]) || 5;

function context(): CommandContext {
  const columns = Array.from({ length: 16_384 }, (_, i) => (i % 7 === 0 ? `Customer email ${i}` : `Column_${i}.value-${i % 13}`));
  // The examples' own words sit at the far end, so finding them walks the whole list.
  columns.push("email", "full_name", "city");
  const tables = Array.from({ length: 2_000 }, (_, i) => ({ id: `ds${i}`, name: `Sales report ${i}.csv` }));
  tables.push({ id: "dsB", name: "Tidy_Test_B" });
  const recipes = Array.from({ length: 100 }, (_, i) => `Monthly clean-up ${i}`);
  return { columns, tables, recipes, here: "city" };
}

const median = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)]!;
};

// The baseline: one pass squashing every name the parser may look at.
function squashAll(ctx: CommandContext): number {
  const t = performance.now();
  let n = 0;
  for (const c of ctx.columns) n += squash(c).length;
  for (const x of ctx.tables) n += squash(x.name).length;
  for (const r of ctx.recipes) n += squash(r).length;
  if (n < 0) throw new Error("unreachable");
  return performance.now() - t;
}

const sentences = [...EXAMPLES, "replace N/A with nothing in the whole table", "trim spaces in city", "open sales report 1999", "find zebra in nowhere"];
const times: number[] = [];
// The worst keystroke of each run: the first runs before the engine has compiled the parser.
const worstOf: number[] = [];
const warms: number[] = [];
const base: number[] = [];
for (let run = 0; run < runs; run++) {
  // A fresh context per run, as after a table list change; the box squashes its names once it is drawn.
  const ctx = context();
  base.push(squashAll(ctx));
  const w = performance.now();
  warmContext(ctx);
  warms.push(performance.now() - w);
  let worstHere = 0;
  for (const s of sentences)
    for (let i = 1; i <= s.length; i++) {
      const t = performance.now();
      parseCommand(s.slice(0, i), ctx);
      const dt = performance.now() - t;
      times.push(dt);
      worstHere = Math.max(worstHere, dt);
    }
  worstOf.push(worstHere);
}
const med = median(times);
const worst = Math.max(...times);
const p99 = [...times].sort((a, b) => a - b)[Math.floor(times.length * 0.99)]!;
const one = median(base);
const f = (ms: number) => `${ms.toFixed(3)} ms`;
console.log(`keystrokes: ${times.length} over ${runs} runs`);
console.log(`one pass squashing every name: ${f(one)}`);
console.log(`median per keystroke: ${f(med)}  (${(med / one).toFixed(2)}x the pass, ${(med / 2).toFixed(2)}x the 2 ms target)`);
console.log(`99th percentile:      ${f(p99)}  (${(p99 / 16).toFixed(2)}x the 16 ms frame)`);
console.log(`squashing a new context's names before the typing: median ${f(median(warms))}`);
console.log(`worst per keystroke:  ${f(worst)}  (${(worst / one).toFixed(2)}x the pass, ${(worst / 16).toFixed(2)}x the 16 ms frame)`);
console.log(`worst per run:        ${worstOf.map(f).join(", ")}  (the first run is cold)`);
