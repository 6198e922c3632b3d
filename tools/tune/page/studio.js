"use strict";
// The effects editor's studio: time (slow motion, a single burst, scrubbing
// back through the recording, the range Record writes), the camera (orbit,
// zoom, full screen) and the budget overlay on the live view. Built into the
// page after editor.js, whose functions it uses.
let recordRange = null; // {from, to} kept-frame numbers chosen on the time bar
function recordQuery() {
  return recordRange ? "from=" + recordRange.from + "&to=" + recordRange.to : "seconds=4";
}
(() => {
  const css = `
#timeBar { display: flex; flex-wrap: wrap; gap: 8px; padding: 8px 12px; align-items: center; border-bottom: 1px solid var(--line); }
#timeBar .seg { display: inline-flex; }
#timeBar .seg button { border-radius: 0; margin-left: -1px; }
#timeBar .seg button:first-child { border-radius: 6px 0 0 6px; margin-left: 0; }
#timeBar .seg button:last-child { border-radius: 0 6px 6px 0; }
#timeBar input[type=range] { flex: 1; min-width: 120px; }
#timeBar .lbl { color: var(--dim); font-size: 12px; }
#scrubInfo { font: 11px var(--mono); color: var(--dim); min-width: 90px; }
.view .scrubbed { position: absolute; inset: 0; width: 100%; height: 100%; object-fit: contain; background: #000; }
.view .budget { position: absolute; right: 8px; bottom: 8px; font: 11px var(--mono); color: #fff;
  background: rgba(0,0,0,.5); padding: 3px 7px; border-radius: 4px; pointer-events: none; text-align: right; }
.view .budget .hot { color: var(--warn); }
.view .budget .over { color: var(--err); font-weight: 600; }
.view .slowmark { position: absolute; left: 50%; top: 8px; transform: translateX(-50%); font: 600 12px var(--mono);
  color: #1b1006; background: var(--mark); padding: 1px 8px; border-radius: 4px; }
.view:fullscreen { border-radius: 0; aspect-ratio: auto; width: 100vw; height: 100vh; }
.view.orbiting { cursor: move; }
/* Side by side: the live view on the left, slot B's on the right, one picture each. */
.view.split { aspect-ratio: 32 / 9; display: grid; grid-template-columns: 1fr 1fr; }
.view.split img { width: 100%; height: 100%; object-fit: contain; }
.view.split #viewB { border-left: 2px solid var(--accent); }
.view #overlayB { left: calc(50% + 8px); }
`;
  const style = document.createElement("style");
  style.textContent = css;
  document.head.appendChild(style);
  const make = (tag, attrs, html) => {
    const e = document.createElement(tag);
    for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, v);
    if (html !== undefined) e.innerHTML = html;
    return e;
  };
  const view = document.querySelector(".view");

  // ---- the time bar ---------------------------------------------------------------
  const bar = make("div", { id: "timeBar" },
    "<span class='lbl'>Speed</span><span class='seg' id='speed'>" +
    [1, 2, 4, 8].map((n) => `<button class='small' data-slow='${n}' title='${n === 1 ? "real time" : "each step as long, " + n + " times less often"}'>${n === 1 ? "1" : "1/" + n}</button>`).join("") +
    "</span><button class='small' id='burst' title='One burst of fire (20 frames) on top of the Fire switch (key B)'>Burst</button>" +
    "<span class='lbl'>Scrub</span><input type='range' id='scrub' min='0' max='0' value='0' title='Back through the last seconds (pauses)'>" +
    "<span id='scrubInfo'>live</span><button class='small' id='markIn' title='Record from this frame'>In</button>" +
    "<button class='small' id='markOut' title='Record up to this frame'>Out</button>" +
    "<button class='small' id='live' title='Back to the live view'>Live</button>");
  document.querySelector(".controls").after(bar);
  const fullBtn = make("button", { id: "fullscreen", class: "small", title: "The view alone, full screen (key F)" }, "Full screen");
  const camBtn = make("button", { id: "camReset", class: "small", title: "The scene's own camera again (shift-drag or right-drag the view to orbit, wheel to zoom)" }, "View: scene");
  $("live").after(camBtn, fullBtn);
  const budget = make("div", { class: "budget", id: "budget" }, "");
  const slowMark = make("div", { class: "slowmark", id: "slowMark", hidden: "" }, "");
  const scrubbed = make("img", { class: "scrubbed", id: "scrubbed", alt: "a frame of the recording", hidden: "" });
  view.append(scrubbed, budget, slowMark);

  let slow = 1;
  const showSlow = (n) => {
    slow = n;
    for (const b of bar.querySelectorAll("#speed button")) b.classList.toggle("on", Number(b.dataset.slow) === n);
    slowMark.hidden = n === 1; slowMark.textContent = "slow motion 1/" + n;
    view.dataset.slow = String(n);
  };
  for (const b of bar.querySelectorAll("#speed button")) {
    b.addEventListener("click", async () => {
      const r = await api("POST", "/api/speed", { slow: Number(b.dataset.slow) });
      if (!r.ok) toast(r.data.error, "err"); else showSlow(r.data.slow);
    });
  }
  const burst = async () => {
    const r = await api("POST", "/api/burst", { frames: 20 });
    if (!r.ok) toast(r.data.error, "err");
  };
  $("burst").addEventListener("click", burst);

  // Scrubbing: the recording's kept frames, newest at the right; the
  // simulation pauses while a frame of the past is shown.
  let span = null, scrubUrl = null, pausedByScrub = false, scrubbing = false;
  async function loadSpan() {
    const r = await api("GET", "/api/record");
    if (!r.ok) return null;
    span = r.data;
    const s = $("scrub");
    s.min = String(span.first); s.max = String(span.last);
    return span;
  }
  async function showFrame(n) {
    const response = await fetch("/api/record/frame.jpg?n=" + n, { headers: { "X-Zarq-Token": token } });
    if (!response.ok) { $("scrubInfo").textContent = "frame " + n + " is gone"; return; }
    const url = URL.createObjectURL(await response.blob());
    scrubbed.src = url; scrubbed.hidden = false;
    if (scrubUrl) URL.revokeObjectURL(scrubUrl);
    scrubUrl = url;
    scrubbed.dataset.frame = String(n);
    const back = span ? (span.last - n) / span.frames_per_second : 0;
    $("scrubInfo").textContent = "frame " + n + " \u00b7 " + back.toFixed(2) + " s back" + rangeText();
  }
  const rangeText = () => (recordRange ? " \u00b7 record " + recordRange.from + "\u2013" + recordRange.to : "");
  // The slider follows the recording while live, so a click lands on a kept frame.
  setInterval(() => {
    if (scrubbing || serverSeen !== "live") return;
    loadSpan().then(() => { $("scrub").value = $("scrub").max; });
  }, 1000);
  async function startScrubbing() {
    if (scrubbing) return;
    scrubbing = true;
    if (!(stats && stats.paused)) { pausedByScrub = true; await api("POST", "/api/pause", { on: true }); }
  }
  $("scrub").addEventListener("pointerdown", startScrubbing);
  $("scrub").addEventListener("input", () => {
    startScrubbing();
    if (span) showFrame(Number($("scrub").value));
  });
  async function goLive() {
    scrubbing = false; scrubbed.hidden = true;
    if (pausedByScrub) { pausedByScrub = false; await api("POST", "/api/pause", { on: false }); }
    $("scrubInfo").textContent = "live" + rangeText();
  }
  $("live").addEventListener("click", goLive);
  const mark = (end) => {
    if (!span) return toast("Scrub to a frame first", "err");
    const n = Number($("scrub").value);
    const from = end === "in" ? n : (recordRange ? recordRange.from : span.first);
    const to = end === "out" ? n : (recordRange ? recordRange.to : span.last);
    recordRange = { from: Math.min(from, to), to: Math.max(from, to) };
    $("record").title = "Record frames " + recordRange.from + " to " + recordRange.to;
    $("scrubInfo").textContent = "frame " + n + rangeText();
  };
  $("markIn").addEventListener("click", () => mark("in"));
  $("markOut").addEventListener("click", () => mark("out"));

  // ---- the camera: orbit, zoom, full screen ------------------------------------------
  const cam = { yaw: 0, pitch: 0, zoom: 1, busy: false, next: null };
  async function sendCamera(c) {
    if (cam.busy) { cam.next = c; return; }
    cam.busy = true;
    try {
      let v = c;
      while (v) {
        cam.next = null;
        const r = await plainApiCall("POST", "/api/camera", v);
        // The server's (clamped) camera, unless a newer one is already on its way.
        if (r.ok && !r.data.reset && !cam.next) Object.assign(cam, { yaw: r.data.yaw, pitch: r.data.pitch, zoom: r.data.zoom });
        v = cam.next;
      }
    } finally { cam.busy = false; }
    camBtn.textContent = cam.yaw === 0 && cam.pitch === 0 && cam.zoom === 1 ? "View: scene" : "View: reset";
    view.dataset.camera = [cam.yaw, cam.pitch, cam.zoom].map((n) => n.toFixed(1)).join(",");
  }
  const plainApiCall = (m, p, b) => api(m, p, b);
  let orbit = null;
  view.addEventListener("contextmenu", (e) => e.preventDefault());
  view.addEventListener("pointerdown", (e) => {
    if (!(e.button === 2 || (e.button === 0 && e.shiftKey))) return;
    e.preventDefault();
    orbit = { x: e.clientX, y: e.clientY, yaw: cam.yaw, pitch: cam.pitch };
    view.setPointerCapture(e.pointerId);
    view.classList.add("orbiting");
  });
  view.addEventListener("pointermove", (e) => {
    if (!orbit) return;
    const box = view.getBoundingClientRect();
    const yaw = orbit.yaw - (e.clientX - orbit.x) / box.width * 180;
    const pitch = orbit.pitch + (e.clientY - orbit.y) / box.height * 60;
    // Kept at once, so that a wheel turn during the drag's replies zooms from here, not from an older reply.
    cam.yaw = Math.max(-180, Math.min(180, yaw));
    cam.pitch = Math.max(-30, Math.min(50, pitch));
    sendCamera({ yaw: cam.yaw, pitch: cam.pitch, zoom: cam.zoom });
  });
  const endOrbit = () => { orbit = null; view.classList.remove("orbiting"); };
  view.addEventListener("pointerup", endOrbit);
  view.addEventListener("pointercancel", endOrbit);
  view.addEventListener("wheel", (e) => {
    e.preventDefault();
    const zoom = Math.max(0.25, Math.min(4, cam.zoom * Math.exp(-e.deltaY / 500)));
    cam.zoom = zoom;
    sendCamera({ yaw: cam.yaw, pitch: cam.pitch, zoom });
  }, { passive: false });
  camBtn.addEventListener("click", () => sendCamera({ reset: true }).then(() => Object.assign(cam, { yaw: 0, pitch: 0, zoom: 1 })));
  const toggleFull = () => {
    if (document.fullscreenElement) document.exitFullscreen();
    else view.requestFullscreen().catch((e) => toast("No full screen here: " + e.message, "err"));
  };
  fullBtn.addEventListener("click", toggleFull);

  document.addEventListener("keydown", (e) => {
    const t = e.target;
    const typingHere = (t instanceof HTMLInputElement && !["range", "checkbox", "color", "button"].includes(t.type)) ||
      t instanceof HTMLTextAreaElement;
    if (typingHere || e.ctrlKey || e.metaKey || e.altKey) return;
    if (e.key === "b" || e.key === "B") { e.preventDefault(); burst(); }
    else if (e.key === "f" || e.key === "F") { e.preventDefault(); toggleFull(); }
  });

  // ---- the budget overlay -----------------------------------------------------------------
  let stats = null;
  const heat = (v, max) => (max > 0 && v > max ? "over" : max > 0 && v > 0.8 * max ? "hot" : "");
  const plainStats = api;
  api = async function (method, path, body) {
    const r = await plainStats(method, path, body);
    if (path === "/api/stats" && r.ok) onStudioStats(r.data);
    return r;
  };
  function onStudioStats(s) {
    stats = s;
    if (s.slow !== slow) showSlow(s.slow);
    const maxp = Number((state.byName.get("max_particles") || {}).value || 0);
    const b = s.budget || { sprite_pixels: 0, view_pixels: 1, light_budget: 0 };
    const px = b.sprite_pixels, screens = px / Math.max(1, b.view_pixels);
    const line = (label, text, cls) => `<div class='${cls}'>${label} ${text}</div>`;
    budget.innerHTML =
      (s.particles === null ? "" : line("particles", s.particles + " / " + maxp, heat(s.particles, maxp))) +
      line("lights", s.lights + " / " + b.light_budget, heat(s.lights, b.light_budget)) +
      line("sprite px", (px / 1e6).toFixed(2) + " M (" + screens.toFixed(1) + "\u00d7 the view)", screens > 8 ? "over" : screens > 4 ? "hot" : "");
    budget.dataset.particles = String(s.particles); budget.dataset.lights = String(s.lights);
    budget.dataset.spritePixels = String(px);
    view.dataset.steps = String(s.steps_per_second);
    if (!scrubbing && span && !recordRange) $("scrubInfo").textContent = "live";
  }
  showSlow(1);

  // ---- side by side: slot B in a simulation of its own, beside the live view ----------------
  const side = { on: false };
  const sideBtn = make("button", { id: "sideBySide", title: "Slot B in a second simulation beside this one: the same seed, aim and camera" }, "Side by side");
  $("switchAB").after(sideBtn);
  const bImg = make("img", { id: "viewB", alt: "slot B's live view", hidden: "" });
  const bMark = make("div", { class: "overlay", id: "overlayB", hidden: "" }, "B");
  $("view").after(bImg);
  view.append(bMark);
  const mirrored = /^\/api\/(fire|pause|step|reset|aim|sweep|speed|burst|camera)$/;
  const plainSide = api;
  api = async function (method, path, body) {
    const r = await plainSide(method, path, body);
    // B follows the controls, so both show the same seed, aim and moment.
    if (side.on && method === "POST" && mirrored.test(path)) plainSide("POST", "/api/b" + path.slice(4), body);
    return r;
  };
  async function startSide() {
    sideBtn.disabled = true; sideBtn.textContent = "Starting B\u2026";
    try {
      const r = await plainSide("POST", "/api/b/start");
      if (!r.ok) { toast("No side-by-side view: " + r.data.error, "err"); return; }
      const b = slot("B");
      if (!b) toast("Slot B is empty: B shows the current values until a backup, a preset or Store B fills it", "err");
      const values = b ? b.values : snapshotValues();
      let reload = false;
      for (const [name, value] of Object.entries(values)) {
        const p = state.byName.get(name);
        if (!p) continue;
        await plainSide("POST", "/api/b/params/" + encodeURIComponent(name), { value });
        reload = reload || p.applies === "reload";
      }
      if (reload) await plainSide("POST", "/api/b/reload");
      const s = (await plainSide("GET", "/api/stats")).data;
      await plainSide("POST", "/api/b/fire", { on: firingNow() });
      await plainSide("POST", "/api/b/sweep", { on: s.sweep });
      if (!s.sweep) await plainSide("POST", "/api/b/aim", { yaw: s.aim_yaw, pitch: s.aim_pitch });
      await plainSide("POST", "/api/b/speed", { slow: s.slow });
      await plainSide("POST", "/api/b/camera", s.camera);
      // The same seed from the first frame on both sides.
      await Promise.all([plainSide("POST", "/api/reset", { seed: s.seed }), plainSide("POST", "/api/b/reset", { seed: s.seed })]);
      side.on = true;
      view.classList.add("split");
      bImg.hidden = false; bMark.hidden = false;
      bMark.textContent = "B: " + (b ? b.label : "the current values");
      sideBtn.classList.add("on"); sideBtn.textContent = "Side by side: on";
      runStream(bImg, "/api/b/stream", false, () => side.on);
    } finally { sideBtn.disabled = false; if (!side.on) sideBtn.textContent = "Side by side"; }
  }
  async function stopSide() {
    side.on = false;
    view.classList.remove("split");
    bImg.hidden = true; bMark.hidden = true;
    sideBtn.classList.remove("on"); sideBtn.textContent = "Side by side";
    await plainSide("POST", "/api/b/stop");
  }
  sideBtn.addEventListener("click", () => (side.on ? stopSide() : startSide()));
  window.addEventListener("pagehide", () => { if (side.on) navigator.sendBeacon && plainSide("POST", "/api/b/stop"); });
})();
