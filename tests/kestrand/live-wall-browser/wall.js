// Headless Chromium through the live wall, one step at a time, for the
// kestrand end-to-end test (live_wall_e2e_test.cpp), which runs kestrand and
// sends the reports:
//   node wall.js <wall url> <screenshot folder>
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
//   2-1  Practice 1-3, two reports at the same time on its timer (its
//        match stood still), Red 2's station empty; then nothing: idle;
//   2-2  Practice 1-4, two reports with the timer moving (its match runs);
//        then nothing: silent.
// Steps:
//   shown         the four tiles as first reported; the test answers with
//                 "go <ms>", the wall-clock time it sent field 1-2's
//                 trouble;
//   problems      field 1-2's trouble shown without a reload, and in the
//                 strip within 500 ms of that time by the page's own
//                 clock; field 2-1 idle (greyed, no problem), field 2-2
//                 silent (a problem, and in the strip); the screenshots are
//                 taken here: live_wall.png at 1600x1000, and the wall on
//                 a TV, a laptop and a phone (live_wall_strip_<name>.png);
//   disconnected  (the test stopped kestrand) the banner says so;
//   reconnected   (the test started it again) the banner gone, field 1-2
//                 fine again, its link loss in the strip as ended, still
//                 without a reload.
'use strict';

const { launchBrowser, openPage, waitFor } = require('./launch');
const { nextStep, check, closeSteps, runSteps } = require('./steps');

const path = require('path');

const [url, screenshotDir] = process.argv.slice(2);
const RED = 'rgb(204, 0, 0)';
const BLUE = 'rgb(0, 0, 204)';
const GREY = 'rgb(58, 58, 58)';
// The most a link loss may take from its datagram to the strip.
const STRIP_WITHIN_MS = 500;
const SCREENS = [
  { name: 'tv', viewport: { width: 1920, height: 1080 } },
  { name: 'laptop', viewport: { width: 1280, height: 720 } },
  { name: 'phone', viewport: { width: 390, height: 844 } },
];
const TEST_VIEWPORT = { width: 1600, height: 1000 };

