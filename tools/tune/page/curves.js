"use strict";
// The lifetime curves as an editor, and the colour editor: the probe's
// samples (editor.js fetches them) drawn on one time axis with a readout
// under the mouse and handles that set the parameters shaping the curves;
// every colour parameter with its alpha, and the colours a particle passes
// through as they are. Every change goes through setParam, so Undo takes it back.
// Built into the page after studio.js.
let curvesState = { data: null, tEnd: 1, rows: [], handles: [], drag: null, hover: null };
function drawLifetimeCurves(d) {
  curvesState.data = d;
  if (!curvesState.drag) paintCurves();
  paintPassage();
}
const curveKinds = [["flame", "Flame"], ["smoke", "Smoke"], ["frozen", "Frozen"]];
const num = (name) => Number((state.byName.get(name) || { value: "0" }).value);
// Where each row's particles begin: a flame at its birth, smoke and frozen
// particles at their first sample (the time since the shot).
const rowStart = (d, key) => (key === "flame" || !d[key] || !d[key].t.length ? 0 : d[key].t[0]);

// Each handle: its row, where it sits (t in ticks; y, 0..1 up the row) and
// the value a drag to (t, y) gives its parameter.
function curveHandles(d) {
  const h = [];
  const duration = num("duration"), size = num("size");
  const sizes = (d.flame && d.flame.size) || [];
  const sMax = Math.max(...sizes, 1e-6);
  h.push({ kind: "flame", param: "grow_from", label: "grow from", t: 0, y: Math.min(1, num("grow_from") / 100 * size / sMax),
           set: (t, y) => Math.round(Math.max(0, Math.min(100, y * sMax / Math.max(size, 1e-6) * 100))), axis: "y" });
  h.push({ kind: "flame", param: "grow_time", label: "grow time", t: num("grow_time"), y: Math.min(1, size / sMax),
           set: (t) => Math.round(Math.max(0, t)), axis: "x" });
  h.push({ kind: "flame", param: "fade_time", label: "fade", t: Math.max(0, duration - num("fade_time")), y: 1,
           set: (t) => Math.round(Math.max(0, duration - t)), axis: "x" });
  h.push({ kind: "flame", param: "duration", label: "duration", t: duration, y: 0,
           set: (t) => Math.round(Math.max(100, t)), axis: "x" });
  const s0 = d.smoke && d.smoke.t.length ? rowStart(d, "smoke") : duration;
  const sd = num("smoke_duration");
  h.push({ kind: "smoke", param: "smoke_grow", label: "fade in", t: s0 + num("smoke_grow"), y: 1,
           set: (t) => Math.round(Math.max(0, t - s0)), axis: "x" });
  h.push({ kind: "smoke", param: "smoke_fade", label: "fade out", t: s0 + sd - num("smoke_fade"), y: 1,
           set: (t) => Math.round(Math.max(0, s0 + sd - t)), axis: "x" });
  h.push({ kind: "smoke", param: "smoke_duration", label: "duration", t: s0 + sd, y: 0,
           set: (t) => Math.round(Math.max(0, t - s0)), axis: "x" });
  if (d.frozen && d.frozen.t.length) {
    const f0 = rowStart(d, "frozen");
    h.push({ kind: "frozen", param: "frozen_time", label: "frozen time", t: f0 + num("frozen_time"), y: 0,
             set: (t) => Math.round(Math.max(0, t - f0)), axis: "x" });
  }
  return h.filter((x) => state.byName.has(x.param));
}

function niceStep(span) {
  for (const s of [10, 20, 50, 100, 200, 250, 500, 1000, 2000, 5000]) if (span / s <= 8) return s;
  return 10000;
}

