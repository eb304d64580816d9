// The settings page's script in headless Chromium against the real settings
// server (setup_page_server), which checks tokens at the portal simulator.
// Every page of the server is watched for content-policy violations: its own
// inline script and style must run under the policy it is served with.
import { test, beforeEach, afterEach } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";
import { chromium } from "playwright-core";

const simDir = process.env.PEMRA_SIM_DIR;
const serverProgram = process.env.PEMRA_SETUP_PAGE_SERVER;
const chromiumPath = process.env.PEMRA_CHROMIUM || "/usr/bin/chromium";
const waitLimit = 15000;

let ns, appData, server, port, browser, page, dialogs, violations, other;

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

// Starts the server (after the test wrote its config) and opens its page;
// env holds NAME=VALUE pairs for the server's own (fake) environment.
// The suite hung once on a loaded machine without a case failing: the
// browser's launch waits up to 180 s by default, as long as the whole suite
// may take. A launch is now given up after 30 s and tried again, and a raw
// request without a reply fails its case, so a hang says where it was.
async function launchBrowser() {
  for (let attempt = 1; ; attempt++) {
    try {
      return await chromium.launch({
        executablePath: chromiumPath,
        timeout: 30000,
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
    } catch (e) {
      if (attempt >= 3) throw e;
      console.error(`browser start ${attempt} failed, trying again: ${e.message}`);
    }
  }
}

async function open(env = []) {
  server = spawn(serverProgram, [appData, simBase(), ...env], { stdio: ["ignore", "pipe", "inherit"] });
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
  browser = await launchBrowser();
  page = await browser.newPage();
  violations = [];
  page.on("console", (m) => {
    if (/content security policy/i.test(m.text())) violations.push(m.text());
  });
  await page.exposeBinding("pemraViolation", (_source, text) => violations.push(text));
  await page.addInitScript(() => {
    document.addEventListener("securitypolicyviolation", (e) =>
      window.pemraViolation(`${e.violatedDirective} ${e.blockedURI} ${e.sample}`),
    );
  });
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
  const seen = violations || [];
  if (browser) await browser.close();
  if (server && server.exitCode === null) server.kill();
  if (other) await new Promise((resolve) => other.close(resolve));
  browser = server = other = violations = undefined;
  fs.rmSync(appData, { recursive: true, force: true });
  assert.deepEqual(seen, [], "the pages run under their content policy without a violation");
});

// One request with any headers (a Host of our own, too), its status, headers and body.
function request(method, target, headers = {}, body = "") {
  return new Promise((resolve, reject) => {
    const req = http.request(
      { host: "127.0.0.1", port, method, path: target, headers: { "Content-Length": Buffer.byteLength(body), ...headers } },
      (res) => {
        let text = "";
        res.setEncoding("utf8");
        res.on("data", (c) => (text += c));
        res.on("end", () => resolve({ status: res.statusCode, headers: res.headers, body: text }));
      },
    );
    req.on("error", reject);
    // A reply that never comes fails the case here instead of hanging the suite.
    req.setTimeout(waitLimit, () => req.destroy(new Error(`no reply to ${method} ${target} in time`)));
    req.end(body);
  });
}

// Another web server on another loopback port, as a local dev server or
// another program would run one; it serves pages as the test gives them.
async function otherServer(pages) {
  other = http.createServer((req, res) => {
    const body = pages[req.url.split("?")[0]];
    res.writeHead(body === undefined ? 404 : 200, { "Content-Type": "text/html; charset=utf-8" });
    res.end(body || "");
  });
  await new Promise((resolve) => other.listen(0, "127.0.0.1", resolve));
  return `http://127.0.0.1:${other.address().port}`;
}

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
  assert.deepEqual(JSON.parse(req.postData()), {
    popupOn: "new_approval", autoHideSec: 60, intervalSec: 300, quietFrom: "", quietTo: "", quietWeekends: false,
  });
  await page.waitForFunction(() => document.getElementById("rulesMsg").textContent === "已保存 ✓ 立刻生效");
  const cfg = readConfig();
  assert.equal(cfg.popup_on, "new_approval");
  assert.equal(cfg.auto_hide_sec, 60);
  assert.equal(cfg.interval_seconds, 300);
});