// What a person sees of every tile, in page order.
function readWall() {
  const text = (root, selector) => root.querySelector(selector).textContent;
  return Array.from(document.querySelectorAll('#wall .tile')).map((tile) => ({
    field: text(tile, '.tile-field'),
    href: tile.getAttribute('href'),
    match: text(tile, '.tile-match'),
    timer: text(tile, '.tile-timer'),
    marks: ['stale', 'silent'].filter((c) => tile.classList.contains(c)),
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

// What a person sees of the strip, in page order: each entry's kind,
// where, team and length, and whether it is going on; "+N more" last.
function readStrip() {
  return Array.from(document.querySelectorAll('#strip-list > li')).map((li) => {
    if (!li.classList.contains('strip-entry')) return { more: li.textContent };
    const part = (selector) => li.querySelector(selector).textContent;
    return {
      id: li.getAttribute('data-id'),
      kind: part('.strip-kind'),
      where: part('.strip-where'),
      team: part('.strip-team'),
      length: part('.strip-length'),
      ongoing: li.classList.contains('ongoing'),
    };
  });
}

// Waits until `predicate` holds in the page; a time-out shows the wall and
// the strip.
function waitOnWall(page, what, predicate) {
  return waitFor(page, what, predicate, {
    seen: () => ({ wall: window.readWall(), strip: window.readStrip() }),
  });
}

// From now on, the page's own time (its wall clock, in ms) of the first
// showing of each strip entry, by the entry's text: window.stripSeen.
function watchStrip() {
  window.stripSeen = {};
  const note = () => {
    const t = performance.timeOrigin + performance.now();
    for (const li of document.querySelectorAll('#strip-list > .strip-entry')) {
      const key = li.querySelector('.strip-kind').textContent + ' ' +
          li.querySelector('.strip-where').textContent;
      if (!(key in window.stripSeen)) window.stripSeen[key] = t;
    }
  };
  new MutationObserver(note).observe(document.getElementById('strip-list'), { childList: true });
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
  await page.evaluate(`window.readWall = ${readWall}; window.readStrip = ${readStrip};`);
  await waitOnWall(page, 'four tiles', () => document.querySelectorAll('#wall .tile').length === 4 &&
      document.querySelector('#wall-empty').hidden);
  const wall = await page.evaluate(readWall);
  check(JSON.stringify(wall.map((t) => [t.field, t.href])) === JSON.stringify([
    ['Field 1-1', '/fields/1/1'], ['Field 1-2', '/fields/1/2'], ['Field 2-1', '/fields/2/1'],
    ['Field 2-2', '/fields/2/2'],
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
  check(empty.name === '—' && empty.classes.join() === 'no-team' && empty.alerts.length === 0 &&
      empty.colour === GREY, 'an empty station is greyed, no problem', empty);
  check(await page.locator('#live-banner').isHidden(), 'no banner while connected', null);
  const strip = await page.evaluate(readStrip);
  check(strip.every((entry) => !/^Field 1-/.test(entry.where || '')),
    'nothing in the strip for fields 1-1 and 1-2 yet', strip);
  // Gone if the page reloads.
  await page.evaluate(() => { window.wallLoadMarker = 'first load'; });
  await page.evaluate(watchStrip);
}

async function checkNotReloaded(page) {
  const marker = await page.evaluate(() => window.wallLoadMarker);
  check(marker === 'first load', 'the page was not reloaded', marker);
}

// The strip once field 1-2's three problems and field 2-2's silence are in
// it, newest first: the three began at one report, after the silence.
async function checkStrip(page, sentAt) {
  await waitOnWall(page, 'the strip with field 1-2\'s problems and field 2-2\'s silence', () => {
    const strip = window.readStrip();
    return strip.length === 4 && strip.every((entry) => entry.ongoing);
  });
  const strip = await page.evaluate(readStrip);
  const where = (entry) => `${entry.kind} ${entry.where} ${entry.team}`;
  check(JSON.stringify(strip.slice(0, 3).map(where).sort()) === JSON.stringify([
    'LINK LOST Field 1-2 · Red 2 6666B',
    'LOW BATTERY Field 1-2 · Blue 1 7777C',
    'POOR RADIO Field 1-2 · Blue 2 8888D',
  ]) && where(strip[3]) === 'FIELD SILENT Field 2-2 —' &&
      strip.every((entry) => entry.length === 'ongoing'),
  'field 1-2\'s three problems, then field 2-2\'s silence, all going on', strip);
  const seen = await page.evaluate(() => window.stripSeen);
  const shownAt = seen['LINK LOST Field 1-2 · Red 2'];
  check(shownAt !== undefined && shownAt - sentAt < STRIP_WITHIN_MS,
    `the link loss in the strip within ${STRIP_WITHIN_MS} ms of its datagram`,
    { sentAt, shownAt, afterMs: shownAt - sentAt });
}

// The screenshots of the wall on each screen, then the test's own size
// again.
async function takeScreenshots(page) {
  for (const screen of SCREENS) {
    await page.setViewportSize(screen.viewport);
    await waitOnWall(page, `the strip laid out for the ${screen.name}`,
      () => document.querySelectorAll('#strip-list > li').length > 0 &&
          document.getElementById('wall').getBoundingClientRect().top > 0);
    await page.screenshot({ path: path.join(screenshotDir, `live_wall_strip_${screen.name}.png`) });
  }
  await page.setViewportSize(TEST_VIEWPORT);
}

async function checkProblems(page, sentAt) {
  await waitOnWall(page, 'field 1-2 in trouble', () => {
    const tile = document.querySelector('#wall .tile[data-key="258"]');
    return tile.querySelector('.team[data-team="1"]').classList.contains('no-link');
  });
  await checkStrip(page, sentAt);
  await waitOnWall(page, 'field 2-1 idle and field 2-2 silent', () =>
    document.querySelector('#wall .tile[data-key="513"]').classList.contains('stale') &&
    document.querySelector('#wall .tile[data-key="514"]').classList.contains('silent'));
  // The other two report all along: stale at most for a moment of load.
  await waitOnWall(page, 'fields 1-1 and 1-2 fresh', () =>
    !document.querySelector('#wall .tile[data-key="257"]').classList.contains('stale') &&
    !document.querySelector('#wall .tile[data-key="258"]').classList.contains('stale'));
  await checkNotReloaded(page);
  const wall = await page.evaluate(readWall);
  check(wall.length === 4, 'still four tiles', wall);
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
  const idle = tileByField(wall, 'Field 2-1');
  check(idle.marks.join() === 'stale' && /^IDLE FOR \d+ (s|min)$/.test(idle.stale) &&
      idle.teams.every((team) => team.colour === GREY && team.classes.every((c) => c === 'no-team')),
  'field 2-1, whose match stood still, greyed as idle, not silent', idle);
  const silent = tileByField(wall, 'Field 2-2');
  check(silent.marks.join() === 'stale,silent' && /^NO REPORT FOR \d+ (s|min)$/.test(silent.stale),
    'field 2-2, whose match ran, says how long it is silent', silent);
  const strip = await page.evaluate(readStrip);
  check(strip.every((entry) => !/^Field (1-1|2-1)/.test(entry.where || '')),
    'nothing in the strip for fields 1-1 and 2-1', strip);
  await page.screenshot({ path: path.join(screenshotDir, 'live_wall.png'), fullPage: true });
  await takeScreenshots(page);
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
  await waitOnWall(page, 'field 1-2\'s link loss ended in the strip', () => {
    const strip = window.readStrip();
    const field12 = strip.filter((entry) => /^Field 1-2 /.test(entry.where || ''));
    return field12.length > 0 && field12.every((entry) => !entry.ongoing) &&
        field12.some((entry) => entry.kind === 'LINK LOST' && /^\d+ (s|min)$/.test(entry.length));
  });
  await checkNotReloaded(page);
}

async function main() {
  const browser = await launchBrowser();
  try {
    const { page, faults } = await openPage(browser, url, TEST_VIEWPORT);
    const response = await page.goto(url);
    check(response.status() === 200, 'the wall loads', response.status());

    await checkShown(page);
    const go = await nextStep('shown');
    const sentAt = Number(go.split(' ')[1]);
    check(sentAt > 0, 'the test said when it sent the trouble', go);
    await checkProblems(page, sentAt);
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
