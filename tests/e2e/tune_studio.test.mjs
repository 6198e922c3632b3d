// flamer-tune's effects-editor tools in headless Chromium: slow motion, a
// burst, scrubbing back and a trimmed recording, the camera's orbit and full
// screen, the budget overlay, curve handles with undo, the colour editor and
// the side-by-side A/B views.
//
//   node tune_studio.test.mjs --program flamer-tune --plugin wp_flamer.so --start flamer.txt --work DIR [--chromium PATH]
import { closeAll, makeChecks, openBrowser, openPage, pageApi, parseArgs, startTuner } from "./harness.mjs";

const args = parseArgs("tune_studio.test");
const { check, finish } = makeChecks({ detailOnPass: true });
const tuner = await startTuner(args);
const browser = await openBrowser(args, { profilePrefix: "flamer-tune-studio-" });
try {
  const { page, pageErrors } = await openPage(browser.context, tuner.address);
  await page.setViewportSize({ width: 1920, height: 1080 });
  await page.waitForSelector('.row[data-param="spread"]');
  await page.waitForFunction(() => document.getElementById("view").dataset.frame > 0, null, { timeout: 15000 });
  const api = pageApi(page, tuner.address);
  const stats = async () => (await api("GET", "/api/stats")).data;
  const valueOf = async (name) => (await api("GET", "/api/params")).data.params.find((p) => p.name === name).value;

  // ---- the view fills the window ---------------------------------------------------------
  const viewBox = await page.locator(".view").boundingBox();
  check(viewBox.width >= 1280, "at 1920x1080 the view is at least 1280 px wide", String(Math.round(viewBox.width)));

  // ---- slow motion: the same step, half as many a second -----------------------------------
  // Steps over two seconds of the server's own clock, counted from its frame numbers.
  const stepRate = async () => {
    const a = await stats(), t0 = Date.now();
    await page.waitForTimeout(2000);
    const b = await stats();
    return (b.frame - a.frame) / ((Date.now() - t0) / 1000);
  };
  const full = await stepRate();
  await page.click('#speed button[data-slow="2"]');
  await page.waitForFunction(() => document.querySelector(".view").dataset.slow === "2");
  const half = await stepRate();
  // The schedule is 62.5 steps a second (16 ms each), 31.25 at 1/2; a loaded
  // machine may fall short of the first, never above the second. Where it runs
  // even the full schedule slower than the half one, only the cap shows.
  const halving = full >= 40 ? half >= 0.4 * Math.min(full, 62.5) : half > 0;
  check(full > 5 && half <= 31.25 * 1.1 && halving,
        "slow motion 1/2 halves the simulation's step rate", `${full.toFixed(1)} -> ${half.toFixed(1)} steps/s`);
  await page.click('#speed button[data-slow="1"]');

  // ---- a single burst on a released trigger ---------------------------------------------------
  await api("POST", "/api/fire", { on: false });
  for (let i = 0; i < 100 && (await stats()).particles > 0; i++) await page.waitForTimeout(50);
  await page.click("#burst");
  let burst = 0;
  for (let i = 0; i < 60 && burst === 0; i++) { burst = (await stats()).particles; await page.waitForTimeout(25); }
  check(burst > 0 && (await stats()).firing === false, "Burst fires once with the trigger released", String(burst));
  await api("POST", "/api/fire", { on: true });

  // ---- the budget overlay ------------------------------------------------------------------------
  await page.waitForFunction(() => Number(document.getElementById("budget").dataset.spritePixels) > 0);
  const overlay = await page.textContent("#budget");
  check(/particles \d+ \/ \d+/.test(overlay) && /lights \d+ \/ 32/.test(overlay) && /sprite px/.test(overlay),
        "the budget overlay counts particles, lights and sprite pixels", overlay);

  // ---- scrubbing back and a recording of the chosen frames ------------------------------------------
  await page.waitForTimeout(1500); // some seconds kept
  const scrub = page.locator("#scrub");
  const sb = await scrub.boundingBox();
  await page.mouse.click(sb.x + sb.width * 0.3, sb.y + sb.height / 2);
  await page.waitForFunction(() => !document.getElementById("scrubbed").hidden, null, { timeout: 5000 });
  // The pause reaches the published statistics a moment later on a busy machine.
  let scrubbedStats = await stats();
  for (let i = 0; i < 30 && scrubbedStats.paused !== true; i++) {
    await page.waitForTimeout(100);
    scrubbedStats = await stats();
  }
  check(scrubbedStats.paused === true, "scrubbing pauses and shows a frame of the past",
        await page.textContent("#scrubInfo"));
  await page.click("#markIn");
  await page.mouse.click(sb.x + sb.width * 0.5, sb.y + sb.height / 2);
  await page.waitForFunction(() => /frame \d+/.test(document.getElementById("scrubInfo").textContent));
  await page.click("#markOut");
  const range = await page.evaluate(() => recordRange);
  await page.click("#record");
  await page.waitForFunction(() => !document.getElementById("recordBox").hidden, null, { timeout: 15000 });
  const info = await page.textContent("#recordBox");
  const frames = Number((/(\d+) frames/.exec(info) || [])[1]);
  check(range && frames === range.to - range.from + 1, "Record writes the chosen frames", `${JSON.stringify(range)}: ${info}`);
  await page.click("#live");
  await page.waitForFunction(() => document.getElementById("scrubbed").hidden);
  check((await stats()).paused === false, "Live shows the live view again and the scene runs");

  // ---- orbit and zoom, full screen ------------------------------------------------------------------
  const vb = await page.locator(".view").boundingBox();
  await page.mouse.move(vb.x + vb.width * 0.5, vb.y + vb.height * 0.5);
  await page.mouse.down({ button: "right" });
  await page.mouse.move(vb.x + vb.width * 0.3, vb.y + vb.height * 0.4, { steps: 5 });
  await page.mouse.up({ button: "right" });
  await page.mouse.wheel(0, -300);
  let cam = null;
  for (let i = 0; i < 40; i++) { cam = (await stats()).camera; if (cam.yaw !== 0 && cam.zoom > 1) break; await page.waitForTimeout(50); }
  check(cam.yaw > 10 && cam.zoom > 1.2, "dragging with the right button orbits the camera, the wheel zooms", JSON.stringify(cam));
  await page.click("#camReset");
  for (let i = 0; i < 40 && (await stats()).camera.zoom !== 1; i++) await page.waitForTimeout(50);
  check((await stats()).camera.zoom === 1, "the camera goes back to the scene's own");
  await page.click("#fullscreen");
  await page.waitForTimeout(300);
  const fs = await page.evaluate(() => document.fullscreenElement && document.fullscreenElement.classList.contains("view"));
  check(fs === true, "the view goes full screen");
  if (fs) await page.evaluate(() => document.exitFullscreen());

  // ---- a curve handle dragged sets its parameter; Undo takes it back ----------------------------
  await page.waitForFunction(() => Number(document.getElementById("lifeCanvas").dataset.samples) > 0, null, { timeout: 20000 });
  await page.locator("#lifeCanvas").scrollIntoViewIfNeeded();
  const growBefore = await valueOf("grow_time");
  const handleAt = async (param) => {
    const [hx, hy] = JSON.parse(await page.evaluate(() => document.getElementById("lifeCanvas").dataset.handles))[param];
    const box = await page.locator("#lifeCanvas").boundingBox();
    const scale = box.width / await page.evaluate(() => document.getElementById("lifeCanvas").width);
    return { x: box.x + hx * scale, y: box.y + hy * scale };
  };
  const grip = await handleAt("grow_time");
  await page.mouse.move(grip.x, grip.y);
  await page.mouse.down();
  await page.mouse.move(grip.x + 60, grip.y, { steps: 8 });
  await page.mouse.up();
  let growAfter = growBefore;
  for (let i = 0; i < 60 && growAfter === growBefore; i++) { await page.waitForTimeout(50); growAfter = await valueOf("grow_time"); }
  check(Number(growAfter) > Number(growBefore), "dragging the grow-time handle right lengthens grow_time", `${growBefore} -> ${growAfter}`);
  check(/grow_time/.test(await page.textContent("#lifeReadout")), "the readout names the parameter dragged",
        await page.textContent("#lifeReadout"));
  await page.click("h1");
  await page.keyboard.press("Control+z");
  let undone = growAfter;
  for (let i = 0; i < 60 && undone !== growBefore; i++) { await page.waitForTimeout(50); undone = await valueOf("grow_time"); }
  check(undone === growBefore, "Undo puts grow_time back", `${growAfter} -> ${undone}`);
  const lb = await page.locator("#lifeCanvas").boundingBox();
  await page.mouse.move(lb.x + lb.width * 0.3, lb.y + lb.height * 0.15);
  check(/flame at \d+ ticks: size/.test(await page.textContent("#lifeReadout")), "pointing at a curve reads it out",
        await page.textContent("#lifeReadout"));

  // ---- the colour editor --------------------------------------------------------------------------
  const smokeRow = page.locator('#colours .crow[data-param="smoke_color"]');
  await smokeRow.waitFor();
  check(await page.locator("#colours .crow").count() === 4, "every colour parameter has its editor",
        String(await page.locator("#colours .crow").count()));
  const smokeBefore = await valueOf("smoke_color");
  await smokeRow.locator("input[type=range]").fill("77");
  let smokeAfter = smokeBefore;
  for (let i = 0; i < 60 && smokeAfter === smokeBefore; i++) { await page.waitForTimeout(50); smokeAfter = await valueOf("smoke_color"); }
  check(smokeAfter.split(" ")[0] === "77" && smokeAfter.split(" ").slice(1).join(" ") === smokeBefore.split(" ").slice(1).join(" "),
        "the alpha slider sets the smoke colour's alpha alone", `${smokeBefore} -> ${smokeAfter}`);
  await page.waitForFunction(() => Number(document.getElementById("passage").dataset.smokeSamples) > 0, null, { timeout: 20000 });
  const passage = await page.evaluate(() => ({ ...document.getElementById("passage").dataset }));
  check(Number(passage.flameSamples) > 0 && Number(passage.jump) > 0, "the passage from flame to smoke is drawn, with the jump marked",
        JSON.stringify(passage));

  // ---- side by side: B in a simulation of its own, both streaming -------------------------------
  await api("POST", "/api/params/spread", { value: "35" });
  await page.waitForFunction(() => state.byName.get("spread").value === "35.00000", null, { timeout: 10000 });
  await page.click("#storeB");
  await api("POST", "/api/params/spread", { value: "5" });
  await page.waitForFunction(() => state.byName.get("spread").value === "5.00000", null, { timeout: 10000 });
  await page.locator("#sideBySide").scrollIntoViewIfNeeded();
  await page.click("#sideBySide");
  await page.waitForFunction(() => document.querySelector(".view").classList.contains("split"), null, { timeout: 20000 });
  const framesOf = () => page.evaluate(() => [Number(document.getElementById("view").dataset.frame || 0),
                                              Number(document.getElementById("viewB").dataset.frame || 0)]);
  await page.waitForFunction(() => Number(document.getElementById("viewB").dataset.frame || 0) > 0, null, { timeout: 15000 });
  const before = await framesOf();
  await page.waitForTimeout(1000);
  const after = await framesOf();
  check(after[0] - before[0] > 10 && after[1] - before[1] > 10, "side by side, A and B both stream",
        `${after[0] - before[0]} and ${after[1] - before[1]} frames in a second`);
  const split = await page.locator(".view").boundingBox();
  check(split.width >= 1280, "the side-by-side view is at least 1280 px wide at 1920x1080", String(Math.round(split.width)));
  const bStats = (await api("GET", "/api/b/stats")).data;
  check(bStats.seed === (await stats()).seed && bStats.firing === (await stats()).firing, "B runs the same seed and trigger",
        JSON.stringify({ seed: bStats.seed, firing: bStats.firing }));
  await page.click("#sideBySide");
  await page.waitForFunction(() => !document.querySelector(".view").classList.contains("split"));
  check((await api("GET", "/api/b/stats")).status === 409, "turned off, B's simulation ends");

  check(pageErrors.length === 0, "no script errors on the page", pageErrors.join("; "));
  if (args.screenshot) await page.screenshot({ path: args.screenshot });
} catch (e) {
  check(false, "the studio test ran to its end", e && e.stack ? e.stack : String(e));
} finally {
  await closeAll(browser, tuner);
}

finish("e2e_tune_studio");
