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
// A wall of 40 fields gets hundreds of events a second, so the page writes
// only what changed, and routine changes (the timer, battery and radio
// readings) wait for one repaint of the whole wall a few times a second.
// What must be seen at once skips that wait: a team's link, its mode, or a
// team arriving or leaving is shown as its event arrives.
//
// While the stream is down a banner says so; common.js reconnects it.
// live_layout.js sizes the tiles to the screen.
//
// Plain script, no framework; every value goes in as text.
(function () {
  'use strict';

  var STALE_AFTER_MS = 3000;
  var LOW_BATTERY_PERCENT = 20; // below this is a problem
  var POOR_RADIO_QUALITY = 50; // below this is a problem
  // Routine changes wait at most this long; stale tiles are looked for at
  // the same beat.
  var REPAINT_MS = 500;

  var common = window.KestranCommon;
  var wall = document.getElementById('wall');
  var banner = document.getElementById('live-banner');
  var empty = document.getElementById('wall-empty');
  var tileTemplate = document.getElementById('tile-template');

  var roundNames = {};
  document.querySelectorAll('#round-names li').forEach(function (li) {
    roundNames[li.getAttribute('data-round')] = li.textContent;
  });

  var layout = window.KestranLiveLayout.follow(
      wall, tileTemplate.content.firstElementChild.cloneNode(true), alertWord);

  // By field key: { element, parts, teams, receivedAt, shown, waiting }.
  // `receivedAt` is on this page's clock (performance.now()); `shown` holds
  // the texts and marks on screen, `waiting` an entry not yet shown.
  var tiles = {};
  var refitPending = false;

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

  function alertWord(text) {
    var word = document.createElement('span');
    word.className = 'alert-word';
    word.textContent = text;
    return word;
  }

  function teamName(team) {
    return team && typeof team.TeamName === 'string' ? team.TeamName : '';
  }

  // What must show at once of one team cell: who is at the station, its
  // link and its mode. A station with no team name has no team in this
  // match: it shows a dash and no problem.
  function teamHeadline(team) {
    var name = teamName(team);
    var present = name !== '';
    var linked = present && has(team.Status, 'Connected');
    return {
      name: present ? name : '—',
      link: !present ? 'No team' : linked ? 'Link' : 'NO LINK',
      mode: present ? modeText(team.FieldBits) : '—',
    };
  }

  // All that one team cell shows: its headline, readings and problems.
  function teamView(team) {
    var view = teamHeadline(team);
    var present = teamName(team) !== '';
    var linked = present && has(team.Status, 'Connected');
    var battery = present ? team.BatteryLevel : null;
    var radio = present ? team.RadioQuality : null;
    // Without a link the battery and radio readings are not the team's.
    var lowBattery = linked && battery < LOW_BATTERY_PERCENT;
    var poorRadio = linked && radio < POOR_RADIO_QUALITY;
    var alerts = [];
    if (present && !linked) alerts.push('NO LINK');
    if (lowBattery) alerts.push('BATTERY ' + battery + ' %');
    if (poorRadio) alerts.push('RADIO ' + radio);
    view.battery = linked ? battery + ' %' : '—';
    view.radio = linked ? 'Radio ' + radio : 'Radio —';
    view.alerts = alerts.join('\n');
    view.marks = {
      'no-team': !present,
      'no-link': present && !linked,
      'low-battery': lowBattery,
      'poor-radio': poorRadio,
      problem: alerts.length > 0,
    };
    return view;
  }

  // `entry`'s record of the team in `cell` (a tile's team), if any.
  function teamOf(entry, cell) {
    var status = entry.status || {};
    return Array.isArray(status.TeamStatus) ? status.TeamStatus[cell.index] : undefined;
  }

  // Sets `element`'s text to `text` unless `shown[key]` says it has it.
  // The element keeps its one text node, whose data changes: the browser
  // then redoes that line alone.
  function write(shown, key, element, text) {
    if (shown[key] === text) return;
    shown[key] = text;
    var node = element.firstChild;
    if (node && node.nodeType === Node.TEXT_NODE && !node.nextSibling) node.data = text;
    else element.textContent = text;
  }

  function showTeam(team, view) {
    var shown = team.shown;
    if (shown.name !== view.name) {
      var scale = layout.nameScale(view.name);
      if (scale < 1) team.parts.name.style.setProperty('--name-scale', scale.toFixed(3));
      else team.parts.name.style.removeProperty('--name-scale');
    }
    write(shown, 'name', team.parts.name, view.name);
    write(shown, 'link', team.parts.link, view.link);
    write(shown, 'mode', team.parts.mode, view.mode);
    write(shown, 'battery', team.parts.battery, view.battery);
    write(shown, 'radio', team.parts.radio, view.radio);
    if (shown.alerts !== view.alerts) {
      shown.alerts = view.alerts;
      team.parts.alerts.textContent = '';
      if (view.alerts !== '') {
        view.alerts.split('\n').forEach(function (text) {
          team.parts.alerts.appendChild(alertWord(text));
        });
      }
    }
    Object.keys(view.marks).forEach(function (mark) {
      if (shown['mark ' + mark] === view.marks[mark]) return;
      shown['mark ' + mark] = view.marks[mark];
      team.cell.classList.toggle(mark, view.marks[mark]);
    });
  }

  // True when `entry` changes what must show at once of a team in `tile`.
  // Runs for every event, so it works out the headlines alone.
  function urgent(tile, entry) {
    return tile.teams.some(function (team) {
      var headline = teamHeadline(teamOf(entry, team));
      return team.shown.link !== headline.link || team.shown.mode !== headline.mode ||
          team.shown.name !== headline.name;
    });
  }

  function show(tile, entry) {
    tile.waiting = null;
    var match = entry.match || {};
    var status = entry.status || {};
    write(tile.shown, 'match', tile.parts.match,
        roundName(match.round) + ' ' + match.instance + '-' + match.num);
    write(tile.shown, 'timer', tile.parts.timer, common.clockMillis(status.FieldMatchTimer || 0));
    tile.teams.forEach(function (team) {
      showTeam(team, teamView(teamOf(entry, team)));
    });
  }

  // A tile for the field `entry` reports, its key the server's.
  function newTile(entry) {
    var key = entry.key;
    var element = tileTemplate.content.firstElementChild.cloneNode(true);
    element.setAttribute('data-key', String(key));
    element.setAttribute('href', wall.getAttribute('data-fields') + entry.fieldSet + '/' +
        entry.field);
    element.querySelector('.tile-field').textContent =
        'Field ' + entry.fieldSet + '-' + entry.field;
    var tile = {
      element: element,
      parts: {
        match: element.querySelector('.tile-match'),
        timer: element.querySelector('.tile-timer'),
        stale: element.querySelector('.tile-stale'),
      },
      teams: Array.prototype.map.call(element.querySelectorAll('.team'), function (cell) {
        return {
          cell: cell,
          index: Number(cell.getAttribute('data-team')),
          parts: {
            name: cell.querySelector('.team-name'),
            link: cell.querySelector('.team-link'),
            mode: cell.querySelector('.team-mode'),
            battery: cell.querySelector('.team-battery'),
            radio: cell.querySelector('.team-radio'),
            alerts: cell.querySelector('.team-alerts'),
          },
          shown: {},
        };
      }),
      receivedAt: 0,
      shown: {},
      waiting: null,
    };
    // Tiles stay in field order, like the tabs of the field pages.
    var next = null; // the tile of the next field up, if any
    Object.keys(tiles).forEach(function (other) {
      var k = Number(other);
      if (k > key && (next === null || k < Number(next.getAttribute('data-key')))) {
        next = tiles[other].element;
      }
    });
    wall.insertBefore(element, next);
    empty.hidden = true;
    // One fit for the tiles of a whole snapshot, before they are painted.
    if (!refitPending) {
      refitPending = true;
      window.requestAnimationFrame(function () {
        refitPending = false;
        layout.refit();
      });
    }
    return tile;
  }

  function showEntry(entry) {
    var tile = tiles[entry.key];
    if (!tile) {
      tile = newTile(entry);
      tiles[entry.key] = tile;
    }
    var now = performance.now();
    tile.receivedAt = now - (entry.ageMs || 0);
    if (urgent(tile, entry)) {
      show(tile, entry);
      markStale(tile, now);
    } else {
      tile.waiting = entry;
    }
  }

  function markStale(tile, now) {
    var age = now - tile.receivedAt;
    var stale = age >= STALE_AFTER_MS;
    if (tile.shown.stale !== stale) {
      tile.shown.stale = stale;
      tile.element.classList.toggle('stale', stale);
    }
    write(tile.shown, 'staleText', tile.parts.stale,
        stale ? 'NO REPORT FOR ' + common.duration(age) : '');
  }

  // The wall's routine repaint: every waiting entry, and the stale marks.
  function repaint() {
    var now = performance.now();
    Object.keys(tiles).forEach(function (key) {
      var tile = tiles[key];
      if (tile.waiting) show(tile, tile.waiting);
      markStale(tile, now);
    });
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

  window.setInterval(repaint, REPAINT_MS);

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