test("quiet hours and weekends load, switch their times on and off, and save", async () => {
  writeConfig({ quiet_from: "21:30", quiet_to: "06:45", quiet_weekends: true });
  await open();
  await page.waitForFunction(() => document.getElementById("quietOn").checked);
  assert.equal(await page.inputValue("#quietFrom"), "21:30");
  assert.equal(await page.inputValue("#quietTo"), "06:45");
  assert.equal(await page.isChecked("#quietWeekends"), true);
  assert.equal(await page.isEnabled("#quietFrom"), true);

  // New hours across midnight, weekends off.
  await page.fill("#quietFrom", "22:15");
  await page.fill("#quietTo", "07:00");
  await page.uncheck("#quietWeekends");
  let posted = page.waitForRequest((r) => r.url().endsWith("/settings") && r.method() === "POST");
  await page.click("#btnRules");
  let body = JSON.parse((await posted).postData());
  assert.deepEqual([body.quietFrom, body.quietTo, body.quietWeekends], ["22:15", "07:00", false]);
  await page.waitForFunction(() => document.getElementById("rulesMsg").textContent === "已保存 ✓ 立刻生效");
  let cfg = readConfig();
  assert.deepEqual([cfg.quiet_from, cfg.quiet_to, cfg.quiet_weekends], ["22:15", "07:00", undefined]);

  // Off: the times grey out, and the keys leave config.json.
  await page.uncheck("#quietOn");
  assert.equal(await page.isEnabled("#quietFrom"), false);
  posted = page.waitForRequest((r) => r.url().endsWith("/settings") && r.method() === "POST");
  await page.click("#btnRules");
  body = JSON.parse((await posted).postData());
  assert.deepEqual([body.quietFrom, body.quietTo], ["", ""]);
  await waitFor(() => !("quiet_from" in readConfig()));
  cfg = readConfig();
  assert.equal("quiet_to" in cfg, false);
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

test("the shortcut loads, saves, and a bad one shows why and loses nothing", async () => {
  writeConfig({ interval_seconds: 60, hotkey: "Alt+F2" });
  await open();
  await page.waitForFunction(() => document.getElementById("hotkey").value === "Alt+F2");
  const msg = () => page.textContent("#hotkeyMsg");

  // Bad text: the reason, the typed text still there, nothing saved.
  const before = fs.readFileSync(configFile(), "utf8");
  await page.fill("#hotkey", "Shift+Q");
  await page.click("#btnHotkey");
  await page.waitForFunction(() => document.getElementById("hotkeyMsg").textContent !== "保存中…");
  assert.equal(await msg(), "快捷键要含 Ctrl、Alt 或 Win 之一（例如 Ctrl+Alt+R）");
  assert.equal(await page.getAttribute("#hotkeyMsg", "class"), "state err");
  assert.equal(await page.inputValue("#hotkey"), "Shift+Q");
  assert.equal(fs.readFileSync(configFile(), "utf8"), before);
  await page.fill("#hotkey", "Ctrl+Alt+Ü");
  await page.click("#btnHotkey");
  await page.waitForFunction(() => document.getElementById("hotkeyMsg").textContent.startsWith("快捷键里有认不出的键"));
  assert.equal(await msg(), "快捷键里有认不出的键：Ü（例如 Ctrl+Alt+R）");

  // A good one: saved in its canonical form and confirmed.
  await page.fill("#hotkey", "ctrl + shift + f9");
  const posted = page.waitForRequest((r) => r.url().endsWith("/settings") && r.method() === "POST");
  await page.click("#btnHotkey");
  assert.deepEqual(JSON.parse((await posted).postData()), { hotkey: "ctrl + shift + f9" });
  await page.waitForFunction(() => document.getElementById("hotkeyMsg").textContent === "已保存 ✓ 立刻生效");
  assert.equal(await page.getAttribute("#hotkeyMsg", "class"), "state");
  assert.equal(readConfig().hotkey, "Ctrl+Shift+F9");
  assert.equal(readConfig().interval_seconds, 60);

  // Held by another program: saved, and the page says it cannot be used now.
  await page.fill("#hotkey", "Ctrl+Alt+T");
  await page.click("#btnHotkey");
  await page.waitForFunction(() => document.getElementById("hotkeyMsg").textContent.startsWith("已保存，但"));
  assert.equal(await msg(), "已保存，但这个快捷键已被其他程序占用，暂时不能用");
  assert.equal(readConfig().hotkey, "Ctrl+Alt+T");

  // The default again: no setting in the file, as before there was one.
  await page.fill("#hotkey", "Ctrl+Alt+R");
  await page.click("#btnHotkey");
  await page.waitForFunction(() => document.getElementById("hotkeyMsg").textContent === "已保存 ✓ 立刻生效");
  assert.equal("hotkey" in readConfig(), false);
  await page.reload();
  await page.waitForFunction(() => document.getElementById("hotkey").value === "Ctrl+Alt+R");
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
  // The heading's colour comes from its style attribute, which the policy allows by digest.
  assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector("h1")).color), "rgb(46, 125, 50)");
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
  assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector("h1")).color), "rgb(0, 83, 151)");
  assert.equal(await ended, 0);
});

