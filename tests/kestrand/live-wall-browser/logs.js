// Headless Chromium through the log viewer, for the kestrand end-to-end
// tests (logs_viewer_e2e_test.cpp), which run kestrand and send the GELF
// messages. Two runs:
//   node logs.js follow <page url with a host filter> <host> <screenshot>
//   node logs.js histogram <search page url> <rows> <screenshot> <phone screenshot>
// After each step the script prints the step's name on a line of its own
// and waits for a line on its input before the next (the last step's name
// it prints and ends). A failed check ends it with status 1 and the reason
// on standard error. It starts nothing but the browser.
//
// follow: rows as the test sends them before the page loads: from <host>
// an "err" row whose message is "<script>alert(1)</script>" and an "info"
// row "all fine"; from another host a "crit" row "elsewhere".
// Steps:
//   shown      only <host>'s two rows, newest first, level names shown, the
//              err row highlighted, the script text shown as text (and
//              never run), "2 rows match"; follow turned on;
//   followed   (the test sent a "warning" row "arrived while following"
//              from <host> and one more from the other host) the new row on
//              top without a reload, the other host's absent, "3 rows
//              match"; the screenshot is taken here.
//
// histogram: <rows> is a JSON array of the rows the search matches,
// {"t": stored time in milliseconds (its digits read as UTC), "message"},
// stored in the order of their times, all the index has reached. One step:
//   opened     the count says how many match; the histogram's bars drawn,
//              its accessible name and table there; it fits a wall TV, a
//              laptop and a phone (screenshots of the last two); a click on
//              the tallest bar opens the page of that bucket: `since` and
//              `until` its first and last millisecond, exactly its rows,
//              newest first, and their count.
'use strict';

const { launchBrowser, openPage, waitFor } = require('./launch');
const { nextStep, check, closeSteps, runSteps } = require('./steps');

const [mode, url, ...rest] = process.argv.slice(2);
const HIGHLIGHT = 'rgb(248, 215, 218)';
// The bars' colour (static/logs_histogram.js).
const BAR_RGB = [0x1F, 0x77, 0xB4];
const VIEWPORTS = {
  wallTv: { width: 1920, height: 1080 },
  laptop: { width: 1366, height: 768 },
  phone: { width: 390, height: 844 },
};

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

const [host, screenshotPath] = mode === 'follow' ? rest : [];

async function checkShown(page) {
  const rows = await page.evaluate(readRows);
  check(rows.length === 2, `only the two rows from ${host}`, rows);
  check(rows.every((row) => row.host === host), `every row from ${host}`, rows);
  check(rows[0].level === 'info' && rows[0].message === 'all fine', 'the info row on top', rows);
  check(rows[1].level === 'err' && rows[1].message === '<script>alert(1)</script>',
    'the err row below it, its message as text', rows);
  check(rows[1].background === HIGHLIGHT, 'the err row highlighted', rows);
  check(rows[0].background !== HIGHLIGHT, 'the info row plain', rows);
  const count = await page.evaluate(() => document.getElementById('match-count').textContent);
  check(count === '2 rows match', 'the count of the two rows', count);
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
  const count = await page.evaluate(() => document.getElementById('match-count').textContent);
  check(count === '3 rows match', 'the count grown by the new row', count);
}

