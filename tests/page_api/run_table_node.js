// The page API table under Node: a quick run of the same rows as the web-view test,
// with a stand-in `window` (the global object) and Node's web crypto. The web view is
// the real test; this catches a broken row or script in a fraction of a second.
//
//   node run_table_node.js TABLE_FILE SCRIPT... [--commands]
//
// The scripts run in the order given: the joined core script (the build writes it next
// to its embedded header), then the four plug-in scripts. With --commands it also
// prints every command key that the rows sent, one a line.
'use strict';
const fs = require('fs');
const vm = require('vm');

const args = process.argv.slice(2);
const option = args.includes('--commands') ? '--commands' : undefined;
const [tableFile, ...scripts] = args.filter((arg) => arg !== '--commands');
globalThis.window = globalThis;
if (!globalThis.crypto) {
  globalThis.crypto = require('crypto').webcrypto;
}

const uncaught = [];
process.on('uncaughtException', (error) => uncaught.push(error && error.message));

for (const file of scripts) {
  vm.runInThisContext(fs.readFileSync(file, 'utf8'), { filename: file });
}
vm.runInThisContext(fs.readFileSync(tableFile, 'utf8'), { filename: tableFile });

globalThis.runPageApiTable({ uncaughtErrors: () => uncaught }).then((result) => {
  if (option === '--commands') {
    result.commands.forEach((command) => console.log(command));
  }
  for (const failure of result.failures) {
    console.log('FAIL ' + failure.row + ': ' + failure.problem);
  }
  for (const name of result.uncovered) {
    console.log('FAIL ' + name + ': no row');
  }
  console.log(result.rows + ' rows, ' + result.failures.length + ' failures, ' +
              result.uncovered.length + ' functions without a row');
  process.exitCode = result.failures.length === 0 && result.uncovered.length === 0 ? 0 : 1;
}, (error) => {
  console.log('the table did not run: ' + (error && error.stack));
  process.exitCode = 1;
});
