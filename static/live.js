// The live field wall (/live/).
//
// One tile per field, in field order, each a copy of the page's
// #tile-template. Every "status" event of the server's stream (the URL in
// #wall's data-events) carries one field's whole entry: its match, its
// record, each station's problem states ("problems"), whether its match is
// running, and how long ago (ageMs) the server received it. The script
// fills the field's tile from that alone, so a reconnect's snapshot simply
// repaints the wall.
//
// Problems are the server's: the page keeps no threshold of its own. A
// station's states (noLink, lowBattery, poorRadio) are classes on its team
// cell, each with a word, so they read from across the room. A field is
// silent while the server has a fieldSilent incident going on it (until
// its end event, or the field's next report); a field that stops after its
// match ended is idle: greyed, not a problem. How long a field may go
// without a report before the page greys it is the server's number too
// (#wall's data-silent-after-ms). Ages are counted from the server's ageMs
// plus this page's own clock since the event arrived, never from the
// browser's date.
//
// Above the wall the strip lists the incidents going on and those that
// ended in the last two minutes, newest first: "incident" events as they
// start and end, and at each (re)connect what /api/incidents (#wall's
// data-incidents) says is going on and started last.
//
// A wall of 40 fields gets hundreds of events a second, so the page writes
// only what changed, and routine changes (the timer, battery and radio
// readings) wait for one repaint of the whole wall a few times a second.
// What must be seen at once skips that wait: a team's link, its mode, its
// problem states, a team arriving or leaving, and every incident.
//
// While the stream is down a banner says so; common.js reconnects it.
// live_layout.js sizes the tiles to the screen.
//
// Plain script, no framework; every value goes in as text.
(function () {
  'use strict';

  // Routine changes wait at most this long; stale tiles and the strip's
  // expired entries are looked for at the same beat.
  var REPAINT_MS = 500;
  // The strip keeps an incident this long after its end, and shows at most
  // this many: past them (or past what its row holds) its last place says
  // how many more there are.
  var STRIP_KEEP_MS = 2 * 60 * 1000;
  var STRIP_MOST = 8;
  // Read at each (re)connect: every ongoing incident, and the newest ones
  // to start, among which are those that ended in the last two minutes
  // unless a flood of others started after them.
  var ONGOING_PAGE = 1000;
  var RECENT_PAGE = 100;
  var MILLIS_PER_HOUR = 3600000;

  var common = window.KestranCommon;
  var wall = document.getElementById('wall');
  var banner = document.getElementById('live-banner');
  var empty = document.getElementById('wall-empty');
  var tileTemplate = document.getElementById('tile-template');
  var stripList = document.getElementById('strip-list');
  var stripNone = document.getElementById('strip-none');
  var silentAfterMs = Number(wall.getAttribute('data-silent-after-ms'));

  var roundNames = {};
  document.querySelectorAll('#round-names li').forEach(function (li) {
    roundNames[li.getAttribute('data-round')] = li.textContent;
  });

  var kindWords = {};
  document.querySelectorAll('#kind-words li').forEach(function (li) {
    kindWords[li.getAttribute('data-kind')] = li.textContent;
  });

  var layout = window.KestranLiveLayout.follow(
      wall, tileTemplate.content.firstElementChild.cloneNode(true), alertWord);

  // By field key: { element, parts, teams, name, received, receivedAt,
  // running, shown, waiting }. `name` is "set-field", `received` the
  // server's time text of the last report, `receivedAt` the same on this
  // page's clock (performance.now()); `shown` holds the texts and marks on
  // screen, `waiting` an entry not yet shown.
  var tiles = {};
  var tileByName = {};
  var refitPending = false;

  // The incidents the strip may show, by id: { incident, endedAt, read,
  // stream } where `endedAt` is the end on this page's clock (null while
  // ongoing, or while a read one waits for the server's clock), `read` says
  // it came from /api/incidents, and `stream` counts the connection it came
  // on. A server started again numbers its incidents anew, so what came on
  // an earlier connection is the server's word no longer.
  var incidents = {};
  var stream = 0;
  // The ongoing fieldSilent incident of each field, by "set-field".
  var silences = {};
  // The server's stored time (as a number, see common.storedMillis) less this
  // page's clock; null until a status entry tells it.
  var serverOffset = null;
  var stripChanged = false;
  var stripSlots = STRIP_MOST;
  var stripShown = null; // what the strip shows, as showStrip keys it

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
  // link, its mode and its problem states (`states`, the server's names).
  // A station with no team name has no team in this match: it shows a
  // dash and no problem.
  function teamHeadline(team, states) {
    var name = teamName(team);
    var present = name !== '';
    return {
      name: present ? name : '—',
      link: !present ? 'No team' : has(states, 'noLink') ? 'NO LINK' : 'Link',
      mode: present ? modeText(team.FieldBits) : '—',
      states: present && Array.isArray(states) ? states.join() : '',
    };
  }

  // All that one team cell shows: its headline, readings and problems.
  function teamView(team, states) {
    var view = teamHeadline(team, states);
    var present = view.link !== 'No team';
    var linked = view.link === 'Link';
    var battery = present ? team.BatteryLevel : null;
    var radio = present ? team.RadioQuality : null;
    var lowBattery = present && has(states, 'lowBattery');
    var poorRadio = present && has(states, 'poorRadio');
    var alerts = [];
    if (present && !linked) alerts.push('NO LINK');
    if (lowBattery) alerts.push('BATTERY ' + battery + ' %');
    if (poorRadio) alerts.push('RADIO ' + radio);
    // Without a link the battery and radio readings are not the team's.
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

  // The server's problem states of the station of `cell` in `entry`.
  function statesOf(entry, cell) {
    return Array.isArray(entry.problems) ? entry.problems[cell.index] : undefined;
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
    shown.states = view.states;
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
      var headline = teamHeadline(teamOf(entry, team), statesOf(entry, team));
      return team.shown.link !== headline.link || team.shown.mode !== headline.mode ||
          team.shown.name !== headline.name || team.shown.states !== headline.states;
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
      showTeam(team, teamView(teamOf(entry, team), statesOf(entry, team)));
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
      name: fieldName(entry),
      received: '',
      running: false,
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
      tileByName[tile.name] = tile;
    }
    var now = performance.now();
    var received = typeof entry.received === 'string' ? entry.received : '';
    if (serverOffset === null && received !== '') {
      serverOffset = common.storedMillis(received) + (entry.ageMs || 0) - now;
      placeReadIncidents(now);
    }
    tile.receivedAt = now - (entry.ageMs || 0);
    tile.received = received;
    tile.running = entry.matchRunning === true;
    // A report after a silence began ends it here, whenever the server's
    // end event comes.
    var silence = silences[tile.name];
    var resumed = silence && received > silence.start;
    if (resumed) delete silences[tile.name];
    if (urgent(tile, entry)) {
      show(tile, entry);
      markStale(tile, now);
    } else {
      tile.waiting = entry;
      if (resumed) markStale(tile, now);
    }
  }

  // A tile is stale (greyed) once it went without a report for the
  // server's silence time, and silent (a problem) while the server has a
  // fieldSilent incident going on its field. A stale field whose match
  // stood still is idle, and says so; one whose match runs waits for the
  // server's verdict.
  function markStale(tile, now) {
    var age = now - tile.receivedAt;
    var silent = Boolean(silences[tile.name]);
    var stale = silent || age > silentAfterMs;
    var text = '';
    if (silent) text = 'NO REPORT FOR ' + common.duration(age);
    else if (stale && !tile.running) text = 'IDLE FOR ' + common.duration(age);
    ['stale', 'silent'].forEach(function (mark) {
      var on = mark === 'stale' ? stale : silent;
      if (tile.shown[mark] === on) return;
      tile.shown[mark] = on;
      tile.element.classList.toggle(mark, on);
    });
    write(tile.shown, 'staleText', tile.parts.stale, text);
  }

  // The wall's routine repaint: every waiting entry, the stale marks, and
  // the strip once an entry expired.
  function repaint() {
    var now = performance.now();
    Object.keys(tiles).forEach(function (key) {
      var tile = tiles[key];
      if (tile.waiting) show(tile, tile.waiting);
      markStale(tile, now);
    });
    expireIncidents(now);
    if (stripChanged) showStrip();
  }

  function fieldName(item) {
    return item.fieldSet + '-' + item.field;
  }

  // Takes one incident, as an "incident" event or /api/incidents gives it.
  // `read` says it came from /api/incidents, whose ended ones wait for the
  // server's clock. An ended incident is never made ongoing again by an
  // older copy of it.
  function takeIncident(incident, read, now) {
    var id = incident.id;
    var known = incidents[id] && incidents[id].stream === stream ? incidents[id] : null;
    var ended = typeof incident.lastedMs === 'number';
    if (known && known.incident.lastedMs !== null) return;
    var record = { incident: incident, endedAt: null, read: read, stream: stream };
    if (ended) record.endedAt = read ? endOnPageClock(incident, now) : now;
    incidents[id] = record;
    if (incident.kind === 'fieldSilent') takeSilence(incident, ended, now);
    stripChanged = true;
  }

  // The end of a read incident on this page's clock, from the server's;
  // null while it is not known.
  function endOnPageClock(incident, now) {
    if (serverOffset === null) return null;
    var end = common.storedMillis(incident.start) + incident.lastedMs - serverOffset;
    // A change of the server's clock (a time zone's hour) leaves it in the
    // window no longer than a live one.
    return isNaN(end) || end > now + MILLIS_PER_HOUR ? now : Math.min(end, now);
  }

  // Read incidents that ended, once the server's clock is known.
  function placeReadIncidents(now) {
    Object.keys(incidents).forEach(function (id) {
      var record = incidents[id];
      if (record.read && record.endedAt === null && record.incident.lastedMs !== null) {
        record.endedAt = endOnPageClock(record.incident, now);
        stripChanged = true;
      }
    });
  }

  function takeSilence(incident, ended, now) {
    var name = fieldName(incident);
    var tile = tileByName[name];
    var known = silences[name];
    if (ended) {
      if (!known || known.id !== incident.id) return;
      delete silences[name];
    } else {
      // The field reported since: the silence is over already.
      if (tile && tile.received > incident.start) return;
      silences[name] = incident;
    }
    if (tile) markStale(tile, now);
  }

  // Forgets `incident`, which came on an earlier connection.
  function forget(incident, now) {
    delete incidents[incident.id];
    var name = fieldName(incident);
    if (silences[name] && silences[name].id === incident.id) {
      delete silences[name];
      if (tileByName[name]) markStale(tileByName[name], now);
    }
  }

  function expireIncidents(now) {
    Object.keys(incidents).forEach(function (id) {
      var record = incidents[id];
      var lasted = record.incident.lastedMs !== null;
      if (lasted && record.endedAt !== null && now - record.endedAt >= STRIP_KEEP_MS) {
        delete incidents[id];
        stripChanged = true;
      }
    });
  }

  // Newest first: by start, then by the server's order.
  function newerFirst(a, b) {
    if (a.start !== b.start) return a.start < b.start ? 1 : -1;
    return b.id - a.id;
  }

  function stripPart(className, text) {
    var part = document.createElement('span');
    part.className = className;
    part.textContent = text;
    return part;
  }

  function stripEntry(incident) {
    var ongoing = incident.lastedMs === null;
    var entry = document.createElement('li');
    entry.className = 'strip-entry ' + (ongoing ? 'ongoing' : 'ended');
    entry.setAttribute('data-id', String(incident.id));
    entry.setAttribute('data-kind', incident.kind);
    entry.appendChild(stripPart('strip-kind', kindWords[incident.kind] || incident.kind));
    // An ongoing one says so by its colour; the word is for screen readers.
    var length = stripPart('strip-length', ongoing ? 'ongoing' : common.duration(incident.lastedMs));
    if (ongoing) length.classList.add('visually-hidden');
    entry.appendChild(length);
    var where = stripPart('strip-where', '');
    // The word "Field" only where the entry has the room (live.css).
    where.appendChild(stripPart('strip-field-word', 'Field '));
    where.appendChild(document.createTextNode(
        fieldName(incident) + (incident.station ? ' · ' + incident.station : '')));
    entry.appendChild(where);
    entry.appendChild(stripPart('strip-team', incident.team || '—'));
    return entry;
  }

  // Lays the strip out again: its entries newest first, as many as its row
  // holds, the last place taken by "+N more" when there are more.
  function showStrip() {
    stripChanged = false;
    var shown = Object.keys(incidents).map(function (id) {
      return incidents[id];
    }).filter(function (record) {
      return record.incident.lastedMs === null || record.endedAt !== null;
    }).map(function (record) {
      return record.incident;
    }).sort(newerFirst);
    var places = Math.max(2, Math.min(STRIP_MOST, stripSlots));
    var fit = shown.length > places ? places - 1 : shown.length;
    // Most changes (an incident out of sight that ends) leave what shows
    // as it is: then the strip is not laid out again.
    var key = shown.slice(0, fit).map(function (incident) {
      return incident.id + ':' + incident.lastedMs;
    }).join() + '+' + (shown.length - fit);
    if (key === stripShown) return;
    stripShown = key;
    var items = document.createDocumentFragment();
    shown.slice(0, fit).forEach(function (incident) {
      items.appendChild(stripEntry(incident));
    });
    if (fit < shown.length) {
      var more = document.createElement('li');
      more.className = 'strip-more';
      more.textContent = '+' + (shown.length - fit) + ' more';
      items.appendChild(more);
    }
    stripList.textContent = '';
    stripList.appendChild(items);
    stripNone.hidden = shown.length > 0;
  }

  // How many entries the strip holds at this width: its columns times the
  // rows live.css gives it (--strip-rows).
  function measureStrip() {
    var style = getComputedStyle(stripList);
    var columns = style.gridTemplateColumns.split(' ').filter(Boolean).length || 1;
    var rows = Number(style.getPropertyValue('--strip-rows')) || 1;
    var slots = columns * rows;
    if (slots !== stripSlots) {
      stripSlots = slots;
      showStrip();
    }
  }

  function onIncident(event) {
    var incident;
    try {
      incident = JSON.parse(event.data);
    } catch {
      return; // one bad event leaves the strip as it was
    }
    if (isIncident(incident)) {
      takeIncident(incident, false, performance.now());
      showStrip();
    }
  }

  function isIncident(incident) {
    return incident && typeof incident.id === 'number' && typeof incident.kind === 'string' &&
        typeof incident.fieldSet === 'number' && typeof incident.field === 'number' &&
        typeof incident.start === 'string' &&
        (incident.lastedMs === null || typeof incident.lastedMs === 'number');
  }

  // What was missed while the stream was down: the server's ongoing
  // incidents and its newest ended ones replace what came on earlier
  // connections. Events that came meanwhile win over what the answers say.
  function readIncidents() {
    var asked = stream;
    var base = wall.getAttribute('data-incidents');
    var read = function (query) {
      return fetch(base + query, { headers: { Accept: 'application/json' } })
        .then(function (reply) {
          return reply.ok ? reply.json() : { incidents: [] };
        });
    };
    Promise.all([read('?ongoing=1&limit=' + ONGOING_PAGE), read('?limit=' + RECENT_PAGE)])
      .then(function (answers) {
        if (asked !== stream) return; // a newer connection asks again
        var now = performance.now();
        Object.keys(incidents).forEach(function (id) {
          if (incidents[id].stream !== stream) forget(incidents[id].incident, now);
        });
        answers.forEach(function (answer) {
          (Array.isArray(answer.incidents) ? answer.incidents : []).forEach(function (incident) {
            if (isIncident(incident)) takeIncident(incident, true, now);
          });
        });
        showStrip();
      })
      .catch(function () {
        // The stream's own error brings the next attempt.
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
  window.addEventListener('resize', measureStrip);
  measureStrip();
  showStrip();

  common.followStream(function () {
    return wall.getAttribute('data-events');
  }, { status: onStatus, incident: onIncident }, {
    onOpen: function () {
      setDisconnected(false);
      // The server's clock again, in case it changed while away.
      serverOffset = null;
      stream += 1;
      readIncidents();
    },
    onDown: function () {
      setDisconnected(true);
    },
  });
})();
