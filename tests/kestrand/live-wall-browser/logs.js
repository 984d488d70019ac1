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

const { launchBrowser, openPage, waitFor } = require('./launch');
const { nextStep, check, closeSteps, runSteps } = require('./steps');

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

// Waits until `predicate` holds in the page; a time-out shows the rows.
function waitOnRows(page, what, predicate) {
  return waitFor(page, what, predicate, { seen: readRows });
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
  await waitOnRows(page, 'the new row on top', () => {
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
  const browser = await launchBrowser();
  try {
    const { page, faults } = await openPage(browser, url, { width: 1600, height: 700 });
    const response = await page.goto(url);
    check(response.status() === 200, 'the page loads', response.status());

    await checkShown(page);
    const marker = await page.evaluate(() => { window.notReloaded = true; return true; });
    await page.click('#follow');
    await waitOnRows(page, 'the follow note', () => !document.getElementById('follow-state').hidden);
    await nextStep('shown');
    await checkFollowed(page);
    check(marker && await page.evaluate(() => window.notReloaded === true), 'no reload', null);
    await page.screenshot({ path: screenshotPath, fullPage: true });
    check(faults.length === 0,
      'no script error, dialog or policy violation, nothing fetched from outside', faults);
    process.stdout.write('followed\n');
  } finally {
    await browser.close();
    closeSteps();
  }
}

runSteps(main);
