// Node.js's URL class over the same inputs as url_bench: every urltestdata.json input
// with its base, the base parsed each time. Prints "node URL: <ns> ns per input".
'use strict';
const fs = require('fs');

const cases = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'))
  .filter((c) => typeof c === 'object')
  .map((c) => ({ input: c.input, base: c.base }));

let sink = 0;
function once() {
  for (const c of cases) {
    try {
      const url = c.base === null ? new URL(c.input) : new URL(c.input, c.base);
      sink += url.href.length;
    } catch {
      sink += 1;
    }
  }
}

const repeats = 200;
let best = Infinity;
for (let round = 0; round < 6; round++) {
  const start = process.hrtime.bigint();
  for (let r = 0; r < repeats; r++) once();
  const ns = Number(process.hrtime.bigint() - start) / (cases.length * repeats);
  if (round > 0) best = Math.min(best, ns);  // the first round warms up the JIT
}
console.log(`node URL: ${best.toFixed(1)} ns per input`);
if (sink === 0) process.exit(1);
