// Headless Chromium on a full live wall, for the kestrand end-to-end test
// (live_wall_e2e_test.cpp), which runs kestrand and has fleet fields
// report (tests/loadkit/field_fleet.h: ten-character team names), some
// of them with a team that lost its link:
//   node fit.js <wall url> <screenshot folder> <link losses>
// After each step the script prints the step's name on a line of its own
// and waits for a line on its input before the next. A failed check ends
// it with status 1 and the reason on standard error. It starts nothing but
// the browser.
//
// At each step every field's tile must be on one screen: the page does not
// scroll, and every team name lies inside the window and inside its tile,
// whole (not cut), at a type size that reads across a room. The strip of
// incidents above the wall lists the <link losses>: as many entries as it
// has room for, whole and inside the window, and "+N more" for the rest.
// Steps, each
// leaving live_wall_<fields>_<width>x<height>.png in the folder:
//   40 at 1920x1080  40 fields reporting, names at least 16 px;
//   40 at 1280x720   the window made smaller, without a reload: at least
//                    12 px;
//   80 at 1920x1080  (the test added 40 more fields) the window as
//                    before: at least 12 px.
'use strict';

const path = require('path');
const { launchBrowser, openPage, waitFor } = require('./launch');
const { nextStep, check, closeSteps, runSteps } = require('./steps');

const [url, screenshotDir, lossesText] = process.argv.slice(2);
const losses = Number(lossesText);
const NAME_LENGTH = 10; // the longest a report holds

// What a person sees of the wall's fit: the page's scroll size against the
// window, and each team name that is cut, outside the window or its tile,
// not `nameLength` long, or smaller than `minPx`.
function readFit([minPx, nameLength]) {
  const inWindow = (box) => box.left >= 0 && box.top >= 0 && box.right <= window.innerWidth &&
      box.bottom <= window.innerHeight;
  const stripFaults = [];
  const entries = Array.from(document.querySelectorAll('#strip-list > .strip-entry'));
  for (const entry of entries) {
    if (!inWindow(entry.getBoundingClientRect())) stripFaults.push(`${entry.textContent}: outside the window`);
    for (const part of entry.querySelectorAll('span:not(.visually-hidden)')) {
      if (part.scrollWidth > part.clientWidth) stripFaults.push(`${part.textContent}: cut`);
    }
  }
  const more = document.querySelector('#strip-list > .strip-more');
  if (more && !inWindow(more.getBoundingClientRect())) stripFaults.push('+N more: outside the window');
  const moreCount = more ? Number((/^\+(\d+) more$/.exec(more.textContent) || [])[1]) : 0;
  const doc = document.documentElement;
  const faults = [];
  const names = Array.from(document.querySelectorAll('#wall .team-name'));
  for (const name of names) {
    const box = name.getBoundingClientRect();
    const tile = name.closest('.tile').getBoundingClientRect();
    const fontPx = parseFloat(getComputedStyle(name).fontSize);
    const fault = [];
    if (name.textContent.length !== nameLength) fault.push(`not ${nameLength} characters`);
    if (name.scrollWidth > name.clientWidth) fault.push(`cut: ${name.scrollWidth} > ${name.clientWidth}`);
    if (box.left < 0 || box.top < 0 || box.right > window.innerWidth || box.bottom > window.innerHeight) {
      fault.push('outside the window');
    }
    if (box.left < tile.left || box.top < tile.top || box.right > tile.right || box.bottom > tile.bottom) {
      fault.push('outside its tile');
    }
    if (fontPx < minPx) fault.push(`${fontPx} px`);
    if (fault.length) faults.push(`${name.textContent}: ${fault.join(', ')}`);
  }
  return {
    tiles: document.querySelectorAll('#wall .tile').length,
    names: names.length,
    scroll: [doc.scrollWidth, doc.scrollHeight],
    window: [window.innerWidth, window.innerHeight],
    fontPx: names.length ? getComputedStyle(names[0]).fontSize : null,
    faults: faults.slice(0, 5),
    faultCount: faults.length,
    strip: {
      entries: entries.length,
      more: more ? more.textContent : null,
      listed: entries.length + moreCount,
      linkLost: entries.every((entry) => entry.getAttribute('data-kind') === 'linkLost'),
      faults: stripFaults.slice(0, 5),
    },
  };
}

// True when all of `fields` fields' tiles show, every name right, the
// page does not scroll, and the strip lists the `losses`, whole.
function fits(fit, [fields, losses]) {
  return fit.tiles === fields && fit.names === 4 * fields && fit.faultCount === 0 &&
      fit.scroll[0] <= fit.window[0] && fit.scroll[1] <= fit.window[1] &&
      fit.strip.entries > 0 && fit.strip.listed === losses && fit.strip.linkLost &&
      fit.strip.faults.length === 0;
}

// Waits until `fields` tiles fit the window with names of `minPx`, then
// checks it once more and leaves the screenshot.
async function checkFit(page, fields, minPx) {
  const { width, height } = page.viewportSize();
  const what = `${fields} fields at ${width}x${height}`;
  const args = [minPx, NAME_LENGTH];
  // The two checks go into the page once; waiting runs them there.
  await page.evaluate(`window.readWallFit = ${readFit}; window.wallFits = ${fits};
      window.wallFitArgs = ${JSON.stringify(args)};`);
  await waitFor(page, `${what} and ${losses} link losses on one screen, names of ${minPx} px or more`,
    (n) => window.wallFits(window.readWallFit(window.wallFitArgs), n),
    { arg: [fields, losses], seen: () => window.readWallFit(window.wallFitArgs) });
  const fit = await page.evaluate(readFit, args);
  check(fits(fit, [fields, losses]), what, fit);
  const marker = await page.evaluate(() => window.wallLoadMarker);
  check(marker === 'first load', 'the page was not reloaded', marker);
  await page.screenshot({
    path: path.join(screenshotDir, `live_wall_${fields}_${width}x${height}.png`),
  });
}

async function main() {
  const browser = await launchBrowser();
  try {
    const { page, faults } = await openPage(browser, url, { width: 1920, height: 1080 });
    const response = await page.goto(url);
    check(response.status() === 200, 'the wall loads', response.status());
    // Gone if the page reloads.
    await page.evaluate(() => { window.wallLoadMarker = 'first load'; });

    await checkFit(page, 40, 16);
    await nextStep('40 at 1920x1080');
    await page.setViewportSize({ width: 1280, height: 720 });
    await checkFit(page, 40, 12);
    await nextStep('40 at 1280x720');
    await page.setViewportSize({ width: 1920, height: 1080 });
    await checkFit(page, 80, 12);
    check(faults.length === 0,
      'no script error, dialog or policy violation, nothing fetched from outside', faults);
    process.stdout.write('80 at 1920x1080\n');
  } finally {
    await browser.close();
    closeSteps();
  }
}

runSteps(main);
