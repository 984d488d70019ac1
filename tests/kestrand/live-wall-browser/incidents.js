// Headless Chromium through the incidents page, one step at a time, for the
// kestrand end-to-end test (incidents_e2e_test.cpp), which runs kestrand and
// sends the reports:
//   node incidents.js <base url> <screenshot folder>
// After each step the script prints the step's name on a line of its own;
// then it waits for a line on its input before it starts the next, so the
// test can change what the field reports in between. A failed check ends
// it with status 1 and the reason on standard error. It starts nothing but
// the browser.
//
// The field, as the test sends it: 1-2, Qualification 1-5, four teams
// linked (5555A, 6666B, 7777C, 8888D); then Red 2 (6666B) without its
// link; then linked again.
// Steps:
//   watching  /incidents/ open on a wall TV's screen (1920x1080), its
//             stream up, no incident listed;
//   shown     (Red 2 lost its link) the incident on top without a reload,
//             ongoing; incidents_live_1920x1080.png is taken here;
//   ended     (Red 2 linked again) the same row with its length;
//   timeline  a click on its timeline link opens the match's timeline with
//             the cursor at the incident, the charts in view and the link
//             loss's event row highlighted; incident_timeline.png;
//   sizes     the page on a laptop and a phone, with robot or field? and
//             its chart: incidents_1280x800.png, incidents_phone.png.
'use strict';

const path = require('path');
const { launchBrowser, openPage, waitFor } = require('./launch');
const { nextStep, check, closeSteps, runSteps } = require('./steps');

const [base, shotDir] = process.argv.slice(2);
const WALL = { width: 1920, height: 1080 };
const LAPTOP = { width: 1280, height: 800 };
const PHONE = { width: 390, height: 844 };
// The cursor stands on a pixel: the time it shows may be off by one's worth.
const CURSOR_SLACK_MS = 50;

// What a person sees of every incident, in page order.
function readList() {
  const text = (row, selector) => row.querySelector(selector).textContent;
  return Array.from(document.querySelectorAll('#incident-list tbody tr')).map((row) => ({
    id: row.getAttribute('data-id'),
    start: text(row, '.incident-start'),
    field: text(row, '.incident-field'),
    station: text(row, '.incident-station'),
    team: text(row, '.incident-team'),
    teamHref: row.querySelector('.incident-team a') &&
      row.querySelector('.incident-team a').getAttribute('href'),
    kind: text(row, '.incident-kind'),
    length: text(row, '.incident-length'),
    ongoing: row.classList.contains('ongoing'),
    timeline: row.querySelector('.incident-timeline').getAttribute('href'),
    visible: !document.getElementById('incident-list').hidden,
  }));
}

async function checkWatching(page) {
  await waitFor(page, 'the stream open', () =>
    document.getElementById('incident-list').getAttribute('data-live') === 'true',
  { seen: readList });
  const list = await page.evaluate(readList);
  check(list.length === 0, 'no incident yet', list);
  await page.evaluate(() => {
    window.notReloaded = true;
  });
}

async function checkShown(page) {
  await waitFor(page, 'a new incident on top', () =>
    document.querySelectorAll('#incident-list tbody tr').length === 1, { seen: readList });
  const [row] = await page.evaluate(readList);
  check(row.visible && row.field === 'Field 1-2' && row.station === 'Red 2' &&
      row.team === '6666B' && row.teamHref === '/teams/6666B' && row.kind === 'Link lost' &&
      row.ongoing && /^ongoing, \d+:\d\d$/.test(row.length) && /^\d\d:\d\d:\d\d$/.test(row.start) &&
      /^\/matches\/1-1-5\?at=\d+$/.test(row.timeline),
  'the incident as a person reads it', row);
  check(await page.evaluate(() => window.notReloaded === true), 'shown without a reload', null);
  const counts = await page.evaluate(() => [
    document.getElementById('incidents-today').textContent,
    document.getElementById('incidents-ongoing').textContent,
  ]);
  check(counts[0] === '1' && counts[1] === '1', 'the day\'s counts follow', counts);
  await page.screenshot({ path: path.join(shotDir, 'incidents_live_1920x1080.png') });
  return row;
}

async function checkEnded(page, shown) {
  await waitFor(page, 'the incident ended', () => {
    const row = document.querySelector('#incident-list tbody tr');
    return row && !row.classList.contains('ongoing');
  }, { seen: readList });
  const list = await page.evaluate(readList);
  check(list.length === 1 && list[0].id === shown.id && /^\d+:\d\d\.\d$/.test(list[0].length),
    'the same row, with its length', list);
  const ongoing = await page.evaluate(() => document.getElementById('incidents-ongoing').textContent);
  check(ongoing === '0', 'nothing ongoing', ongoing);
}

// What the timeline shows of the moment asked for.
function readTimeline() {
  const root = document.getElementById('timeline');
  const marked = document.querySelector('#events tr.at-moment');
  return {
    url: window.location.pathname + window.location.search,
    drawn: root.getAttribute('data-drawn'),
    cursorMs: root.getAttribute('data-cursor-ms'),
    cursors: Array.from(document.querySelectorAll('.team-chart .u-cursor-x'))
      .map((element) => element.style.transform),
    marked: marked ? marked.textContent : null,
    timelineTop: root.getBoundingClientRect().top,
    scrollY: window.scrollY,
    maxScrollY: document.scrollingElement.scrollHeight - window.innerHeight,
  };
}

