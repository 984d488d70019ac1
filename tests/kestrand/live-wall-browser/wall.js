// Headless Chromium through the live wall, one step at a time, for the
// kestrand end-to-end test (live_wall_e2e_test.cpp), which runs kestrand and
// sends the reports:
//   node wall.js <wall url> <screenshot path>
// After each step the script prints the step's name on a line of its own;
// then it waits for a line on its input before it starts the next, so the
// test can change what the fields report in between. A failed check ends
// it with status 1 and the reason on standard error. It starts nothing but
// the browser.
//
// The fields, as the test sends them:
//   1-1  Qualification 1-5, all four teams fine, reported all along;
//   1-2  Qualification 1-5, fine at first (timer 1:05); then in trouble
//        (timer 1:23): Red 2 without its link, Blue 1's battery at 12 %,
//        Blue 2's radio quality at 30; then fine again;
//   2-1  Practice 1-3, one report only, Red 2's station empty.
// Steps:
//   shown         the three tiles as first reported;
//   problems      field 1-2's trouble shown without a reload, field 2-1
//                 stale; the screenshot is taken here;
//   disconnected  (the test stopped kestrand) the banner says so;
//   reconnected   (the test started it again) the banner gone, field 1-2
//                 fine again, still without a reload.
'use strict';

const { launchBrowser, openPage, waitFor } = require('./launch');
const { nextStep, check, closeSteps, runSteps } = require('./steps');

const [url, screenshotPath] = process.argv.slice(2);
const RED = 'rgb(204, 0, 0)';
const BLUE = 'rgb(0, 0, 204)';

// What a person sees of every tile, in page order.
function readWall() {
  const text = (root, selector) => root.querySelector(selector).textContent;
  return Array.from(document.querySelectorAll('#wall .tile')).map((tile) => ({
    field: text(tile, '.tile-field'),
    href: tile.getAttribute('href'),
    match: text(tile, '.tile-match'),
    timer: text(tile, '.tile-timer'),
    stale: tile.classList.contains('stale') ? text(tile, '.tile-stale') : '',
    teams: Array.from(tile.querySelectorAll('.team')).map((cell) => ({
      name: text(cell, '.team-name'),
      link: text(cell, '.team-link'),
      mode: text(cell, '.team-mode'),
      battery: text(cell, '.team-battery'),
      radio: text(cell, '.team-radio'),
      alerts: Array.from(cell.querySelectorAll('.alert-word')).map((a) => a.textContent),
      classes: ['problem', 'no-link', 'low-battery', 'poor-radio', 'no-team'].filter((c) =>
        cell.classList.contains(c)),
      colour: getComputedStyle(cell.querySelector('.team-panel')).backgroundColor,
    })),
  }));
}

// Waits until `predicate` holds in the page; a time-out shows the wall.
function waitOnWall(page, what, predicate) {
  return waitFor(page, what, predicate, { seen: readWall });
}

function fineTeam(team, name) {
  return team.name === name && team.link === 'Link' && team.mode === 'Driver' &&
      team.battery === '90 %' && team.radio === 'Radio 200' && team.alerts.length === 0 &&
      team.classes.length === 0;
}

function tileByField(wall, field) {
  return wall.find((tile) => tile.field === field);
}

async function checkShown(page) {
  await waitOnWall(page, 'three tiles', () => document.querySelectorAll('#wall .tile').length === 3 &&
      document.querySelector('#wall-empty').hidden);
  const wall = await page.evaluate(readWall);
  check(JSON.stringify(wall.map((t) => [t.field, t.href])) === JSON.stringify([
    ['Field 1-1', '/fields/1/1'], ['Field 1-2', '/fields/1/2'], ['Field 2-1', '/fields/2/1'],
  ]), 'tiles in field order, each linking to its field page', wall);
  const [first, second, third] = wall;
  check(first.match === 'Qualification 1-5' && second.match === 'Qualification 1-5' &&
      third.match === 'Practice 1-3', 'round names, instance and number', wall);
  check(second.timer === '1:05', 'match timer as m:ss', second);
  const names = ['5555A', '6666B', '7777C', '8888D'];
  check(second.teams.every((team, i) => fineTeam(team, names[i])), 'four fine teams', second);
  check(first.teams.every((team) => team.classes.length === 0), 'no problem on field 1-1', first);
  check(second.teams.map((t) => t.colour).join() === [RED, RED, BLUE, BLUE].join(),
      'team colours: red, red, blue, blue', second.teams);
  const empty = third.teams[1];
  check(empty.name === '—' && empty.classes.join() === 'no-team' && empty.alerts.length === 0,
      'an empty station is no problem', empty);
  check(await page.locator('#live-banner').isHidden(), 'no banner while connected', null);
  // Gone if the page reloads.
  await page.evaluate(() => { window.wallLoadMarker = 'first load'; });
}

