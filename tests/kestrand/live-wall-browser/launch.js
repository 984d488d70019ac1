// Debian's headless Chromium for the browser test scripts: the switches
// every run uses (../chromium-flags.txt, shared with the C++ tests), a page
// that records what must never happen (a script error, a dialog, anything
// fetched from outside the server, a Content Security Policy violation),
// and waiting for a condition in the page within the step's time bound.
'use strict';

const fs = require('fs');
const path = require('path');
const { chromium } = require('playwright-core');
const { STEP_TIMEOUT_MS } = require('./steps');

const CHROMIUM = '/usr/bin/chromium';
const FLAGS_FILE = path.join(__dirname, '..', 'chromium-flags.txt');
const POLL_MS = 100;

// The switches of FLAGS_FILE: one a line, "#" lines are comments.
function chromiumFlags() {
  return fs.readFileSync(FLAGS_FILE, 'utf8').split('\n').map((line) => line.trim())
    .filter((line) => line !== '' && !line.startsWith('#'));
}

function launchBrowser() {
  return chromium.launch({ executablePath: CHROMIUM, args: chromiumFlags() });
}

// Said in the console by the page on each violation of the server's
// Content-Security-Policy, so the console check below sees it.
const POLICY_VIOLATION = 'Content Security Policy violation';
function reportPolicyViolations(said) {
  document.addEventListener('securitypolicyviolation', (event) => {
    console.error(`${said}: ${event.violatedDirective} blocked ${event.blockedURI || 'inline'}` +
      ` at ${event.sourceFile}:${event.lineNumber}`);
  }, true);
}

// A new page of `browser` of size `viewport`, and the list its faults go
// to: a script error, a dialog (dismissed), a request outside `url`'s origin,
// a console message about the Content Security Policy (anything the policy
// blocked, which would otherwise only show as a part of the page missing).
async function openPage(browser, url, viewport) {
  const page = await browser.newPage({ viewport });
  const origin = new URL(url).origin;
  const faults = [];
  await page.addInitScript(reportPolicyViolations, POLICY_VIOLATION);
  page.on('pageerror', (err) => faults.push(`script error: ${err.message}`));
  page.on('console', (message) => {
    if (/content security policy/i.test(message.text())) faults.push(`console: ${message.text()}`);
  });
  page.on('dialog', (dialog) => {
    faults.push(`a dialog opened: ${dialog.message()}`);
    dialog.dismiss();
  });
  page.on('request', (request) => {
    if (!request.url().startsWith(origin + '/')) faults.push(`fetched ${request.url()}`);
  });
  return { page, faults };
}

// Waits until `predicate(arg)` holds in the page. On time-out the error
// names `what` and holds what `seen()`, run in the page, returns.
async function waitFor(page, what, predicate, { arg, seen } = {}) {
  try {
    await page.waitForFunction(predicate, arg, { timeout: STEP_TIMEOUT_MS, polling: POLL_MS });
  } catch {
    const shown = seen ? await page.evaluate(seen) : null;
    throw new Error(`${what}: not seen within ${STEP_TIMEOUT_MS} ms; seen: ${JSON.stringify(shown)}`);
  }
}

module.exports = { chromiumFlags, launchBrowser, openPage, waitFor };
