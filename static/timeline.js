// The charts of a match's timeline page (/matches/<round>-<instance>-<num>).
//
// The page holds one section per team; this script fetches the match's
// series (the URL in #timeline's data-series) and draws one uPlot chart into
// each section, all on the same time axis (m:ss from the match's first
// report). Above each plot run two bands: the team's link (up, or lost in
// red) and its mode; below them its battery level, radio quality and RSSI as
// lines in the team's colour. The charts share one cursor, so hovering one
// shows the values of all four teams at that time in their legends.
//
// A link may ask for a moment of the match: "?at=<ms from the first
// report>" (the incidents page links each incident so). The charts' shared
// cursor is put there, the page scrolls to the charts, and the event table's
// row nearest that moment is highlighted. The cursor's time as it stands is
// in #timeline's data-cursor-ms.
//
// Each chart then marks the application log's rows of level 0-3 in the
// match's window (the URL in #timeline's data-log-marks) with a vertical
// line whose tooltip holds the row's message; the time axis widens to show
// the rows stamped before the first report or after the last.
//
// Plain script, no framework; uPlot comes from /static/uPlot.iife.min.js,
// the clock format and status line from /static/common.js.
(function () {
  'use strict';

  var LINK_UP = '#5CB85C';
  var LINK_LOST = '#FF4136';
  // By mode code: none, disabled, autonomous, driver control.
  var MODE_COLOURS = [null, '#999999', '#F0AD4E', '#17A2B8'];
  var BAND_HEIGHT = 10; // CSS pixels
  var BAND_GAP = 3;
  var CHART_HEIGHT = 190;
  var SYNC_KEY = 'match-timeline';
  var MILLIS_PER_SECOND = 1000;
  // The longest "at" taken: twelve digits are over 31 years of match.
  var AT_PATTERN = /^\d{1,12}$/;
  // How long a growing page keeps the moment asked for in view.
  var KEEP_IN_VIEW_MS = 5000;

  var common = window.KestranCommon;
  var clock = common.clock;
  var root = document.getElementById('timeline');
  var status = document.getElementById('timeline-status');

  function say(text) {
    common.showStatus(status, text);
  }

  function orDash(value, text) {
    return value == null ? '-' : text(value);
  }

  // Fills one band row above the plot: for each report, from its time to
  // the next report's, the colour `colourOf` gives (or nothing for null).
  function drawBand(u, row, values, colourOf, label) {
    var ctx = u.ctx;
    var times = u.data[0];
    var ratio = uPlot.pxRatio;
    var top = u.bbox.top - (2 - row) * (BAND_HEIGHT + BAND_GAP) * ratio;
    var height = BAND_HEIGHT * ratio;
    var left = u.bbox.left;
    var right = u.bbox.left + u.bbox.width;
    ctx.save();
    for (var i = 0; i < times.length; i++) {
      var colour = colourOf(values[i]);
      if (colour == null) continue;
      var x0 = Math.max(left, u.valToPos(times[i], 'x', true));
      var x1 = i + 1 < times.length ? u.valToPos(times[i + 1], 'x', true) : x0 + ratio;
      x1 = Math.min(right, Math.max(x1, x0 + ratio));
      ctx.fillStyle = colour;
      ctx.fillRect(x0, top, x1 - x0, height);
    }
    ctx.fillStyle = '#555555';
    ctx.font = 10 * ratio + 'px sans-serif';
    ctx.textAlign = 'right';
    ctx.textBaseline = 'middle';
    ctx.fillText(label, left - 4 * ratio, top + height / 2);
    ctx.restore();
  }

  // The moment asked for by "?at=", in ms from the first report, or null.
  function requestedAt() {
    var text = new URLSearchParams(window.location.search).get('at');
    return text !== null && AT_PATTERN.test(text) ? Number(text) : null;
  }

  // Puts the shared cursor of `charts` at the moment asked for; the others
  // follow the first through the cursor's sync. uPlot settles a new chart's
  // scales and sizes, and each later change of them, in a microtask it queues
  // at once; this one queues after it, so it places the cursor on the axis
  // as drawn, not on one still unset.
  function placeCursor(charts) {
    var at = requestedAt();
    if (at === null || charts.length === 0) return;
    queueMicrotask(function () {
      var chart = charts[0];
      var left = chart.valToPos(at / MILLIS_PER_SECOND, 'x');
      chart.setCursor({ left: left, top: chart.over.clientHeight / 2 }, true, true);
      root.setAttribute('data-cursor-ms',
        String(Math.round(chart.posToVal(chart.cursor.left, 'x') * MILLIS_PER_SECOND)));
    });
  }

  // Highlights the event table's row nearest the moment asked for, and
  // brings the charts into view.
  function showRequestedMoment() {
    var at = requestedAt();
    if (at === null) return;
    var nearest = null;
    var distance = Infinity;
    document.querySelectorAll('#events tbody tr[data-at-ms]').forEach(function (row) {
      var d = Math.abs(Number(row.getAttribute('data-at-ms')) - at);
      if (d < distance) {
        distance = d;
        nearest = row;
      }
    });
    if (nearest) {
      nearest.classList.add('table-warning', 'at-moment');
      nearest.setAttribute('aria-current', 'true');
    }
    root.scrollIntoView({ block: 'start' });
    keepChartsInView();
  }

  // The charts and tables get their height as their data arrives, after the
  // first scroll: until the reader moves the page (or for a few seconds),
  // each growth of the page scrolls the charts to the top again.
  function keepChartsInView() {
    if (typeof ResizeObserver === 'undefined') return;
    var moved = false;
    ['wheel', 'touchstart', 'keydown', 'mousedown'].forEach(function (type) {
      window.addEventListener(type, function () { moved = true; }, { once: true, passive: true });
    });
    var observer = new ResizeObserver(function () {
      if (moved) {
        observer.disconnect();
        return;
      }
      root.scrollIntoView({ block: 'start' });
    });
    observer.observe(document.body);
    window.setTimeout(function () { observer.disconnect(); }, KEEP_IN_VIEW_MS);
  }

  // The log rows to mark, on the charts' time axis (seconds from the first
  // report).
  function logMarks(body) {
    var start = common.storedMillis(root.getAttribute('data-start'));
    var marks = [];
    body.rows.forEach(function (row) {
      var t = (common.storedMillis(row.timestamp) - start) / MILLIS_PER_SECOND;
      if (isNaN(t)) return;
      marks.push({
        t: t,
        id: row.id,
        text: row.timestamp + ' ' + row.levelName + ' ' + row.host + ' ' + row.app + ': ' +
          row.message,
      });
    });
    return marks;
  }

  // Places one element per mark over the plot; its title is the tooltip.
  function placeMarks(u, marks) {
    var layer = u.over.querySelector('.log-marks');
    if (!layer) {
      layer = document.createElement('div');
      layer.className = 'log-marks';
      u.over.appendChild(layer);
    }
    layer.textContent = '';
    var width = u.over.clientWidth;
    marks.forEach(function (mark) {
      var x = u.valToPos(mark.t, 'x');
      if (!(x >= 0 && x <= width)) return;
      var element = document.createElement('div');
      element.className = 'log-mark';
      element.style.left = x + 'px';
      element.title = mark.text;
      element.setAttribute('data-id', String(mark.id));
      layer.appendChild(element);
    });
  }

  function chartOptions(data, team, width) {
    var noPath = function () {
      return null;
    };
    return {
      width: width,
      height: CHART_HEIGHT,
      padding: [2 * (BAND_HEIGHT + BAND_GAP) + 2, 8, 0, 0],
      cursor: { sync: { key: SYNC_KEY } },
      scales: {
        x: { time: false },
        state: { range: [0, 3] },
        pct: { range: [0, 100] },
        quality: { range: [0, 255] },
        rssi: { range: [-128, 0] },
      },
      axes: [
        {
          // Ticks closer than a second apart (a short match) show tenths.
          values: function (u, splits, axisIndex, space, increment) {
            return splits.map(function (t) {
              return clock(t, increment < 1);
            });
          },
        },
        { scale: 'pct', label: 'battery %', size: 50 },
        { scale: 'quality', side: 1, label: 'quality', grid: { show: false }, size: 50 },
      ],
      series: [
        {
          label: 'time',
          value: function (u, v) {
            return orDash(v, function (t) {
              return clock(t, true);
            });
          },
        },
        {
          label: 'link',
          scale: 'state',
          paths: noPath,
          points: { show: false },
          value: function (u, v) {
            return orDash(v, function (up) {
              return up ? 'up' : 'lost';
            });
          },
        },
        {
          label: 'mode',
          scale: 'state',
          paths: noPath,
          points: { show: false },
          value: function (u, v) {
            return orDash(v, function (code) {
              return data.modes[code];
            });
          },
        },
        { label: 'battery %', scale: 'pct', stroke: team.colour, width: 2 },
        { label: 'radio quality', scale: 'quality', stroke: team.colour, width: 1.5, dash: [6, 4] },
        { label: 'RSSI', scale: 'rssi', stroke: team.colour, width: 1.5, dash: [2, 3] },
      ],
      hooks: {
        draw: [
          function (u) {
            if (u.logMarks) placeMarks(u, u.logMarks);
            drawBand(u, 0, team.connected, function (up) {
              return up ? LINK_UP : LINK_LOST;
            }, 'link');
            drawBand(u, 1, team.mode, function (code) {
              return MODE_COLOURS[code];
            }, 'mode');
          },
        ],
      },
    };
  }

  function draw(data) {
    var sections = root.querySelectorAll('.team-chart');
    var charts = [];
    data.teams.forEach(function (team, i) {
      var target = sections[i] && sections[i].querySelector('.chart');
      if (!target) return;
      var width = target.clientWidth || 800;
      charts.push(
        new uPlot(
          chartOptions(data, team, width),
          [data.t, team.connected, team.mode, team.battery, team.quality, team.rssi],
          target
        )
      );
    });
    window.addEventListener('resize', function () {
      charts.forEach(function (chart) {
        var width = chart.root.parentNode.clientWidth;
        if (width > 0) chart.setSize({ width: width, height: CHART_HEIGHT });
      });
      placeCursor(charts);
    });
    root.setAttribute('data-drawn', String(charts.length));
    placeCursor(charts);
    say(data.t.length === 0 ? 'No reports to chart.' : '');
    if (data.t.length > 0) markLogRows(charts, data.t);
  }

  // Fetches the rows to mark and draws them on every chart, the time axis
  // widened to hold them.
  function markLogRows(charts, times) {
    var href = root.getAttribute('data-log-marks');
    if (!href) return;
    fetchJson(href)
      .then(function (body) {
        var marks = logMarks(body);
        var min = times[0];
        var max = times[times.length - 1];
        marks.forEach(function (mark) {
          min = Math.min(min, mark.t);
          max = Math.max(max, mark.t);
        });
        charts.forEach(function (chart) {
          chart.logMarks = marks;
          if (min < times[0] || max > times[times.length - 1]) {
            chart.setScale('x', { min: min, max: max });
          } else {
            chart.redraw(false);
          }
        });
        // A wider axis moves the moment asked for.
        placeCursor(charts);
        root.setAttribute('data-log-marks-drawn', String(marks.length));
        if (!body.complete) {
          say('The marks show the error rows the log gave within its time budget; there may be more.');
        }
      })
      .catch(function (error) {
        say('The log rows could not be marked: ' + error.message);
      });
  }

  function fetchJson(href) {
    return fetch(href).then(function (reply) {
      return reply.json().then(function (body) {
        if (!reply.ok) throw new Error(body.error || 'HTTP ' + reply.status);
        return body;
      });
    });
  }

  if (!root) return;
  showRequestedMoment();
  if (typeof uPlot === 'undefined') {
    say('The charts could not be drawn: the chart library did not load.');
    return;
  }
  fetchJson(root.getAttribute('data-series'))
    .then(draw)
    .catch(function (error) {
      say('The charts could not be drawn: ' + error.message);
    });
})();