// The cursor of the four charts at `at`, as `seen` reads it.
function checkCursor(seen, at, when) {
  check(Math.abs(Number(seen.cursorMs) - at) <= CURSOR_SLACK_MS, `the cursor at the incident ${when}`,
    seen);
  check(seen.cursors.length === 4 && seen.cursors.every((t) => t && t === seen.cursors[0]),
    `one cursor across the four charts ${when}`, seen);
}

async function checkTimeline(page, shown) {
  // The log rows the charts mark come after the charts, and may widen their
  // axis: held back here, so the cursor is checked both before and after
  // them, whatever the machine's load.
  const isMarks = (url) => url.pathname === '/api/matches/1-1-5/logs';
  let holdMarks;
  const marksAsked = new Promise((resolve) => { holdMarks = resolve; });
  await page.route(isMarks, (route) => holdMarks(route));
  await Promise.all([
    page.waitForURL((url) => url.pathname === '/matches/1-1-5'),
    page.click('#incident-list tbody tr .incident-timeline'),
  ]);
  await waitFor(page, 'the cursor placed', () =>
    document.getElementById('timeline').getAttribute('data-cursor-ms') !== null &&
    document.getElementById('timeline').getAttribute('data-drawn') === '4',
  { seen: readTimeline });
  const at = Number(new URL(shown.timeline, base).searchParams.get('at'));
  const seen = await page.evaluate(readTimeline);
  check(seen.url === shown.timeline, 'the timeline at the incident', seen);
  checkCursor(seen, at, 'before the log rows are marked');
  const heldMarks = await marksAsked;
  await heldMarks.continue();
  await page.unroute(isMarks);
  await waitFor(page, 'the log rows marked', () =>
    document.getElementById('timeline').getAttribute('data-log-marks-drawn') !== null,
  { seen: readTimeline });
  checkCursor(await page.evaluate(readTimeline), at, 'once the log rows are marked');
  check(seen.marked !== null && seen.marked.includes('6666B') && seen.marked.includes('Link lost'),
    'the loss\'s event row highlighted', seen);
  // As far as the page's length lets it: the charts' top at the screen's
  // top, or the page scrolled to its end (a short page ends first) with the
  // charts in view.
  await waitFor(page, 'the charts scrolled into view', (height) => {
    const top = document.getElementById('timeline').getBoundingClientRect().top;
    const end = document.scrollingElement.scrollHeight - window.innerHeight;
    return (top > -2 && top < height / 10) || (window.scrollY >= end - 1 && top < height / 2);
  }, { seen: readTimeline, arg: WALL.height });
  await page.screenshot({ path: path.join(shotDir, 'incident_timeline.png') });
}

// The page as `viewport` shows it: the summary's chart drawn, the hint-less
// tables, and nothing wider than the screen.
async function checkSize(browser, viewport, file) {
  const { page, faults } = await openPage(browser, base + '/incidents/', viewport);
  await page.goto(base + '/incidents/');
  await waitFor(page, 'the chart drawn', () =>
    document.getElementById('loss-chart').getAttribute('data-drawn') === '1');
  const seen = await page.evaluate(() => ({
    fields: Array.from(document.querySelectorAll('#field-losses tbody tr'))
      .map((row) => Array.from(row.cells).map((cell) => cell.textContent).join('|')),
    teams: Array.from(document.querySelectorAll('#team-losses tbody tr'))
      .map((row) => Array.from(row.cells).map((cell) => cell.textContent).join('|')),
    wide: document.documentElement.scrollWidth - window.innerWidth,
    rows: document.querySelectorAll('#incident-list tbody tr').length,
  }));
  check(seen.fields.length === 1 && seen.fields[0] === 'Field 1-2|1|1|' &&
      seen.teams.length === 1 && seen.teams[0] === '6666B|1-2|1|' && seen.rows === 1,
  'robot or field? for the day', seen);
  check(seen.wide <= 0, 'nothing wider than the screen', seen);
  await page.screenshot({ path: path.join(shotDir, file), fullPage: true });
  check(faults.length === 0, 'no fault', faults);
  await page.close();
}

async function main() {
  const browser = await launchBrowser();
  try {
    const { page, faults } = await openPage(browser, base + '/incidents/', WALL);
    await page.goto(base + '/incidents/');
    await checkWatching(page);
    await nextStep('watching');
    const shown = await checkShown(page);
    await nextStep('shown');
    await checkEnded(page, shown);
    await nextStep('ended');
    await checkTimeline(page, shown);
    check(faults.length === 0, 'no fault', faults);
    await nextStep('timeline');
    await checkSize(browser, LAPTOP, 'incidents_1280x800.png');
    await checkSize(browser, PHONE, 'incidents_phone.png');
    process.stdout.write('sizes\n');
  } finally {
    closeSteps();
    await browser.close();
  }
}

runSteps(main);
