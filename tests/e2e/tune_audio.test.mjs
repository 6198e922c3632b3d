// flamer-tune's sound in headless Chromium, driven by playwright-core: the
// page's own audio graph, listened to through window.zarqAudio.output with an
// AnalyserNode, while the flamer fires, when muted and when released. Prints
// the delay from a frame's mixing to its playing that the page measured.
//
//   node tune_audio.test.mjs --program flamer-tune --plugin wp_flamer.so --start flamer.txt --work DIR
//                            [--chromium PATH]
import { closeAll, makeChecks, openBrowser, openPage, pageApi, parseArgs, startTuner } from "./harness.mjs";

const args = parseArgs("tune_audio.test");
const { check, finish } = makeChecks({ detailOnPass: true });
const tuner = await startTuner(args);
const { address } = tuner;
const browser = await openBrowser(args, { profilePrefix: "flamer-tune-audio-chromium-",
                                          extraFlags: ["--autoplay-policy=no-user-gesture-required"] });
try {
  const { page, pageErrors } = await openPage(browser.context, address);
  await page.waitForFunction(() => document.getElementById("view").dataset.frame > 0, null, { timeout: 15000 });
  const audio = () => page.evaluate(() => window.zarqAudio.stats());
  const api = pageApi(page, address);

  const before = await audio();
  check(!before.started && await page.evaluate(() => window.zarqAudio.context === null),
        "no sound before the first click, even where the browser would allow it");
  await page.click("h1");
  await page.waitForFunction(() => window.zarqAudio.stats().played > 30, null, { timeout: 15000 });
  check(await page.textContent("#mute") === "Sound: on", "the first click starts the sound", await page.textContent("#mute"));

  // An analyser on the page's output: the RMS of what it hears, in short looks over a while.
  await page.evaluate(() => {
    const a = window.zarqAudio.context.createAnalyser();
    a.fftSize = 2048;
    window.zarqAudio.output.connect(a);
    window.testAnalyser = a;
  });
  const levels = (ms) => page.evaluate(async (span) => {
    const a = window.testAnalyser, data = new Float32Array(a.fftSize), out = [];
    const end = performance.now() + span;
    while (performance.now() < end) {
      a.getFloatTimeDomainData(data);
      let e = 0;
      for (const v of data) e += v * v;
      out.push(Math.sqrt(e / data.length));
      await new Promise((r) => setTimeout(r, 50));
    }
    return out;
  }, ms);
  const summary = (l) => `min ${Math.min(...l).toExponential(2)}, max ${Math.max(...l).toExponential(2)}, ${l.length} looks`;

  // A sanitizer or Debug build simulates slower than real time, so its sound
  // has gaps between frames: a third of the looks must hear the flame (muted,
  // none do).
  const firing = await levels(1500);
  check(firing.filter((r) => r > 1e-3).length >= firing.length / 3, "the analyser hears the flame while it fires",
        summary(firing));

  await page.click("#mute");
  await page.waitForTimeout(300); // what was queued plays out, at no volume
  const muted = await levels(1000);
  check(Math.max(...muted) < 1e-5, "silence when muted", summary(muted));
  check((await audio()).muted && !(await audio()).connected, "muting lets go of the stream");

  await page.click("#mute");
  await page.waitForFunction(() => window.zarqAudio.stats().connected, null, { timeout: 10000 });
  await page.waitForTimeout(500);
  const again = await levels(1000);
  check(again.filter((r) => r > 1e-3).length >= again.length / 3, "the sound comes back when unmuted", summary(again));

  // Released long enough: the streams and their fades are gone, the sound is on and silent.
  await page.click("#fire");
  for (let i = 0; i < 200 && (await api("GET", "/api/stats")).data.particles !== 0; i++) await page.waitForTimeout(50);
  await page.waitForTimeout(400);
  const released = await levels(1000);
  check(Math.max(...released) < 1e-5 && !(await audio()).muted, "silence with the sound on once the trigger is released",
        summary(released));
  await page.click("#fire");

  const s = await audio();
  const d = s.delayMs;
  console.log(`  delay from a frame's mixing to its playing: mean ${d.mean.toFixed(1)} ms, last ${d.last.toFixed(1)} ms, ` +
              `max ${d.max.toFixed(1)} ms over ${d.count} chunks (arriving after ${d.arrival.toFixed(1)} ms, queued ` +
              `${d.queued.toFixed(1)} ms, device ${d.output.toFixed(1)} ms); ${s.dropped} dropped (${s.late} late), ${s.gaps} gaps`);
  check(d.count > 100 && d.max <= 200, "every chunk played within the page's budget of 200 ms",
        `max ${d.max.toFixed(1)} ms`);
  check(pageErrors.length === 0, "no script errors on the page", pageErrors.join("; "));
} catch (e) {
  check(false, "the sound test ran to its end", e && e.stack ? e.stack : String(e));
} finally {
  await closeAll(browser, tuner);
}

finish("e2e_tune_audio");
