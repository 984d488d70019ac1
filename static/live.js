// The live field wall (/live/).
//
// One tile per field, in field order, each a copy of the page's
// #tile-template. Every "status" event of the server's stream (the URL in
// #wall's data-events) carries one field's whole entry: its match, its
// record, and how long ago (ageMs) the server received it. The script fills
// the field's tile from that alone, so a reconnect's snapshot simply
// repaints the wall.
//
// Problems are classes on the team cell or the tile, each with a word, so
// they read from across the room: a team without its link, a battery under
// 20 %, a radio quality under 50, and a field with no report for 3 s.
// Staleness is counted from the server's ageMs plus this page's own clock
// since the event arrived, never from the browser's date.
//
// While the stream is down a banner says so; common.js reconnects it.
//
// Plain script, no framework; every value goes in as text.
(function () {
  'use strict';

  var STALE_AFTER_MS = 3000;
  var LOW_BATTERY_PERCENT = 20; // below this is a problem
  var POOR_RADIO_QUALITY = 50; // below this is a problem
  var TICK_MS = 250; // how often stale tiles are looked for

  var common = window.KestranCommon;
  var wall = document.getElementById('wall');
  var banner = document.getElementById('live-banner');
  var empty = document.getElementById('wall-empty');
  var tileTemplate = document.getElementById('tile-template');

  var roundNames = {};
  document.querySelectorAll('#round-names li').forEach(function (li) {
    roundNames[li.getAttribute('data-round')] = li.textContent;
  });

  // By field key: { element, receivedAt } with receivedAt on this page's
  // clock (performance.now()).
  var tiles = {};

  function roundName(round) {
    return roundNames[String(round)] || 'Round ' + round;
  }

  function has(names, name) {
    return Array.isArray(names) && names.indexOf(name) >= 0;
  }

  // The team's mode by its field bits, the first of these that is set.
  function modeText(fieldBits) {
    if (has(fieldBits, 'Disabled')) return 'Disabled';
    if (has(fieldBits, 'Autonomous')) return 'Autonomous';
    if (has(fieldBits, 'DriverControl')) return 'Driver';
    return 'No mode';
  }

  function setText(root, selector, text) {
    root.querySelector(selector).textContent = text;
  }

  function alertWord(text) {
    var word = document.createElement('span');
    word.className = 'alert-word';
    word.textContent = text;
    return word;
  }

  // One team cell. A station with no team name has no team in this match:
  // it shows a dash and no problem.
  function fillTeam(cell, team) {
    var name = team && typeof team.TeamName === 'string' ? team.TeamName : '';
    var present = name !== '';
    var linked = present && has(team.Status, 'Connected');
    var battery = present ? team.BatteryLevel : null;
    var radio = present ? team.RadioQuality : null;
    // Without a link the battery and radio readings are not the team's.
    var lowBattery = linked && battery < LOW_BATTERY_PERCENT;
    var poorRadio = linked && radio < POOR_RADIO_QUALITY;

    setText(cell, '.team-name', present ? name : '—');
    setText(cell, '.team-link', !present ? 'No team' : linked ? 'Link' : 'NO LINK');
    setText(cell, '.team-mode', present ? modeText(team.FieldBits) : '—');
    setText(cell, '.team-battery', linked ? battery + ' %' : '—');
    setText(cell, '.team-radio', linked ? 'Radio ' + radio : 'Radio —');

    var alerts = cell.querySelector('.team-alerts');
    alerts.textContent = '';
    if (present && !linked) alerts.appendChild(alertWord('NO LINK'));
    if (lowBattery) alerts.appendChild(alertWord('BATTERY ' + battery + ' %'));
    if (poorRadio) alerts.appendChild(alertWord('RADIO ' + radio));

    cell.classList.toggle('no-team', !present);
    cell.classList.toggle('no-link', present && !linked);
    cell.classList.toggle('low-battery', lowBattery);
    cell.classList.toggle('poor-radio', poorRadio);
    cell.classList.toggle('problem', (present && !linked) || lowBattery || poorRadio);
  }

  // A tile for the field `entry` reports, its key the server's.
  function newTile(entry, fieldsPath) {
    var key = entry.key;
    var tile = tileTemplate.content.firstElementChild.cloneNode(true);
    tile.setAttribute('data-key', String(key));
    tile.setAttribute('href', fieldsPath + entry.fieldSet + '/' + entry.field);
    setText(tile, '.tile-field', 'Field ' + entry.fieldSet + '-' + entry.field);
    // Tiles stay in field order, like the tabs of the field pages.
    var next = null; // the tile of the next field up, if any
    Object.keys(tiles).forEach(function (other) {
      var k = Number(other);
      if (k > key && (next === null || k < Number(next.getAttribute('data-key')))) {
        next = tiles[other].element;
      }
    });
    wall.insertBefore(tile, next);
    empty.hidden = true;
    return { element: tile, receivedAt: 0 };
  }

  function showEntry(entry) {
    var tile = tiles[entry.key];
    if (!tile) {
      tile = newTile(entry, wall.getAttribute('data-fields'));
      tiles[entry.key] = tile;
    }
    tile.receivedAt = performance.now() - (entry.ageMs || 0);
    var el = tile.element;
    var match = entry.match || {};
    var status = entry.status || {};
    setText(el, '.tile-match',
        roundName(match.round) + ' ' + match.instance + '-' + match.num);
    setText(el, '.tile-timer', common.clockMillis(status.FieldMatchTimer || 0));
    var teams = Array.isArray(status.TeamStatus) ? status.TeamStatus : [];
    el.querySelectorAll('.team').forEach(function (cell) {
      fillTeam(cell, teams[Number(cell.getAttribute('data-team'))]);
    });
    markStale(tile, performance.now());
  }

  function markStale(tile, now) {
    var age = now - tile.receivedAt;
    var stale = age >= STALE_AFTER_MS;
    tile.element.classList.toggle('stale', stale);
    setText(tile.element, '.tile-stale', stale ? 'NO REPORT FOR ' + common.duration(age) : '');
  }

  function onStatus(event) {
    var entry;
    try {
      entry = JSON.parse(event.data);
    } catch {
      return; // one bad event leaves the wall as it was
    }
    if (entry && typeof entry.key === 'number' && typeof entry.fieldSet === 'number' &&
        typeof entry.field === 'number') {
      showEntry(entry);
    }
  }

  function setDisconnected(down) {
    banner.hidden = !down;
  }

  window.setInterval(function () {
    var now = performance.now();
    Object.keys(tiles).forEach(function (key) {
      markStale(tiles[key], now);
    });
  }, TICK_MS);

  common.followStream(function () {
    return wall.getAttribute('data-events');
  }, { status: onStatus }, {
    onOpen: function () {
      setDisconnected(false);
    },
    onDown: function () {
      setDisconnected(true);
    },
  });
})();