test("every reply forbids framing and sniffing and carries the content policy", async () => {
  await open();
  const own = `http://127.0.0.1:${port}`;
  const cases = [
    ["GET", "/", {}, "", 200],
    ["HEAD", "/", {}, "", 200],
    ["GET", "/__alive", {}, "", 200],
    ["GET", "/settings", {}, "", 200],
    ["POST", "/settings", { Origin: own, "Content-Type": "application/json" }, "{}", 200],
    ["POST", "/settings", { Origin: "http://127.0.0.1:1" }, "{}", 403],
    ["POST", "/save", { Origin: "http://localhost:1" }, "token=x", 403],
    ["GET", "/save", {}, "", 403],
    ["GET", "/quit", {}, "", 405],
    ["GET", "/favicon.ico", {}, "", 404],
    ["GET", "/diagnostics", {}, "", 200],
    ["GET", "/diagnostics.json", {}, "", 200],
    ["POST", "/diagnostics", { Origin: own }, "", 405],
    ["GET", "/", { Host: "evil.example" }, "", 403],
    ["POST", "/settings", { Origin: own }, " ".repeat(70000), 413],
  ];
  for (const [method, target, headers, body, status] of cases) {
    const r = await request(method, target, headers, body);
    const what = `${method} ${target} ${JSON.stringify(headers)}`;
    assert.equal(r.status, status, what);
    assert.equal(r.headers["x-frame-options"], "DENY", what);
    assert.equal(r.headers["x-content-type-options"], "nosniff", what);
    assert.match(r.headers["content-security-policy"], /(^|; )frame-ancestors 'none'(;|$)/, what);
    assert.match(r.headers["content-security-policy"], /(^|; )default-src 'none'(;|$)/, what);
  }
});

test("the page's own script and style run under its policy; a script it did not bring does not", async () => {
  writeConfig({ popup_on: "never" });
  await open();
  // The script ran (the rules loaded), and the style sheet applies.
  await page.waitForFunction(() => document.getElementById("popupOn").value === "never");
  assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector(".pill")).borderTopLeftRadius), "999px");
  assert.deepEqual(violations, []);
  // Script put into the page, as an injected text would be, is refused.
  await page.evaluate(() => {
    const s = document.createElement("script");
    s.textContent = "window.injected = true";
    document.body.append(s);
  });
  assert.equal(await page.evaluate(() => window.injected === true), false);
  await waitFor(() => violations.length > 0);
  assert.match(violations.join("\n"), /script-src/);
  violations.length = 0;
});