async function follow() {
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

// The stored time text of `millis` (digits as UTC).
function storedTime(millis) {
  return new Date(millis).toISOString().replace('T', ' ').replace('Z', '');
}

// The server's sentence for `count` matching rows.
function countText(count) {
  if (count === 0) return 'No rows match';
  return count === 1 ? '1 row matches' : `${count.toLocaleString('en-US')} rows match`;
}

// The rows of the search whose times fall in each bucket of `bucketMs`
// (buckets start at multiples of it), by bucket start; the tallest bucket.
function tallestBucket(rows, bucketMs) {
  const buckets = new Map();
  for (const row of rows) {
    const start = Math.floor(row.t / bucketMs) * bucketMs;
    if (!buckets.has(start)) buckets.set(start, []);
    buckets.get(start).push(row);
  }
  let tallest = null;
  for (const [start, inside] of buckets) {
    if (!tallest || inside.length > tallest.rows.length) tallest = { start, rows: inside };
  }
  return tallest;
}

// Where the histogram's tallest bar is drawn, in CSS pixels of the page,
// found in the canvas by its colour: the column with the most bar pixels,
// the middle of its run of bar columns and of its height.
function tallestBarPoint(rgb) {
  const canvas = document.querySelector('#histogram-chart canvas');
  if (!canvas) return null;
  const { width, height } = canvas;
  const pixels = canvas.getContext('2d').getImageData(0, 0, width, height).data;
  const isBar = (x, y) => {
    const at = (y * width + x) * 4;
    return Math.abs(pixels[at] - rgb[0]) <= 2 && Math.abs(pixels[at + 1] - rgb[1]) <= 2 &&
      Math.abs(pixels[at + 2] - rgb[2]) <= 2;
  };
  let best = { x: -1, count: 0, top: 0, bottom: 0 };
  for (let x = 0; x < width; x++) {
    let count = 0;
    let top = height;
    let bottom = -1;
    for (let y = 0; y < height; y++) {
      if (!isBar(x, y)) continue;
      count++;
      top = Math.min(top, y);
      bottom = Math.max(bottom, y);
    }
    if (count > best.count) best = { x, count, top, bottom };
  }
  if (best.x < 0) return null;
  let right = best.x;
  while (right + 1 < width && isBar(right + 1, best.bottom)) right++;
  const box = canvas.getBoundingClientRect();
  const scale = box.width / width;
  return {
    x: box.left + ((best.x + right) / 2) * scale,
    y: box.top + ((best.top + best.bottom) / 2) * scale,
    columns: right - best.x + 1,
  };
}

// What the histogram shows beside its canvas.
function readHistogram() {
  const root = document.getElementById('histogram');
  const chart = document.getElementById('histogram-chart');
  const canvas = chart && chart.querySelector('canvas');
  return {
    drawn: root && root.dataset.drawn,
    bucketMs: root && Number(root.dataset.bucketMs),
    label: chart && chart.getAttribute('aria-label'),
    role: chart && chart.getAttribute('role'),
    note: document.getElementById('histogram-note').hidden
      ? '' : document.getElementById('histogram-note').textContent,
    hover: document.getElementById('histogram-hover').textContent,
    links: Array.from(document.querySelectorAll('#histogram-table a'))
      .map((a) => ({ text: a.textContent, href: a.getAttribute('href') })),
    canvasWidth: canvas ? canvas.getBoundingClientRect().width : 0,
    boxWidth: chart ? chart.clientWidth : 0,
    pageWidth: document.documentElement.scrollWidth,
    count: document.getElementById('match-count').textContent,
  };
}

// Waits until the chart is drawn at the viewport's width.
async function waitForChartWidth(page, viewport) {
  await page.setViewportSize(viewport);
  await waitFor(page, `the histogram redrawn at ${viewport.width} px`, () => {
    const chart = document.getElementById('histogram-chart');
    const canvas = chart && chart.querySelector('canvas');
    return canvas && Math.abs(canvas.getBoundingClientRect().width - chart.clientWidth) < 2;
  }, { seen: readHistogram });
  const seen = await page.evaluate(readHistogram);
  check(seen.pageWidth <= viewport.width, `nothing wider than ${viewport.width} px`, seen);
  check(seen.canvasWidth > viewport.width * 0.8, `the chart across the page at ${viewport.width} px`,
    seen);
  return seen;
}

async function histogram() {
  const [rowsJson, screenshotPath, phoneScreenshotPath] = rest;
  const rows = JSON.parse(rowsJson);
  const browser = await launchBrowser();
  try {
    const { page, faults } = await openPage(browser, url, VIEWPORTS.laptop);
    const response = await page.goto(url);
    check(response.status() === 200, 'the search page loads', response.status());
    await waitFor(page, 'the histogram drawn', () => {
      const root = document.getElementById('histogram');
      return root && root.dataset.drawn;
    }, { seen: readHistogram });

    let seen = await page.evaluate(readHistogram);
    check(seen.count === countText(rows.length), 'the count of every matching row', seen);
    check(seen.note === '', 'no note: the index has reached every row', seen);
    check(seen.role === 'img' && seen.label.startsWith('Matching rows per ') &&
      seen.label.includes(`${rows.length} rows`), 'an accessible name that sums it up', seen);
    const tallest = tallestBucket(rows, seen.bucketMs);
    const since = storedTime(tallest.start);
    const until = storedTime(tallest.start + seen.bucketMs - 1);
    const buckets = new Set(rows.map((row) => Math.floor(row.t / seen.bucketMs)));
    check(seen.links.length === buckets.size, 'a link in the table for each bar', seen);
    const tableLink = seen.links.find((link) => {
      const query = new URL(link.href, url).searchParams;
      return query.get('since') === since && query.get('until') === until;
    });
    check(tableLink, `the table's link to ${since}`, seen);

    await waitForChartWidth(page, VIEWPORTS.wallTv);
    await waitForChartWidth(page, VIEWPORTS.phone);
    await page.screenshot({ path: phoneScreenshotPath, fullPage: true });
    await waitForChartWidth(page, VIEWPORTS.laptop);
    await page.screenshot({ path: screenshotPath, fullPage: true });

    const bar = await page.evaluate(tallestBarPoint, BAR_RGB);
    check(bar, 'a bar drawn in the chart', seen);
    await page.mouse.move(bar.x, bar.y);
    await waitFor(page, 'the hovered bar described', () =>
      document.getElementById('histogram-hover').textContent !== '', { seen: readHistogram });
    seen = await page.evaluate(readHistogram);
    check(seen.hover.endsWith(`: ${tallest.rows.length} rows; click to show them`),
      'the hovered bar\'s count', { seen, bar });
    await Promise.all([page.waitForNavigation(), page.mouse.click(bar.x, bar.y)]);

    const opened = new URL(page.url());
    check(opened.pathname === '/logs/' && opened.searchParams.get('q') === new URL(url).searchParams.get('q'),
      'the same search', page.url());
    check(opened.searchParams.get('since') === since && opened.searchParams.get('until') === until,
      `the bucket from ${since} to ${until}`, page.url());
    check(new URL(tableLink.href, url).href === page.url(), 'the table\'s link is the same page',
      { table: tableLink.href, opened: page.url() });
    const shown = await page.evaluate(() => Array.from(document.querySelectorAll('#log-rows tr'))
      .map((tr) => ({ time: tr.cells[0].textContent, message: tr.cells[8].textContent })));
    const want = tallest.rows.slice().reverse()
      .map((row) => ({ time: storedTime(row.t), message: row.message }));
    check(JSON.stringify(shown) === JSON.stringify(want), 'exactly the bucket\'s rows, newest first',
      { shown, want });
    const count = await page.evaluate(() => document.getElementById('match-count').textContent);
    check(count === countText(want.length), 'the bucket\'s count', count);
    await waitFor(page, 'the bucket\'s own histogram', () => {
      const root = document.getElementById('histogram');
      return root && root.dataset.drawn;
    }, { seen: readHistogram });
    seen = await page.evaluate(readHistogram);
    check(seen.label.includes(`: ${want.length} rows, `),
      'the bucket\'s histogram sums up its rows', seen);
    check(faults.length === 0,
      'no script error, dialog or policy violation, nothing fetched from outside', faults);
    process.stdout.write('opened\n');
  } finally {
    await browser.close();
    closeSteps();
  }
}

const RUNS = { follow, histogram };
if (!RUNS[mode]) {
  process.stderr.write('usage: node logs.js follow|histogram <url> ...\n');
  process.exitCode = 2;
} else {
  runSteps(RUNS[mode]);
}
