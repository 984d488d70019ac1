// What the page scripts share, loaded before each page's own script: one
// way to follow an event stream and reconnect, the clock and time formats,
// and status messages. It defines one global, KestranCommon, and does
// nothing to the page by itself.
//
// Plain script, no framework; every value goes in as text.
(function () {
  'use strict';

  // The first retry comes after the server's own "retry: 2000" hint; each
  // failed one doubles the pause up to the cap, so a page left open while
  // the server is down costs it little. The random share added keeps the
  // pages of a whole venue from all returning in the same instant.
  var FIRST_RETRY_MS = 2000;
  var MAX_RETRY_MS = 30000;
  var RETRY_JITTER = 0.2;

  var MILLIS_PER_SECOND = 1000;
  var SECONDS_PER_MINUTE = 60;
  var TENTHS_PER_SECOND = 10;
  // Keeps 0.3 s from showing as 0:00.2 after binary rounding.
  var ROUNDING_SLACK = 1e-6;

  var messages = {
    reconnecting: 'Disconnected from the server: reconnecting…',
  };

  // The pause before retry number `attempt` (0 for the first).
  function retryDelayMs(attempt) {
    var base = Math.min(MAX_RETRY_MS, FIRST_RETRY_MS * Math.pow(2, attempt));
    return Math.round(base * (1 + RETRY_JITTER * Math.random()));
  }

  // Follows the event stream at `url()` (asked again at each connect, so a
  // page can resume after what it has already shown). `listeners` maps event
  // names to handlers of the MessageEvent. `hooks.onOpen()` runs once the
  // stream is up, `hooks.onDown(retryInMs)` when it broke or the server
  // refused it. Whatever the cause, the stream is closed here and opened
  // anew after a growing pause, which resets once a stream is up again.
  // Returns { stop() }, after which nothing more is opened.
  function followStream(url, listeners, hooks) {
    var source = null;
    var timer = null;
    var failures = 0;
    var stopped = false;

    function connect() {
      timer = null;
      source = new EventSource(url());
      Object.keys(listeners).forEach(function (name) {
        source.addEventListener(name, listeners[name]);
      });
      source.addEventListener('open', function () {
        failures = 0;
        if (hooks.onOpen) hooks.onOpen();
      });
      source.addEventListener('error', function () {
        // The browser would retry on its own with the same URL, but not
        // after a refusal: one policy here serves both cases.
        source.close();
        if (stopped || timer !== null) return;
        var delay = retryDelayMs(failures);
        failures += 1;
        if (hooks.onDown) hooks.onDown(delay);
        timer = window.setTimeout(connect, delay);
      });
    }

    connect();
    return {
      stop: function () {
        stopped = true;
        if (timer !== null) window.clearTimeout(timer);
        timer = null;
        if (source) source.close();
      },
    };
  }

  // "m:ss" for a number of seconds; "m:ss.s" with `tenths`. Negative
  // times show as 0:00.
  function clock(seconds, tenths) {
    var t = Math.max(0, Math.floor(seconds * TENTHS_PER_SECOND + ROUNDING_SLACK));
    var whole = Math.floor(t / TENTHS_PER_SECOND);
    var s = whole % SECONDS_PER_MINUTE;
    var text = Math.floor(whole / SECONDS_PER_MINUTE) + ':' + (s < 10 ? '0' : '') + s;
    return tenths ? text + '.' + (t % TENTHS_PER_SECOND) : text;
  }

  // "m:ss" for a number of milliseconds.
  function clockMillis(millis) {
    return clock(millis / MILLIS_PER_SECOND, false);
  }

  // How long for a span of milliseconds: "7 s" under a minute, else whole
  // minutes ("12 min").
  function duration(millis) {
    var seconds = Math.floor(millis / MILLIS_PER_SECOND);
    return seconds < SECONDS_PER_MINUTE
      ? seconds + ' s'
      : Math.floor(seconds / SECONDS_PER_MINUTE) + ' min';
  }

  // A stored time's digits ("2026-12-18 10:11:12.345") as milliseconds, read
  // as UTC as the server reads them: only differences between two of them
  // mean anything. NaN for any other text.
  var STORED_TIME = /^(\d{4})-(\d\d)-(\d\d)[ T](\d\d):(\d\d):(\d\d)(?:\.(\d{1,3}))?/;
  function storedMillis(text) {
    var m = STORED_TIME.exec(text || '');
    if (!m) return NaN;
    var millis = m[7] ? Number((m[7] + '00').slice(0, 3)) : 0;
    return Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3]), Number(m[4]), Number(m[5]),
      Number(m[6]), millis);
  }

  // Shows `text` in the status element `element`, hidden while the text is
  // empty. A missing element is no fault: the page shows no status then.
  function showStatus(element, text) {
    if (!element) return;
    element.textContent = text;
    element.hidden = text === '';
  }

  window.KestranCommon = {
    messages: messages,
    followStream: followStream,
    clock: clock,
    clockMillis: clockMillis,
    duration: duration,
    storedMillis: storedMillis,
    showStatus: showStatus,
  };
})();