test("a page of another loopback port cannot change the rules, the token or quit", async () => {
  writeConfig({ popup_on: "new_any", auto_hide_sec: 30, interval_seconds: 60, show_news: false });
  await open();
  const before = fs.readFileSync(configFile(), "utf8");
  const target = `http://127.0.0.1:${port}`;
  const named = `http://localhost:${port}`;
  // Plain forms and no-cors fetches: what any page may send anywhere.
  const attack = `<!doctype html><title>other</title>
<iframe name="f1"></iframe><iframe name="f2"></iframe><iframe name="f3"></iframe><iframe name="f4"></iframe>
<form id="rules" method="post" action="${target}/settings" enctype="text/plain" target="f1">
<input name='{"showNews":true,"intervalSec":300,"x":"' value='"}'></form>
<form id="token" method="post" action="${target}/save" target="f2"><input name="token" value="tok-foreign"></form>
<form id="quit" method="post" action="${target}/quit" target="f3"></form>
<form id="named" method="post" action="${named}/quit" target="f4"></form>
<script>
for (const id of ["rules", "token", "quit", "named"]) document.getElementById(id).submit();
fetch("${target}/settings", {method: "POST", mode: "no-cors", body: '{"popupOn":"never"}'});
fetch("${named}/settings", {method: "POST", mode: "no-cors", body: '{"autoHideSec":0}'});
fetch("${target}/quit", {method: "POST", mode: "no-cors"});
</script>`;
  const base = await otherServer({ "/": attack });
  const foreign = await browser.newPage();
  const answers = [];
  foreign.on("response", (r) => {
    const u = r.url();
    if ((u.startsWith(target) || u.startsWith(named)) && r.request().method() === "POST")
      answers.push(r.request().allHeaders().then((h) => [u.slice(u.lastIndexOf("/")), r.status(), h.origin]));
  });
  await foreign.goto(`${base}/`);
  await waitFor(() => answers.length === 7);
  // The browser names the other page as the origin of each (the recorded
  // headers of a no-cors fetch leave it out, but it is sent: a request with
  // neither Origin nor Referer would pass).
  for (const [route, status, origin] of await Promise.all(answers)) {
    assert.equal(status, 403, `${route} from ${origin}`);
    assert.ok(origin === undefined || origin === base, origin);
  }
  assert.equal(fs.readFileSync(configFile(), "utf8"), before);
  assert.equal(simRequests().filter((r) => r.path === "/portal/api/app/ping").length, 0);
  assert.equal((await request("GET", "/__alive")).status, 200);
  assert.equal(server.exitCode, null);

  // The settings page's own form still saves.
  await page.selectOption("#interval", "120");
  await page.click("#btnRules");
  await page.waitForFunction(() => document.getElementById("rulesMsg").textContent === "已保存 ✓ 立刻生效");
  assert.equal(readConfig().interval_seconds, 120);
});

test("a page of another origin cannot show the settings page in a frame", async () => {
  await open();
  const base = await otherServer({
    "/": `<!doctype html><iframe id="target" src="http://127.0.0.1:${port}/"></iframe><iframe id="control" src="/inner"></iframe>`,
    "/inner": `<!doctype html><input id="tk">`,
  });
  const foreign = await browser.newPage();
  const framed = foreign.waitForResponse((r) => r.url() === `http://127.0.0.1:${port}/`);
  await foreign.goto(`${base}/`);
  assert.equal((await framed).status(), 200);
  const rendered = async (id) => {
    const frame = await (await foreign.$(`#${id}`)).contentFrame();
    if (!frame) return false;
    await frame.waitForLoadState();
    return (await frame.$("#tk").catch(() => null)) !== null;
  };
  assert.equal(await rendered("control"), true); // a frame that may render does
  assert.equal(await rendered("target"), false);
});

