// The log viewer's histogram (/logs/): how many rows match the page's
// filter in each stretch of time, as bars above the rows.
//
// #histogram's data-href is /api/logs/histogram with the page's filter; the
// answer comes after the rows are shown, so it never holds them up. Its `t`
// are the buckets' starts in milliseconds of the stored time's digits read
// as UTC, so the axis and every label show those digits whatever the
// browser's time zone. A click on a bar opens the page with the same
// filter, `since` and `until` set to that bucket; the same links sit in a
// table under the chart for the keyboard and screen readers. While the
// index has not reached the newest rows, a note says how many the counts
// leave out; another says when counting ran out of time.
//
// Plain script, no framework; uPlot comes from /static/uPlot.iife.min.js.
(function () {
  'use strict';

  var CHART_HEIGHT = 140; // CSS pixels, as logs.css reserves
  var BAR_COLOUR = '#1F77B4';
  var BAR_GAP = 1; // CSS pixels between neighbouring bars
  // The fewest CSS pixels between time ticks: room for "10:05:30".
  var TICK_SPACE = 70;
  // The axis spans at least this many buckets.
  var MIN_BUCKETS_SHOWN = 15;
  var SECOND = 1000;
  var MINUTE = 60 * SECOND;
  var HOUR = 60 * MINUTE;
  var DAY = 24 * HOUR;
  // Stored texts are "YYYY-MM-DD HH:MM:SS.mmm"; a label keeps the part a
  // bucket's size needs.
  var DATE_CHARS = 10;
  var MINUTE_CHARS = 16;
  var SECOND_CHARS = 19;
  var UNITS = [
    [DAY, 'day'],
    [HOUR, 'hour'],
    [MINUTE, 'minute'],
    [SECOND, 'second'],
    [1, 'millisecond'],
  ];

  var root = document.getElementById('histogram');
  if (!root) return;
  var chartBox = document.getElementById('histogram-chart');
  var hover = document.getElementById('histogram-hover');
  var note = document.getElementById('histogram-note');
  var table = document.getElementById('histogram-table');
  var common = window.KestranCommon;

  function pad(number, width) {
    var text = String(number);
    while (text.length < width) text = '0' + text;
    return text;
  }

  // The stored time text whose digits, read as UTC, are `millis`.
  function storedTime(millis) {
    var d = new Date(millis);
    return pad(d.getUTCFullYear(), 4) + '-' + pad(d.getUTCMonth() + 1, 2) + '-' +
      pad(d.getUTCDate(), 2) + ' ' + pad(d.getUTCHours(), 2) + ':' +
      pad(d.getUTCMinutes(), 2) + ':' + pad(d.getUTCSeconds(), 2) + '.' +
      pad(d.getUTCMilliseconds(), 3);
  }

  // As much of the stored time as a step of `stepMs` needs.
  function label(millis, stepMs) {
    var text = storedTime(millis);
    if (stepMs % DAY === 0) return text.slice(0, DATE_CHARS);
    if (stepMs % MINUTE === 0) return text.slice(0, MINUTE_CHARS);
    if (stepMs % SECOND === 0) return text.slice(0, SECOND_CHARS);
    return text;
  }

  // "minute", "5 minutes", "1.5 seconds": the bucket's size in words.
  function span(millis) {
    for (var i = 0; i < UNITS.length; i++) {
      if (millis >= UNITS[i][0] || i === UNITS.length - 1) {
        var count = millis / UNITS[i][0];
        return count === 1 ? UNITS[i][1] : count + ' ' + UNITS[i][1] + 's';
      }
    }
    return '';
  }

  function rows(count) {
    return count.toLocaleString('en-US') + (count === 1 ? ' row' : ' rows');
  }

  function say(text) {
    common.showStatus(note, text);
  }

  // The page with the same filter and the bucket starting at `start`.
  function bucketHref(start, bucketMs) {
    var query = new URLSearchParams(root.dataset.query || '');
    query.set('since', storedTime(start));
    query.set('until', storedTime(start + bucketMs - 1));
    return root.dataset.page + '?' + query.toString();
  }

  // The index of the bucket holding `value`, or -1.
  function bucketAt(t, bucketMs, value) {
    var lo = 0;
    var hi = t.length - 1;
    while (lo <= hi) {
      var mid = (lo + hi) >> 1;
      if (value < t[mid]) hi = mid - 1;
      else if (value >= t[mid] + bucketMs) lo = mid + 1;
      else return mid;
    }
    return -1;
  }

  // One rectangle per bucket, from its start to its end on the time axis,
  // at least a pixel wide however many buckets share the width.
  function barPaths(bucketMs) {
    return function (u, seriesIndex, first, last) {
      var path = new Path2D();
      var t = u.data[0];
      var counts = u.data[seriesIndex];
      var ratio = uPlot.pxRatio;
      var bottom = u.valToPos(0, 'y', true);
      for (var i = first; i <= last; i++) {
        if (!counts[i]) continue;
        var x0 = u.valToPos(t[i], 'x', true);
        var x1 = u.valToPos(t[i] + bucketMs, 'x', true);
        var width = Math.max(ratio, x1 - x0 - BAR_GAP * ratio);
        var top = u.valToPos(counts[i], 'y', true);
        path.rect(x0, top, width, bottom - top);
      }
      return { stroke: path, fill: path };
    };
  }

  // Steps between the time axis's ticks: round ones, never shorter than a
  // bucket, so no tick falls inside one and the labels stay short.
  function timeSteps(bucketMs) {
    var steps = [SECOND, 2 * SECOND, 5 * SECOND, 10 * SECOND, 15 * SECOND, 30 * SECOND,
      MINUTE, 2 * MINUTE, 5 * MINUTE, 10 * MINUTE, 15 * MINUTE, 30 * MINUTE,
      HOUR, 2 * HOUR, 3 * HOUR, 6 * HOUR, 12 * HOUR, DAY, 2 * DAY, 7 * DAY, 14 * DAY,
      28 * DAY, 91 * DAY, 182 * DAY, 365 * DAY, 730 * DAY, 1825 * DAY, 3650 * DAY];
    return steps.filter(function (step) {
      return step >= bucketMs;
    });
  }

  // Round counts for the y axis: 1, 2, 5, 10, 20, 50...
  function countSteps() {
    var steps = [];
    for (var power = 1; power <= 1e9; power *= 10) steps.push(power, 2 * power, 5 * power);
    return steps;
  }

  function chartOptions(body, width) {
    var bucketMs = body.bucketMs;
    var first = body.t[0];
    var last = body.t[body.t.length - 1] + bucketMs;
    // A few buckets stay narrow bars in the middle of a wider axis.
    var missing = MIN_BUCKETS_SHOWN - (last - first) / bucketMs;
    if (missing > 0) {
      first -= Math.floor(missing / 2) * bucketMs;
      last += Math.ceil(missing / 2) * bucketMs;
    }
    return {
      width: width,
      height: CHART_HEIGHT,
      // Room at the right for the last tick's label.
      padding: [8, 28, 0, 0],
      ms: 1,
      // The axis places its ticks on whole hours and days of the stored
      // digits, not of the browser's zone.
      tzDate: function (millis) {
        return uPlot.tzDate(new Date(millis), 'Etc/UTC');
      },
      legend: { show: false },
      cursor: { y: false, points: { show: false }, drag: { x: false, y: false, setScale: false } },
      scales: {
        x: {
          time: true,
          range: function () {
            return [first, last];
          },
        },
        y: {
          range: function (u, min, max) {
            return [0, Math.max(1, Math.ceil(max * 1.1))];
          },
        },
      },
      axes: [
        {
          incrs: timeSteps(bucketMs),
          space: TICK_SPACE,
          // Times of day, with the date under the first and under each
          // that starts a new day.
          values: function (u, splits, axisIndex, space, increment) {
            var lastDate = null;
            return splits.map(function (t) {
              var text = label(t, increment);
              if (increment % DAY === 0) return text;
              var date = text.slice(0, DATE_CHARS);
              var time = text.slice(DATE_CHARS + 1);
              var first = date !== lastDate;
              lastDate = date;
              return first ? time + '\n' + date : time;
            });
          },
        },
        {
          incrs: countSteps(),
          size: 50,
          values: function (u, splits) {
            return splits.map(function (count) {
              return count.toLocaleString('en-US');
            });
          },
        },
      ],
      series: [
        {},
        {
          label: 'rows',
          stroke: BAR_COLOUR,
          fill: BAR_COLOUR,
          width: 0,
          points: { show: false },
          paths: barPaths(bucketMs),
        },
      ],
    };
  }

  // What the chart shows, in words, for its accessible name.
  function summary(body) {
    var total = 0;
    var peak = 0;
    for (var i = 0; i < body.counts.length; i++) {
      total += body.counts[i];
      if (body.counts[i] > body.counts[peak]) peak = i;
    }
    var per = span(body.bucketMs);
    return 'Matching rows per ' + per + ' from ' + label(body.t[0], body.bucketMs) + ' to ' +
      label(body.t[body.t.length - 1], body.bucketMs) + ': ' + rows(total) + ', most in the ' +
      per + ' from ' + label(body.t[peak], body.bucketMs) + ' (' + rows(body.counts[peak]) + ')';
  }

  function fillTable(body) {
    var caption = table.querySelector('summary');
    caption.textContent = 'Rows per ' + span(body.bucketMs) + ', as a table';
    var tbody = table.querySelector('tbody');
    tbody.textContent = '';
    body.t.forEach(function (start, i) {
      if (!body.counts[i]) return;
      var tr = document.createElement('tr');
      var from = document.createElement('td');
      var link = document.createElement('a');
      link.href = bucketHref(start, body.bucketMs);
      link.textContent = label(start, body.bucketMs);
      from.appendChild(link);
      var count = document.createElement('td');
      count.textContent = body.counts[i].toLocaleString('en-US');
      tr.appendChild(from);
      tr.appendChild(count);
      tbody.appendChild(tr);
    });
  }

  // Nothing to chart: the chart's room and its table go.
  function withdraw() {
    chartBox.hidden = true;
    table.hidden = true;
  }

  function draw(body) {
    var notes = [];
    if (body.unindexedRows > 0) {
      notes.push('Counts leave out the ' + (body.unindexedRows === 1
        ? 'newest row'
        : body.unindexedRows.toLocaleString('en-US') + ' newest rows') + ', not yet indexed.');
    }
    if (body.complete === false) notes.push('Counting ran out of time: the bars may be short.');
    if (body.t.length === 0) {
      withdraw();
      notes.push('No matching row has a time to chart.');
    }
    say(notes.join(' '));
    if (body.t.length === 0) return;
    var bucketMs = body.bucketMs;
    var chart = new uPlot(chartOptions(body, chartBox.clientWidth || 600),
      [body.t, body.counts], chartBox);
    chartBox.setAttribute('aria-label', summary(body));

    // The bucket with a bar under the pointer of `event`, or -1.
    function pointed(event) {
      var left = event.clientX - chart.over.getBoundingClientRect().left;
      var i = bucketAt(body.t, bucketMs, chart.posToVal(left, 'x'));
      return i >= 0 && body.counts[i] > 0 ? i : -1;
    }
    chart.over.addEventListener('mousemove', function (event) {
      var i = pointed(event);
      chart.over.style.cursor = i >= 0 ? 'pointer' : '';
      hover.textContent = i >= 0
        ? label(body.t[i], bucketMs) + ': ' + rows(body.counts[i]) + '; click to show them'
        : '';
    });
    chart.over.addEventListener('mouseleave', function () {
      hover.textContent = '';
    });
    chart.over.addEventListener('click', function (event) {
      var i = pointed(event);
      if (i >= 0) window.location.href = bucketHref(body.t[i], bucketMs);
    });
    window.addEventListener('resize', function () {
      var width = chartBox.clientWidth;
      if (width > 0) chart.setSize({ width: width, height: CHART_HEIGHT });
    });
    fillTable(body);
    root.dataset.bucketMs = String(bucketMs);
    root.dataset.drawn = String(body.t.length);
  }

  if (typeof uPlot === 'undefined') {
    withdraw();
    say('The histogram could not be drawn: the chart library did not load.');
    return;
  }
  fetch(root.dataset.href)
    .then(function (reply) {
      return reply.text().then(function (text) {
        var body = null;
        try {
          body = JSON.parse(text);
        } catch {
          body = null; // a plain-text answer, such as a 404
        }
        if (!reply.ok) throw new Error((body && body.error) || 'HTTP ' + reply.status);
        if (!body || !Array.isArray(body.t) || !Array.isArray(body.counts) || !(body.bucketMs > 0)) {
          throw new Error('the answer holds no buckets');
        }
        return body;
      });
    })
    .then(draw)
    .catch(function (error) {
      withdraw();
      say('The histogram could not be drawn: ' + error.message);
    });
})();
