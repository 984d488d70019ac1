// The shared page module static/common.js under Node's test runner: its
// reconnect policy with a stand-in EventSource and timer, and its time
// formats. The pages' own behaviour is checked in a real browser by the
// kestrand end-to-end tests; this covers what they cannot reach quickly:
// the growth and cap of the pause between retries, and stopping.
'use strict';

const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const test = require('node:test');
const vm = require('node:vm');

const SOURCE = fs.readFileSync(path.join(__dirname, '../../static/common.js'), 'utf8');

// common.js in a page of its own: every EventSource it makes and every
// timer it sets are recorded, and Math.random() is fixed at `random`.
function loadCommon(random = 0) {
  const sources = [];
  const timers = [];
  class FakeEventSource {
    constructor(url) {
      this.url = url;
      this.listeners = {};
      this.closed = false;
      sources.push(this);
    }
    addEventListener(name, listener) {
      (this.listeners[name] = this.listeners[name] || []).push(listener);
    }
    close() {
      this.closed = true;
    }
    emit(name, data) {
      (this.listeners[name] || []).forEach((listener) => listener({ data }));
    }
  }
  const math = Object.create(Math);
  math.random = () => random;
  const window = {
    setTimeout: (callback, delay) => timers.push({ callback, delay }),
    clearTimeout: (id) => { timers[id - 1].cleared = true; },
  };
  vm.runInNewContext(SOURCE, { window, EventSource: FakeEventSource, Math: math });
  return { common: window.KestranCommon, sources, timers };
}

// Runs the newest pending timer, as the browser would once its pause ends.
function fireLastTimer(timers) {
  const timer = timers[timers.length - 1];
  assert.ok(!timer.cleared, 'the timer was cleared');
  timer.callback();
}

test('a broken stream is reopened after pauses that double up to the cap', () => {
  const { common, sources, timers } = loadCommon();
  const down = [];
  let cursor = 0;
  common.followStream(() => `/events?after=${cursor}`, {}, { onDown: (ms) => down.push(ms) });
  assert.strictEqual(sources.length, 1);
  for (let i = 0; i < 6; i++) {
    cursor = i + 1;
    sources[sources.length - 1].emit('error');
    fireLastTimer(timers);
  }
  assert.deepStrictEqual(down, [2000, 4000, 8000, 16000, 30000, 30000]);
  assert.ok(sources.slice(0, -1).every((source) => source.closed), 'each broken one closed');
  // Each connect asks for the URL again, so a page resumes where it was.
  assert.strictEqual(sources[sources.length - 1].url, '/events?after=6');
});

test('an open stream resets the pause, and the jitter only lengthens it', () => {
  const { common, sources, timers } = loadCommon(0.5);
  const down = [];
  let opened = 0;
  common.followStream(() => '/events', {}, {
    onOpen: () => { opened += 1; },
    onDown: (ms) => down.push(ms),
  });
  sources[0].emit('error');
  fireLastTimer(timers);
  sources[1].emit('error');
  fireLastTimer(timers);
  sources[2].emit('open');
  sources[2].emit('error');
  assert.strictEqual(opened, 1);
  assert.deepStrictEqual(down, [2200, 4400, 2200]);
});

test('events reach their listeners, and nothing is reopened after stop()', () => {
  const { common, sources, timers } = loadCommon();
  const seen = [];
  const stream = common.followStream(() => '/events', { status: (e) => seen.push(e.data) }, {});
  sources[0].emit('status', 'one');
  sources[0].emit('error');
  stream.stop();
  assert.deepStrictEqual(seen, ['one']);
  assert.strictEqual(timers.length, 1);
  assert.ok(timers[0].cleared, 'the pending reconnect is cancelled');
  sources[0].emit('error');
  assert.strictEqual(timers.length, 1, 'no reconnect after stop()');
  assert.strictEqual(sources.length, 1);
});

test('clock and duration texts', () => {
  const { common } = loadCommon();
  const cases = [
    ['clock, whole seconds', common.clock(65, false), '1:05'],
    ['clock, tenths', common.clock(0.3, true), '0:00.3'],
    ['clock, negative', common.clock(-4, true), '0:00.0'],
    ['clock, over ten minutes', common.clock(754.25, true), '12:34.2'],
    ['clockMillis', common.clockMillis(83999), '1:23'],
    ['duration under a minute', common.duration(59999), '59 s'],
    ['duration in minutes', common.duration(12 * 60000 + 59000), '12 min'],
  ];
  for (const [name, got, want] of cases) assert.strictEqual(got, want, name);
});
