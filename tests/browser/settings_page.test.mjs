// The settings page's script in headless Chromium against the real settings
// server (setup_page_server), which checks tokens at the portal simulator.
import { test, beforeEach, afterEach } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";
import { chromium } from "playwright-core";

const simDir = process.env.PEMRA_SIM_DIR;
const serverProgram = process.env.PEMRA_SETUP_PAGE_SERVER;
const chromiumPath = process.env.PEMRA_CHROMIUM || "/usr/bin/chromium";
const waitLimit = 15000;

let ns, appData, server, port, browser, page, dialogs;

function simBase() {
  const simPort = fs.readFileSync(path.join(simDir, "port"), "utf8").trim();
  return `https://localhost:${simPort}/${ns}`;
}

function simScript(script) {
  const folder = path.join(simDir, "ns", ns);
  fs.mkdirSync(folder, { recursive: true });
  fs.writeFileSync(path.join(folder, "script.json.tmp"), JSON.stringify(script));
  fs.renameSync(path.join(folder, "script.json.tmp"), path.join(folder, "script.json"));
}

function simRequests() {
  const file = path.join(simDir, "ns", ns, "requests.jsonl");
  if (!fs.existsSync(file)) return [];
  return fs.readFileSync(file, "utf8").split("\n").filter(Boolean).map((l) => JSON.parse(l));
}

async function waitFor(cond) {
  const end = Date.now() + waitLimit;
  while (!cond()) {
    if (Date.now() > end) throw new Error("condition not met in time");
    await new Promise((r) => setTimeout(r, 10));
  }
}

function configFile() {
  return path.join(appData, "RavoApprovalTray", "config.json");
}

function writeConfig(cfg) {
  fs.mkdirSync(path.dirname(configFile()), { recursive: true });
  fs.writeFileSync(configFile(), JSON.stringify(cfg));
}

function readConfig() {
  return JSON.parse(fs.readFileSync(configFile(), "utf8"));
}

