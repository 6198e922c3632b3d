// flamer-tune's page keeps a designer's work: unsaved values marked and
// counted, a warning before the tab closes on them, a restart of the server
// said plainly and its recovery file offered, A/B against the saved file or
// a backup with a badge that tells when the values moved away.
//
//   node tune_work.test.mjs --program flamer-tune --plugin wp_flamer.so --start flamer.txt --work DIR [--chromium PATH]
import { readFileSync, existsSync } from "node:fs";
import { join } from "node:path";
import { closeAll, makeChecks, openBrowser, openPage, pageApi, parseArgs, startTuner } from "./harness.mjs";

const args = parseArgs("tune_work.test");
const { check, finish } = makeChecks();
// A checkout under a long path: the settings file's path is 150 characters (more when the
// build folder alone is longer).
const settingsName = join("a-long-folder-".padEnd(Math.max(1, 150 - args.work.length - 12), "x"), "flamer.txt");
let tuner = await startTuner(args, { settingsName });
const browser = await openBrowser(args, { profilePrefix: "flamer-tune-work-" });
const port = Number(new URL(tuner.address).port);
try {
  let { page, pageErrors } = await openPage(browser.context, tuner.address);
  await page.waitForSelector('.row[data-param="spread"]');
  const setByField = async (name, text) => {
    const field = page.locator(`.row[data-param="${name}"] input.pv`);
    await field.fill(text);
    await field.press("Enter");
  };
  const server = () => pageApi(page, tuner.address);
  const valueOf = async (name) => (await server()("GET", "/api/params")).data.params.find((p) => p.name === name).value;

  const oneLine = (await page.locator("header").boundingBox()).height; // nothing long in it yet

  // ---- unsaved values: marked, counted, and asked about before the tab closes ----------
  check(await page.locator("#unsavedBadge").isHidden(), "nothing is unsaved at the start");
  await setByField("spread", "31");
  await page.waitForFunction(() => document.querySelector('.row[data-param="spread"]').classList.contains("unsaved"));
  await setByField("count", "7");
  await page.waitForFunction(() => document.getElementById("unsavedBadge").textContent === "2 unsaved changes");
  check(await page.locator(".row.unsaved").count() === 2, "each unsaved field is marked, and the header counts them",
        await page.textContent("#unsavedBadge"));
  let asked = null;
  page.once("dialog", async (d) => { asked = d.type(); await d.dismiss(); });
  await page.close({ runBeforeUnload: true });
  for (let i = 0; i < 50 && asked === null; i++) await new Promise((r) => setTimeout(r, 100));
  check(asked === "beforeunload" && !page.isClosed(), "closing the tab with unsaved changes asks first", String(asked));

  // ---- the server stopped and started again on its port -------------------------------
  tuner.server.kill("SIGTERM");
  await new Promise((r) => tuner.server.on("exit", r));
  check(/2 unsaved changes written to .*flamer\.txt\.recovery/.test(tuner.errors()), "the stopped server names its recovery file",
        tuner.errors());
  await page.waitForFunction(() => document.body.dataset.server === "down", null, { timeout: 10000 });
  check(await page.locator(".view.stale").count() === 1 && /not answering/.test(await page.textContent("#banner")),
        "a stopped server is said, and the picture shown as not live", await page.textContent("#banner"));
  check(await page.textContent("#fFps") === "-", "no frame rate of a stream that stopped", await page.textContent("#fFps"));
  tuner = await startTuner(args, { port, keep: true, settingsName });
  await page.waitForFunction(() => document.body.dataset.server === "restarted", null, { timeout: 10000 });
  const said = await page.textContent("#banner");
  check(/started again/.test(said) && /open http/.test(said) && /recovery/.test(said),
        "after a restart the page says so and how to go on", said);
  check(/holds the changes not saved/.test(tuner.errors()), "the new server says it has a recovery file", tuner.errors());

  // ---- the new address offers what was not saved -----------------------------------------
  await page.goto(tuner.address);
  pageErrors = [];
  page.on("pageerror", (e) => pageErrors.push(String(e)));
  await page.waitForSelector("#recoverLoad", { timeout: 10000 });
  check(/2 changes not saved/.test(await page.textContent("#banner")), "the page offers the recovered changes",
        await page.textContent("#banner"));
  await page.click("#recoverLoad");
  await page.waitForFunction(() => document.querySelector('.row[data-param="spread"] input.pv').value === "31.00000");
  check(await valueOf("spread") === "31.00000" && await valueOf("count") === "7", "loading them brings the values back");
  await page.waitForFunction(() => document.getElementById("unsavedBadge").textContent === "2 unsaved changes");
  check(!existsSync(tuner.settings + ".recovery"), "and they are unsaved again, the recovery file gone");
  await page.click("#save");
  await page.waitForFunction(() => document.getElementById("unsavedBadge").hidden, null, { timeout: 10000 });
  check(/\nspread = 31\.00000\n/.test(readFileSync(tuner.settings, "utf8")), "Save writes them; nothing is unsaved");

  // ---- A/B: A is the saved file; a backup loads into B --------------------------------------
  await setByField("spread", "12");
  await page.waitForFunction(() => state.byName.get("spread").value === "12.00000");
  // At 1280x800, with the long path, a save message and the unsaved count, the header stays one line.
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.waitForTimeout(300);
  const header = await page.locator("header").boundingBox();
  const ab = await page.locator("#storeA").boundingBox();
  check(tuner.settings.length >= 150 && Math.abs(header.height - oneLine) < 1 && !(await page.locator("#unsavedBadge").isHidden()) &&
        (await page.textContent("#saveStatus")).startsWith("Saved"),
        "at 1280x800 the header stays one line", JSON.stringify({ path: tuner.settings.length, header, oneLine }));
  check(ab && ab.y >= header.y + header.height && ab.y + ab.height <= 800, "A/B stays in sight at 1280x800", JSON.stringify(ab));
  await page.click("#refreshBackups");
  const backup = page.locator("#backups li").first(); // the newest: the file before that Save
  await backup.locator(".toB").click();
  await page.waitForFunction(() => /B: the backup of/.test(document.getElementById("abState").textContent));
  check(/A: the saved file/.test(await page.textContent("#abState")), "slot A is the saved file by default",
        await page.textContent("#abState"));
  await page.click("h1");
  await page.keyboard.press("x"); // to A: the saved file
  await page.waitForFunction(() => state.byName.get("spread").value === "31.00000");
  await page.waitForFunction(() => document.getElementById("abMark").textContent === "A");
  check(true, "X shows slot A: the saved values");
  await page.keyboard.press("x"); // to B: the backup
  await page.waitForFunction(() => state.byName.get("spread").value === "5.00000", null, { timeout: 10000 });
  await page.waitForFunction(() => document.getElementById("abMark").textContent === "B");
  check(await valueOf("spread") === "5.00000", "X shows slot B: the backup's values", await valueOf("spread"));
  await setByField("spread", "14");
  await page.waitForFunction(() => document.getElementById("abMark").dataset.same === "0");
  check(/changed since/.test(await page.textContent("#abMark")), "the badge says when the values moved away from B",
        await page.textContent("#abMark"));
  check(pageErrors.length === 0, "no script errors on the page", pageErrors.join("; "));
} catch (e) {
  check(false, "the work test ran to its end", e && e.stack ? e.stack : String(e));
} finally {
  await closeAll(browser, tuner);
}

finish("e2e_tune_work");
