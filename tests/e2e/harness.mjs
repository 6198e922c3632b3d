// What every flamer-tune browser test starts with: its arguments, a tally of
// checks, the server on a free port and a headless Chromium on a fresh profile.
import { spawn } from "node:child_process";
import { copyFileSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { chromium } from "playwright-core";

// --name value pairs; exits 2 naming the first required one that is missing.
export function parseArgs(testName) {
  const args = {};
  for (let i = 2; i < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, "")] = process.argv[i + 1];
  for (const need of ["program", "plugin", "start", "work"]) {
    if (!args[need]) { console.error(`${testName}: --${need} is required`); process.exit(2); }
  }
  return args;
}

// check(ok, what, detail) prints one line a check; detailOnPass also shows the
// detail of a passing one (a measured figure worth reading).
export function makeChecks({ detailOnPass = false } = {}) {
  const tally = { passed: 0, failed: 0 };
  tally.check = (ok, what, detail = "") => {
    if (ok) { tally.passed++; console.log(`  ok      ${what}${detailOnPass && detail ? " (" + detail + ")" : ""}`); }
    else { tally.failed++; console.log(`  FAILED  ${what}${detail ? ": " + detail : ""}`); }
    return ok;
  };
  tally.finish = (suite) => {
    console.log(`${suite}: ${tally.passed} passed, ${tally.failed} failed`);
    process.exit(tally.failed === 0 ? 0 : 1);
  };
  return tally;
}

// The server on a free port over a copy of the start settings (a file to back
// up on the first save); its address line carries the token.
// With { port, keep }: on that port, over the settings file already there (a restart).
export async function startTuner(args, { port = 0, keep = false, settingsName = "flamer.txt" } = {}) {
  const settings = join(args.work, settingsName);
  mkdirSync(dirname(settings), { recursive: true });
  if (!keep) copyFileSync(args.start, settings);
  const server = spawn(args.program, ["--port", String(port), "--settings", settings, "--plugin", args.plugin, "--seed", "3"],
                       { stdio: ["ignore", "pipe", "pipe"] });
  let serverErr = "";
  server.stderr.on("data", (d) => { serverErr += d; });
  const address = await new Promise((resolve, reject) => {
    let out = "";
    const timer = setTimeout(() => reject(new Error("flamer-tune printed no address: " + out + serverErr)), 20000);
    server.stdout.on("data", (d) => {
      out += d;
      const m = /open (http:\/\/\S+)/.exec(out);
      if (m) { clearTimeout(timer); resolve(m[1]); }
    });
    server.on("exit", (code) => reject(new Error(`flamer-tune ended (${code}): ${serverErr}`)));
  });
  server.stdout.resume();
  return { server, address, settings, errors: () => serverErr };
}

// headless: true is playwright's --headless; the profile is a new empty --user-data-dir.
export async function openBrowser(args, { profilePrefix, extraFlags = [] }) {
  const profile = mkdtempSync(join(tmpdir(), profilePrefix));
  const flags = ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", ...extraFlags];
  if (process.getuid && process.getuid() === 0) flags.push("--no-sandbox");
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: args.chromium || "chromium", headless: true, args: flags, viewport: { width: 1400, height: 1000 },
    bypassCSP: true, // playwright evaluates its wait predicates as strings; the page itself allows no eval
  });
  return { context, profile };
}

// The browser's page at the server's address, and the script errors it reports.
export async function openPage(context, address) {
  const page = context.pages()[0] || await context.newPage();
  const pageErrors = [];
  page.on("pageerror", (e) => pageErrors.push(String(e)));
  await page.goto(address);
  return { page, pageErrors };
}

// A JSON request from inside the page, with the token of the server's address.
export function pageApi(page, address) {
  return (method, path, body) => page.evaluate(async ([m, p, b, token]) => {
    const r = await fetch(p, { method: m, headers: { "X-Zarq-Token": token, "Content-Type": "application/json" },
                               body: b === undefined ? undefined : JSON.stringify(b) });
    return { status: r.status, data: await r.json() };
  }, [method, path, body, new URL(address).searchParams.get("token")]);
}

export async function closeAll({ context, profile }, { server }) {
  await context.close();
  server.kill("SIGTERM");
  rmSync(profile, { recursive: true, force: true });
}