async function checkNotReloaded(page) {
  const marker = await page.evaluate(() => window.wallLoadMarker);
  check(marker === 'first load', 'the page was not reloaded', marker);
}

async function checkProblems(page) {
  await waitOnWall(page, 'field 1-2 in trouble', () => {
    const tile = document.querySelector('#wall .tile[data-key="258"]');
    return tile.querySelector('.team[data-team="1"]').classList.contains('no-link');
  });
  await waitOnWall(page, 'field 2-1 stale', () =>
    document.querySelector('#wall .tile[data-key="513"]').classList.contains('stale'));
  // The other two report all along: stale at most for a moment of load.
  await waitOnWall(page, 'fields 1-1 and 1-2 fresh', () =>
    !document.querySelector('#wall .tile[data-key="257"]').classList.contains('stale') &&
    !document.querySelector('#wall .tile[data-key="258"]').classList.contains('stale'));
  await checkNotReloaded(page);
  const wall = await page.evaluate(readWall);
  check(wall.length === 3, 'still three tiles', wall);
  const trouble = tileByField(wall, 'Field 1-2');
  check(trouble.timer === '1:23', 'the timer moved on', trouble);
  const [red1, red2, blue1, blue2] = trouble.teams;
  check(fineTeam(red1, '5555A'), 'Red 1 still fine', red1);
  check(red2.link === 'NO LINK' && red2.alerts.join() === 'NO LINK' &&
      red2.classes.join() === 'problem,no-link' && red2.battery === '—',
      'Red 2 shown without its link', red2);
  check(blue1.alerts.join() === 'BATTERY 12 %' && blue1.classes.join() === 'problem,low-battery',
      'Blue 1 shown with a low battery', blue1);
  check(blue2.alerts.join() === 'RADIO 30' && blue2.classes.join() === 'problem,poor-radio',
      'Blue 2 shown with poor radio', blue2);
  check(tileByField(wall, 'Field 1-1').teams.every((team) => team.classes.length === 0),
      'field 1-1 untouched', wall[0]);
  const stale = tileByField(wall, 'Field 2-1');
  check(/^NO REPORT FOR \d+ (s|min)$/.test(stale.stale),
      'field 2-1 says how long it is silent', stale);
  await page.screenshot({ path: screenshotPath, fullPage: true });
}

async function checkDisconnected(page) {
  await waitOnWall(page, 'the disconnected banner', () => {
    const banner = document.querySelector('#live-banner');
    return !banner.hidden && banner.textContent.startsWith('Disconnected');
  });
  await checkNotReloaded(page);
}

async function checkReconnected(page) {
  await waitOnWall(page, 'the banner gone and field 1-2 fine again', () => {
    const tile = document.querySelector('#wall .tile[data-key="258"]');
    return document.querySelector('#live-banner').hidden &&
        tile.querySelectorAll('.team.problem').length === 0;
  });
  await checkNotReloaded(page);
}

async function main() {
  const browser = await launchBrowser();
  try {
    const { page, faults } = await openPage(browser, url, { width: 1600, height: 1000 });
    const response = await page.goto(url);
    check(response.status() === 200, 'the wall loads', response.status());

    await checkShown(page);
    await nextStep('shown');
    await checkProblems(page);
    await nextStep('problems');
    await checkDisconnected(page);
    await nextStep('disconnected');
    await checkReconnected(page);
    check(faults.length === 0,
      'no script error, dialog or policy violation, nothing fetched from outside', faults);
    process.stdout.write('reconnected\n');
  } finally {
    await browser.close();
    closeSteps();
  }
}

runSteps(main);