// The diagnostics page, reached from the settings page's link after a token
// was saved, with a proxy (and its password) in the server's environment:
// every field, the copy button's text, and no secret anywhere.
test("the diagnostics page shows every field, copies them, and holds no secret", async () => {
  const token = "tok-browser-diag-5e1f";
  const password = "s3cret";
  simScript({ routes: { "GET /portal/api/app/pending_all": { json: { ok: true, items: [] } } } });
  await open([`HTTPS_PROXY=http://wang:${password}@proxy.campus.example:3128`, "NO_PROXY=.campus.example"]);
  await page.fill("#tk", token);
  await Promise.all([page.waitForNavigation(), page.click("button[type=submit]")]);
  assert.equal(await page.title(), "已保存");
  await waitFor(() => fs.readFileSync(path.join(appData, "RavoApprovalTray", "app.log"), "utf8").includes("检查完成"));

  await page.goto(`http://127.0.0.1:${port}/`);
  await Promise.all([page.waitForNavigation(), page.click("#diagLink")]);
  assert.equal(await page.title(), "Pemra · 诊断信息");
  const cell = (id) => page.textContent(`#d-${id} td`);
  assert.match(await cell("version"), /^2\.0\.16（构建日期 \d{4}-\d{2}-\d{2}）$/);
  assert.equal(await cell("portal"), simBase());
  assert.match(await cell("config"), /RavoApprovalTray[\\/]config\.json$/);
  assert.match(await cell("log"), /RavoApprovalTray[\\/]app\.log$/);
  assert.equal(await cell("token"), "门户已接受，身份：王晓明（20190123）");
  assert.match(await cell("check-pending"), /^上次尝试：\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}上次成功：\d{4}-/);
  assert.match(await cell("check-ping"), /^上次尝试：/);
  for (const id of ["check-notices", "check-news", "check-version"])
    assert.equal(await cell(id), "本次运行还没有检查过");
  // The simulator is on this machine, so the portal goes direct; the proxy
  // variable is shown without its user.
  assert.equal(await cell("proxy"), "直连（门户是本机，或在 NO_PROXY 里）");
  assert.equal(await page.innerHTML("#d-proxy-vars td"),
    "HTTPS_PROXY：http://proxy.campus.example:3128<br>HTTP_PROXY：未设置<br>NO_PROXY：.campus.example");
  assert.match(await cell("certificate"), /签发者：.*Pemra Portal Simulator Test CA.*证书主体：.*localhost.*有效期至：\d{4}-/);
  assert.equal(await cell("autostart"), "关");
  assert.equal(await page.innerHTML("#d-popup td"),
    "什么时候弹：有新的待处理事项就弹（推荐）<br>停留时长：一直显示（手动关闭）<br>检查间隔：30 秒<br>校园新闻：不显示");
  assert.equal(await cell("scale"), "1.00 倍");
  const logTail = await page.textContent("#d-log-tail");
  assert.match(logTail, /令牌已保存，身份=王晓明（20190123）/);
  assert.ok(logTail.split("\n").length <= 50);
  // The style sheet applies (the policy allows it by its digest).
  assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector(".head")).borderTopLeftRadius), "16px");

  // The button copies the page's text, as the hidden text box holds it.
  await page.context().grantPermissions(["clipboard-read", "clipboard-write"], { origin: `http://127.0.0.1:${port}` });
  await page.click("#copyBtn");
  await page.waitForFunction(() => document.getElementById("copyMsg").textContent === "已复制，可以粘贴给服务台了");
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  assert.equal(copied, await page.inputValue("#plainText"));
  assert.ok(copied.startsWith("Pemra 诊断信息\n\n【程序】\n生成时间："), copied.slice(0, 40));
  for (const line of ["令牌：门户已接受，身份：王晓明（20190123）", "  HTTPS_PROXY：http://proxy.campus.example:3128",
    "门户连接：直连（门户是本机，或在 NO_PROXY 里）", "开机自动启动：关", "显示缩放：1.00 倍", "【最近 50 行日志】"])
    assert.ok(copied.includes(`${line}\n`), line);

  // Without the clipboard interface the text box is shown and selected.
  await page.evaluate(() => Object.defineProperty(navigator, "clipboard", { value: undefined }));
  await page.click("#copyBtn");
  await page.waitForFunction(() => document.getElementById("plainText").classList.contains("shown"));
  assert.equal(await page.isVisible("#plainText"), true);

  const twin = await request("GET", "/diagnostics.json");
  const j = JSON.parse(twin.body);
  assert.equal(j.token.state, "accepted");
  assert.equal(j.proxy.httpsProxy, "http://proxy.campus.example:3128");
  assert.match(j.portalCertificate.issuer, /Pemra Portal Simulator Test CA/);
  assert.equal(j.checks.notices.lastAttempt, null);

  // No secret in the page, the copied text or the JSON: not the token nor
  // any start of it, not the proxy's password or user.
  const all = [await page.content(), copied, twin.body, (await request("GET", "/diagnostics")).body];
  for (const text of all) {
    assert.ok(!text.includes(token.slice(0, 6)), "a start of the token");
    assert.ok(!text.includes(password), "the proxy password");
    assert.ok(!text.includes("wang"), "the proxy user");
  }
  // Nor in the log the page shows a part of.
  assert.ok(!fs.readFileSync(path.join(appData, "RavoApprovalTray", "app.log"), "utf8").includes(password));
});