function paintCurves() {
  const d = curvesState.data;
  const canvas = $("lifeCanvas");
  if (!d || !canvas) return;
  const g = canvas.getContext("2d");
  const W = canvas.width, H = canvas.height;
  const left = 64, right = 14, top = 8, axisH = 22;
  const rowH = (H - top - axisH) / curveKinds.length;
  g.clearRect(0, 0, W, H);
  g.font = "11px sans-serif";
  const handles = curveHandles(d);
  if (!curvesState.drag) {
    let end = 1;
    for (const [key] of curveKinds) if (d[key] && d[key].t.length) end = Math.max(end, d[key].t[d[key].t.length - 1]);
    for (const h of handles) end = Math.max(end, h.t);
    curvesState.tEnd = end * 1.06;
  }
  const tEnd = curvesState.tEnd;
  const x = (t) => left + (W - left - right) * (t / tEnd);
  curvesState.rows = [];
  let drawn = 0;
  for (let k = 0; k < curveKinds.length; k++) {
    const [key, title] = curveKinds[k];
    const c = d[key] || { t: [] };
    const y0 = top + k * rowH + 4, y1 = top + (k + 1) * rowH - 14; // curve area; the colour band below
    curvesState.rows.push({ key, y0, y1, x, left, right: W - right });
    g.fillStyle = "#0e1114"; g.fillRect(left, y0, W - left - right, y1 - y0);
    g.strokeStyle = "#2c333b"; g.strokeRect(left, y0, W - left - right, y1 - y0);
    g.fillStyle = "#8a949f";
    g.fillText(title, 6, y0 + 11);
    for (let t = 0; t <= tEnd; t += niceStep(tEnd)) { // the time grid
      g.strokeStyle = "#1c2127"; g.beginPath(); g.moveTo(x(t), y0); g.lineTo(x(t), y1); g.stroke();
    }
    if (!c.t || !c.t.length) { g.fillText("none drawn", left + 8, y0 + 18); continue; }
    const sMax = Math.max(...c.size, 1e-6);
    g.fillText("size " + sMax.toFixed(1), 6, y0 + 25);
    g.fillText("alpha 255", 6, y0 + 38);
    const plot = (values, vmax, color) => {
      g.strokeStyle = color; g.lineWidth = 1.6; g.beginPath();
      values.forEach((v, i) => { const px = x(c.t[i]), py = y1 - (y1 - y0) * (v / vmax); if (i) g.lineTo(px, py); else g.moveTo(px, py); });
      g.stroke(); g.lineWidth = 1;
    };
    plot(c.size, sMax, "#ff8a3d");
    plot(c.alpha, 255, "#e8e8e8");
    for (let i = 0; i < c.t.length; i++) {
      const xa = x(i ? c.t[i - 1] : c.t[0] - 1), xb = x(c.t[i]);
      g.fillStyle = `rgba(${c.r[i]},${c.g[i]},${c.b[i]},${Math.max(0.08, c.alpha[i] / 255)})`;
      g.fillRect(xa, y1 + 3, Math.max(1, xb - xa + 0.5), 8);
    }
    drawn += c.t.length;
  }
  // The time axis, in ticks (a tick is a millisecond of the engine's clock).
  g.fillStyle = "#8a949f"; g.strokeStyle = "#46505b";
  const axisY = H - axisH + 4;
  g.beginPath(); g.moveTo(left, axisY); g.lineTo(W - right, axisY); g.stroke();
  for (let t = 0; t <= tEnd; t += niceStep(tEnd)) {
    g.beginPath(); g.moveTo(x(t), axisY); g.lineTo(x(t), axisY + 4); g.stroke();
    g.fillText(String(t), x(t) - 8, axisY + 15);
  }
  g.fillText("ticks", 6, axisY + 15);
  // The handles, each a square on its row with its parameter's name.
  curvesState.handles = [];
  for (const h of handles) {
    const row = curvesState.rows.find((r) => r.key === h.kind);
    if (!row) continue;
    const drag = curvesState.drag && curvesState.drag.param === h.param ? curvesState.drag : null;
    const px = drag && h.axis === "x" ? drag.px : x(h.t);
    const py = drag && h.axis === "y" ? drag.py : row.y1 - (row.y1 - row.y0) * h.y;
    curvesState.handles.push({ ...h, px, py });
    const hot = curvesState.hover === h.param || drag;
    g.fillStyle = hot ? "#6fb3ff" : "#ffffff"; g.strokeStyle = "#111417";
    g.fillRect(px - 4, py - 4, 8, 8); g.strokeRect(px - 4, py - 4, 8, 8);
    g.fillStyle = hot ? "#6fb3ff" : "#b8c0c8";
    // A label close to the one before on its row goes below its handle.
    const near = curvesState.handles.some((o) => o !== curvesState.handles[curvesState.handles.length - 1] &&
                                                 o.kind === h.kind && Math.abs(o.px - px) < 70 && Math.abs(o.py - py) < 14);
    g.fillText(h.label, Math.min(px + 6, W - right - 50), near ? Math.min(py + 16, row.y1 - 2) : Math.max(py - 6, row.y0 + 10));
  }
  canvas.dataset.samples = String(drawn);
  canvas.dataset.generation = String(d.generation);
  const f = d.flame || { t: [], size: [] };
  canvas.dataset.flameEnd = f.t.length ? String(f.t[f.t.length - 1]) : "0";
  canvas.dataset.flameSizeMax = f.size.length ? String(Math.max(...f.size)) : "0";
  canvas.dataset.drawCount = String(Number(canvas.dataset.drawCount || 0) + 1);
  canvas.dataset.handles = JSON.stringify(Object.fromEntries(curvesState.handles.map((h) => [h.param, [h.px, h.py]])));
}

