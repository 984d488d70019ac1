// The incidents page (/incidents/).
//
// The server renders the day's incidents, newest first, and the "Robot or
// field?" tables; this script keeps the list live and draws the bar chart.
//
// Live: it follows the server's event stream (#incident-list's data-events)
// and listens for "incident" events, each one incident as /api/incidents
// gives it, with its "id". One that starts (lastedMs null) and that the
// page does not show yet goes on top, when it started today (data-day),
// passes the page's filters (data-field, data-team, data-kind) and this is
// the first page (data-first-page). One that ends updates its row. Status
// events are not listened to. A new row links its team's page and its
// match's timeline under the paths the page gives (data-teams,
// data-matches).
//
// Running lengths count on the server's clock: data-now is the server's
// wall-clock time when it rendered the page (stored times' digits read as
// UTC, as the start texts are), advanced by this page's own clock since, so
// the browser's date and time zone never count.
//
// The chart: #loss-chart's data-chart holds the link losses per field
// ({"fields": ["1-2", ...], "losses": [...], "teams": [...]}), drawn as
// bars by uPlot; the tables beside it say the same in words.
//
// Plain script, no framework; every value goes in as text.
(function () {
  'use strict';

  var TICK_MS = 1000; // running lengths move on once a second
  var CHART_HEIGHT = 160; // CSS pixels, as incidents.css reserves
  var BAR_COLOUR = '#DC3545';
  var DATE_CHARS = 10;
  var TIME_OF_DAY_AT = 11;
  var TIME_OF_DAY_CHARS = 8;
  var MILLIS_PER_SECOND = 1000;

  var common = window.KestranCommon;
  var list = document.getElementById('incident-list');
  var rowTemplate = document.getElementById('incident-row-template');
  var status = document.getElementById('incidents-status');
  var liveNote = document.getElementById('incidents-live');
  var chartBox = document.getElementById('loss-chart');
  var chartStatus = document.getElementById('loss-chart-status');

  // ---- The chart ----

  function drawChart() {
    if (!chartBox) return;
    if (typeof uPlot === 'undefined') {
      common.showStatus(chartStatus, 'The chart could not be drawn: the chart library did not load.');
      return;
    }
    var data;
    try {
      data = JSON.parse(chartBox.getAttribute('data-chart'));
    } catch {
      data = null;
    }
    if (!data || !Array.isArray(data.fields) || !Array.isArray(data.losses) ||
        data.fields.length === 0) {
      common.showStatus(chartStatus, 'Nothing to chart.');
      return;
    }
    var x = data.fields.map(function (field, i) {
      return i;
    });
    var most = Math.max.apply(null, data.losses);
    var options = {
      width: chartBox.clientWidth || 400,
      height: CHART_HEIGHT,
      padding: [8, 8, 0, 0],
      legend: { show: false },
      cursor: { show: false },
      scales: {
        x: { time: false, range: [-0.5, data.fields.length - 0.5] },
        y: { range: [0, Math.max(1, Math.ceil(most * 1.1))] },
      },
      axes: [
        {
          // One label per field, as many as fit.
          splits: function () {
            return x;
          },
          values: function (u, splits) {
            var every = Math.max(1, Math.ceil(splits.length * 40 / Math.max(1, u.bbox.width /
              uPlot.pxRatio)));
            return splits.map(function (i) {
              return i % every === 0 ? data.fields[i] : '';
            });
          },
          grid: { show: false },
        },
        {
          size: 40,
          // Whole losses only.
          values: function (u, splits) {
            return splits.map(function (v) {
              return Number.isInteger(v) ? String(v) : '';
            });
          },
        },
      ],
      series: [
        {},
        {
          label: 'link losses',
          stroke: BAR_COLOUR,
          fill: BAR_COLOUR,
          width: 0,
          points: { show: false },
          paths: uPlot.paths.bars({ size: [0.7, 48] }),
        },
      ],
    };
    var chart = new uPlot(options, [x, data.losses], chartBox);
    window.addEventListener('resize', function () {
      var width = chartBox.clientWidth;
      if (width > 0) chart.setSize({ width: width, height: CHART_HEIGHT });
    });
    chartBox.setAttribute('data-drawn', String(data.fields.length));
  }

  drawChart();
  if (!list) return;

  // ---- Running lengths ----

  var renderedAt = performance.now();
  var serverNowAtRender = Number(list.getAttribute('data-now'));

  function serverNow() {
    return serverNowAtRender + (performance.now() - renderedAt);
  }

  function runningText(start) {
    var since = common.storedMillis(start);
    var lasted = isNaN(since) ? 0 : Math.max(0, serverNow() - since);
    return 'ongoing, ' + common.clockMillis(lasted);
  }

  function tick() {
    list.querySelectorAll('tbody tr.ongoing').forEach(function (row) {
      row.querySelector('.incident-length').textContent = runningText(row.getAttribute('data-start'));
    });
  }
  window.setInterval(tick, TICK_MS);

  // ---- Rows from events ----

  var day = list.getAttribute('data-day');
  var filterField = list.getAttribute('data-field');
  var filterTeam = list.getAttribute('data-team');
  var filterKind = list.getAttribute('data-kind');
  var firstPage = list.getAttribute('data-first-page') === 'true';
  var matchesPath = list.getAttribute('data-matches');
  var teamsPath = list.getAttribute('data-teams');

  // The kinds' words, as the filter's options give them.
  var kindWords = {};
  document.querySelectorAll('#kind option').forEach(function (option) {
    if (option.value) kindWords[option.value] = option.textContent;
  });

  function fieldKey(incident) {
    return incident.fieldSet + '-' + incident.field;
  }

  function passes(incident) {
    if (!firstPage) return false;
    if (String(incident.start || '').slice(0, DATE_CHARS) !== day) return false;
    if (filterField && fieldKey(incident) !== filterField) return false;
    if (filterTeam && incident.team !== filterTeam) return false;
    if (filterKind && incident.kind !== filterKind) return false;
    return true;
  }

  // A team's page, its name written as the server's team_path.h writes a
  // segment: "~" and two upper-case hex digits for "~", "/", control bytes
  // and DEL, and for the first "." of a name of dots only; then
  // percent-encoded but for letters, digits and "-._~".
  function teamHref(name) {
    var bytes = new TextEncoder().encode(name);
    var dotsOnly = bytes.length > 0 && bytes.every(function (b) {
      return b === 0x2e;
    });
    var out = '';
    function hex(b) {
      return (b < 16 ? '0' : '') + b.toString(16).toUpperCase();
    }
    function plain(b) {
      return (b >= 0x30 && b <= 0x39) || (b >= 0x41 && b <= 0x5a) || (b >= 0x61 && b <= 0x7a) ||
        b === 0x2d || b === 0x2e || b === 0x5f || b === 0x7e;
    }
    bytes.forEach(function (b, i) {
      var escaped = b === 0x7e || b === 0x2f || b < 0x20 || b === 0x7f || (dotsOnly && i === 0);
      if (escaped) {
        out += '~' + hex(b);
      } else {
        out += plain(b) ? String.fromCharCode(b) : '%' + hex(b);
      }
    });
    return teamsPath + out;
  }

  function lengthText(incident) {
    if (incident.lastedMs == null) return runningText(incident.start);
    return common.clock(incident.lastedMs / MILLIS_PER_SECOND, true);
  }

  function worstText(incident) {
    if (incident.worst == null) return '';
    return incident.kind === 'lowBattery' ? incident.worst + ' %' : String(incident.worst);
  }

  function fill(row, incident) {
    row.setAttribute('data-id', String(incident.id));
    row.setAttribute('data-kind', incident.kind);
    row.setAttribute('data-start', incident.start);
    row.classList.toggle('ongoing', incident.lastedMs == null);
    var startCell = row.querySelector('.incident-start');
    startCell.textContent = String(incident.start).substr(TIME_OF_DAY_AT, TIME_OF_DAY_CHARS);
    startCell.title = incident.start;
    row.querySelector('.incident-field').textContent = 'Field ' + fieldKey(incident);
    row.querySelector('.incident-station').textContent = incident.station || '';
    var teamCell = row.querySelector('.incident-team');
    teamCell.textContent = '';
    if (incident.team) {
      var link = document.createElement('a');
      link.href = teamHref(incident.team);
      link.textContent = incident.team;
      teamCell.appendChild(link);
    }
    row.querySelector('.incident-kind').textContent = kindWords[incident.kind] || incident.kind;
    row.querySelector('.incident-length').textContent = lengthText(incident);
    row.querySelector('.incident-worst').textContent = worstText(incident);
    var match = incident.match || {};
    var timeline = row.querySelector('.incident-timeline');
    timeline.href = matchesPath + match.round + '-' + match.instance + '-' + match.num + '?at=' +
      incident.atMs;
    timeline.textContent = (match.name || 'Match') + ' at ' +
      common.clock(incident.atMs / MILLIS_PER_SECOND, true);
  }

  function rowOf(id) {
    return list.querySelector('tbody tr[data-id="' + String(Number(id)) + '"]');
  }

  function addCount(id, by) {
    var element = document.getElementById(id);
    if (!element) return;
    element.textContent = String(Math.max(0, Number(element.textContent) + by));
  }

  function onIncident(event) {
    var incident;
    try {
      incident = JSON.parse(event.data);
    } catch {
      return;
    }
    if (!incident || typeof incident.id !== 'number') return;
    var today = String(incident.start || '').slice(0, DATE_CHARS) === day;
    var row = rowOf(incident.id);
    if (incident.lastedMs == null) {
      if (row) return; // shown already
      if (today) {
        addCount('incidents-today', 1);
        addCount('incidents-ongoing', 1);
      }
      if (!passes(incident)) return;
      row = rowTemplate.content.firstElementChild.cloneNode(true);
      fill(row, incident);
      list.querySelector('tbody').insertBefore(row, list.querySelector('tbody').firstChild);
      list.hidden = false;
      var none = document.getElementById('no-incidents');
      if (none) none.hidden = true;
      return;
    }
    if (today) addCount('incidents-ongoing', -1);
    if (row) fill(row, incident);
  }

  common.followStream(function () {
    return list.getAttribute('data-events');
  }, { incident: onIncident }, {
    onOpen: function () {
      common.showStatus(status, '');
      list.setAttribute('data-live', 'true');
    },
    onDown: function () {
      list.setAttribute('data-live', 'false');
      common.showStatus(status, common.messages.reconnecting +
        ' Incidents that happen meanwhile show after a reload.');
    },
  });
  if (liveNote) liveNote.hidden = false;
})();