test("settings a policy decides are greyed out with their value and stay as they are", async () => {
  writeConfig({ popup_on: "new_any", auto_hide_sec: 60, interval_seconds: 30 });
  await open(["POLICY:PopupRule=never", "POLICY:PollIntervalFixed=600", "POLICY:ShowNews=0"]);
  await page.waitForFunction(() => document.querySelectorAll(".admin").length === 3);
  for (const id of ["popupOn", "interval", "showNews"]) {
    assert.equal(await page.isDisabled(`#${id}`), true, id);
    const note = await page.evaluate(
      (i) => document.getElementById(i).parentNode.querySelector(".admin").textContent,
      id,
    );
    assert.equal(note, "由管理员设置", id);
  }
  assert.equal(await page.isDisabled("#autoHide"), false);
  assert.equal(await page.inputValue("#popupOn"), "never");
  assert.equal(await page.inputValue("#interval"), "600");
  const opacity = await page.evaluate(() => getComputedStyle(document.getElementById("popupOn")).opacity);
  assert.ok(Number(opacity) < 1, "greyed out");

  // Saving sends only what the user may change; a write of a managed field is refused by name.
  await page.selectOption("#autoHide", "300");
  const posted = page.waitForRequest((r) => r.url().endsWith("/settings") && r.method() === "POST");
  await page.click("#btnRules");
  assert.deepEqual(JSON.parse((await posted).postData()), { autoHideSec: 300, quietFrom: "", quietTo: "", quietWeekends: false });
  await page.waitForFunction(() => document.getElementById("rulesMsg").textContent === "已保存 ✓ 立刻生效");
  const forced = await request(
    "POST",
    "/settings",
    { "Content-Type": "application/json" },
    JSON.stringify({ popupOn: "new_approval", showNews: true }),
  );
  assert.deepEqual(JSON.parse(forced.body), { managed: ["popupOn", "showNews"], ok: true });
  const cfg = readConfig();
  assert.equal(cfg.popup_on, "new_any"); // the user's own value, not the policy's
  assert.equal(cfg.interval_seconds, 30);
  assert.equal(cfg.auto_hide_sec, 300);
  assert.equal(cfg.show_news, undefined);
});

test("quiet hours a policy decides are greyed out with their value and are not sent", async () => {
  writeConfig({ quiet_from: "12:00", quiet_to: "13:00" });
  await open(["POLICY:QuietHoursFrom=22:00", "POLICY:QuietHoursTo=07:30", "POLICY:QuietWeekends=1"]);
  await page.waitForFunction(() => document.querySelectorAll(".admin").length === 2);
  for (const id of ["quietOn", "quietFrom", "quietTo", "quietWeekends"])
    assert.equal(await page.isDisabled(`#${id}`), true, id);
  for (const id of ["quietOn", "quietWeekends"]) {
    const note = await page.evaluate(
      (i) => document.getElementById(i).parentNode.querySelector(".admin").textContent,
      id,
    );
    assert.equal(note, "由管理员设置", id);
  }
  assert.equal(await page.isChecked("#quietOn"), true);
  assert.equal(await page.inputValue("#quietFrom"), "22:00");
  assert.equal(await page.inputValue("#quietTo"), "07:30");
  assert.equal(await page.isChecked("#quietWeekends"), true);
  const opacity = await page.evaluate(() => getComputedStyle(document.getElementById("quietWeekends")).opacity);
  assert.ok(Number(opacity) < 1, "greyed out");

  const posted = page.waitForRequest((r) => r.url().endsWith("/settings") && r.method() === "POST");
  await page.click("#btnRules");
  const body = JSON.parse((await posted).postData());
  for (const key of ["quietFrom", "quietTo", "quietWeekends"]) assert.equal(key in body, false, key);
  await page.waitForFunction(() => document.getElementById("rulesMsg").textContent === "已保存 ✓ 立刻生效");
  const cfg = readConfig();
  assert.deepEqual([cfg.quiet_from, cfg.quiet_to, cfg.quiet_weekends], ["12:00", "13:00", undefined]);
});

test("a minimum interval leaves the longer choices open", async () => {
  await open(["POLICY:PollIntervalMinimum=120"]);
  await page.waitForFunction(() => document.getElementById("interval").options[0].disabled === true);
  assert.equal(await page.isDisabled("#interval"), false);
  assert.equal(await page.inputValue("#interval"), "120");
  assert.equal(await page.evaluate(() => document.querySelectorAll(".admin").length), 0);
});
