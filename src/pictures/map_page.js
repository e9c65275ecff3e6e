// The map page: the objects that SC1MAP_DATA holds, drawn on a canvas that
// pans and zooms, and a plan for --apply made of the objects picked. The state
// is one object; the pictures are drawn from it, and the events only change it.
(function () {
  'use strict';
  const data = window.SC1MAP_DATA;
  const TYPE = 0, NUMBER = 1, OFFSET = 2, A = 3, B = 4, CODE = 5, RANGE = 6, REFUSAL = 7, TEXT = 8, RAW_A = 9,
    RAW_B = 10, KIND = 11, NOTE = 12, NOTE_TEXT = 13;
  // What every mark needs comes as little-endian arrays, decoded once; the
  // rest of each object as one line of the rows' element, read when it is shown.
  const decode = (text, Type) => {
    const binary = atob(text), bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return new Type(bytes.buffer, 0, bytes.length / Type.BYTES_PER_ELEMENT);
  };
  const columns = data.columns, count = columns.count;
  const T = decode(columns.type, Uint8Array), NUM = decode(columns.number, Int32Array);
  const PA = decode(columns.a, Float64Array), PB = decode(columns.b, Float64Array);
  const SC = decode(columns.code, Int8Array), REF = decode(columns.refusal, Uint8Array);
  const NT = decode(columns.note, Uint8Array), PLACE = decode(columns.place, Int32Array);
  delete data.columns;  // their text, some megabytes, is no longer needed once decoded
  const rowsElement = document.getElementById('rows'), rows = rowsElement.textContent;
  rowsElement.remove();  // read once, so that the document holds no element of tens of megabytes
  const rowStart = new Int32Array(count + 1);
  for (let i = 0, at = 0; i < count; i++) {
    at = rows.indexOf('\n', at) + 1;
    rowStart[i + 1] = at;
  }
  // One object as a whole: [type, number, offset, A, B, ScaleCode, range,
  // refusal, words, position A and B as stored, building kind, note kind, note].
  function obj(i) {
    const row = JSON.parse(rows.substring(rowStart[i], rowStart[i + 1] - 1));
    return [T[i], NUM[i], row[0], PA[i], PB[i], SC[i] < 0 ? null : SC[i], row[1], REF[i], row[2], row[4], row[5],
      row[3], NT[i], row[6]];
  }
  // The index of an object by its type and number: the objects come by type, then number.
  function indexOf(type, number) {
    let lo = 0, hi = count;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (T[mid] < type || (T[mid] === type && NUM[mid] < number)) lo = mid + 1; else hi = mid;
    }
    return lo < count && T[lo] === type && NUM[lo] === number ? lo : undefined;
  }
  const byName = { get(name) { const m = /^(\d+):(\d+)$/.exec(name); return m ? indexOf(Number(m[1]), Number(m[2])) : undefined; } };
  const REFUSALS = ['', 'too short to change', 'a library object, which is never changed'];

  const state = {
    cx: 16384, cy: 16384, scale: 1,    // the centre, in position units, and pixels per unit
    hidden: new Set(),                 // types switched off
    selected: new Set(),               // indices into objects
    hover: null,                       // the group under the pointer
    hoverRemoved: undefined,           // or the removed object
    pinned: null,                      // the group clicked, whose details stay
    found: -1,                         // the object that #find centred
    op: 'enlarge', factor: 4, miles: '10',  // a first plan that changes something
    drag: null,                        // a pan or a rectangle being drawn
  };

  // Objects at one place are one mark: a group, the list of their indices.
  const groups = [];
  const groupOf = new Int32Array(count);
  {
    for (let i = 0; i < count; i++) {
      if (PLACE[i] === i) {
        groupOf[i] = groups.length;
        groups.push([i]);
      } else {
        groupOf[i] = groupOf[PLACE[i]];
        groups[groupOf[i]].push(i);
      }
    }
  }
  // The layers the marks are drawn in, the densest type first, as the SVG map draws them.
  const drawOrder = data.drawOrder;
  const noted = [];  // the objects a comparison tells of
  for (let i = 0; i < count; i++) if (NT[i] > 0) noted.push(i);
  const removed = data.removed.map(r => ({ type: r[0], number: r[1], a: r[2], b: r[3], text: r[4] }));
  const paths = {};
  for (const t in data.types) paths[t] = new Path2D(data.types[t].path);

  // The page around the canvas. The file is named one way everywhere: as the
  // program was given it, quoted for this system's shell by the program.
  const fileName = data.file.replace(/^.*[\\/]/, '');
  const planName = fileName.replace(/\.sc1$/i, '') + '_plan.tsv';
  const counted = (n, one, many) => n + ' ' + (n === 1 ? one : many);
  const countText = n => n <= data.largestWholeCount ? String(n) : Math.floor(n / 1000) + 'k';
  const escape = s => String(s).replace(/[&<>"]/g, c => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]);
  const swatch = (t, hollow) => '<svg viewBox="-1.4 -1.4 2.8 2.8"><path d="' + data.types[t].path + '" fill="' +
    (hollow ? '#fff' : data.types[t].colour) + '" stroke="' + data.types[t].colour + '" stroke-width="' +
    (hollow ? .3 : 0) + '"/></svg>';
  let legend = '';
  for (const t in data.types) {
    const type = data.types[t];
    if (type.count === 0) continue;
    legend += '<label><input type="checkbox" id="type-' + t + '" checked>' + swatch(t, false) + t + ' ' +
      escape(type.name) + ' (' + type.count + ')</label>';
  }
  legend = '<div class="types">' + legend + '</div>';
  let libraries = 0;
  for (let i = 0; i < count; i++) if (REF[i] === 2) libraries++;
  if (libraries > 0) legend += '<div class="note">' + swatch(9, true) + ' hollow: library object, cannot be changed (' +
    libraries + ')</div>';
  const nd = data.notDrawn;
  const notDrawn = nd.tooShort + nd.damaged + nd.cutOff;
  if (notDrawn > 0) legend += '<div class="note">not drawn: ' + nd.tooShort + ' too short to hold coordinates, ' +
    nd.damaged + ' damaged, ' + nd.cutOff + ' cut off by the end of the file</div>';
  legend += '<div class="note">a number on a mark: objects at one place; click it to list them</div>';
  if (data.old !== null) legend += '<div class="note">solid ring: changed; dashed ring: new; dashed cross: only in ' +
    escape(data.old) + '</div>';
  const factors = [1, 4, 16, 64, 256];
  const applyCommand = 'sc1resize --apply PLAN ' + data.argument;
  document.body.insertAdjacentHTML('afterbegin',
    '<div id="map"><canvas id="canvas"></canvas></div><div id="panel">' +
    '<h1>' + escape(data.file) + '</h1><p class="counts">' + counted(count, 'object', 'objects') + ' drawn' +
    (data.old !== null ? ', changes since ' + escape(data.old) : '') + '</p>' +
    '<fieldset id="legend"><legend>Types</legend>' + legend + '</fieldset>' +
    '<div class="row"><label>Find <input id="find" placeholder="building:3"></label></div>' +
    '<fieldset class="plan"><legend>Plan</legend><div class="row"><select id="op"><option value="enlarge">enlarge</option>' +
    '<option value="reduce">reduce</option></select> by <select id="factor">' +
    factors.map(f => '<option' + (f === state.factor ? ' selected' : '') + '>' + f + '</option>').join('') +
    '</select>' +
    '<label>range <input id="range" value="10" inputmode="numeric"> nm</label></div>' +
    '<div class="row"><button id="download">Download plan</button><button id="clear">Clear selection</button></div>' +
    '<div id="plan"></div><div id="left-out" class="note"></div>' +
    '<div id="problem"></div></fieldset>' +
    '<div id="details"></div>' +
    '<p class="help">Drag to pan, wheel or pinch to zoom. Shift-drag selects the objects in a rectangle, ' +
    'shift-click adds or removes one. Download the plan, then <code id="apply">' +
    escape(applyCommand).replace('PLAN', '<var>PLAN</var>') + '</code>, PLAN being the plan downloaded (' +
    escape(planName) + ').</p></div>');
  const canvas = document.getElementById('canvas');
  const ctx = canvas.getContext('2d');
  const $ = id => document.getElementById(id);

  // The canvas's size, read once a frame (and at an input), never for each
  // mark: it is a layout value, dear to read.
  const size = { w: 0, h: 0, dpr: 1 };
  function measure() {
    size.w = canvas.clientWidth;
    size.h = canvas.clientHeight;
    size.dpr = window.devicePixelRatio || 1;
    const width = Math.round(size.w * size.dpr), height = Math.round(size.h * size.dpr);
    if (canvas.width === width && canvas.height === height) return false;
    canvas.width = width;
    canvas.height = height;
    return true;
  }

  // Where a place lands on the canvas, in CSS pixels.
  const toScreen = (a, b) => [size.w / 2 + (a - state.cx) * state.scale, size.h / 2 - (b - state.cy) * state.scale];
  const toPlace = (x, y) => [state.cx + (x - size.w / 2) / state.scale, state.cy - (y - size.h / 2) / state.scale];
  const codeOf = i => Math.min(SC[i] < 0 ? 4 : SC[i], data.radius.length - 1);
  const radius = i => data.radius[codeOf(i)];
  const visibleMembers = g => state.hidden.size === 0 ? g : g.filter(i => !state.hidden.has(T[i]));
  const largestRadius = data.radius[data.radius.length - 1];

  function fit() {
    let box = data.bounds;
    if (box === null && count > 0) {
      box = [Infinity, -Infinity, Infinity, -Infinity];
      for (let i = 0; i < count; i++) box = [Math.min(box[0], PA[i]), Math.max(box[1], PA[i]), Math.min(box[2], PB[i]),
        Math.max(box[3], PB[i])];
    }
    if (box === null) box = [16384, 16384, 16384, 16384];
    state.cx = (box[0] + box[1]) / 2;
    state.cy = (box[2] + box[3]) / 2;
    const spanA = Math.max(box[1] - box[0], 0.01), spanB = Math.max(box[3] - box[2], 0.01);
    state.scale = Math.min((size.w - 60) / spanA, (size.h - 60) / spanB);
  }

  // A round step, 1, 2 or 5 times a power of ten, about every 100 pixels.
  function gridStep(scale) {
    const raw = 100 / scale, power = Math.pow(10, Math.floor(Math.log10(raw)));
    for (const f of [1, 2, 5, 10]) if (f * power >= raw) return f * power;
    return 10 * power;
  }

  // The spatial index: the places cut into a grid of cells, and the groups of
  // each cell listed by the layer their mark is drawn in, so that a view
  // visits only the cells it shows and still draws the layers in order.
  const layerOf = t => drawOrder.indexOf(t);
  const index = (() => {
    let a0 = Infinity, a1 = -Infinity, b0 = Infinity, b1 = -Infinity;
    for (const g of groups) {
      a0 = Math.min(a0, PA[g[0]]); a1 = Math.max(a1, PA[g[0]]); b0 = Math.min(b0, PB[g[0]]); b1 = Math.max(b1, PB[g[0]]);
    }
    if (groups.length === 0) a0 = a1 = b0 = b1 = 0;
    const side = Math.max(1, Math.min(256, Math.ceil(Math.sqrt(groups.length / 4))));
    const cellA = Math.max(a1 - a0, 1e-9) / side, cellB = Math.max(b1 - b0, 1e-9) / side;
    const cells = side * side, layers = drawOrder.length;
    const column = a => Math.min(side - 1, Math.max(0, Math.floor((a - a0) / cellA)));
    const row = b => Math.min(side - 1, Math.max(0, Math.floor((b - b0) / cellB)));
    const keys = new Int32Array(groups.length);
    const starts = new Int32Array(layers * cells + 1);
    groups.forEach((g, n) => {
      const layer = Math.max(0, layerOf(T[g[0]]));
      keys[n] = layer * cells + row(PB[g[0]]) * side + column(PA[g[0]]);
      starts[keys[n] + 1]++;
    });
    for (let k = 0; k < layers * cells; k++) starts[k + 1] += starts[k];
    const items = new Int32Array(groups.length), filled = starts.slice(0, layers * cells);
    for (let n = 0; n < groups.length; n++) items[filled[keys[n]]++] = n;
    return {
      keys,
      layer: n => Math.floor(keys[n] / cells),
      // Calls each(n) for every group in cells that touch the box of places,
      // layer by layer.
      visit(pa0, pa1, pb0, pb1, each) {
        const c0 = column(pa0), c1 = column(pa1), r0 = row(pb0), r1 = row(pb1);
        for (let layer = 0; layer < layers; layer++) {
          for (let r = r0; r <= r1; r++) {
            const base = layer * cells + r * side;
            for (let k = base + c0; k <= base + c1; k++) for (let j = starts[k]; j < starts[k + 1]; j++) each(items[j]);
          }
        }
      },
    };
  })();

  // Each kind of mark drawn once into a small picture, stamped where it goes:
  // far cheaper than a path and two transforms for every mark.
  const stamps = new Map();
  function stamp(t, code, library, dpr) {
    const key = t + ',' + code + ',' + library + ',' + dpr;
    let s = stamps.get(key);
    if (s !== undefined) return s;
    const r = data.radius[code], half = Math.ceil((r + 1) * dpr) + 1;
    const c = document.createElement('canvas');
    c.width = c.height = 2 * half;
    const g = c.getContext('2d'), colour = data.types[t].colour;
    g.setTransform(dpr * r, 0, 0, dpr * r, half, half);
    g.fillStyle = library ? '#fff' : colour;
    g.fill(paths[t]);
    g.lineWidth = library ? .3 : .12;
    g.strokeStyle = library ? colour : '#fff';
    g.stroke(paths[t]);
    s = { canvas: c, half };
    stamps.set(key, s);
    return s;
  }

  // The picture: grid, marks, counts, rings and labels drawn for one view,
  // kept on a canvas of its own. A frame after a pan or a zoom shows it shifted
  // and scaled at once; the exact picture of the new view is drawn in slices
  // between frames, and shown when it is whole.
  const SETTLE_MS = 60;    // an input this long ago is the last of its move
  const SLICE_MS = 10;     // drawing between frames, in slices this long
  const CROWDED = 8;       // marks that would cover the view this many times over are a density picture
  let picture = null;      // { canvas, cx, cy, scale, w, h, dpr, labelled }
  let job = null;          // the picture being drawn
  let exactTimer = 0;
  let stale = true;        // what the picture shows has changed since it began
  let framePending = false;

  function requestFrame() {
    if (framePending) return;
    framePending = true;
    requestAnimationFrame(frame);
  }
  // A move of the view: the picture shifted now, the exact one once the moves stop.
  function redraw() {
    requestFrame();
    scheduleExact(SETTLE_MS);
  }
  // What is drawn has changed: the exact picture, begun at once. A selection,
  // a find or a click changes only the rings and labels over the marks: those
  // are brought to it on the layers kept (restyle), in the next frame.
  function repaint(marksChanged) {
    stale = true;
    if (marksChanged) marksStale = true;
    scheduleExact(0);
  }
  let marksStale = true;      // until a whole picture is drawn after the marks changed
  let restyleWanted = false;  // the rings and labels, drawn again in the next frame
  const pictureFits = () => picture !== null && picture.cx === state.cx && picture.cy === state.cy &&
    picture.scale === state.scale && picture.w === size.w && picture.h === size.h && picture.dpr === size.dpr;
  function scheduleExact(delay) {
    job = null;
    clearTimeout(exactTimer);
    exactTimer = 0;
    restyleWanted = false;
    if (delay === 0 && !marksStale && pictureFits()) {
      restyleWanted = true;
      requestFrame();
      return;
    }
    exactTimer = setTimeout(() => {
      exactTimer = 0;
      job = beginPicture(true);
      runSlices(job);
    }, delay);
  }
  // Draws a slice of the picture, and the next after a pause, until it is
  // whole or another has taken its place.
  function runSlices(current) {
    if (job !== current) return;
    const until = performance.now() + SLICE_MS;
    if (!drawSome(current, until)) {
      setTimeout(() => runSlices(current), 0);
      return;
    }
    job = null;
    picture = current.result;
    stale = marksStale = false;  // nothing changed meanwhile, or the job would have been dropped
    requestFrame();
  }

  function frame() {
    framePending = false;
    if (measure()) repaint(true);
    if (restyleWanted) {
      restyleWanted = false;
      if (pictureFits()) {
        picture = restyle(picture);
        stale = false;
      } else {
        scheduleExact(0);
      }
    }
    compose(ctx, picture);
    if (window.sc1map && window.sc1map.onFrame) window.sc1map.onFrame();
  }

  // The picture as this view shows it, and over it what follows the pointer.
  function compose(target, pic) {
    const dpr = size.dpr, w = size.w, h = size.h;
    target.setTransform(1, 0, 0, 1, 0, 0);
    target.fillStyle = '#fff';
    target.fillRect(0, 0, target.canvas.width, target.canvas.height);
    if (pic !== null) {
      const k = state.scale / pic.scale;
      const x = w / 2 + (pic.cx - state.cx) * state.scale - pic.w / 2 * k;
      const y = h / 2 - (pic.cy - state.cy) * state.scale - pic.h / 2 * k;
      if (k === 1 && pic.dpr === dpr && x === 0 && y === 0) {
        target.drawImage(pic.canvas, 0, 0);
      } else {
        target.imageSmoothingEnabled = k !== 1;
        target.setTransform(dpr * k / pic.dpr, 0, 0, dpr * k / pic.dpr, dpr * x, dpr * y);
        target.drawImage(pic.canvas, 0, 0);
        target.imageSmoothingEnabled = true;
      }
    }
    target.setTransform(dpr, 0, 0, dpr, 0, 0);
    const g = state.hover;
    if (g !== null && g !== state.pinned && visibleMembers(g).length > 0) {
      const [x, y] = toScreen(PA[g[0]], PB[g[0]]);
      ring(target, x, y, radius(visibleMembers(g)[0]) + 4, '#000', 1, [2, 2], 0);
    }
    if (state.drag && state.drag.rectangle) {
      const d = state.drag;
      target.strokeStyle = '#0060ff';
      target.lineWidth = 1;
      target.setLineDash([4, 3]);
      target.strokeRect(Math.min(d.x0, d.x1), Math.min(d.y0, d.y1), Math.abs(d.x1 - d.x0), Math.abs(d.y1 - d.y0));
      target.setLineDash([]);
    }
  }

  // A picture of the current view, to be drawn by drawSome. From the index,
  // or, to check the index, from every group.
  function beginPicture(indexed) {
    const c = document.createElement('canvas');
    c.width = Math.round(size.w * size.dpr);
    c.height = Math.round(size.h * size.dpr);
    const p = { canvas: c, cx: state.cx, cy: state.cy, scale: state.scale, w: size.w, h: size.h, dpr: size.dpr,
      labelled: new Map() };
    const g = c.getContext('2d');
    g.setTransform(p.dpr, 0, 0, p.dpr, 0, 0);
    g.fillStyle = '#fff';
    g.fillRect(0, 0, p.w, p.h);
    drawGrid(g, p);
    const margin = (largestRadius + 20) / p.scale;
    const pa0 = p.cx - p.w / 2 / p.scale - margin, pa1 = p.cx + p.w / 2 / p.scale + margin;
    const pb0 = p.cy - p.h / 2 / p.scale - margin, pb1 = p.cy + p.h / 2 / p.scale + margin;
    let list = [];
    const take = n => { const q = groups[n]; if (PA[q[0]] >= pa0 && PA[q[0]] <= pa1 && PB[q[0]] >= pb0 && PB[q[0]] <= pb1) list.push(n); };
    if (indexed) {
      index.visit(pa0, pa1, pb0, pb1, take);
    } else {
      for (let n = 0; n < groups.length; n++) take(n);
      list = list.map((n, at) => [index.keys[n], at, n]).sort((x, y) => x[0] - y[0] || x[1] - y[1]).map(e => e[2]);
    }
    // A type with more marks than the view can show apart: a picture of how
    // many of its objects each pixel holds instead, under the marks of the others.
    const perLayer = new Int32Array(drawOrder.length);
    for (const n of list) perLayer[index.layer(n)]++;
    const crowded = perLayer.map(c => c * Math.PI * 25 > CROWDED * p.w * p.h ? 1 : 0);
    const density = crowded.some(c => c === 1);
    const dense = density ? list.filter(n => crowded[index.layer(n)] === 1) : [];
    if (density) list = list.filter(n => crowded[index.layer(n)] === 0);
    return { p, g, list, dense, next: 0, shown: [], result: p, density };
  }

  // Draws marks until the time is up; true when the picture is whole.
  function drawSome(job, until) {
    const { p, g, list } = job;
    const dpr = p.dpr, w = p.w, h = p.h;
    g.setTransform(1, 0, 0, 1, 0, 0);
    if (job.density && !job.densityDrawn) {
      drawDensity(job);
      job.densityDrawn = true;
    }
    while (job.next < list.length) {
      const stop = Math.min(list.length, job.next + 512);
      for (; job.next < stop; job.next++) {
        const q = groups[list[job.next]];
        const members = visibleMembers(q);
        if (members.length === 0) continue;
        const x = w / 2 + (PA[q[0]] - p.cx) * p.scale, y = h / 2 - (PB[q[0]] - p.cy) * p.scale;
        if (x < -20 || y < -20 || x > w + 20 || y > h + 20) continue;
        const first = members[0], code = codeOf(first);
        const s = stamp(T[first], code, REF[first] === 2, dpr);
        g.drawImage(s.canvas, Math.round(x * dpr) - s.half, Math.round(y * dpr) - s.half);
        job.shown.push([q, members, x, y, data.radius[code]]);
      }
      // The canvas keeps what it is told until its pixels are asked for: asked
      // here, the stamping is done in this slice, not in the frame that shows it.
      g.getImageData(0, 0, 1, 1);
      if (performance.now() > until) return false;
    }
    finishPicture(job);
    return true;
  }

  // A picture's layers over its marks, each kept, so that a change of the
  // selection draws only the rings it adds, or, when it takes some away, the
  // selection's rings again over the base: base, the marks with their counts
  // and a comparison's rings; under, the base with the selection's rings; the
  // picture itself, under with the found and pinned rings, the crosses and the
  // labels. Every ring is stamped, so that one added later lands on the pixels
  // a picture drawn afresh gives it.
  function finishPicture(job) {
    const { p, g } = job;
    p.labelling = job.shown.length < 3000 && !job.density;
    p.shown = p.labelling ? job.shown : null;  // for the labels, which keep clear of every mark
    g.setTransform(p.dpr, 0, 0, p.dpr, 0, 0);
    if (!job.density) {
      g.font = 'bold 9px sans-serif';
      g.textAlign = 'center';
      for (const [, members, x, y] of job.shown) if (members.length > 1) halo(g, countText(members.length), x, y + 3, 2.5);
    }
    g.setTransform(1, 0, 0, 1, 0, 0);
    const notedMarks = [[], []];
    for (const n of new Set(noted.map(i => groupOf[i]))) {
      const mark = markOf(p, n);
      if (mark !== null && noteLook(mark[1]) >= 0) notedMarks[noteLook(mark[1])].push(mark);
    }
    for (const look of [0, 1]) for (const mark of notedMarks[look]) stampRing(g, p, look, mark);
    p.base = p.canvas;
    p.under = copyOf(p.base);
    p.selectedRings = new Set();  // the groups whose selection ring under holds
    p.canvas = document.createElement('canvas');
    p.canvas.width = p.base.width;
    p.canvas.height = p.base.height;
    restyle(p);
  }

  // The picture's rings and labels brought to the state: the selection's
  // rings that are new stamped onto under, or all of them again over the base
  // where one is gone, then the layer over them drawn anew.
  function restyle(p) {
    const wanted = new Set();
    for (const i of state.selected) if (!state.hidden.has(T[i])) wanted.add(groupOf[i]);
    const u = p.under.getContext('2d'), drawn = p.selectedRings;
    u.setTransform(1, 0, 0, 1, 0, 0);
    for (const n of drawn) {
      if (wanted.has(n)) continue;
      u.drawImage(p.base, 0, 0);
      drawn.clear();
      break;
    }
    for (const n of wanted) {
      if (drawn.has(n)) continue;
      const mark = markOf(p, n);
      if (mark === null) continue;
      stampRing(u, p, 2, mark);
      drawn.add(n);
    }
    const g = p.canvas.getContext('2d');
    g.setTransform(1, 0, 0, 1, 0, 0);
    g.drawImage(p.under, 0, 0);
    const found = state.found >= 0 ? markOf(p, groupOf[state.found]) : null;
    const pinned = state.pinned !== null ? markOf(p, groupOf[state.pinned[0]]) : null;
    if (found !== null) stampRing(g, p, 3, found);
    if (pinned !== null) stampRing(g, p, 4, pinned);
    g.setTransform(p.dpr, 0, 0, p.dpr, 0, 0);
    for (const gone of removed) {
      if (state.hidden.has(gone.type)) continue;
      const x = p.w / 2 + (gone.a - p.cx) * p.scale, y = p.h / 2 - (gone.b - p.cy) * p.scale;
      g.strokeStyle = '#555';
      g.lineWidth = 1.2;
      g.setLineDash([2, 1.5]);
      g.beginPath();
      g.moveTo(x - 5, y - 5); g.lineTo(x + 5, y + 5); g.moveTo(x - 5, y + 5); g.lineTo(x + 5, y - 5);
      g.stroke();
      g.setLineDash([]);
    }
    p.labelled = new Map();
    if (p.labelling) {
      // Each ring's outer edge is its mark's reach, which labels keep clear of.
      const reaches = p.shown.map(mark => {
        const [q, members, x, y, r] = mark, n = groupOf[q[0]];
        let reach = r;
        const widen = look => { reach = Math.max(reach, r + RING_LOOKS[look][3] + RING_LOOKS[look][1] / 2); };
        if (noteLook(members) >= 0) widen(noteLook(members));
        if (drawn.has(n)) widen(2);
        if (found !== null && found[0] === q) widen(3);
        if (pinned !== null && pinned[0] === q) widen(4);
        return [q, members, x, y, reach];
      });
      drawLabels(g, reaches, p);
    }
    // Asked for a pixel, the canvas draws now, not in the frame that shows it.
    g.getImageData(0, 0, 1, 1);
    return p;
  }

  // A group's mark as a picture places it: [group, its visible members, x,
  // y, radius], or null where none of it is drawn there.
  function markOf(p, n) {
    const q = groups[n], members = visibleMembers(q);
    const x = p.w / 2 + (PA[q[0]] - p.cx) * p.scale, y = p.h / 2 - (PB[q[0]] - p.cy) * p.scale;
    if (members.length === 0 || x < -20 || y < -20 || x > p.w + 20 || y > p.h + 20) return null;
    return [q, members, x, y, radius(members[0])];
  }
  // The ring that tells a comparison's note of a mark: 0 changed, 1 new, -1 none.
  function noteLook(members) {
    let note = 0;
    for (const i of members) note = Math.max(note, NT[i]);
    return note === 0 ? -1 : note === 2 ? 1 : 0;
  }
  function copyOf(canvas) {
    const c = document.createElement('canvas');
    c.width = canvas.width;
    c.height = canvas.height;
    c.getContext('2d').drawImage(canvas, 0, 0);
    return c;
  }

  // The looks of the rings: changed, new, selected, found, pinned, each as
  // [colour, width, dash, gap beyond the mark's radius].
  const RING_LOOKS = [['#e6007e', 2, [], 3], ['#00a000', 2, [3, 2], 3], ['#0060ff', 2.5, [], 2], ['#000', 2, [], 7],
    ['#000', 1, [2, 2], 4]];
  // Stamps a ring of a look around a mark, on a canvas in its own pixels, at
  // the pixel its mark is stamped at.
  function stampRing(g, p, look, mark) {
    const [colour, width, dash, gap] = RING_LOOKS[look], r = mark[4] + gap, dpr = p.dpr;
    const key = 'ring,' + look + ',' + r + ',' + dpr;
    let s = stamps.get(key);
    if (s === undefined) {
      const half = Math.ceil((r + width) * dpr) + 2, c = document.createElement('canvas');
      c.width = c.height = 2 * half;
      const rg = c.getContext('2d');
      rg.setTransform(dpr, 0, 0, dpr, half, half);
      rg.strokeStyle = colour;
      rg.lineWidth = width;
      rg.setLineDash(dash);
      rg.beginPath();
      rg.arc(0, 0, r, 0, 2 * Math.PI);
      rg.stroke();
      s = { canvas: c, half };
      stamps.set(key, s);
    }
    g.drawImage(s.canvas, Math.round(mark[2] * dpr) - s.half, Math.round(mark[3] * dpr) - s.half);
  }

  // Each type's objects counted by the pixel they fall on, and the counts
  // shown in the type's colour, the more the darker, laid over the grid in
  // the layers' order. Only the marks that carry a ring are kept, for the rings.
  function drawDensity(job) {
    const { p, g, dense } = job;
    const width = g.canvas.width, height = g.canvas.height, dpr = p.dpr;
    const image = g.getImageData(0, 0, width, height), pixels = image.data;
    const counts = new Uint32Array(width * height);
    let layer = -1;
    const paint = () => {
      if (layer < 0) return;
      const colour = data.types[drawOrder[layer]].colour;
      const rgb = [1, 3, 5].map(i => parseInt(colour.substr(i, 2), 16));
      for (let k = 0; k < counts.length; k++) {
        const c = counts[k];
        if (c === 0) continue;
        const alpha = Math.min(1, 0.5 + Math.log2(c) / 8), at = 4 * k;
        for (let j = 0; j < 3; j++) pixels[at + j] = Math.round(pixels[at + j] * (1 - alpha) + rgb[j] * alpha);
        counts[k] = 0;
      }
    };
    for (const n of dense) {
      const q = groups[n];
      const members = visibleMembers(q);
      if (members.length === 0) continue;
      const x = Math.floor((p.w / 2 + (PA[q[0]] - p.cx) * p.scale) * dpr), y = Math.floor((p.h / 2 - (PB[q[0]] - p.cy) * p.scale) * dpr);
      const l = layerOf(T[members[0]]);
      if (l !== layer) { paint(); layer = l; }
      if (x >= 0 && y >= 0 && x < width && y < height) counts[y * width + x] += members.length;
    }
    paint();
    g.putImageData(image, 0, 0);
  }

  // Draws a ring; returns the reach of the mark with it.
  function ring(g, x, y, r, colour, width, dash, reach) {
    g.strokeStyle = colour;
    g.lineWidth = width;
    g.setLineDash(dash);
    g.beginPath();
    g.arc(x, y, r, 0, 2 * Math.PI);
    g.stroke();
    g.setLineDash([]);
    return Math.max(reach, r + width / 2);
  }

  // Dark text in a white outline, readable on a mark, a ring or the grid.
  function halo(g, text, x, y, width) {
    g.lineJoin = 'round';
    g.lineWidth = width;
    g.strokeStyle = '#fff';
    g.strokeText(text, x, y);
    g.fillStyle = '#222';
    g.fillText(text, x, y);
  }

  function drawGrid(g, p) {
    const step = gridStep(p.scale), w = p.w, h = p.h;
    const decimals = Math.max(0, Math.min(4, -Math.floor(Math.log10(step) + 1e-9)));
    const a0 = p.cx - w / 2 / p.scale, a1 = p.cx + w / 2 / p.scale;
    const b0 = p.cy - h / 2 / p.scale, b1 = p.cy + h / 2 / p.scale;
    g.strokeStyle = '#e4e4e4';
    g.lineWidth = 1;
    g.fillStyle = '#666';
    g.font = '11px sans-serif';
    g.textAlign = 'left';
    for (let a = Math.ceil(a0 / step) * step; a <= a1; a += step) {
      const x = Math.round(w / 2 + (a - p.cx) * p.scale) + .5;
      g.beginPath(); g.moveTo(x, 0); g.lineTo(x, h); g.stroke();
      g.fillText('A ' + a.toFixed(decimals), x + 3, h - 5);
    }
    for (let b = Math.ceil(b0 / step) * step; b <= b1; b += step) {
      const y = Math.round(h / 2 - (b - p.cy) * p.scale) + .5;
      g.beginPath(); g.moveTo(0, y); g.lineTo(w, y); g.stroke();
      g.fillText('B ' + b.toFixed(decimals), 3, y - 3);
    }
  }

  // Labels where they cover no mark, no ring and no other label, on a grid of 2
  // pixels, each 3 pixels beyond its mark's reach, so that its own mark never
  // blocks it; drawn last, over every ring.
  function drawLabels(g, shown, p) {
    const CELL = 2, GAP = 3, w = p.w, h = p.h;
    const columns = Math.ceil(w / CELL) + 1, rows = Math.ceil(h / CELL) + 1;
    const used = new Uint8Array(columns * rows);
    const cells = (x0, y0, x1, y1, each) => {
      const c0 = Math.max(0, Math.floor(x0 / CELL)), c1 = Math.min(columns - 1, Math.floor(x1 / CELL));
      const r0 = Math.max(0, Math.floor(y0 / CELL)), r1 = Math.min(rows - 1, Math.floor(y1 / CELL));
      for (let row = r0; row <= r1; row++) for (let c = c0; c <= c1; c++) if (each(row * columns + c) === false) return false;
      return true;
    };
    const cover = (x0, y0, x1, y1) => cells(x0, y0, x1, y1, i => { used[i] = 1; });
    const free = (x0, y0, x1, y1) => x0 >= 0 && y0 >= 0 && x1 < w && y1 < h && cells(x0, y0, x1, y1, i => !used[i]);
    for (const [, , x, y, r] of shown) cover(x - r, y - r, x + r, y + r);
    g.font = '10px sans-serif';
    g.textAlign = 'left';
    for (const [, members, x, y, r] of shown) {
      const text = T[members[0]] + ':' + NUM[members[0]];
      const tw = g.measureText(text).width;
      const places = [[r + GAP, -6], [-r - GAP - tw, -6], [-tw / 2, -r - GAP - 12], [-tw / 2, r + GAP]];
      for (const [dx, dy] of places) {
        const x0 = x + dx, y0 = y + dy;
        if (!free(x0, y0, x0 + tw, y0 + 12)) continue;
        cover(x0, y0, x0 + tw, y0 + 12);
        halo(g, text, x0, y0 + 9.5, 3);
        p.labelled.set(text, [x0, y0, tw, 12]);
        break;
      }
    }
  }

  // Draws the exact picture of this view now, whole.
  function drawNow() {
    measure();
    job = null;
    clearTimeout(exactTimer);
    const fresh = beginPicture(true);
    drawSome(fresh, Infinity);
    picture = fresh.result;
    stale = marksStale = false;
    compose(ctx, picture);
  }

  // The group nearest to a point of the canvas, if its mark is within reach.
  function groupAt(x, y) {
    let best = null, bestDistance = Infinity;
    const [a, b] = toPlace(x, y), reach = (Math.max(largestRadius + 2, 5) + 1) / state.scale;
    index.visit(a - reach, a + reach, b - reach, b + reach, n => {
      const g = groups[n];
      const members = visibleMembers(g);
      if (members.length === 0) return;
      const [gx, gy] = toScreen(PA[g[0]], PB[g[0]]);
      const d = Math.hypot(gx - x, gy - y);
      if (d <= Math.max(radius(members[0]) + 2, 5) && d < bestDistance) {
        best = g;
        bestDistance = d;
      }
    });
    return best;
  }

  function removedAt(x, y) {
    return removed.find(r => !state.hidden.has(r.type) && Math.hypot(toScreen(r.a, r.b)[0] - x,
      toScreen(r.a, r.b)[1] - y) <= 6);
  }

  // The command that makes the chosen edit of one object.
  function command(o) {
    if (o[REFUSAL] !== 0) return 'cannot be changed: ' + REFUSALS[o[REFUSAL]];
    const edit = state.op === 'enlarge' ? '--enlarge ' + state.factor + ' --range ' + state.miles :
      '--reduce ' + state.factor;
    return 'sc1resize ' + edit + ' ' + data.argument + ' ' + o[TYPE] + ':' + o[NUMBER];
  }

  function describe(i) {
    const o = obj(i);
    let text = o[TEXT];
    if (o[NOTE] === 1) text += '\nchanged: ' + o[NOTE_TEXT];
    if (o[NOTE] === 2) text += '\nnew: only in this file';
    return text + '\n' + command(o);
  }

  function showDetails() {
    const g = state.pinned || state.hover;
    const details = $('details');
    if (state.hoverRemoved && !state.pinned) {
      const r = state.hoverRemoved;
      details.textContent = r.type + ':' + r.number + ' removed: only in ' + data.old + ', ' + r.text;
      return;
    }
    if (g === null) {
      if (state.found < 0) details.textContent = '';
      else details.textContent = describe(state.found);
      return;
    }
    const members = visibleMembers(g);
    if (members.length === 1 || (g === state.hover && g !== state.pinned)) {
      details.textContent = describe(members[0]) +
        (members.length > 1 ? '\n' + members.length + ' objects at this place: click to list them' : '');
    } else {
      details.textContent = members.length + ' objects at this place:\n\n' + members.map(describe).join('\n\n');
    }
  }

  // The plan: the TSV that --apply reads, one row for each selected object
  // that can be changed, its values from the rules that the program gave. The
  // columns after range are the listing's: the building's kind and the place
  // as stored, by which the plan finds its objects in another version of the file.
  const PLAN_COLUMNS = ['type', 'number', 'offset', 'scale_code', 'range', 'kind_code', 'position_a_raw',
    'position_b_raw'];
  const SHOWN_ROWS = 100;  // a page of rows is shown, soon laid out; the plan downloaded holds them all
  // The edit the plan makes, or why it makes none.
  function planTerms() {
    const rules = data.rules;
    const table = state.op === 'enlarge' ? rules.enlarge : rules.reduce;
    const entry = table.find(f => f[0] === state.factor);
    let problem = '';
    if (entry === undefined) {
      problem = state.op + ' takes a factor of ' + table.map(f => f[0]).join(', ');
    }
    const miles = /^[0-9]+$/.test(state.miles) ? Number(state.miles) : NaN;
    if (state.op === 'enlarge' && !(miles >= 1 && miles <= rules.maxMiles)) {
      problem = 'the range must be a whole number of nautical miles from 1 to ' + rules.maxMiles;
    }
    return { problem, entry, miles };
  }
  // The plan's first rows, up to a limit, by type, then number, as the objects come.
  function planRows(terms, limit) {
    if (terms.problem) return [];
    const chosen = [...state.selected].filter(i => REF[i] === 0).sort((x, y) => x - y);
    return chosen.slice(0, limit).map(i => {
      const o = obj(i);
      const range = state.op === 'enlarge' ? data.rules.ranges[terms.miles] : o[RANGE];
      return [o[TYPE], o[NUMBER], o[OFFSET], terms.entry[1], range, o[KIND] === null ? '' : o[KIND], o[RAW_A], o[RAW_B]];
    });
  }
  // The plan's TSV, as downloaded: made when it is first read after a change,
  // so that a selection is shown before its plan is written.
  let planMade = null;
  function planText() {
    if (planMade === null) {
      const terms = planTerms();
      planMade = terms.problem ? '' :
        [PLAN_COLUMNS, ...planRows(terms, Infinity)].map(row => row.join('\t') + '\n').join('');
    }
    return planMade;
  }
  // The plan's table is laid out after the frame that shows the selection, not in it,
  // once the browser is idle (where it can tell), after what that frame set going.
  let tableWanted = false;
  const whenIdle = window.requestIdleCallback ? f => requestIdleCallback(f, { timeout: 100 }) : f => setTimeout(f, 0);
  function showPlanTable() {
    tableWanted = false;
    const terms = planTerms(), rows = planRows(terms, SHOWN_ROWS), count = planCount;
    // The header's names may break after their underscores, so that every column fits the panel.
    $('plan').innerHTML = terms.problem ? '' : '<table><thead><tr>' +
      PLAN_COLUMNS.map(c => '<th>' + c.replace(/_/g, '_<wbr>') + '</th>').join('') + '</tr></thead><tbody>' +
      rows.map(row => '<tr>' + row.map(v => '<td>' + v + '</td>').join('') + '</tr>').join('') +
      '</tbody></table>' + (count > SHOWN_ROWS ? '<p class="note">and ' + (count - SHOWN_ROWS) +
      ' more rows, in the plan downloaded</p>' : '');
  }
  let planCount = 0;
  function updatePlan() {
    const terms = planTerms(), problem = terms.problem;
    $('range').disabled = state.op !== 'enlarge';
    let library = 0, short = 0, count = 0;
    for (const i of state.selected) {
      if (REF[i] === 2) library++;
      else if (REF[i] === 1) short++;
      else if (!problem) count++;
    }
    planCount = count;
    planMade = null;
    if (!tableWanted) {
      tableWanted = true;
      requestAnimationFrame(() => whenIdle(() => { if (tableWanted) showPlanTable(); }));
    }
    $('download').disabled = problem !== '';
    $('problem').textContent = problem;
    const left = [];
    if (library > 0) left.push(library + (library === 1 ? ' library object' : ' library objects'));
    if (short > 0) left.push(short + (short === 1 ? ' object' : ' objects') + ' too short to change');
    $('left-out').textContent = state.selected.size + ' selected, ' + count + ' in the plan' +
      (left.length ? '; left out: ' + left.join(', ') : '');
    showDetails();
  }

  function changed(marksChanged) {
    updatePlan();
    repaint(marksChanged);
  }

  // Events: each changes the state, then the page is drawn again.
  const pointers = new Map();
  const local = e => { const r = canvas.getBoundingClientRect(); return [e.clientX - r.left, e.clientY - r.top]; };
  canvas.addEventListener('pointerdown', e => {
    canvas.setPointerCapture(e.pointerId);
    const [x, y] = local(e);
    pointers.set(e.pointerId, [x, y]);
    if (pointers.size === 2) {
      const [p, q] = [...pointers.values()];
      state.drag = { pinch: Math.hypot(p[0] - q[0], p[1] - q[1]) };
      return;
    }
    state.drag = { x0: x, y0: y, x1: x, y1: y, rectangle: e.shiftKey, moved: false, shift: e.shiftKey };
    if (!e.shiftKey) canvas.classList.add('dragging');
  });
  canvas.addEventListener('pointermove', e => {
    const [x, y] = local(e);
    const d = state.drag;
    if (pointers.has(e.pointerId)) pointers.set(e.pointerId, [x, y]);
    if (d && d.pinch !== undefined && pointers.size === 2) {
      const [p, q] = [...pointers.values()];
      const distance = Math.hypot(p[0] - q[0], p[1] - q[1]);
      zoomAround((p[0] + q[0]) / 2, (p[1] + q[1]) / 2, distance / d.pinch);
      d.pinch = distance;
      return;
    }
    if (d && d.pinch === undefined) {
      if (Math.hypot(x - d.x0, y - d.y0) > 3) d.moved = true;
      if (!d.rectangle && d.moved) {
        state.cx -= (x - d.x1) / state.scale;
        state.cy += (y - d.y1) / state.scale;
      }
      d.x1 = x;
      d.y1 = y;
      d.rectangle ? requestFrame() : redraw();
      return;
    }
    const g = groupAt(x, y);
    const gone = g === null ? removedAt(x, y) : undefined;
    if (g !== state.hover || gone !== state.hoverRemoved) {
      state.hover = g;
      state.hoverRemoved = gone;
      showDetails();
      requestFrame();
    }
  });
  const endPointer = e => {
    pointers.delete(e.pointerId);
    const d = state.drag;
    canvas.classList.remove('dragging');
    if (!d || d.pinch !== undefined) {
      if (pointers.size === 0) state.drag = null;
      requestFrame();
      return;
    }
    state.drag = null;
    if (d.rectangle && d.moved) {
      requestFrame();  // without the rectangle, even where the rings wait for a picture of the view
      const [a0, b1] = toPlace(Math.min(d.x0, d.x1), Math.min(d.y0, d.y1));
      const [a1, b0] = toPlace(Math.max(d.x0, d.x1), Math.max(d.y0, d.y1));
      // The objects at one place share it: a group is in the rectangle or not, whole.
      index.visit(a0, a1, b0, b1, n => {
        const q = groups[n];
        if (PA[q[0]] < a0 || PA[q[0]] > a1 || PB[q[0]] < b0 || PB[q[0]] > b1) return;
        for (const i of q) if (!state.hidden.has(T[i])) state.selected.add(i);
      });
      changed();
      return;
    }
    if (d.moved || e.type !== 'pointerup') { d.rectangle ? requestFrame() : redraw(); return; }
    const g = groupAt(d.x0, d.y0);
    if (d.shift && g !== null) {
      const members = visibleMembers(g);
      const all = members.every(i => state.selected.has(i));
      for (const i of members) all ? state.selected.delete(i) : state.selected.add(i);
    } else {
      state.pinned = g;
    }
    changed();
  };
  canvas.addEventListener('pointerup', endPointer);
  canvas.addEventListener('pointercancel', endPointer);
  canvas.addEventListener('pointerleave', () => {
    if (state.drag) return;
    state.hover = null;
    state.hoverRemoved = undefined;
    showDetails();
    requestFrame();
  });

  function zoomAround(x, y, factor) {
    const [a, b] = toPlace(x, y);
    state.scale = Math.min(Math.max(state.scale * factor, 1e-3), 1e7);
    // The place under the pointer stays under it.
    state.cx = a - (x - size.w / 2) / state.scale;
    state.cy = b + (y - size.h / 2) / state.scale;
    redraw();
  }
  canvas.addEventListener('wheel', e => {
    e.preventDefault();
    const [x, y] = local(e);
    const delta = e.deltaMode === 1 ? e.deltaY * 16 : e.deltaY;
    zoomAround(x, y, Math.exp(-delta * 0.002));
  }, { passive: false });

  for (const t in data.types) {
    const box = $('type-' + t);
    if (box) box.addEventListener('change', () => {
      box.checked ? state.hidden.delete(Number(t)) : state.hidden.add(Number(t));
      changed(true);
    });
  }
  // What #find takes, as the command line reads an OBJECT: TYPE:NUMBER, the
  // type by its number or by its name in any case, as the program's table names it.
  const typeByName = new Map();
  for (const t in data.types) {
    typeByName.set(t, Number(t));
    typeByName.set(data.types[t].name.toLowerCase(), Number(t));
  }
  const typesText = Object.keys(data.types).join(', ');
  function findObject(text) {
    const colon = text.indexOf(':');
    const type = typeByName.get((colon < 0 ? text : text.slice(0, colon)).trim().toLowerCase());
    if (type === undefined) return { wrong: "'" + text + "' names no type: give " + typesText + " or a type's name" };
    const number = colon < 0 ? '' : text.slice(colon + 1).trim();
    if (!/^[0-9]+$/.test(number)) {
      return { wrong: "'" + text + "': give one object to find, TYPE:NUMBER, such as " +
        data.types[type].name.toLowerCase() + ':1' };
    }
    const i = indexOf(type, Number(number));
    return i === undefined ? { wrong: 'no object ' + type + ':' + Number(number) + ' on this map' } : { index: i };
  }
  const find = () => {
    const text = $('find').value.trim();
    if (text === '') return;
    const found = findObject(text);
    if (found.index === undefined) {
      state.found = -1;
      $('details').textContent = found.wrong;
      repaint();
      return;
    }
    const i = found.index;
    if (state.hidden.has(T[i])) {
      state.hidden.delete(T[i]);
      marksStale = true;
      $('type-' + T[i]).checked = true;
    }
    state.cx = PA[i];
    state.cy = PB[i];
    state.found = i;
    state.pinned = groups[groupOf[i]];
    changed();
  };
  $('find').addEventListener('change', find);
  $('find').addEventListener('keydown', e => { if (e.key === 'Enter') find(); });
  $('op').addEventListener('change', () => { state.op = $('op').value; changed(); });
  $('factor').addEventListener('change', () => { state.factor = Number($('factor').value); changed(); });
  $('range').addEventListener('input', () => { state.miles = $('range').value.trim(); changed(); });
  $('clear').addEventListener('click', () => { state.selected.clear(); changed(); });
  $('download').addEventListener('click', () => {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([planText()], { type: 'text/tab-separated-values' }));
    link.download = planName;
    document.body.appendChild(link);
    link.click();
    link.remove();
  });
  window.addEventListener('resize', requestFrame);

  // For tests and scripts: where an object's mark is drawn, in the page's CSS
  // pixels, or null when it is not drawn or not in view.
  window.sc1map = {
    screenPosition(name) {
      const i = byName.get(name);
      if (i === undefined || state.hidden.has(T[i])) return null;
      const [x, y] = toScreen(PA[i], PB[i]);
      if (x < 0 || y < 0 || x > size.w || y > size.h) return null;
      const r = canvas.getBoundingClientRect();
      return { x: r.left + x, y: r.top + y };
    },
    view() { return { a: state.cx, b: state.cy, scale: state.scale }; },
    selected() { return [...state.selected].map(i => T[i] + ':' + NUM[i]).sort(); },
    // The plan's TSV; its table, if still to be laid out, is laid out now.
    plan() {
      if (tableWanted) showPlanTable();
      return planText();
    },
    // The box of the label drawn for an object, in the page's CSS pixels, or null.
    labelBox(name) {
      const box = picture === null ? undefined : picture.labelled.get(name), r = canvas.getBoundingClientRect();
      return box === undefined ? null : { x: r.left + box[0], y: r.top + box[1], width: box[2], height: box[3] };
    },
    // The count on the mark of the object's place, or '' where it is alone.
    countText(name) {
      const i = byName.get(name);
      const members = i === undefined ? [] : visibleMembers(groups[groupOf[i]]);
      return members.length > 1 ? countText(members.length) : '';
    },
    // A function the page calls at the end of each frame it draws, if set.
    onFrame: null,
    // True when the picture shown is the exact one of this view: drawn, and
    // shown by a frame since.
    settled() {
      return job === null && exactTimer === 0 && !restyleWanted && !framePending && !stale && picture !== null &&
        picture.cx === state.cx && picture.cy === state.cy && picture.scale === state.scale && picture.w === size.w &&
        picture.h === size.h;
    },
    // How many pixels of the canvas differ by more than the tolerance, in any
    // channel, from a picture of this view drawn afresh from every group.
    differenceFromFresh(tolerance) {
      const fresh = beginPicture(false);
      drawSome(fresh, Infinity);
      const c = document.createElement('canvas');
      c.width = canvas.width;
      c.height = canvas.height;
      compose(c.getContext('2d'), fresh.result);
      const x = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      const y = ctx.getImageData(0, 0, c.width, c.height).data;
      let n = 0;
      for (let i = 0; i < x.length; i += 4) {
        if (Math.abs(x[i] - y[i]) > tolerance || Math.abs(x[i + 1] - y[i + 1]) > tolerance ||
          Math.abs(x[i + 2] - y[i + 2]) > tolerance) n++;
      }
      return n;
    },
  };
  measure();
  fit();
  updatePlan();
  drawNow();
  window.sc1map.ready = true;
})();