(() => {
  const canvas = $("lifeCanvas");
  if (!canvas) return;
  const readout = document.createElement("div");
  readout.className = "legend"; readout.id = "lifeReadout"; readout.textContent = "Point at a curve to read it; drag a handle to set what shapes it.";
  canvas.after(readout);
  const toCanvas = (e) => {
    const box = canvas.getBoundingClientRect();
    return { x: (e.clientX - box.left) * canvas.width / box.width, y: (e.clientY - box.top) * canvas.height / box.height };
  };
  const handleAt = (p) => curvesState.handles.find((h) => Math.abs(h.px - p.x) <= 7 && Math.abs(h.py - p.y) <= 7);
  function read(p) {
    const d = curvesState.data;
    const row = curvesState.rows.find((r) => p.y >= r.y0 && p.y <= r.y1 + 12);
    if (!d || !row) return;
    const t = (p.x - row.left) / (row.right - row.left) * curvesState.tEnd;
    const c = d[row.key];
    if (!c || !c.t.length || t < c.t[0] || t > c.t[c.t.length - 1]) { readout.textContent = row.key + " at " + Math.round(t) + " ticks: none drawn"; return; }
    let i = 0;
    while (i + 1 < c.t.length && c.t[i + 1] <= t) i++;
    readout.textContent = `${row.key} at ${Math.round(c.t[i])} ticks: size ${c.size[i].toFixed(1)} \u00b7 alpha ${Math.round(c.alpha[i])} \u00b7 ` +
      `colour ${Math.round(c.r[i])} ${Math.round(c.g[i])} ${Math.round(c.b[i])}`;
  }
  canvas.addEventListener("pointerdown", (e) => {
    const p = toCanvas(e), h = handleAt(p);
    if (!h) return;
    e.preventDefault();
    canvas.setPointerCapture(e.pointerId);
    curvesState.drag = { param: h.param, px: h.px, py: h.py, handle: h };
  });
  canvas.addEventListener("pointermove", (e) => {
    const p = toCanvas(e);
    const drag = curvesState.drag;
    if (!drag) {
      const h = handleAt(p);
      const hover = h ? h.param : null;
      canvas.style.cursor = h ? (h.axis === "x" ? "ew-resize" : "ns-resize") : "crosshair";
      if (hover !== curvesState.hover) { curvesState.hover = hover; paintCurves(); }
      if (h) readout.textContent = h.param + " = " + (state.byName.get(h.param) || {}).value + " (drag to change)";
      else read(p);
      return;
    }
    const h = drag.handle;
    const row = curvesState.rows.find((r) => r.key === h.kind);
    drag.px = Math.max(row.left, Math.min(row.right, p.x));
    drag.py = Math.max(row.y0, Math.min(row.y1, p.y));
    const t = (drag.px - row.left) / (row.right - row.left) * curvesState.tEnd;
    const y = (row.y1 - drag.py) / (row.y1 - row.y0);
    const value = h.set(t, y);
    readout.textContent = h.param + " \u2192 " + value;
    if (String(value) !== (state.byName.get(h.param) || {}).value) throttledSet(h.param, String(value));
    paintCurves();
  });
  const end = () => { if (curvesState.drag) { curvesState.drag = null; paintCurves(); } };
  canvas.addEventListener("pointerup", end);
  canvas.addEventListener("pointercancel", end);
  canvas.addEventListener("pointerleave", () => { if (!curvesState.drag && curvesState.hover) { curvesState.hover = null; paintCurves(); } });
})();

