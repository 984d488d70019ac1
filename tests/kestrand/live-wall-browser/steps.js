// What the browser scripts share with their end-to-end tests: after each
// step a script prints the step's name on a line of its own and waits for a
// line on its input before the next (the line may tell the script
// something, such as when the test sent what the next step looks for); a
// failed check ends it with status 1 and the reason (with what was seen) on
// standard error.
'use strict';

const readline = require('readline');

const STEP_TIMEOUT_MS = 60000; // a loaded two-core machine

const input = readline.createInterface({ input: process.stdin });
const lines = input[Symbol.asyncIterator]();

// Prints `name` and returns the line that says to go on.
async function nextStep(name) {
  process.stdout.write(name + '\n');
  const { done, value } = await lines.next();
  if (done) throw new Error(`after "${name}": the test closed the script's input`);
  return value;
}

function check(ok, what, seen) {
  if (!ok) throw new Error(`${what}; seen: ${JSON.stringify(seen)}`);
}

// Stops reading the input, so the script can end.
function closeSteps() {
  input.close();
}

// Runs the script's `main`; a failure sets status 1 with its reason.
function runSteps(main) {
  main().catch((err) => {
    process.stderr.write(`${err.stack || err}\n`);
    process.exitCode = 1;
  });
}

module.exports = { STEP_TIMEOUT_MS, nextStep, check, closeSteps, runSteps };
