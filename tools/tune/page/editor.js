"use strict";
// The editor's tools of the tuning page: aim and fire from the live view, the
// help panel, undo and redo, the lifetime curves, presets and the recording.
// Built into the page after its own script, whose functions it uses and wraps.
(() => {
  const css = `
.view.aiming { cursor: crosshair; }
.view .aim { position: absolute; left: 8px; bottom: 8px; font: 11px var(--mono); color: #fff; opacity: .85;
  background: rgba(0,0,0,.45); padding: 2px 6px; border-radius: 4px; pointer-events: none; }
#helpPanel .body { padding: 10px 12px; min-height: 74px; }
#helpPanel .pname { font: 600 13px var(--mono); color: var(--accent2); }
#helpPanel .meta { color: var(--dim); font-size: 12px; margin-top: 2px; }
#helpPanel .text { margin-top: 6px; }
#lifetime .body { padding: 8px 12px 10px; }
#lifetime canvas { width: 100%; display: block; background: #0e1114; border-radius: 6px; }
#lifetime .legend { color: var(--dim); font-size: 11px; margin-top: 6px; }
#lifetime .legend b { font-weight: 600; }
#presets .tools input[type=text] { flex: 1; }
#presets ul { list-style: none; margin: 0; padding: 0; max-height: 180px; overflow: auto; }
#presets li { display: flex; gap: 8px; padding: 6px 12px; border-top: 1px solid var(--line); align-items: center; }
#presets li .pn { flex: 1; font-weight: 600; }
#presets li .pt { color: var(--dim); font: 11px var(--mono); }
#recordBox { display: flex; gap: 8px; align-items: center; padding: 8px 12px; border-top: 1px solid var(--line); }
#recordBox img { height: 54px; border-radius: 4px; }
#recordBox a { color: var(--mark); }
`;
  const style = document.createElement("style");
  style.textContent = css;
  document.head.appendChild(style);

  const el = (tag, attrs, html) => {
    const e = document.createElement(tag);
    for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, v);
    if (html !== undefined) e.innerHTML = html;
    return e;
  };

  // ---- panels and buttons --------------------------------------------------------
  const header = document.querySelector("header");
  const undoBtn = el("button", { id: "undo", title: "Undo the last change (Ctrl+Z)", disabled: "" }, "Undo");
  const redoBtn = el("button", { id: "redo", title: "Redo (Ctrl+Shift+Z)", disabled: "" }, "Redo");
  header.insertBefore(redoBtn, $("reload"));
  header.insertBefore(undoBtn, redoBtn);

  const sweepBtn = el("button", { id: "sweep", class: "on", title: "Sweep the aim left and right, or hold it where you aimed" }, "Sweep: on");
  $("fire").after(sweepBtn);
  const recordBtn = el("button", { id: "record", title: "The last seconds of the live view as an animated WebP" }, "Record");
  $("reset").after(recordBtn);
  const view = document.querySelector(".view");
  view.classList.add("aiming");
  view.title = "Drag to aim, hold the mouse button (or space) to fire";
  const aimMark = el("div", { class: "aim", id: "aimMark" }, "sweep");
  view.appendChild(aimMark);
  const recordBox = el("div", { id: "recordBox", hidden: "" });
  document.querySelector(".figures").before(recordBox);

  const abPanel = $("storeA").closest("section");
  const help = el("section", { class: "panel", id: "helpPanel" },
    "<h2>Help</h2><div class='body'><div class='pname'></div><div class='meta'></div><div class='text'>Point at a parameter to read what it does.</div></div>");
  const life = el("section", { class: "panel", id: "lifetime" },
    "<h2>Lifetime of a particle <span class='grow'></span><span id='lifeState' class='count'></span></h2>" +
    "<div class='body'><canvas id='lifeCanvas' width='760' height='330'></canvas>" +
    "<div class='legend'><b style='color:#ff8a3d'>size</b> and <b style='color:#e8e8e8'>alpha</b> over time, the colour band below each; " +
    "sampled from the plug-in on a probe shot in an engine of its own. Flames: their age; smoke and frozen: time since the shot.</div></div>");
  const presets = el("section", { class: "panel", id: "presets" },
    "<h2>Presets <span class='grow'></span><span id='presetFolder' class='count'></span></h2>" +
    "<div class='tools'><input type='text' id='presetName' placeholder='Preset name' maxlength='40' autocomplete='off'>" +
    "<button class='small' id='savePreset'>Save preset</button></div><ul></ul>");
  // Beside the view and A/B, before presets and backups.
  abPanel.after(help, life);
  $("backups").before(presets);

  // ---- undo and redo ---------------------------------------------------------------
  // An entry is a list of changes {name, before, after}; a switch or restore is one entry.
  const history = { undo: [], redo: [], group: null, replaying: false, lastAt: 0 };
  const showHistory = () => {
    undoBtn.disabled = history.undo.length === 0;
    redoBtn.disabled = history.redo.length === 0;
    undoBtn.title = history.undo.length ? "Undo " + describe(history.undo[history.undo.length - 1]) + " (Ctrl+Z)" : "Nothing to undo";
    redoBtn.title = history.redo.length ? "Redo " + describe(history.redo[history.redo.length - 1]) + " (Ctrl+Shift+Z)" : "Nothing to redo";
  };
  const describe = (entry) => entry.label || (entry.changes.length === 1 ? entry.changes[0].name : plural(entry.changes.length, "value"));
  function record(name, before, after) {
    if (history.replaying || before === after) return;
    if (history.group) { history.group.changes.push({ name, before, after }); return; }
    const top = history.undo[history.undo.length - 1];
    const now = Date.now();
    // A slider drag is one change: the same value again within a moment merges.
    if (top && !top.label && top.changes.length === 1 && top.changes[0].name === name && now - history.lastAt < 800 &&
        history.redo.length === 0) {
      top.changes[0].after = after;
    } else {
      history.undo.push({ changes: [{ name, before, after }] });
    }
    history.lastAt = now;
    history.redo = [];
    showHistory();
  }
  function beginGroup(label) { history.group = { label, changes: [] }; }
  function endGroup() {
    const g = history.group;
    history.group = null;
    if (g && g.changes.length) { history.undo.push(g); history.redo = []; history.lastAt = 0; showHistory(); }
  }
  async function replay(entry, forward) {
    history.replaying = true;
    let refused = 0;
    const changes = forward ? entry.changes : entry.changes.slice().reverse();
    try {
      for (const c of changes) if (!(await plainSetParam(c.name, forward ? c.after : c.before))) refused++;
    } finally { history.replaying = false; }
    if (refused) toast(plural(refused, "value") + " could not be set back", "err");
  }
  // One undo or redo at a time: a second click while the first is still being
  // sent waits for it, so steps never interleave and none is recorded anew.
  let stepping = Promise.resolve();
  const oneAtATime = (step) => () => (stepping = stepping.then(step, step));
  async function undo() {
    const entry = history.undo.pop();
    if (!entry) return;
    await replay(entry, false);
    history.redo.push(entry); history.lastAt = 0; showHistory();
    toast("Undid " + describe(entry), "ok");
  }
  async function redo() {
    const entry = history.redo.pop();
    if (!entry) return;
    await replay(entry, true);
    history.undo.push(entry); history.lastAt = 0; showHistory();
    toast("Redid " + describe(entry), "ok");
  }

  // Every value change of the page goes through setParam; A/B switches through applySnapshot.
  const plainSetParam = setParam;
  setParam = async function (name, value) {
    const p = state.byName.get(name);
    const before = p ? p.value : undefined;
    const ok = await plainSetParam(name, value);
    if (ok && p) record(p.name, before, p.value);
    return ok;
  };
  const plainApplySnapshot = applySnapshot;
  applySnapshot = async function (key) {
    beginGroup("switch to " + key);
    try { await plainApplySnapshot(key); } finally { endGroup(); }
  };
  // Restores and preset loads change many values on the server: the difference is one entry.
  const plainApi = api;
  let lastGeneration = -1;
  api = async function (method, path, body) {
    const wholeLoad = method === "POST" && /^\/api\/(backups\/.+\/restore|presets\/.+\/load)$/.test(path);
    const before = wholeLoad ? snapshotValues() : null;
    const r = await plainApi(method, path, body);
    if (wholeLoad && r.ok) {
      const now = await plainApi("GET", "/api/params");
      if (now.ok) {
        const changes = [];
        for (const p of now.data.params) if (p.name in before && before[p.name] !== p.value) changes.push({ name: p.name, before: before[p.name], after: p.value });
        if (changes.length && !history.replaying) {
          history.undo.push({ label: /restore$/.test(path) ? "the restore" : "the preset load", changes });
          history.redo = []; history.lastAt = 0; showHistory();
        }
      }
    }
    if (path === "/api/stats" && r.ok) onStats(r.data);
    return r;
  };
  const undoStep = oneAtATime(undo), redoStep = oneAtATime(redo);
  undoBtn.addEventListener("click", undoStep);
  redoBtn.addEventListener("click", redoStep);

  // ---- keys: undo, redo, hold space to fire ------------------------------------------
  const typing = (t) => (t instanceof HTMLInputElement && !["range", "checkbox", "color", "button"].includes(t.type)) ||
    t instanceof HTMLTextAreaElement;
  document.addEventListener("keydown", (e) => {
    if ((e.ctrlKey || e.metaKey) && !e.altKey && (e.key === "z" || e.key === "Z" || e.key === "y" || e.key === "Y")) {
      if (typing(e.target)) return; // the field's own undo
      e.preventDefault();
      if (e.key === "y" || e.key === "Y" || e.shiftKey) redoStep(); else undoStep();
      return;
    }
    if (e.key === " " && !typing(e.target) && !e.ctrlKey && !e.metaKey && !e.altKey) {
      e.preventDefault();
      if (!e.repeat) holdTrigger("key");
    }
  });
  document.addEventListener("keyup", (e) => {
    if (e.key !== " ") return;
    if (!typing(e.target)) e.preventDefault(); // a focused button would take the space as a click
    releaseTrigger("key");
  });
  window.addEventListener("blur", () => { releaseTrigger("key"); releaseTrigger("mouse"); });

  // ---- the trigger and the aim -------------------------------------------------------
  let stats = null;
  const holdTrigger = holdFire, releaseTrigger = releaseFire; // the index's switch and hold (index.html)
  // The point of the picture under the mouse, 0..1 across and down (the picture keeps its shape in the box).
  function picturePoint(e) {
    const img = $("view");
    const box = img.getBoundingClientRect();
    const nw = img.naturalWidth || 16, nh = img.naturalHeight || 9;
    const scale = Math.min(box.width / nw, box.height / nh);
    const w = nw * scale, h = nh * scale;
    const x = (e.clientX - box.left - (box.width - w) / 2) / w;
    const y = (e.clientY - box.top - (box.height - h) / 2) / h;
    return { x: Math.min(1, Math.max(0, x)), y: Math.min(1, Math.max(0, y)) };
  }
  let aimBusy = false, aimNext = null;
  async function aimAt(point) {
    if (aimBusy) { aimNext = point; return; }
    aimBusy = true;
    try {
      let p = point;
      while (p) {
        aimNext = null;
        const r = await plainApi("POST", "/api/aim", p);
        if (r.ok) showAim(r.data.sweep, r.data.yaw, r.data.pitch);
        p = aimNext;
      }
    } finally { aimBusy = false; }
  }
  let dragging = false;
  view.addEventListener("pointerdown", (e) => {
    if (e.button !== 0 || e.shiftKey) return; // shift or the right button orbits the camera (studio.js)
    e.preventDefault();
    dragging = true;
    view.setPointerCapture(e.pointerId);
    holdTrigger("mouse");
    aimAt(picturePoint(e));
  });
  view.addEventListener("pointermove", (e) => { if (dragging) aimAt(picturePoint(e)); });
  const endDrag = () => { if (!dragging) return; dragging = false; releaseTrigger("mouse"); };
  view.addEventListener("pointerup", endDrag);
  view.addEventListener("pointercancel", endDrag);
  view.addEventListener("dragstart", (e) => e.preventDefault());
  sweepBtn.addEventListener("click", async () => {
    const r = await plainApi("POST", "/api/sweep", { on: !sweepBtn.classList.contains("on") });
    if (!r.ok) toast(r.data.error, "err"); else showAim(r.data.sweep, stats ? stats.aim_yaw : 0, stats ? stats.aim_pitch : 0);
  });
  function showAim(sweep, yaw, pitch) {
    sweepBtn.textContent = "Sweep: " + (sweep ? "on" : "off");
    sweepBtn.classList.toggle("on", sweep);
    aimMark.textContent = sweep ? "sweep" : "aim " + yaw.toFixed(0) + "\u00b0, " + pitch.toFixed(0) + "\u00b0 down";
    view.dataset.sweep = sweep ? "1" : "0";
  }
  function onStats(s) {
    stats = s;
    showAim(s.sweep, s.aim_yaw, s.aim_pitch);
    view.dataset.streamYaw = s.stream_yaw === null ? "" : String(s.stream_yaw);
    // The curves are of the flamer's particles: a class without its stream has none to show.
    life.hidden = s.particles === null;
    if (s.generation !== lastGeneration) { lastGeneration = s.generation; scheduleLifetime(); }
  }

  // ---- help ------------------------------------------------------------------------
  function showHelp(name) {
    const p = state.byName.get(name);
    if (!p) return;
    const body = help.querySelector(".body");
    body.dataset.param = p.name;
    body.querySelector(".pname").textContent = p.name;
    body.querySelector(".meta").textContent = p.group + " \u00b7 " + p.kind + " \u00b7 takes effect " + (p.when || "at once") +
      " \u00b7 default " + (p.default === "" ? "(empty)" : p.default);
    body.querySelector(".text").textContent = p.help || "No description in the parameter table.";
  }
  const rowOf = (t) => (t instanceof Element ? t.closest(".row[data-param]") : null);
  $("groups").addEventListener("mouseover", (e) => { const row = rowOf(e.target); if (row) showHelp(row.dataset.param); });
  $("groups").addEventListener("focusin", (e) => { const row = rowOf(e.target); if (row) showHelp(row.dataset.param); });

  // ---- the lifetime curves -------------------------------------------------------------
  // Drawn from the probe's samples as the server sends them; nothing is computed here but the scales.
  let lifeTimer = 0, lifeBusy = false, lifeAgain = false;
  function scheduleLifetime() {
    clearTimeout(lifeTimer);
    lifeTimer = setTimeout(loadLifetime, 250);
  }
  async function loadLifetime() {
    // Asked for once the first statistics say the class has particles (onStats schedules it then).
    if (!stats || life.hidden) return;
    if (lifeBusy) { lifeAgain = true; return; }
    lifeBusy = true;
    $("lifeState").textContent = "probing\u2026";
    try {
      const r = await plainApi("GET", "/api/lifetime");
      if (!r.ok) { $("lifeState").textContent = r.data.error || "no samples"; return; }
      // The curves' editor (curves.js) draws them with axes and handles; this plain drawing stands without it.
      if (typeof drawLifetimeCurves === "function") drawLifetimeCurves(r.data); else drawLifetime(r.data);
      $("lifeState").textContent = "change " + r.data.generation;
    } finally {
      lifeBusy = false;
      if (lifeAgain) { lifeAgain = false; loadLifetime(); }
    }
  }
  function drawLifetime(d) {
    const canvas = $("lifeCanvas");
    const g = canvas.getContext("2d");
    const W = canvas.width, H = canvas.height;
    g.clearRect(0, 0, W, H);
    const kinds = [["flame", "Flame"], ["smoke", "Smoke"], ["frozen", "Frozen"]];
    const rowH = H / kinds.length, left = 56, rightPad = 10, band = 10;
    let drawn = 0;
    g.font = "11px sans-serif";
    for (let k = 0; k < kinds.length; k++) {
      const [key, title] = kinds[k];
      const c = d[key] || { t: [] };
      const top = k * rowH + 14, bottom = (k + 1) * rowH - band - 14;
      g.fillStyle = "#8a949f";
      g.fillText(title, 6, top + 10);
      g.strokeStyle = "#2c333b";
      g.strokeRect(left, top, W - left - rightPad, bottom - top);
      if (!c.t || !c.t.length) { g.fillText("none drawn", left + 8, top + 20); continue; }
      const tMax = c.t[c.t.length - 1], sMax = Math.max(...c.size, 1e-6);
      const x = (t) => left + (W - left - rightPad) * (t / Math.max(tMax, 1));
      const plot = (values, vmax, color) => {
        g.strokeStyle = color; g.lineWidth = 1.6; g.beginPath();
        values.forEach((v, i) => { const px = x(c.t[i]), py = bottom - (bottom - top) * (v / vmax); if (i) g.lineTo(px, py); else g.moveTo(px, py); });
        g.stroke();
      };
      plot(c.size, sMax, "#ff8a3d");
      plot(c.alpha, 255, "#e8e8e8");
      for (let i = 0; i < c.t.length; i++) {
        const x0 = x(i ? c.t[i - 1] : 0), x1 = x(c.t[i]);
        g.fillStyle = `rgba(${c.r[i]},${c.g[i]},${c.b[i]},${Math.max(0.08, c.alpha[i] / 255)})`;
        g.fillRect(x0, bottom + 4, Math.max(1, x1 - x0 + 0.5), band);
      }
      g.fillStyle = "#8a949f";
      g.fillText("size " + sMax.toFixed(1), 6, top + 24);
      g.fillText(tMax + " ticks", W - rightPad - 60, top + 12);
      drawn += c.t.length;
    }
    const f = d.flame || { t: [], size: [] };
    canvas.dataset.samples = String(drawn);
    canvas.dataset.generation = String(d.generation);
    canvas.dataset.flameEnd = f.t.length ? String(f.t[f.t.length - 1]) : "0";
    canvas.dataset.flameSizeMax = f.size.length ? String(Math.max(...f.size)) : "0";
    canvas.dataset.drawCount = String(Number(canvas.dataset.drawCount || 0) + 1);
  }

  // ---- presets -----------------------------------------------------------------------
  async function loadPresets() {
    const r = await plainApi("GET", "/api/presets");
    const ul = presets.querySelector("ul");
    ul.innerHTML = "";
    if (!r.ok) return;
    $("presetFolder").textContent = r.data.folder;
    if (!r.data.presets.length) { ul.innerHTML = "<li class='empty'>No presets yet: name the current values and save them.</li>"; return; }
    for (const p of r.data.presets) {
      const li = el("li", { "data-name": p.name }, "<span class='pn'></span><span class='pt'></span>" +
        "<button class='small toA' title='Put this preset in slot A'>A</button>" +
        "<button class='small toB' title='Put this preset in slot B'>B</button><button class='small load'>Load</button>");
      li.querySelector(".toA").addEventListener("click", () => slotFromFile("A", "preset", p.name, "the preset " + p.name));
      li.querySelector(".toB").addEventListener("click", () => slotFromFile("B", "preset", p.name, "the preset " + p.name));
      li.querySelector(".pn").textContent = p.name;
      li.querySelector(".pt").textContent = p.time;
      li.querySelector(".load").addEventListener("click", async () => {
        const res = await api("POST", "/api/presets/" + encodeURIComponent(p.name) + "/load");
        if (!res.ok) { toast("Load failed: " + res.data.error, "err"); return; }
        toast("Loaded " + p.name + ": " + plural(res.data.changed.length, "value") + " changed", "ok");
        await loadParams();
      });
      ul.appendChild(li);
    }
  }
  async function savePreset(overwrite) {
    const name = $("presetName").value.trim();
    if (!name) { toast("Name the preset first", "err"); return; }
    const r = await plainApi("POST", "/api/presets/" + encodeURIComponent(name), overwrite ? { overwrite: true } : undefined);
    if (r.status === 409 && !overwrite) {
      const b = $("savePreset");
      b.textContent = "Replace " + name; b.classList.add("danger"); b.dataset.armed = name;
      setTimeout(() => { b.textContent = "Save preset"; b.classList.remove("danger"); delete b.dataset.armed; }, 4000);
      return;
    }
    if (!r.ok) { toast("Preset not saved: " + r.data.error, "err"); return; }
    toast("Saved preset " + name, "ok");
    loadPresets();
  }
  $("savePreset").addEventListener("click", () => {
    const b = $("savePreset");
    const armed = b.dataset.armed && b.dataset.armed === $("presetName").value.trim();
    b.textContent = "Save preset"; b.classList.remove("danger"); delete b.dataset.armed;
    savePreset(!!armed);
  });
  $("presetName").addEventListener("keydown", (e) => { if (e.key === "Enter") $("savePreset").click(); });

  // ---- record ------------------------------------------------------------------------
  let recordUrl = null;
  recordBtn.addEventListener("click", async () => {
    recordBtn.disabled = true; recordBtn.textContent = "Encoding\u2026";
    try {
      // The range chosen on the time bar (studio.js), else the last four seconds.
      const query = typeof recordQuery === "function" ? recordQuery() : "seconds=4";
      const response = await fetch("/api/record.webp?" + query, { headers: { "X-Zarq-Token": token } });
      if (!response.ok) {
        let msg = "HTTP " + response.status;
        try { msg = (await response.json()).error || msg; } catch (e) {}
        toast("Record failed: " + msg, "err");
        return;
      }
      const blob = await response.blob();
      if (recordUrl) URL.revokeObjectURL(recordUrl);
      recordUrl = URL.createObjectURL(blob);
      const stamp = new Date().toISOString().replace(/[:T]/g, "-").slice(0, 19);
      recordBox.innerHTML = "";
      const img = el("img", { alt: "the recording", src: recordUrl });
      const link = el("a", { href: recordUrl, download: "flamer-" + stamp + ".webp" }, "Download the recording");
      const info = el("span", { class: "count" });
      const framesKept = response.headers.get("X-Zarq-Frames") || "?";
      // A still scene (paused, nothing moving) is one picture: said so, not counted as frames.
      info.textContent = response.headers.get("X-Zarq-Still") === "1"
        ? "a still picture: the scene did not move in those " + framesKept + " frames, " + Math.round(blob.size / 1024) + " KB"
        : framesKept + " frames, " + Math.round(blob.size / 1024) + " KB";
      recordBox.dataset.still = response.headers.get("X-Zarq-Still") || "0";
      recordBox.append(img, link, info);
      recordBox.hidden = false;
      recordBox.dataset.bytes = String(blob.size);
    } finally { recordBtn.disabled = false; recordBtn.textContent = "Record"; }
  });

  showHistory();
  loadPresets();
  scheduleLifetime();
})();
