// Headless Chromium through the log viewer, for the kestrand end-to-end
// test (logs_viewer_e2e_test.cpp), which runs kestrand and sends the GELF
// messages:
//   node logs.js <page url with a host filter> <host> <screenshot path>
// After each step the script prints the step's name on a line of its own
// and waits for a line on its input before the next. A failed check ends
// it with status 1 and the reason on standard error. It starts nothing but
// the browser.
//
// Rows as the test sends them before the page loads: from <host> an "err"
// row whose message is "<script>alert(1)</script>" and an "info" row
// "all fine"; from another host a "crit" row "elsewhere".
// Steps:
//   shown      only <host>'s two rows, newest first, level names shown, the
//              err row highlighted, the script text shown as text (and
//              never run); follow turned on;
//   followed   (the test sent a "warning" row "arrived while following"
//              from <host> and one more from the other host) the new row on
//              top without a reload, the other host's absent; the
//              screenshot is taken here.
'use strict';

const { chromium } = require('playwright-core');
const { STEP_TIMEOUT_MS, nextStep, check, closeSteps, runSteps } = require('./steps');

const [url, host, screenshotPath] = process.argv.slice(2);
const HIGHLIGHT = 'rgb(248, 215, 218)';

// What a person sees of every row, top to bottom.
function readRows() {
  return Array.from(document.querySelectorAll('#log-rows tr')).map((tr) => {
    const cells = Array.from(tr.cells).map((td) => td.textContent);
    return {
      level: cells[1],
      host: cells[2],
      message: cells[8],
      background: getComputedStyle(tr.cells[0]).backgroundColor,
    };
  });
}

async function waitFor(page, what, predicate, arg) {
  try {
    await page.waitForFunction(predicate, arg, { timeout: STEP_TIMEOUT_MS });
  } catch {
    check(false, `waiting for ${what}`, await page.evaluate(readRows));
  }
}

async function checkShown(page) {
  const rows = await page.evaluate(readRows);
  check(rows.length === 2, `only the two rows from ${host}`, rows);
  check(rows.every((row) => row.host === host), `every row from ${host}`, rows);
  check(rows[0].level === 'info' && rows[0].message === 'all fine', 'the info row on top', rows);
  check(rows[1].level === 'err' && rows[1].message === '<script>alert(1)</script>',
    'the err row below it, its message as text', rows);
  check(rows[1].background === HIGHLIGHT, 'the err row highlighted', rows);
  check(rows[0].background !== HIGHLIGHT, 'the info row plain', rows);
}

async function checkFollowed(page) {
  await waitFor(page, 'the new row on top', () => {
    const top = document.querySelector('#log-rows tr');
    return top && top.cells[8].textContent === 'arrived while following';
  });
  const rows = await page.evaluate(readRows);
  check(rows.length === 3, `three rows from ${host}`, rows);
  check(rows[0].level === 'warning' && rows[0].background !== HIGHLIGHT,
    'the new row is a plain warning', rows);
  check(rows.every((row) => row.host === host), 'nothing from the other host', rows);
}

async function main() {
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--no-first-run'],
  });
  try {
    const page = await browser.newPage({ viewport: { width: 1600, height: 700 } });
    const origin = new URL(url).origin;
    const faults = [];
    page.on('pageerror', (err) => faults.push(`script error: ${err.message}`));
    page.on('dialog', (dialog) => {
      faults.push(`a dialog opened: ${dialog.message()}`);
      dialog.dismiss();
    });
    page.on('request', (request) => {
      if (!request.url().startsWith(origin + '/')) faults.push(`fetched ${request.url()}`);
    });
    const response = await page.goto(url);
    check(response.status() === 200, 'the page loads', response.status());

    await checkShown(page);
    const marker = await page.evaluate(() => { window.notReloaded = true; return true; });
    await page.click('#follow');
    await waitFor(page, 'the follow note', () => !document.getElementById('follow-state').hidden);
    await nextStep('shown');
    await checkFollowed(page);
    check(marker && await page.evaluate(() => window.notReloaded === true), 'no reload', null);
    await page.screenshot({ path: screenshotPath, fullPage: true });
    check(faults.length === 0, 'no script error or dialog, nothing fetched from outside', faults);
    process.stdout.write('followed\n');
  } finally {
    await browser.close();
    closeSteps();
  }
}

runSteps(main);