// Starts the server (after the test wrote its config) and opens its page.
async function open() {
  server = spawn(serverProgram, [appData, simBase()], { stdio: ["ignore", "pipe", "inherit"] });
  const lines = readline.createInterface({ input: server.stdout });
  port = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("server did not start")), waitLimit);
    lines.on("line", (line) => {
      const m = /^port (\d+)$/.exec(line);
      if (m) {
        clearTimeout(timer);
        resolve(Number(m[1]));
      }
    });
    server.on("exit", (code) => reject(new Error(`server ended: ${code}`)));
  });
  browser = await chromium.launch({
    executablePath: chromiumPath,
    args: [
      "--headless",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  page = await browser.newPage();
  dialogs = [];
  page.on("dialog", async (d) => {
    dialogs.push(d.message());
    await d.accept();
  });
  const settingsLoaded = page.waitForResponse((r) => r.url().endsWith("/settings"));
  await page.goto(`http://127.0.0.1:${port}/`);
  await settingsLoaded;
}

beforeEach(() => {
  ns = `t-browser-${process.pid}-${Math.floor(Math.random() * 1e9)}`;
  appData = fs.mkdtempSync(path.join(os.tmpdir(), "pemra-browser-"));
});

afterEach(async () => {
  if (browser) await browser.close();
  if (server && server.exitCode === null) server.kill();
  browser = server = undefined;
  fs.rmSync(appData, { recursive: true, force: true });
});

test("the rules load into the lists and the switch", async () => {
  writeConfig({ popup_on: "never", auto_hide_sec: 300, interval_seconds: 120, show_news: true });
  await open();
  await page.waitForFunction(() => document.getElementById("popupOn").value === "never");
  assert.equal(await page.inputValue("#autoHide"), "300");
  assert.equal(await page.inputValue("#interval"), "120");
  assert.equal(await page.isChecked("#showNews"), true);
  assert.equal(await page.textContent(".pill"), "还没有设置令牌");
});

test("saving the rules posts them as JSON and confirms", async () => {
  await open();
  await page.selectOption("#popupOn", "new_approval");
  await page.selectOption("#autoHide", "60");
  await page.selectOption("#interval", "300");
  const posted = page.waitForRequest((r) => r.url().endsWith("/settings") && r.method() === "POST");
  await page.click("#btnRules");
  const req = await posted;
  assert.equal(req.headers()["content-type"], "application/json");
  assert.deepEqual(JSON.parse(req.postData()), { popupOn: "new_approval", autoHideSec: 60, intervalSec: 300 });
  await page.waitForFunction(() => document.getElementById("rulesMsg").textContent === "已保存 ✓ 立刻生效");
  const cfg = readConfig();
  assert.equal(cfg.popup_on, "new_approval");
  assert.equal(cfg.auto_hide_sec, 60);
  assert.equal(cfg.interval_seconds, 300);
});

test("an interval no option carries shows no selection and saves as 0", async () => {
  writeConfig({ interval_seconds: 45 });
  await open();
  await page.waitForFunction(() => document.getElementById("interval").selectedIndex === -1);
  const posted = page.waitForRequest((r) => r.url().endsWith("/settings") && r.method() === "POST");
  await page.click("#btnRules");
  assert.equal(JSON.parse((await posted).postData()).intervalSec, 0);
  await page.waitForFunction(() => document.getElementById("rulesMsg").textContent === "已保存 ✓ 立刻生效");
  assert.equal(readConfig().interval_seconds, 45); // the server ignored it
});

test("the news switch saves, and turns back with an alert when refused", async () => {
  await open();
  const posted = page.waitForResponse((r) => r.url().endsWith("/settings") && r.request().method() === "POST");
  await page.click(".switch");
  assert.deepEqual(JSON.parse((await posted).request().postData()), { showNews: true });
  assert.equal(readConfig().show_news, true);
  assert.equal(await page.isChecked("#showNews"), true);

  // From now on the server refuses every write.
  await page.route("**/settings", (route) =>
    route.request().method() === "POST"
      ? route.fulfill({ status: 403, contentType: "application/json", body: '{"ok":false,"error":"forbidden"}' })
      : route.continue(),
  );
  // Off refused: back on.
  await page.click(".switch");
  await waitFor(() => dialogs.length === 1);
  assert.equal(await page.isChecked("#showNews"), true);
  // On refused: back off.
  await page.evaluate(() => (document.getElementById("showNews").checked = false));
  await page.click(".switch");
  await waitFor(() => dialogs.length === 2);
  assert.equal(await page.isChecked("#showNews"), false);
  assert.equal(readConfig().show_news, true); // nothing reached the server
  assert.deepEqual(dialogs, ["保存失败，请重试", "保存失败，请重试"]);
});

test("the token form reaches the saved page and leaves the seen list empty", async () => {
  simScript({ routes: { "GET /portal/api/app/pending_all": { json: { ok: true, items: [] } } } });
  writeConfig({ seen: ["SP1", "SP2"], last_notify_date: "2026-11-27" });
  await open();
  await page.fill("#tk", "  tok-browser-1  ");
  await Promise.all([page.waitForNavigation(), page.click("button[type=submit]")]);
  assert.equal(await page.title(), "已保存");
  assert.match(await page.textContent("body"), /身份：王晓明（20190123）/);
  const cfg = readConfig();
  assert.deepEqual(cfg.seen, []);
  assert.equal(cfg.last_notify_date, "");
  assert.ok(cfg.token_enc, "the sealed token is stored");
  assert.ok(!fs.readFileSync(configFile(), "utf8").includes("tok-browser-1"));
  const pings = simRequests().filter((r) => r.path === "/portal/api/app/ping");
  assert.equal(pings.length, 1);
  assert.equal(pings[0].headers.Authorization, "Bearer tok-browser-1");
});

test("a refused token shows the page again with the message", async () => {
  await open();
  await page.fill("#tk", "bad-token");
  await Promise.all([page.waitForNavigation(), page.click("button[type=submit]")]);
  assert.equal(await page.textContent(".msg"), "保存失败：这串令牌无效或已被撤销");
  assert.equal(await page.textContent(".pill"), "还没有设置令牌");
});

test("the quit button ends the server", async () => {
  await open();
  const ended = new Promise((resolve) => server.on("exit", resolve));
  await Promise.all([page.waitForNavigation(), page.click("button.ghost")]);
  assert.equal(await page.title(), "已退出");
  assert.equal(await ended, 0);
});
