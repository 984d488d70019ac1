// How the live wall's tiles share the screen (/live/): the number of
// columns, the tiles' type size and how much each tile shows, for the
// number of fields and the room the window leaves below the wall's top.
//
// Everything in a tile is sized in em of its team names, so one number (the
// wall's --tile-font) scales a tile whole. A tile's size in em is measured
// once per density from a hidden sample tile at a large type size; the fit
// is then arithmetic. The room is measured, never assumed: the window's
// height less the wall's top (whatever stands above it: the navigation, the
// disconnected banner), so a change above the wall refits it as a resize
// does.
//
// Densities: "roomy" tiles show each station's name and the problem words;
// "compact" ones drop both (names, link, mode, battery and radio, and the
// problem marks on them, stay). Past what one screen holds at the smallest
// readable size, the wall keeps roomy tiles at a readable size and
// scrolls.
//
// Plain script, no framework. Defines one global, KestranLiveLayout.
(function () {
  'use strict';

  var SAMPLE_FONT_PX = 100; // the sample tile's type size: fine-grained em
  var ROOMY_MIN_FONT_PX = 18; // smaller roomy tiles turn compact
  var MIN_FONT_PX = 10; // smaller than this, the wall scrolls instead
  var MAX_FONT_PX = 56; // a few fields on a big screen stay this size
  var GAP_EM = 0.3; // between tiles
  // Rounding of the sizes the browser lays out must not add a scroll bar.
  var FIT_SLACK = 0.985;
  var BOTTOM_ROOM_PX = 2;
  // Canvas and layout round text widths apart by a pixel or so.
  var NAME_SLACK = 0.97;
  var DENSITIES = ['roomy', 'compact'];
  // A canvas takes font-stretch by its keyword only.
  var STRETCH_KEYWORDS = {
    '50%': 'ultra-condensed', '62.5%': 'extra-condensed', '75%': 'condensed',
    '87.5%': 'semi-condensed', '100%': 'normal', '112.5%': 'semi-expanded', '125%': 'expanded',
    '150%': 'extra-expanded', '200%': 'ultra-expanded',
  };
  // Wide capitals: the sample's team names, problem words and stale line
  // take the room the widest real ones take.
  var SAMPLE_TEXT = {
    '.tile-field': 'Field 88-88',
    '.tile-timer': '8:88',
    '.tile-match': 'Quarterfinals 8-88',
    '.tile-stale': 'NO REPORT FOR 88 min',
    '.team-name': 'MMMMMMMMMM',
    '.team-link': 'NO LINK',
    '.team-mode': 'Autonomous',
    '.team-battery': '88 %',
    '.team-radio': 'Radio 888',
  };
  var SAMPLE_ALERTS = ['BATTERY 88 %', 'RADIO 88'];

  // One tile's width and height in em for each density, and the room for a
  // team name in em, from `sample` (a tile like the real ones, not yet in
  // the page) laid out hidden inside `wall`.
  function measureTile(wall, sample, alertWord) {
    Object.keys(SAMPLE_TEXT).forEach(function (selector) {
      sample.querySelectorAll(selector).forEach(function (el) {
        el.textContent = SAMPLE_TEXT[selector];
      });
    });
    sample.querySelectorAll('.team-alerts').forEach(function (alerts) {
      SAMPLE_ALERTS.forEach(function (text) {
        alerts.appendChild(alertWord(text));
      });
    });
    sample.classList.add('stale', 'silent', 'tile-sample');
    sample.removeAttribute('href');
    sample.setAttribute('aria-hidden', 'true');
    var holder = document.createElement('div');
    holder.className = 'tile-sample-holder';
    holder.style.fontSize = SAMPLE_FONT_PX + 'px';
    holder.appendChild(sample);
    wall.parentNode.appendChild(holder);
    var sizes = {};
    DENSITIES.forEach(function (density) {
      holder.setAttribute('data-density', density);
      var box = sample.getBoundingClientRect();
      sizes[density] = { width: box.width / SAMPLE_FONT_PX, height: box.height / SAMPLE_FONT_PX };
    });
    var name = sample.querySelector('.team-name');
    var nameStyle = getComputedStyle(name);
    var measured = {
      tiles: sizes,
      nameEm: name.clientWidth / SAMPLE_FONT_PX,
      nameFont: nameStyle.fontWeight + ' ' + SAMPLE_FONT_PX + 'px ' + nameStyle.fontFamily,
      nameStretch: STRETCH_KEYWORDS[nameStyle.fontStretch] || 'normal',
    };
    holder.remove();
    return measured;
  }

  // The most columns' type size for `count` tiles of `size` em in `box` px:
  // { columns, fontPx }.
  function bestGrid(count, box, size) {
    var best = { columns: 1, fontPx: 0 };
    for (var columns = 1; columns <= count; columns++) {
      var rows = Math.ceil(count / columns);
      var byWidth = box.width / (columns * size.width + (columns - 1) * GAP_EM);
      var byHeight = box.height / (rows * size.height + (rows - 1) * GAP_EM);
      var fontPx = Math.min(byWidth, byHeight);
      if (fontPx > best.fontPx) best = { columns: columns, fontPx: fontPx };
    }
    return best;
  }

  // { density, columns, fontPx } for `count` tiles in `box`.
  function chooseLayout(count, box, tiles) {
    var roomy = bestGrid(count, box, tiles.roomy);
    if (roomy.fontPx >= ROOMY_MIN_FONT_PX) {
      return { density: 'roomy', columns: roomy.columns, fontPx: roomy.fontPx };
    }
    var compact = bestGrid(count, box, tiles.compact);
    if (compact.fontPx >= MIN_FONT_PX) {
      return { density: 'compact', columns: compact.columns, fontPx: compact.fontPx };
    }
    // More than a screen holds: as many readable roomy tiles a row as fit.
    var width = tiles.roomy.width;
    var columns = Math.max(1, Math.min(count,
        Math.floor((box.width / ROOMY_MIN_FONT_PX + GAP_EM) / (width + GAP_EM))));
    return { density: 'roomy', columns: columns,
      fontPx: box.width / (columns * width + (columns - 1) * GAP_EM) };
  }

  // Lays `wall` out for its tiles from now on, and again whenever the
  // window or anything above the wall changes size. `sample` is a tile to
  // measure (it is taken); `alertWord(text)` makes a problem word.
  // Returns { refit() } for a change of the tile count, and
  // nameScale(text) (see below).
  function follow(wall, sample, alertWord) {
    var measured = measureTile(wall, sample, alertWord);
    var canvas = document.createElement('canvas').getContext('2d');
    var applied = '';

    function refit() {
      var count = wall.children.length;
      if (count === 0) return;
      var top = wall.getBoundingClientRect().top + window.scrollY;
      var box = {
        width: wall.clientWidth,
        height: Math.max(0, window.innerHeight - top - BOTTOM_ROOM_PX),
      };
      var layout = chooseLayout(count, box, measured.tiles);
      var fontPx = Math.min(MAX_FONT_PX, Math.floor(layout.fontPx * FIT_SLACK * 100) / 100);
      var tile = measured.tiles[layout.density];
      var key = [layout.density, layout.columns, fontPx].join();
      if (key === applied) return; // nothing to lay out again
      applied = key;
      wall.setAttribute('data-density', layout.density);
      wall.style.setProperty('--tile-columns', String(layout.columns));
      wall.style.setProperty('--tile-font', fontPx + 'px');
      wall.style.setProperty('--tile-gap', GAP_EM + 'em');
      wall.style.setProperty('--tile-height', (tile.height * fontPx).toFixed(2) + 'px');
    }

    // The type size a team name needs, as a share of the tile's, so a
    // name wider than the room for ten wide characters is shrunk, never
    // cut. Pure arithmetic on the font: no layout is read.
    function nameScale(text) {
      canvas.font = measured.nameFont;
      canvas.fontStretch = measured.nameStretch;
      var em = canvas.measureText(text).width / SAMPLE_FONT_PX;
      var room = measured.nameEm * NAME_SLACK;
      return em <= room ? 1 : room / em;
    }

    window.addEventListener('resize', refit);
    // The body's size follows whatever stands above the wall.
    if (window.ResizeObserver) new ResizeObserver(refit).observe(document.body);
    refit();
    return { refit: refit, nameScale: nameScale };
  }

  window.KestranLiveLayout = { follow: follow };
})();
