"use strict";
// The live view's sound: the chunks of /api/audio (16-bit stereo PCM at
// 48 kHz, each with a 32-byte header: "ZAU1", frames, chunk number, simulated
// frame, server clock in ms) played through Web Audio. Browsers let a page
// sound only after a click or a key, so it starts with the first one.
// Each chunk is scheduled right after the one before it; one that would play
// more than kBudgetMs after its frame was simulated is dropped, so the sound
// keeps up with the picture instead of falling behind it.
//
// window.zarqAudio (for tests and the curious):
//   output       the GainNode after mute and volume, feeding the speakers
//                (an AnalyserNode connected to it hears what is played)
//   context      the AudioContext, null until the first click or key
//   start()      what the first click does; setMuted(bool); setVolume(0..1)
//   stats()      {started, muted, volume, connected, chunks, played, dropped, late, gaps,
//                 delayMs: {last, mean, max, count, arrival, queued, output}}; delayMs is
//                 from the server's mixing of a frame's block to its leaving the
//                 speakers; of that, arrival is the mean until the page has it,
//                 queued the mean wait in the page, output the device's latency
(() => {
  const kRate = 48000, kHeader = 32, kMagic = 0x3155415a; // "ZAU1" read little-endian
  const kLeadS = 0.04;      // queued ahead of the play head at a start or after a gap
  const kMaxAheadS = 0.08;  // never more than this queued
  const kBudgetMs = 200;    // later than this after its frame, a chunk is not played
  const token = new URLSearchParams(location.search).get("token") || "";
  const $ = (id) => document.getElementById(id);

  const saved = (() => {
    try { return JSON.parse(localStorage.getItem("flamer-tune-sound") || "null") || {}; } catch (e) { return {}; }
  })();
  const s = {
    context: null, output: null, started: false, connected: false,
    muted: saved.muted === true, volume: typeof saved.volume === "number" ? Math.min(1, Math.max(0, saved.volume)) : 0.7,
    abort: null, session: 0, next: 0, offsetMs: 0,
    chunks: 0, played: 0, dropped: 0, late: 0, gaps: 0,
    delay: { last: null, sum: 0, count: 0, max: 0, arrival: 0, ahead: 0 },
  };

  function remember() {
    try { localStorage.setItem("flamer-tune-sound", JSON.stringify({ muted: s.muted, volume: s.volume })); } catch (e) {}
  }

  function gainValue() { return s.muted ? 0 : s.volume * s.volume; } // the slider feels even in loudness

  function applyGain() {
    if (!s.output) return;
    s.output.gain.setTargetAtTime(gainValue(), s.context.currentTime, 0.01);
  }

  function showState() {
    const button = $("mute");
    if (!window.AudioContext) { button.textContent = "Sound: not in this browser"; button.disabled = true; return; }
    button.textContent = !s.started ? "Sound: click to start" : s.muted ? "Sound: off" : "Sound: on";
    button.classList.toggle("on", s.started && !s.muted);
    $("volume").value = String(Math.round(s.volume * 100));
    let text = "";
    if (s.started && !s.muted) {
      text = s.connected ? (s.delay.last === null ? "waiting for sound" : `delay ${Math.round(s.delay.last)} ms`)
                         : "sound: reconnecting";
      if (s.dropped) text += ` \u00b7 ${s.dropped} dropped`;
    }
    $("audioState").textContent = text;
  }

  // The wall-clock time (ms) at which context time t leaves the speakers.
  function wallAt(t) {
    const ctx = s.context;
    const stamp = ctx.getOutputTimestamp ? ctx.getOutputTimestamp() : null;
    let perf;
    if (stamp && stamp.performanceTime > 0) perf = stamp.performanceTime + (t - stamp.contextTime) * 1000;
    else perf = performance.now() + (t - ctx.currentTime + (ctx.outputLatency || ctx.baseLatency || 0)) * 1000;
    return Date.now() + (perf - performance.now());
  }

  function play(view, at, frames, serverMs) {
    const ctx = s.context;
    const now = ctx.currentTime;
    let arrival = Date.now() - (serverMs - s.offsetMs);
    // Nothing arrives before it was sent: the clocks' offset was taken too small.
    if (arrival < 0) { s.offsetMs -= arrival; arrival = 0; }
    if (s.next < now + 0.005) {
      if (s.played > 0) s.gaps++;
      s.next = now + kLeadS;
    }
    if (s.next - now > kMaxAheadS) { s.dropped++; return; }
    const delay = wallAt(s.next) - (serverMs - s.offsetMs);
    if (delay > kBudgetMs) { s.dropped++; s.late++; return; }
    const ahead = (s.next - now) * 1000;
    const buffer = ctx.createBuffer(2, frames, kRate);
    const left = buffer.getChannelData(0), right = buffer.getChannelData(1);
    for (let i = 0, o = at; i < frames; i++, o += 4) {
      left[i] = view.getInt16(o, true) / 32768;
      right[i] = view.getInt16(o + 2, true) / 32768;
    }
    const source = ctx.createBufferSource();
    source.buffer = buffer;
    source.connect(s.output);
    source.start(s.next);
    s.next += frames / kRate;
    s.played++;
    s.delay.last = delay;
    s.delay.sum += delay;
    s.delay.arrival += arrival;
    s.delay.ahead += ahead;
    s.delay.count++;
    s.delay.max = Math.max(s.delay.max, delay);
  }

  async function listen(abort) {
    const sent = Date.now();
    const response = await fetch("/api/audio", { headers: { "X-Zarq-Token": token }, signal: abort.signal });
    if (!response.ok || !response.body) throw new Error("HTTP " + response.status);
    const clock = Number(response.headers.get("X-Zarq-Clock"));
    // The server's clock against ours, taken at the middle of the request.
    if (Number.isFinite(clock) && clock > 0) s.offsetMs = clock - (sent + Date.now()) / 2;
    s.connected = true;
    s.next = 0;
    showState();
    const reader = response.body.getReader();
    let buf = new Uint8Array(1 << 16), len = 0;
    for (;;) {
      const { value, done } = await reader.read();
      if (done) throw new Error("sound stream ended");
      if (len + value.length > buf.length) {
        const bigger = new Uint8Array(Math.max(buf.length * 2, len + value.length));
        bigger.set(buf.subarray(0, len)); buf = bigger;
      }
      buf.set(value, len); len += value.length;
      const view = new DataView(buf.buffer, 0, len);
      let at = 0;
      while (len - at >= kHeader) {
        if (view.getUint32(at, true) !== kMagic) throw new Error("not a sound chunk");
        const frames = view.getUint32(at + 4, true);
        if (frames === 0 || frames > kRate) throw new Error("a sound chunk of " + frames + " frames");
        const size = kHeader + frames * 4;
        if (len - at < size) break;
        s.chunks++;
        play(view, at + kHeader, frames, Number(view.getBigInt64(at + 24, true)));
        at += size;
      }
      buf.copyWithin(0, at, len); len -= at;
    }
  }

  async function connect() {
    const session = ++s.session; // an older loop, asleep between tries, ends when it wakes
    while (s.started && !s.muted && session === s.session) {
      const abort = new AbortController();
      s.abort = abort;
      try { await listen(abort); } catch (e) {}
      s.connected = false;
      showState();
      if (abort.signal.aborted) return;
      await new Promise((resolve) => setTimeout(resolve, 1000));
    }
  }

  function start() {
    if (s.started || !window.AudioContext) return;
    s.started = true;
    s.context = new AudioContext({ sampleRate: kRate, latencyHint: "interactive" });
    s.output = s.context.createGain();
    s.output.gain.value = gainValue();
    s.output.connect(s.context.destination);
    api.context = s.context;
    api.output = s.output;
    s.context.resume();
    showState();
    if (!s.muted) connect();
  }

  function setMuted(on) {
    on = !!on;
    if (on === s.muted) return;
    s.muted = on;
    remember();
    applyGain();
    if (on && s.abort) s.abort.abort();
    if (!on && s.started) connect();
    showState();
  }

  function setVolume(v) {
    s.volume = Math.min(1, Math.max(0, Number(v) || 0));
    remember();
    applyGain();
    showState();
  }

  const api = {
    context: null, output: null, start, setMuted, setVolume,
    stats: () => ({
      started: s.started, muted: s.muted, volume: s.volume, connected: s.connected,
      chunks: s.chunks, played: s.played, dropped: s.dropped, late: s.late, gaps: s.gaps,
      delayMs: { last: s.delay.last, mean: s.delay.count ? s.delay.sum / s.delay.count : null,
                 max: s.delay.count ? s.delay.max : null, count: s.delay.count,
                 arrival: s.delay.count ? s.delay.arrival / s.delay.count : null,
                 queued: s.delay.count ? s.delay.ahead / s.delay.count : null,
                 output: s.context ? 1000 * (s.context.outputLatency || s.context.baseLatency || 0) : null },
    }),
  };
  window.zarqAudio = api;

  $("mute").addEventListener("click", () => {
    if (!s.started) { s.muted = false; remember(); start(); return; }
    setMuted(!s.muted);
  });
  $("volume").addEventListener("input", (e) => setVolume(Number(e.target.value) / 100));
  // Any first click or key on the page starts the sound (the button's own click comes first).
  document.addEventListener("click", start);
  document.addEventListener("keydown", (e) => {
    const typing = e.target instanceof HTMLInputElement && e.target.type !== "range" && e.target.type !== "checkbox";
    if ((e.key === "m" || e.key === "M") && !typing && !e.ctrlKey && !e.metaKey && !e.altKey) {
      e.preventDefault();
      if (!s.started) { s.muted = false; remember(); start(); } else setMuted(!s.muted);
      return;
    }
    start();
  });
  setInterval(showState, 500);
  showState();
})();