// ---- the colour editor ------------------------------------------------------------------
// Every colour parameter with its alpha over a checkerboard, and the passage
// of one particle: the flame fading out in its colour, then the smoke fading
// in from transparent in the smoke's colour. The jump between them is the
// plug-in's own and is drawn as it is.
(() => {
  const css = `
#colours .body { padding: 8px 12px 10px; display: grid; gap: 6px; }
#colours .crow { display: grid; grid-template-columns: 120px 44px 34px 1fr 40px 150px; gap: 8px; align-items: center; }
#colours .cname { font: 12px var(--mono); }
#colours .swatch { height: 22px; border-radius: 4px; border: 1px solid var(--line);
  background-image: linear-gradient(45deg,#555 25%,transparent 25%),linear-gradient(-45deg,#555 25%,transparent 25%),
  linear-gradient(45deg,transparent 75%,#555 75%),linear-gradient(-45deg,transparent 75%,#555 75%);
  background-size: 10px 10px; background-position: 0 0,0 5px,5px -5px,-5px 0; background-color: #999; position: relative; overflow: hidden; }
#colours .swatch i { position: absolute; inset: 0; }
#colours .anum { font: 11px var(--mono); color: var(--dim); }
#colours input.ctext { font: 12px var(--mono); }
#passage { width: 100%; height: 46px; display: block; border-radius: 4px; }
#colours .legend { color: var(--dim); font-size: 11px; }
`;
  const style = document.createElement("style");
  style.textContent = css;
  document.head.appendChild(style);
  const panel = document.createElement("section");
  panel.className = "panel"; panel.id = "colours";
  panel.innerHTML = "<h2>Colours <span class='grow'></span><span class='count'>alpha red green blue, 0..255</span></h2>" +
    "<div class='body'><div id='colourRows'></div><canvas id='passage' width='760' height='46'></canvas>" +
    "<div class='legend' id='passageText'>A particle's colours as it lives: the flame fades out in its colour, then its smoke " +
    "fades in from transparent in the smoke's colour.</div></div>";
  $("lifetime").after(panel);
  const rows = new Map();
  function build() {
    const box = $("colourRows");
    box.innerHTML = ""; rows.clear();
    for (const p of state.byName.values()) {
      if (p.kind !== "color") continue;
      const r = document.createElement("div");
      r.className = "crow"; r.dataset.param = p.name;
      r.innerHTML = "<span class='cname'></span><span class='swatch'><i></i></span><input type='color'>" +
        "<input type='range' min='0' max='255' step='1' title='alpha'><span class='anum'></span><input type='text' class='ctext'>";
      r.querySelector(".cname").textContent = p.name;
      const [pick, alpha, text] = [r.querySelector("input[type=color]"), r.querySelector("input[type=range]"), r.querySelector(".ctext")];
      text.title = "alpha red green blue, 0..255 each";
      const send = () => { text.value = colorText(pick.value, Number(alpha.value)); throttledSet(p.name, text.value); show(p.name, text.value); };
      pick.addEventListener("input", send);
      alpha.addEventListener("input", send);
      text.addEventListener("change", () => setParam(p.name, text.value));
      text.addEventListener("keydown", (e) => { if (e.key === "Enter") { e.preventDefault(); text.blur(); } });
      rows.set(p.name, { r, pick, alpha, text });
      box.appendChild(r);
      show(p.name, p.value);
    }
  }
  function show(name, value) {
    const row = rows.get(name);
    if (!row) return;
    const [a, red, green, blue] = colorParts(value);
    row.r.querySelector(".swatch i").style.background = `rgba(${red},${green},${blue},${a / 255})`;
    row.r.querySelector(".anum").textContent = "\u03b1 " + a;
    if (document.activeElement !== row.pick) row.pick.value = colorHex(value);
    if (document.activeElement !== row.alpha) row.alpha.value = String(a);
    if (document.activeElement !== row.text) row.text.value = value;
    row.r.dataset.value = value;
  }
  // Follows the list: built once it has its records, refreshed as values change.
  const plainShowValue = showValue;
  showValue = function (p, force) {
    plainShowValue(p, force);
    if (p.kind === "color") { if (!rows.has(p.name)) build(); else show(p.name, p.value); }
  };
  if (state.byName.size) build();
})();

function paintPassage() {
  const d = curvesState.data, canvas = $("passage");
  if (!d || !canvas) return;
  const g = canvas.getContext("2d");
  const W = canvas.width, H = canvas.height;
  for (let y = 0; y < H; y += 8) for (let x = 0; x < W; x += 8) { g.fillStyle = ((x + y) / 8) % 2 ? "#666" : "#999"; g.fillRect(x, y, 8, 8); }
  const f = d.flame || { t: [] }, s = d.smoke || { t: [] };
  const end = Math.max(1, f.t.length ? f.t[f.t.length - 1] : 0, s.t.length ? s.t[s.t.length - 1] : 0);
  const x = (t) => (W - 2) * t / end;
  const paint = (c, y, h) => {
    for (let i = 0; i < c.t.length; i++) {
      const xa = x(i ? c.t[i - 1] : c.t[0] - 1), xb = x(c.t[i]);
      g.fillStyle = `rgba(${c.r[i]},${c.g[i]},${c.b[i]},${c.alpha[i] / 255})`;
      g.fillRect(xa, y, Math.max(1, xb - xa + 0.5), h);
    }
  };
  paint(f, 4, H - 8);
  paint(s, 4, H - 8);
  if (s.t.length) { // where the flame ends and its smoke begins
    g.fillStyle = "#6fb3ff"; g.fillRect(x(s.t[0]) - 1, 0, 2, H);
  }
  canvas.dataset.flameSamples = String(f.t.length); canvas.dataset.smokeSamples = String(s.t.length);
  canvas.dataset.jump = s.t.length ? String(s.t[0]) : "";
}
