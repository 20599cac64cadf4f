// Node.js's URL class over the same inputs as url_bench: every urltestdata.json input
// with its base, the base parsed each time, timed apart for the valid inputs and the
// failing ones ("failure": true, on which the constructor throws). Prints
// "node URL <kind>: <ns> ns per input" for kind valid, failing and all.
'use strict';
const fs = require('fs');

const all = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'))
  .filter((c) => typeof c === 'object')
  .map((c) => ({ input: c.input, base: c.base, failure: c.failure === true }));

let sink = 0;
function once(cases) {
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
function best(cases) {
  let result = Infinity;
  for (let round = 0; round < 6; round++) {
    const start = process.hrtime.bigint();
    for (let r = 0; r < repeats; r++) once(cases);
    const ns = Number(process.hrtime.bigint() - start) / (cases.length * repeats);
    if (round > 0) result = Math.min(result, ns);  // the first round warms up the JIT
  }
  return result;
}

const sets = {
  valid: all.filter((c) => !c.failure),
  failing: all.filter((c) => c.failure),
  all,
};
for (const [kind, cases] of Object.entries(sets)) {
  console.log(`node URL ${kind}: ${best(cases).toFixed(1)} ns per input`);
}
if (sink === 0) process.exit(1);
