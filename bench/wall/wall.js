// Headless Chromium on the live wall for bench/wall/run.sh: what the
// browser costs while the fields send, and how soon a change that must show
// at once reaches the page.
//   node wall.js cpu|latency <wall url> <changes file> <label> <fields> <seconds>
// It opens the wall at 1920x1080 with the browser switches the tests use
// (software rendering, headless), waits for <fields> tiles and lets the
// page settle. Then, for <seconds>:
//   cpu      the user and system time of every Chromium process (the
//            descendants of this script, which starts nothing else), from
//            /proc, in all and by kind of process; this script's own time
//            is not counted. Playwright's page instrumentation sends the
//            driver a devtools event for every message of the page's event
//            stream (about 4 % of a core at 400 messages a second, in the
//            browser process and the page's), which is the driver's cost,
//            not the wall's: so once the instrumented page has shown the
//            tiles it is closed, and the wall measured is a second page of
//            the same size that Playwright does not instrument (a target of
//            the browser's default context, opened over the browser's own
//            devtools session);
//   latency  a MutationObserver put into the page records when a team's
//            link or mode text changes, and when each entry of the strip of
//            incidents first shows (on the page's clock,
//            performance.timeOrigin + now(), the machine's wall clock); each
//            change wall_bench logged as sent (its first datagram's
//            wall-clock time) is matched to the first record that shows it
//            on the team's cell, and each link lost to the first strip
//            entry of a link loss at that field and station. The CPU is
//            measured as well, observer included.
// Prints one line: "<label>: ...".
'use strict';

const fs = require('fs');
const path = require('path');

// The browser switches and the pinned playwright-core of the tests.
const BROWSER_DIR = path.join(__dirname, '..', '..', 'tests', 'kestrand', 'live-wall-browser');
const { launchBrowser } = require(path.join(BROWSER_DIR, 'launch'));
const { closeSteps } = require(path.join(BROWSER_DIR, 'steps'));

const VIEWPORT = { width: 1920, height: 1080 };
const LOAD_TIMEOUT_MS = 60000;
const SETTLE_MS = 3000;
// Changes sent in the last moment of the window may show after it ends.
const LATE_CHANGE_MARGIN_MS = 1000;
const CLOCK_TICKS_PER_SECOND = 100; // USER_HZ, the unit of /proc/<pid>/stat times
const PERCENTILES = [50, 90, 99];
// The stations as the strip names them, by team index.
const STATIONS = ['Red 1', 'Red 2', 'Blue 1', 'Blue 2'];
const FIELD_SET_SHIFT = 8; // a field key is field set * 256 + field

const [mode, url, changesPath, label, fieldsText, secondsText] = process.argv.slice(2);
const fields = Number(fieldsText);
const seconds = Number(secondsText);

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// pid -> parent pid of every process now.
function parents() {
  const byPid = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      byPid.set(Number(name), Number(fields[1]));
    } catch {
      // gone meanwhile
    }
  }
  return byPid;
}

// Every process below `root`.
function descendants(root) {
  const byPid = parents();
  const found = [];
  for (const pid of byPid.keys()) {
    for (let p = byPid.get(pid); p !== undefined && p > 1; p = byPid.get(p)) {
      if (p === root) {
        found.push(pid);
        break;
      }
    }
  }
  return found;
}

// utime + stime of `pid` in clock ticks; null when it is gone.
function cpuTicks(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return Number(fields[11]) + Number(fields[12]);
  } catch {
    return null;
  }
}

