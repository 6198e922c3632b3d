// flamer-tune's page in headless Chromium, driven by playwright-core: the
// page a designer sees, clicked and typed into as they would.
//
//   node tune_page.test.mjs --program flamer-tune --plugin wp_flamer.so --start flamer.txt --work DIR
//                           [--chromium PATH] [--screenshot FILE]
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { closeAll, makeChecks, openBrowser, openPage, pageApi, parseArgs, startTuner } from "./harness.mjs";

const args = parseArgs("tune_page.test");
const { check, finish } = makeChecks({ detailOnPass: false });
const tuner = await startTuner(args);
const { address, settings } = tuner;
const browser = await openBrowser(args, { profilePrefix: "flamer-tune-chromium-" });
try {
  const { page, pageErrors } = await openPage(browser.context, address);
  await page.waitForSelector('.row[data-param="spread"]');
  await page.waitForFunction(() => document.getElementById("view").dataset.frame > 0, null, { timeout: 15000 });
  check(true, "the page lists the parameters and the stream shows frames");

  const api = pageApi(page, address);
  const value = async (name) => (await api("GET", "/api/params")).data.params.find((p) => p.name === name).value;
  // The server's value once it shows want (a change answered as queued is applied
  // a moment later, on a slow build), or whatever it holds after ten seconds.
  const settledValue = async (name, want) => {
    for (let i = 0; i < 100; i++) {
      const v = await value(name);
      if (v === want) return v;
      await page.waitForTimeout(100);
    }
    return value(name);
  };
  const frameInfo = () => page.evaluate(() => ({ ...document.getElementById("view").dataset }));
  const setByField = async (name, text) => {
    const field = page.locator(`.row[data-param="${name}"] input.pv`);
    await field.fill(text);
    await field.press("Enter");
  };
  // The streamed picture once nothing new comes: paused, after the last step.
  const settled = async () => {
    let last = await frameInfo();
    for (let i = 0; i < 40; i++) {
      await page.waitForTimeout(150);
      const now = await frameInfo();
      if (now.frame === last.frame && now.hash) return now;
      last = now;
    }
    return last;
  };
  // Clicks and waits for the request the click makes, so commands arrive in order.
  const clickFor = (selector, path) =>
    Promise.all([page.waitForResponse((r) => new URL(r.url()).pathname === path), page.click(selector)]);
  const replay = async (seed, frames) => {
    await page.fill("#seed", String(seed));
    await clickFor("#reset", "/api/reset");
    for (let i = 0; i < frames; i++) await clickFor("#step", "/api/step");
    return settled();
  };

  // ---- a change of spread shows in the stream ----------------------------------
  await clickFor("#pause", "/api/pause");
  const first = await replay(7, 20);
  const again = await replay(7, 20);
  check(first.hash === again.hash, "the same seed and steps stream the same frame", `${first.hash} / ${again.hash}`);
  const generationBefore = Number(again.generation);
  await setByField("spread", "30");
  await page.waitForFunction(() => document.querySelector('.row[data-param="spread"]').classList.contains("modified"));
  check(await settledValue("spread", "30.00000") === "30.00000", "spread set through its field", await value("spread"));
  const wider = await replay(7, 20);
  check(wider.hash !== first.hash, "the streamed frame changes with spread", `${wider.hash}`);
  check(Number(wider.generation) > generationBefore, "the frame was rendered after the change",
        `${wider.generation} after ${generationBefore}`);
  await page.click("#pause");

  // ---- a refused value is shown beside its control -------------------------------
  const countBefore = await value("count");
  await setByField("count", "1.5");
  const err = page.locator('.row[data-param="count"] .perr');
  await err.waitFor({ state: "visible" });
  const errText = await err.textContent();
  check(/count/.test(errText), "the refusal is shown beside count", errText);
  check(await page.locator('.row[data-param="count"] input.bad').count() > 0, "the refused field is marked");
  check(await value("count") === countBefore, "nothing was applied", await value("count"));
  await setByField("count", "6");
  await page.waitForFunction(() => document.querySelector('.row[data-param="count"] .perr').textContent === "");
  check(await settledValue("count", "6") === "6", "an accepted value clears the error");

  // A refusal stays beside its text while nothing changes, and goes once the value in force changes elsewhere.
  await setByField("count", "2.5");
  await err.waitFor({ state: "visible" });
  await page.waitForResponse((r) => new URL(r.url()).pathname === "/api/params"); // a refresh of the list
  check(await err.textContent() !== "" &&
        await page.locator('.row[data-param="count"] input.pv').inputValue() === "2.5",
        "a refresh keeps the refusal beside the refused text");
  check((await api("POST", "/api/params/count", { value: "7" })).status === 200, "count changed by another client");
  await page.waitForFunction(() => document.querySelector('.row[data-param="count"] .perr').textContent === "" &&
                                   document.querySelector('.row[data-param="count"] input.pv').value === "7",
                             null, { timeout: 10000 });
  check(true, "the refusal clears when the value in force changes");
  await setByField("count", "6");
  await page.waitForFunction(() => document.querySelector('.row[data-param="count"] input.pv').value === "6");

  // The live view stays in sight however far the list scrolls; A/B stays in reach.
  for (const [width, height] of [[1280, 800], [1920, 1080]]) {
    await page.setViewportSize({ width, height });
    await page.locator('.row[data-param="smoke_shader"]').scrollIntoViewIfNeeded();
    await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
    await page.waitForTimeout(200);
    const view = await page.locator("#view").boundingBox();
    const header = await page.locator("header").boundingBox();
    const scrolled = await page.evaluate(() => window.scrollY);
    check(scrolled > 0 && view && view.y >= header.y + header.height && view.y + view.height <= height &&
          view.x >= 0 && view.x + view.width <= width,
          `the live view is in sight after scrolling at ${width}x${height}`, JSON.stringify({ view, scrolled }));
    const ab = await page.locator("#storeA").boundingBox();
    check(ab && ab.y >= 0 && ab.y + ab.height <= height, `A/B is in sight at ${width}x${height}`, JSON.stringify(ab));
  }
  await page.setViewportSize({ width: 1400, height: 1000 });
  await page.evaluate(() => window.scrollTo(0, 0));

  // ---- values against the table: flags, the usual range, the pool's cap ----------
  const flag = page.locator('.row[data-param="slowdown_enabled"] input[type=checkbox]');
  check(await flag.count() === 1 && await flag.isChecked(), "a flag is a checkbox, ticked for 1");
  const toggle = () => Promise.all([
    page.waitForResponse((r) => new URL(r.url()).pathname === "/api/params/slowdown_enabled"), flag.click()]);
  await toggle();
  check(await settledValue("slowdown_enabled", "0") === "0", "unticking the flag writes 0", await value("slowdown_enabled"));
  await toggle();
  check(await settledValue("slowdown_enabled", "1") === "1", "ticking it writes 1", await value("slowdown_enabled"));
  const cap = await page.textContent('.row[data-param="max_particles"] .pnote');
  check(/up to 1000000/.test(cap) && /bytes each/.test(cap) && /MB/.test(cap), "the pool's cap and its memory are stated", cap);
  await setByField("spread", "60");
  await page.waitForSelector('.row[data-param="spread"] .pnote.warn');
  check(await settledValue("spread", "60.00000") === "60.00000", "a value beyond the usual range is taken, with a warning");
  await setByField("spread", "1e309");
  const spreadErr = page.locator('.row[data-param="spread"] .perr');
  await spreadErr.waitFor({ state: "visible" });
  check(/outside the float range/.test(await spreadErr.textContent()), "1e309 gets its own reason",
        await spreadErr.textContent());
  await setByField("spread", "30");
  await page.waitForFunction(() => !document.querySelector('.row[data-param="spread"] .pnote.warn'));
  check(await settledValue("spread", "30.00000") === "30.00000", "back within the usual range, the warning goes", await value("spread"));

  // ---- save: the file and its backup on disk --------------------------------------
  const original = readFileSync(settings, "utf8");
  await page.click("#save");
  await page.waitForSelector("#saveStatus.ok, #saveStatus.err");
  check(await page.locator("#saveStatus.ok").count() === 1, "the save is reported", await page.textContent("#saveStatus"));
  const saved = readFileSync(settings, "utf8");
  check(/\nspread = 30\.00000(\n|$)/.test(saved) && /\ncount = 6(\n|$)/.test(saved), "the file holds the new values");
  const backups = readdirSync(args.work).filter((n) => /^flamer\.txt\.\d+y\d\dm\d\dd_\d\d_\d\d_\d\d$/.test(n));
  check(backups.length === 1, "one time-stamped backup beside it", backups.join(", "));
  check(backups.length === 1 && readFileSync(join(args.work, backups[0]), "utf8") === original,
        "the backup is the file as it was");

  // ---- restore the backup from the list --------------------------------------------
  await page.click("#refreshBackups");
  const item = page.locator(`#backups li[data-name="${backups[0]}"]`);
  await item.waitFor();
  await item.locator(".diff").click();
  await page.waitForSelector("#diff table");
  const diffText = await page.textContent("#diff");
  check(/spread/.test(diffText) && /count/.test(diffText), "the diff names what changed", diffText);
  await item.locator(".restore").click(); // arms
  await item.locator(".restore").click(); // confirms
  await page.waitForFunction(() => document.querySelector('.row[data-param="spread"] input.pv').value === "5.00000");
  const shippedCount = (/\ncount = (\S+)/.exec(original) || [])[1]; // the start file's, whatever it ships
  check(await settledValue("spread", "5.00000") === "5.00000" && await settledValue("count", shippedCount) === shippedCount,
        "the backup's values are back", `count ${await value("count")} for ${shippedCount}`);

  // ---- A / B switched with one key ----------------------------------------------------
  await page.click("#storeA");
  await setByField("spread", "40");
  // The value the server took, not only the typed text: B must store it.
  // Enter lets go of the field, which then shows the value in force.
  await page.waitForFunction(() => document.querySelector('.row[data-param="spread"] input.pv').value === "40.00000" &&
                                   state.byName.get("spread").value === "40.00000");
  await page.click("#storeB");
  await page.click("h1"); // the key goes to the page, not to a field
  await page.keyboard.press("x");
  await page.waitForFunction(() => document.getElementById("abMark").textContent === "A");
  await page.waitForFunction(() => document.querySelector('.row[data-param="spread"] input.pv').value === "5.00000");
  check(await settledValue("spread", "5.00000") === "5.00000", "X switches to A");
  await page.keyboard.press("x");
  await page.waitForFunction(() => document.getElementById("abMark").textContent === "B");
  await page.waitForFunction(() => document.querySelector('.row[data-param="spread"] input.pv').value === "40.00000");
  check(await settledValue("spread", "40.00000") === "40.00000", "X switches back to B");

  // ---- drag on the live view to aim: the stream turns -----------------------------------
  const stats = async () => (await api("GET", "/api/stats")).data;
  const streamYawAfter = async (aimYaw) => {
    // The old particles burn out and the stream follows the new aim.
    for (let i = 0; i < 100; i++) {
      const s = await stats();
      if (s.stream_yaw !== null && Math.abs(s.stream_yaw - aimYaw) < 8) return s;
      await page.waitForTimeout(50);
    }
    return stats();
  };
  await page.locator(".view").scrollIntoViewIfNeeded();
  const box = await page.locator(".view").boundingBox();
  const aimSettled = async (pred) => {
    for (let i = 0; i < 100; i++) {
      const s = await stats();
      if (!s.sweep && pred(s.aim_yaw)) return s;
      await page.waitForTimeout(50);
    }
    return stats();
  };
  await page.mouse.move(box.x + box.width * 0.2, box.y + box.height * 0.65);
  await page.mouse.down();
  const leftAim = await aimSettled(() => true);
  const left = await streamYawAfter(leftAim.aim_yaw);
  check((await stats()).firing, "holding the mouse on the view holds the trigger");
  await page.mouse.move(box.x + box.width * 0.85, box.y + box.height * 0.65, { steps: 6 });
  const rightAim = await aimSettled((yaw) => yaw > leftAim.aim_yaw + 20);
  const right = await streamYawAfter(rightAim.aim_yaw);
  await page.mouse.up();
  check(left.sweep === false && right.sweep === false, "aiming turns the sweep off");
  check(left.stream_yaw !== null && right.stream_yaw !== null && right.stream_yaw - left.stream_yaw > 20,
        "dragging across the view turns the stream", `${left.stream_yaw} -> ${right.stream_yaw}`);
  await page.waitForFunction(() => document.getElementById("sweep").textContent === "Sweep: off");
  await page.click("#sweep");
  await page.waitForFunction(() => document.getElementById("sweep").textContent === "Sweep: on");
  check((await stats()).sweep === true, "the sweep switch turns it back on");

  // ---- undo and redo, across an A/B switch ------------------------------------------------
  const spreadField = () => page.evaluate(() => document.querySelector('.row[data-param="spread"] input.pv').value);
  const spreadIs = (text) => page.waitForFunction((t) => document.querySelector('.row[data-param="spread"] input.pv').value === t, text);
  await setByField("spread", "22");
  await page.waitForFunction(() => document.querySelector('.row[data-param="spread"]').classList.contains("modified") &&
                                   !document.getElementById("undo").disabled);
  await page.click("h1");
  check(await settledValue("spread", "22.00000") === "22.00000", "spread set to 22 before the undo", await value("spread"));
  await page.keyboard.press("Control+z");
  await spreadIs("40.00000");
  check(await settledValue("spread", "40.00000") === "40.00000", "Ctrl+Z undoes the last change", await value("spread"));
  await page.keyboard.press("Control+Shift+z");
  await spreadIs("22.00000");
  check(await settledValue("spread", "22.00000") === "22.00000", "Ctrl+Shift+Z redoes it", await value("spread"));
  await page.click("#undo");
  await spreadIs("40.00000");
  await page.click("#undo"); // the switch from A to B
  await spreadIs("5.00000");
  check(await settledValue("spread", "5.00000") === "5.00000", "undo goes back across the A/B switch", await spreadField());
  await page.click("#redo");
  await spreadIs("40.00000");
  check(await settledValue("spread", "40.00000") === "40.00000", "the Redo button brings the switch back", await value("spread"));
  // A double click takes two steps, one after the other, in order.
  await setByField("spread", "22");
  await page.waitForFunction(() => document.getElementById("undo").title.startsWith("Undo spread"));
  await page.click("h1");
  check(await settledValue("spread", "22.00000") === "22.00000", "spread set to 22 before the double click",
        await value("spread"));
  await page.dblclick("#undo");
  await page.waitForFunction(() => document.getElementById("redo").title.startsWith("Redo switch"));
  check(await settledValue("spread", "5.00000") === "5.00000", "a double click on Undo undoes the change, then the switch",
        await value("spread"));
  await page.dblclick("#redo");
  await page.waitForFunction(() => document.getElementById("undo").title.startsWith("Undo spread"));
  check(await settledValue("spread", "22.00000") === "22.00000", "a double click on Redo redoes both, in order",
        await value("spread"));
  await page.keyboard.press("Control+z");
  await spreadIs("40.00000");
  check(await settledValue("spread", "40.00000") === "40.00000", "and one undo goes back to the switch", await value("spread"));

  // ---- a preset saved, loaded whole, and the load undone -----------------------------------
  await page.fill("#presetName", "wide e2e");
  await Promise.all([page.waitForResponse((r) => /\/api\/presets\/wide/.test(r.url())), page.click("#savePreset")]);
  await page.locator('#presets li[data-name="wide e2e"]').waitFor();
  check(readdirSync(join(args.work, "flamer-presets")).includes("wide e2e.txt"), "the preset is a file beside the settings");
  await setByField("spread", "9");
  // Spread was modified before, so its mark does not tell when the server has the new value.
  for (let i = 0; i < 100 && await value("spread") !== "9.00000"; i++) await page.waitForTimeout(50);
  check(await settledValue("spread", "9.00000") === "9.00000", "spread changed after the preset was saved", await value("spread"));
  await page.locator('#presets li[data-name="wide e2e"] .load').click();
  await spreadIs("40.00000");
  check(await settledValue("spread", "40.00000") === "40.00000", "loading the preset brings its values back");
  await page.click("h1");
  await page.keyboard.press("Control+z");
  await spreadIs("9.00000");
  check(await settledValue("spread", "9.00000") === "9.00000", "undo takes back the whole preset load", await value("spread"));
  await page.keyboard.press("Control+Shift+z");
  await spreadIs("40.00000");

  // ---- Fire is a switch; holding space fires on top of it -----------------------------------
  const firingFor = async (want, ms) => {
    // The server's trigger once it shows want, then for ms more without a change.
    for (let i = 0; i < 100 && (await stats()).firing !== want; i++) await page.waitForTimeout(50);
    const until = Date.now() + ms;
    while (Date.now() < until) { if ((await stats()).firing !== want) return false; await page.waitForTimeout(100); }
    return (await stats()).firing === want;
  };
  if (await page.evaluate(() => fire.intent) !== true) await page.click("#fire");
  check(await firingFor(true, 0), "the Fire switch is on");
  await page.click("h1");
  await page.keyboard.down(" ");
  await page.waitForTimeout(400);
  await page.keyboard.up(" ");
  await page.click("#fire"); // within half a second of the release
  check(await firingFor(false, 1200) && await page.evaluate(() => fire.intent) === false,
        "a click on Fire right after a hold turns it off, and it stays off");
  await page.click("h1");
  await page.keyboard.down(" ");
  check(await firingFor(true, 300), "holding space fires while the switch is off");
  await page.keyboard.up(" ");
  check(await firingFor(false, 600), "its release puts the switch back: off");
  await page.locator(".view").scrollIntoViewIfNeeded();
  const viewBox = await page.locator(".view").boundingBox();
  await page.mouse.move(viewBox.x + viewBox.width * 0.5, viewBox.y + viewBox.height * 0.6);
  await page.mouse.down();
  check(await firingFor(true, 300), "holding the mouse on the view fires too");
  await page.mouse.up();
  await page.click("#fire");
  check(await firingFor(true, 600), "the switch turns it on again");

  // ---- a sound name that does not resolve is shown beside its field ---------------------------
  const soundField = page.locator('.row[data-param="flame_sound"] input.pv');
  const soundProblem = page.locator('.row[data-param="flame_sound"] .pproblem');
  await soundField.fill("flamer_loop ");
  check(/blank at its start or end/.test(await soundProblem.textContent()), "a trailing blank is flagged as it is typed",
        await soundProblem.textContent());
  await soundField.press("Enter");
  await page.keyboard.press(" "); // the field let go at Enter: this space is a shortcut, not a character
  // Once the value has settled (a slow machine may show an older snapshot first), the field holds it, one blank only.
  const soundSettled = await settledValue("flame_sound", "flamer_loop ");
  await page.waitForFunction(() => document.querySelector('.row[data-param="flame_sound"] input.pv').value !== "flamer_loop",
                             null, { timeout: 5000 }).catch(() => {});
  check(soundSettled === "flamer_loop " && await soundField.inputValue() === "flamer_loop ",
        "after Enter, space does not type into the field", JSON.stringify([soundSettled, await soundField.inputValue()]));
  await setByField("flame_sound", "no_such_sound");
  await settledValue("flame_sound", "no_such_sound");
  await clickFor("#reload", "/api/reload");
  await page.waitForFunction(() => /no file/.test(document.querySelector('.row[data-param="flame_sound"] .pproblem').textContent),
                             null, { timeout: 10000 });
  check(true, "after Reload the page says beside flame_sound that no_such_sound has no file");
  await setByField("flame_sound", "flamer_loop");
  await settledValue("flame_sound", "flamer_loop");
  await clickFor("#reload", "/api/reload");
  await page.waitForFunction(() => document.querySelector('.row[data-param="flame_sound"] .pproblem').textContent === "",
                             null, { timeout: 10000 });
  check(true, "a name that resolves clears it after the next Reload");

  // ---- the lifetime curves: drawn, and drawn again after a change ----------------------------
  await page.waitForFunction(() => Number(document.getElementById("lifeCanvas").dataset.samples) > 0, null, { timeout: 20000 });
  const curves = () => page.evaluate(() => {
    const c = document.getElementById("lifeCanvas");
    const pixels = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    let lit = 0;
    for (let i = 0; i < pixels.length; i += 4) if (pixels[i + 3] > 0 && pixels[i] > 150) lit++;
    return { ...c.dataset, lit };
  });
  const before = await curves();
  check(before.lit > 200 && Number(before.flameEnd) > 0, "the lifetime curves are drawn", JSON.stringify(before));
  const duration = Number(await value("duration"));
  await setByField("duration", String(duration * 2));
  await page.waitForFunction((end) => Number(document.getElementById("lifeCanvas").dataset.flameEnd) > end,
                             Number(before.flameEnd), { timeout: 20000 });
  const after = await curves();
  check(Number(after.generation) > Number(before.generation) && Number(after.drawCount) > Number(before.drawCount),
        "a change draws the curves again", `${before.generation} -> ${after.generation}`);
  check(Number(after.flameEnd) > Number(before.flameEnd) * 1.5, "a longer duration draws longer flames",
        `${before.flameEnd} -> ${after.flameEnd}`);
  await page.hover('.row[data-param="duration"] .name');
  check(/duration|ticks|life/i.test(await page.textContent("#helpPanel .text")), "the help panel explains the parameter under the mouse",
        await page.textContent("#helpPanel .text"));

  check(pageErrors.length === 0, "no script errors on the page", pageErrors.join("; "));
  if (args.screenshot) {
    await page.waitForTimeout(1500);
    await page.screenshot({ path: args.screenshot });
  }
} catch (e) {
  check(false, "the page test ran to its end", e && e.stack ? e.stack : String(e));
} finally {
  await closeAll(browser, tuner);
}

finish("e2e_tune");
