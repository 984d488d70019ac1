// Audits pages of a running kestrand with Lighthouse in Debian's chromium,
// one browser for all of them, and prints what the test judges, one
// tab-separated line each:
//   audit     PAGE  ID  MODE  SCORE  ELEMENTS  SEVERE  WHAT FAILED
//             (accessibility and best practices; ELEMENTS counts the
//             elements it lists against the page: the accessibility checks
//             Lighthouse scores as informative still name what breaks them;
//             SEVERE counts its findings of High severity: csp-xss is
//             informative too, yet rates what it finds)
//   category  PAGE  ID  SCORE
//   metric    PAGE  ID  VALUE
//   warning   PAGE  TEXT
// PAGE is the URL's path and query as given. Each page's full report is
// left in OUT_DIR (HTML and JSON) for a person to read.
//   node audit.mjs OUT_DIR URL...
// Exits 0 once every page was audited; a page Lighthouse could not load
// ends the run with its error on standard error and exit status 1.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import * as chromeLauncher from 'chrome-launcher';
import lighthouse from 'lighthouse';

const CHROMIUM = '/usr/bin/chromium';
const FLAGS_FILE = path.join(path.dirname(fileURLToPath(import.meta.url)), '..',
  'chromium-flags.txt');
const JUDGED_CATEGORIES = ['accessibility', 'best-practices'];
const METRICS = ['cumulative-layout-shift', 'largest-contentful-paint', 'total-blocking-time'];
// Lighthouse 12 calls a page loaded while at most two requests are open
// and leaves event streams out of its critical ones, so "/live/", which
// holds one open, loads in seconds. This bounds a page that never falls
// quiet: past it Lighthouse audits what it has, with a warning we print.
const MAX_WAIT_FOR_LOAD_MS = 30000;
// How many failing items of one audit a line names.
const ITEMS_SHOWN = 5;

// The switches of FLAGS_FILE: one a line, "#" lines are comments.
function chromiumFlags() {
  return fs.readFileSync(FLAGS_FILE, 'utf8').split('\n').map((line) => line.trim())
    .filter((line) => line !== '' && !line.startsWith('#'));
}

// Chrome's blocked-URL patterns know only "*", so "every host but ours"
// is spelled as every way a URL can leave our origin's prefix: at each of
// its characters, any other character a host, port or path can have there.
// Any https or WebSocket URL is outside too (the server speaks plain HTTP).
function outsideHostPatterns(origin) {
  const url = new URL(origin);
  const prefix = `${url.host}/`;
  const alphabet = 'abcdefghijklmnopqrstuvwxyz0123456789.-_:[]%@/?#';
  const patterns = ['https://*', 'ws://*', 'wss://*'];
  for (let at = 0; at < prefix.length; ++at) {
    for (const other of alphabet) {
      if (other !== prefix[at]) patterns.push(`http://${prefix.slice(0, at)}${other}*`);
    }
  }
  return patterns;
}

// Text without the tabs and line breaks that separate our output.
function flat(text) {
  return String(text).replace(/\s+/g, ' ').trim();
}

// What an audit found wrong, in a line: its title and value, then the
// first few items of its table (elements for the accessibility checks,
// console messages, requests).
function whatFailed(audit) {
  const parts = [audit.title];
  if (audit.displayValue) parts.push(audit.displayValue);
  if (audit.errorMessage) parts.push(audit.errorMessage);
  const items = (audit.details && audit.details.items) || [];
  for (const item of items.slice(0, ITEMS_SHOWN)) {
    if (item.node) {
      parts.push(`${item.node.selector || item.node.snippet}: ${item.node.explanation || ''}`);
    } else {
      const said = ['severity', 'directive', 'source', 'description', 'url', 'value', 'label']
        .filter((key) => item[key] != null && typeof item[key] !== 'object')
        .map((key) => `${key}=${item[key]}`);
      parts.push(said.length > 0 ? said.join(' ') : JSON.stringify(item));
    }
  }
  if (items.length > ITEMS_SHOWN) parts.push(`and ${items.length - ITEMS_SHOWN} more`);
  return flat(parts.join(' | '));
}

function elementsListed(audit) {
  const items = (audit.details && audit.details.items) || [];
  return items.filter((item) => item.node).length;
}

// Lighthouse's name for its highest severity, in the reports' English.
const HIGH_SEVERITY = 'High';

function severeFindings(audit) {
  const items = (audit.details && audit.details.items) || [];
  return items.filter((item) => item.severity === HIGH_SEVERITY).length;
}

function line(...fields) {
  process.stdout.write(`${fields.map(flat).join('\t')}\n`);
}

function reportName(page) {
  return page.replace(/[^A-Za-z0-9]+/g, '_').replace(/^_+|_+$/g, '') || 'home';
}

async function auditPage(url, port, outDir) {
  const page = new URL(url).pathname + new URL(url).search;
  const result = await lighthouse(url, {
    port,
    logLevel: 'error',
    output: ['html', 'json'],
    onlyCategories: ['performance', ...JUDGED_CATEGORIES],
    blockedUrlPatterns: outsideHostPatterns(new URL(url).origin),
    maxWaitForLoad: MAX_WAIT_FOR_LOAD_MS,
  });
  const lhr = result && result.lhr;
  if (!lhr) throw new Error(`${page}: Lighthouse returned no report`);
  if (lhr.runtimeError) {
    throw new Error(`${page}: ${lhr.runtimeError.code}: ${lhr.runtimeError.message}`);
  }
  const [html, json] = result.report;
  fs.writeFileSync(path.join(outDir, `${reportName(page)}.html`), html);
  fs.writeFileSync(path.join(outDir, `${reportName(page)}.json`), json);

  for (const warning of lhr.runWarnings) line('warning', page, warning);
  for (const [id, category] of Object.entries(lhr.categories)) {
    line('category', page, id, category.score == null ? 'none' : category.score);
  }
  for (const id of METRICS) {
    const audit = lhr.audits[id];
    line('metric', page, id, audit && audit.numericValue != null ? audit.numericValue : 'none');
  }
  for (const categoryId of JUDGED_CATEGORIES) {
    for (const ref of lhr.categories[categoryId].auditRefs) {
      const audit = lhr.audits[ref.id];
      const elements = elementsListed(audit);
      const severe = severeFindings(audit);
      line('audit', page, ref.id, audit.scoreDisplayMode,
        audit.score == null ? 'none' : audit.score, elements, severe,
        audit.score === 1 && elements === 0 && severe === 0 ? '' : whatFailed(audit));
    }
  }
}

async function main() {
  const [outDir, ...urls] = process.argv.slice(2);
  if (!outDir || urls.length === 0) {
    process.stderr.write('usage: node audit.mjs OUT_DIR URL...\n');
    return 2;
  }
  fs.mkdirSync(outDir, { recursive: true });
  const chrome = await chromeLauncher.launch({
    chromePath: CHROMIUM,
    chromeFlags: ['--headless=new', ...chromiumFlags()],
    logLevel: 'error',
  });
  try {
    for (const url of urls) await auditPage(url, chrome.port, outDir);
  } finally {
    await chrome.kill();
  }
  return 0;
}

main().then((status) => {
  process.exitCode = status;
}, (err) => {
  process.stderr.write(`audit.mjs: ${err.stack || err}\n`);
  process.exitCode = 1;
});