// Chromium's name for the kind of process `pid` is (its --type switch),
// "browser" for the browser process itself.
function processKind(pid) {
  try {
    // Chromium rewrites its command line as one string.
    const type = /--type=(\S+)/.exec(fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8'));
    return type ? type[1] : 'browser';
  } catch {
    return 'gone';
  }
}

// The share of one core the browser's processes use over `ms`, in all and
// by kind of process.
async function measureCpu(ms) {
  const start = new Map(descendants(process.pid).map((pid) => [pid, cpuTicks(pid)]));
  const startedAt = Date.now();
  await sleep(ms);
  const elapsedMs = Date.now() - startedAt;
  const now = descendants(process.pid);
  const share = (ticks) => (ticks / CLOCK_TICKS_PER_SECOND) / (elapsedMs / 1000) * 100;
  let ticks = 0;
  const byKind = {};
  for (const pid of now) {
    const t = cpuTicks(pid);
    if (t === null) continue;
    // A process started meanwhile counts whole.
    const used = t - (start.get(pid) || 0);
    ticks += used;
    const kind = processKind(pid);
    byKind[kind] = (byKind[kind] || 0) + used;
  }
  const gone = [...start.keys()].filter((pid) => !now.includes(pid)).length;
  const kinds = Object.keys(byKind).filter((kind) => byKind[kind] > 0)
    .sort((a, b) => byKind[b] - byKind[a])
    .map((kind) => `${kind} ${share(byKind[kind]).toFixed(1)}`).join(', ');
  return { percent: share(ticks), kinds, processes: now.length, gone };
}

// In the page: from now on, each change of a team's link or mode text is
// recorded as { t, key, team, link, mode }.
function watchTeams() {
  const last = new Map();
  window.wallBenchSeen = [];
  const observer = new MutationObserver((records) => {
    const t = performance.timeOrigin + performance.now();
    const cells = new Set();
    for (const record of records) {
      const node = record.target.nodeType === Node.ELEMENT_NODE
        ? record.target : record.target.parentElement;
      const cell = node && node.closest('.team');
      if (cell) cells.add(cell);
    }
    for (const cell of cells) {
      const key = cell.closest('.tile').getAttribute('data-key');
      const team = cell.getAttribute('data-team');
      const link = cell.querySelector('.team-link').textContent;
      const mode = cell.querySelector('.team-mode').textContent;
      const id = key + '/' + team;
      const before = last.get(id);
      if (before && before.link === link && before.mode === mode) continue;
      last.set(id, { link, mode });
      window.wallBenchSeen.push({ t, key: Number(key), team: Number(team), link, mode });
    }
  });
  observer.observe(document.getElementById('wall'),
    { subtree: true, childList: true, characterData: true });
  // Each strip entry once, when it first shows: { t, kind, where }.
  window.wallBenchStrip = [];
  const stripSeen = new Set();
  const strip = document.getElementById('strip-list');
  if (!strip) return; // a wall without the strip
  new MutationObserver(() => {
    const t = performance.timeOrigin + performance.now();
    for (const entry of strip.querySelectorAll('.strip-entry')) {
      const id = entry.getAttribute('data-id');
      if (stripSeen.has(id)) continue;
      stripSeen.add(id);
      window.wallBenchStrip.push({ t, kind: entry.getAttribute('data-kind'),
        where: entry.querySelector('.strip-where').textContent });
    }
  }).observe(strip, { childList: true });
}

// Milliseconds from each link lost (a change to "NO LINK") to the first
// strip entry of a link loss at its field and station.
function stripLatencies(changes, strip) {
  const times = [];
  let missing = 0;
  for (const change of changes) {
    if (change.kind !== 'link' || change.text !== 'NO LINK') continue;
    const where = `Field ${change.key >> FIELD_SET_SHIFT}-${change.key & 0xFF} · ${STATIONS[change.team]}`;
    const shown = strip.find((r) => r.t >= change.t && r.kind === 'linkLost' && r.where === where);
    if (shown) times.push(shown.t - change.t);
    else missing += 1;
  }
  return { times: times.sort((a, b) => a - b), missing };
}

// The changes wall_bench logged between `from` and `to` (wall-clock ms).
function sentChanges(from, to) {
  return fs.readFileSync(changesPath, 'utf8').split('\n').filter((line) => line !== '')
    .map((line) => {
      const [t, key, team, kind, ...text] = line.split(' ');
      return { t: Number(t), key: Number(key), team: Number(team), kind, text: text.join(' ') };
    })
    .filter((change) => change.t >= from && change.t < to);
}

// Milliseconds from each change's datagram to the first record that shows
// it; changes never shown are counted.
function latencies(changes, seen) {
  const byCell = new Map();
  for (const record of seen) {
    const id = record.key + '/' + record.team;
    if (!byCell.has(id)) byCell.set(id, []);
    byCell.get(id).push(record);
  }
  const times = [];
  let missing = 0;
  for (const change of changes) {
    const records = byCell.get(change.key + '/' + change.team) || [];
    const shown = records.find((r) => r.t >= change.t && r[change.kind] === change.text);
    if (shown) times.push(shown.t - change.t);
    else missing += 1;
  }
  return { times: times.sort((a, b) => a - b), missing };
}

function percentile(sorted, p) {
  if (sorted.length === 0) return NaN;
  return sorted[Math.min(sorted.length - 1, Math.ceil(sorted.length * p / 100) - 1)];
}

async function main() {
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage({ viewport: VIEWPORT });
    const errors = [];
    page.on('pageerror', (err) => errors.push(err.message));
    await page.goto(url);
    await page.waitForFunction((n) => document.querySelectorAll('#wall .tile').length >= n,
      fields, { timeout: LOAD_TIMEOUT_MS });
    await sleep(SETTLE_MS);

    const cpuText = (cpu) => `CPU ${cpu.percent.toFixed(1)} % of one core over ${seconds} s ` +
      `(${cpu.processes} processes${cpu.gone ? `, ${cpu.gone} ended` : ''}: ${cpu.kinds})`;
    const errorText = () => errors.length ? `; page errors: ${errors.join('; ')}` : '';
    if (mode === 'cpu') {
      await page.close();
      const session = await browser.newBrowserCDPSession();
      const { targetId } = await session.send('Target.createTarget',
        { url, newWindow: true, width: VIEWPORT.width, height: VIEWPORT.height });
      const { bounds } = await session.send('Browser.getWindowForTarget', { targetId });
      await sleep(SETTLE_MS);
      const cpu = await measureCpu(seconds * 1000);
      const { targetInfos } = await session.send('Target.getTargets');
      const wall = targetInfos.find((target) => target.targetId === targetId);
      if (!wall || wall.url !== url) throw new Error(`the wall's page went away: ${JSON.stringify(wall)}`);
      process.stdout.write(`${label}: ${cpuText(cpu)}, window ${bounds.width}x${bounds.height}\n`);
      return;
    }

    await page.evaluate(watchTeams);
    const from = Date.now();
    const cpu = await measureCpu(seconds * 1000);
    const seen = await page.evaluate(() => window.wallBenchSeen);
    const strip = await page.evaluate(() => window.wallBenchStrip);
    const to = Date.now();
    const changes = sentChanges(from, to - LATE_CHANGE_MARGIN_MS);
    const { times, missing } = latencies(changes, seen);
    const lost = stripLatencies(changes, strip);

    const ms = (v) => v === undefined || Number.isNaN(v) ? '-' : v.toFixed(0);
    const figures = (sorted) => PERCENTILES.map((p) => ms(percentile(sorted, p))).join(' / ');
    process.stdout.write(`${label}: datagram to page p50 / p90 / p99 ${figures(times)} ms, ` +
      `max ${ms(times[times.length - 1])} ms, over ${times.length} link and mode changes ` +
      `(${missing} not shown); link lost to strip p50 / p90 / p99 ${figures(lost.times)} ms, ` +
      `max ${ms(lost.times[lost.times.length - 1])} ms, over ${lost.times.length} ` +
      `(${lost.missing} not shown); ${cpuText(cpu)}${errorText()}\n`);
  } finally {
    await browser.close();
    closeSteps();
  }
}

main().catch((err) => {
  process.stderr.write(`${err.stack || err}\n`);
  process.exitCode = 1;
});
