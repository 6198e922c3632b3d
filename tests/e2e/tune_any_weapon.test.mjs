// flamer-tune's page with a weapon other than the flamer, in headless Chromium:
// a panel shows only for a class that has what it shows. The freeze ray has no
// particle stream, so the particle lifetime curves are neither shown nor asked for.
//
//   node tune_any_weapon.test.mjs --program flamer-tune --plugin wp_freeze.so --start freeze.txt --work DIR
//                                 [--chromium PATH]
import { closeAll, makeChecks, openBrowser, openPage, parseArgs, startTuner } from "./harness.mjs";

const args = parseArgs("tune_any_weapon.test");
const { check, finish } = makeChecks();
const tuner = await startTuner(args);
const browser = await openBrowser(args, { profilePrefix: "flamer-tune-any-weapon-chromium-" });
try {
  const { page, pageErrors } = await openPage(browser.context, tuner.address);
  const asked = [];
  page.on("request", (r) => asked.push(new URL(r.url()).pathname));
  await page.waitForSelector('.row[data-param="beam_length"]');
  await page.waitForFunction(() => document.getElementById("view").dataset.frame > 0, null, { timeout: 15000 });
  // Past the first statistics and the moment the curves would have been asked for.
  await page.waitForFunction(() => document.getElementById("fParticles").textContent === "-", null, { timeout: 15000 });
  await page.waitForTimeout(1000);
  check(await page.locator("#lifetime").isHidden(), "no particle lifetime panel for a class without particles");
  check(!asked.includes("/api/lifetime"), "the curves are not asked for", asked.filter((p) => p.startsWith("/api/lifetime")).join(", "));
  check(await page.locator("#helpPanel").isVisible(), "the panels that apply to any class stay");
  check(pageErrors.length === 0, "no script errors on the page", pageErrors.join("; "));
} catch (e) {
  check(false, "the test ran to its end", e && e.stack ? e.stack : String(e));
} finally {
  await closeAll(browser, tuner);
}

finish("e2e_tune_any_weapon");
