// The log viewer's follow toggle (/logs/): while it is on, an event stream
// on /logs/events with the page's filters, starting after the newest row the
// page shows, prepends each new row to the table. Rows are built as DOM
// nodes with textContent only, so a message is always shown as text. At
// most MAX_ROWS rows stay in the table, and the count of matching rows
// above it grows by the rows that arrive (rows skipped by the server make
// it a lower bound). While the stream is down the note says so; common.js
// reconnects it.
(function () {
  'use strict';

  var MAX_ROWS = 1000;
  var toggle = document.getElementById('follow');
  var body = document.getElementById('log-rows');
  var state = document.getElementById('follow-state');
  var count = document.getElementById('match-count');
  if (!toggle || !body) return;

  var common = window.KestranCommon;
  var FOLLOWING = 'Following: new rows appear at the top.';
  var stream = null;
  var newest = toggle.dataset.newest || '0';

  function say(text) {
    common.showStatus(state, text);
  }

  // The server's sentence (log_page.cpp) for `matched` rows.
  function countText(matched, atLeast) {
    if (matched <= 0 && !atLeast) return 'No rows match';
    var rows = matched === 1 ? '1 row matches' : matched.toLocaleString('en-US') + ' rows match';
    return atLeast ? 'At least ' + rows : rows;
  }

  // Adds `more` rows to the count; `atLeast` once some may have been missed.
  function addToCount(more, atLeast) {
    if (!count) return;
    var matched = Number(count.dataset.matched) + more;
    var bound = count.dataset.atLeast === 'true' || atLeast;
    count.dataset.matched = String(matched);
    count.dataset.atLeast = String(bound);
    count.textContent = countText(matched, bound);
  }

  function cell(text, className) {
    var td = document.createElement('td');
    td.textContent = text;
    if (className) td.className = className;
    return td;
  }

  function rowElement(row) {
    var tr = document.createElement('tr');
    tr.dataset.id = String(row.id);
    if (row.level >= 0 && row.level <= 3) tr.className = 'log-alert';
    tr.appendChild(cell(row.timestamp, 'log-time'));
    tr.appendChild(cell(row.levelName));
    tr.appendChild(cell(row.host));
    tr.appendChild(cell(row.app));
    tr.appendChild(cell(row.client));
    tr.appendChild(cell(row.logger));
    tr.appendChild(cell(row.file + ':' + row.line));
    tr.appendChild(cell(row.function));
    tr.appendChild(cell(row.message, 'log-message'));
    return tr;
  }

  // `rows` arrive oldest first: each goes on top of the one before.
  function prepend(rows) {
    for (var i = 0; i < rows.length; i++) {
      body.insertBefore(rowElement(rows[i]), body.firstChild);
      newest = String(rows[i].id);
    }
    while (body.rows.length > MAX_ROWS) body.deleteRow(body.rows.length - 1);
    addToCount(rows.length, false);
  }

  function start() {
    say(FOLLOWING);
    stream = common.followStream(function () {
      // Each stream, a reconnect's too, starts after the newest row shown.
      var query = toggle.dataset.query;
      return toggle.dataset.events + '?' + (query ? query + '&' : '') + 'after=' + newest;
    }, {
      logs: function (event) {
        prepend(JSON.parse(event.data));
      },
      skipped: function (event) {
        var gap = JSON.parse(event.data);
        addToCount(0, true);
        say('Following: too far behind, rows ' + (gap.after + 1) + ' to ' + gap.resumeAfter +
            ' were skipped.');
      },
    }, {
      onOpen: function () {
        say(FOLLOWING);
      },
      onDown: function () {
        say(common.messages.reconnecting);
      },
    });
  }

  function stop() {
    if (stream) stream.stop();
    stream = null;
    say('');
  }

  toggle.addEventListener('change', function () {
    if (toggle.checked) start(); else stop();
  });
  if (toggle.checked && !toggle.disabled) start();
})();
