// The guided tour of Pemra, the way a person would take it: the token on the
// settings page, the panel, a row, a card's close glyph, the badge, the tray
// menu, ignoring an item, a notice, the offered update, a token that the
// portal revokes and one saved again, the diagnostics page, a pop-up held by a
// full-screen window, and "--quit".
// With --mode check it is the end-to-end test: every expectation must hold,
// and a failure prints the log and the last screenshot.
import { spawn, spawnSync } from "node:child_process";
import { createRequire } from "node:module";
import fs from "node:fs";
import http from "node:http";
import https from "node:https";
import path from "node:path";
import { parseArgs } from "node:util";
import * as desk from "./desktop.mjs";
import { Witness, waitFor, header } from "./witness.mjs";

const here = path.dirname(new URL(import.meta.url).pathname);
const require = createRequire(path.join(here, "../../tests/browser/package.json"));

const { values: opt } = parseArgs({
  options: {
    mode: { type: "string", default: "demo" },
    native: { type: "string", default: "0" },
    program: { type: "string" },
    pid: { type: "string" },
    "app-dir": { type: "string" },
    "sim-dir": { type: "string" },
    run: { type: "string" },
    out: { type: "string" },
    fullscreen: { type: "string" },
  },
});
const checking = opt.mode === "check";
const native = opt.native === "1";
const portalBase = "https://localhost:18443";
const token = "pemra-demo-token-7f3a9c";  // the simulator's sample token
// X instance names of Pemra's windows: the Linux build names them after their
// window classes, Wine after the program.
const windowProgram = native ? ["RavoFloatIcon", "RavoApprovalPanel", "pemra", "Pemra"] : "pemra.exe";
const seeAll = checking ? 60000 : 90000;  // limit of the slowest waits (a poller round and more)
const w = new Witness({ appDir: opt["app-dir"], simDir: opt["sim-dir"], run: opt.run });

let lastShot = "";
let shotNo = 0;
const problems = [];
const account = [];

function shot(name) {
  shotNo += 1;
  lastShot = path.join(opt.out, `${String(shotNo).padStart(2, "0")}-${name}.png`);
  return desk.screenshot(lastShot);
}

// An expectation: fatal in the test, a remark in the demo.
function expect(ok, what) {
  if (ok) return;
  if (checking) throw new Error(what);
  problems.push(what);
  console.log(`   (not as expected: ${what})`);
}

function expectEqual(actual, wanted, what) {
  const a = typeof actual === "string" ? actual : JSON.stringify(actual);
  const b = typeof wanted === "string" ? wanted : JSON.stringify(wanted);
  expect(a === b, `${what}: got ${a}, wanted ${b}`);
}

async function step(title, body) {
  console.log(`\n▶ ${title}`);
  try {
    const said = await body();
    if (said) {
      console.log(`   ${said}`);
      account.push(`${title}: ${said}`);
    }
  } catch (err) {
    if (checking) throw err;
    console.log(`   skipped: ${err.message}`);
    account.push(`${title}: skipped (${err.message})`);
  }
}

// The portal's sample data, fetched in a namespace of its own so that these
// requests do not mix with the program's.
function sample(route) {
  return new Promise((resolve, reject) => {
    const req = https.get(`${portalBase}/t-tour${route}`, { headers: { Authorization: `Bearer ${token}` }, timeout: 10000 }, (res) => {
      let body = "";
      res.setEncoding("utf8");
      res.on("data", (c) => (body += c));
      res.on("end", () => resolve(JSON.parse(body)));
    });
    req.on("timeout", () => req.destroy(new Error("the simulator did not answer")));
    req.on("error", reject);
  });
}

// Whether a settings server answers on this loopback port.
function alive(port) {
  return new Promise((resolve) => {
    const req = http.get({ host: "127.0.0.1", port, path: "/__alive", timeout: 1200 }, (res) => {
      res.resume();
      resolve(res.statusCode === 200);
    });
    req.on("timeout", () => req.destroy());
    req.on("error", () => resolve(false));
  });
}

function postQuit(port) {
  return new Promise((resolve) => {
    const req = http.request({ host: "127.0.0.1", port, path: "/quit", method: "POST", timeout: 5000 }, (res) => {
      res.resume();
      resolve();
    });
    req.on("timeout", () => req.destroy());
    req.on("error", () => resolve());
    req.end();
  });
}

function localDate() {
  const d = new Date();
  const two = (n) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
}

// config.json as the program must write it: keys in the record's order, two
// spaces per level, "<", ">" and "&" escaped, no line feed at the end.
function configText(fields) {
  return JSON.stringify(fields, null, 2).replace(/[<>&]/g, (c) => `\\u00${c.charCodeAt(0).toString(16)}`);
}

function expectConfig(what, extra = {}) {
  const text = w.config();
  const actual = text ? JSON.parse(text) : {};
  expect(!text.includes(token), `${what}: config.json holds the plain token`);
  expect(/^[A-Za-z0-9+/]+=*$/.test(actual.token_enc ?? ""), `${what}: config.json has no sealed token`);
  // The unread notices of the last notice check: all three, or after one was
  // read, the other two once the next check has run.
  const noticeSets = extra.seenNotices ?? [["101", "102", "103"]];
  const noticeSet = noticeSets.find((n) => JSON.stringify(n) === JSON.stringify(actual.seen_notices)) ?? noticeSets[0];
  const fields = {
    token_enc: actual.token_enc,
    interval_minutes: 3,
    interval_seconds: 30,
    seen: state.sns,
    last_notify_date: localDate(),
    popup_on: "new_any",
    ...extra.beforeIgnored,
    ...(extra.ignored ? { ignored: extra.ignored } : {}),
    ...("seen_notices" in actual ? { seen_notices: noticeSet } : {}),
    ...extra.after,
  };
  expectEqual(text, configText(fields), `${what}: config.json`);
  return actual;
}

// Replies of the simulator's default namespace, the one the program talks to.
function scriptPortal(routes) {
  const folder = path.join(opt["sim-dir"], "ns", "default");
  fs.mkdirSync(folder, { recursive: true });
  fs.writeFileSync(path.join(folder, "script.json.tmp"), JSON.stringify({ routes }));
  fs.renameSync(path.join(folder, "script.json.tmp"), path.join(folder, "script.json"));
}

function requestsTo(method, route) {
  return w.requests().filter((r) => r.method === method && r.path.split("?")[0] === route);
}

function panelWindow() {
  const size = state.floatSize;
  return desk.windowsOf(windowProgram).find((x) => x.name === "Pemra" && x.mapped && x.w > 100 && !(x.w === size && x.h === size));
}

function badgeWindow() {
  return desk.windowsOf(windowProgram).find((x) => x.name === "Pemra" && x.w === state.floatSize && x.h === state.floatSize);
}

// The panel's expected place: bottom right of the work area (here the whole
// screen), 10 px from its edges; 14 px margins around 360 px cards.
function expectPanel(win, cardHeights, what) {
  const height = 28 + cardHeights.reduce((a, b) => a + b, 0) + 14 * (cardHeights.length - 1);
  expectEqual([win.w, win.h], [388, height], `${what}: panel size`);
  expectEqual([win.x, win.y], [state.screen.w - 388 - 10, state.screen.h - height - 10], `${what}: panel place`);
}
// The panel's cards as the screenshot shows them: the bounding box of what is
// not the black empty screen, left of the badge's column.
function expectPanelPixels(file, win, what) {
  if (!state.blank) return;
  const x0 = Math.max(0, win.x - 40), y0 = Math.max(0, win.y - 40);
  const x1 = state.screen.w - 60 - 24 - 2, y1 = state.screen.h;
  const px = desk.readPixels(file, x0, y0, x1 - x0, y1 - y0);
  let minX = Infinity, minY = Infinity, maxY = -1;
  for (let y = 0; y < px.h; y++) for (let x = 0; x < px.w; x++) {
    const [r, g, b] = px.at(x, y);
    if (r + g + b < 40) continue;
    minX = Math.min(minX, x); minY = Math.min(minY, y); maxY = Math.max(maxY, y);
  }
  const near = (a, b) => Math.abs(a - b) <= 2;
  expect(near(x0 + minX, win.x) && near(y0 + minY, win.y + 14) && near(y0 + maxY, win.y + win.h - 15),
    `${what}: the cards on screen span x from ${x0 + minX}, y ${y0 + minY}–${y0 + maxY}; wanted x from ${win.x}, y ${win.y + 14}–${win.y + win.h - 15}`);
}

const cardHeight = (rows) => 46 * Math.min(rows, 6) + 44 + (rows > 6 ? 42 : 26);

const isBlue = ([r, g, b]) => b > 110 && r < 60 && b > g;
const isRed = ([r, g, b]) => r > 180 && g < 90 && b < 90;
const isOrange = ([r, g, b]) => r > 200 && g > 90 && g < 190 && b < 90;

function openMenu() {
  if (!state.trayIcon) throw new Error("the tour finds the tray icon only in a tray of its own (Wine's tray window, or the one the tour starts on a virtual display)");
  desk.click(state.trayIcon.x, state.trayIcon.y, 3);
  // Wine's menu window has no name; the toolkit's is named after the program.
  return waitFor("the tray menu", () =>
    desk.windowsOf(windowProgram).find((x) => (native ? x.instance === "pemra" : x.name === "") && x.mapped && x.h > 200), 15000);
}

// Keyboard steps through a menu: Wine's menus stop on disabled entries (the
// headers, the version line), the toolkit's skip them.
const menuSteps = (all, disabled) => (native ? all - disabled : all);

async function menuChoose(keysToPress, name) {
  const menu = await openMenu();
  desk.keys(...keysToPress);
  await new Promise((r) => setTimeout(r, 300));
  shot(name);
  desk.keys("Return");
  await waitFor("the tray menu to close", () => !desk.windowsOf(windowProgram).some((x) => x.id === menu.id && x.mapped), 10000);
  return menu;
}

const state = { floatSize: 60 };

// The token typed into the settings page and saved, as a person does it.
async function saveToken(shotName) {
  const { chromium } = require("playwright-core");
  const browser = await chromium.launch({
    executablePath: process.env.PEMRA_CHROMIUM || "/usr/bin/chromium",
    args: ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync"],
    timeout: 30000,
  });
  try {
    const page = await browser.newPage({ viewport: { width: 760, height: 900 } });
    page.setDefaultTimeout(20000);
    await page.goto(state.setupUrl);
    await page.fill("#tk", token);
    shotNo += 1;
    lastShot = path.join(opt.out, `${String(shotNo).padStart(2, "0")}-${shotName}.png`);
    await page.screenshot({ path: lastShot, fullPage: true });
    await Promise.all([page.waitForNavigation(), page.click("form[action='/save'] button")]);
    const body = await page.textContent("body");
    expect(body.includes("✓ 已保存") && body.includes("王晓明（20190123）"), "the saved page names the account");
  } finally {
    await browser.close();
  }
}

// A control request to the simulator (not recorded with the program's requests).
function simControl(action, body) {
  return new Promise((resolve, reject) => {
    const req = https.request(`${portalBase}/__sim/${action}`, { method: "POST", timeout: 10000 }, (res) => {
      let text = "";
      res.setEncoding("utf8");
      res.on("data", (c) => (text += c));
      res.on("end", () => (res.statusCode === 200 ? resolve(JSON.parse(text)) : reject(new Error(`${action}: ${res.statusCode}`))));
    });
    req.on("timeout", () => req.destroy(new Error("the simulator did not answer")));
    req.on("error", reject);
    req.end(body);
  });
}

// Closes the top card until the panel hides, so that it covers nothing.
async function closeAllCards() {
  for (let i = 0; i < 6; i++) {
    const p = panelWindow();
    if (!p) return;
    // A click that lands while the panel is being laid out again (a check
    // that shows it anew) can be lost, so the glyph is clicked again, after
    // the pointer has left it, until the card goes.
    const closed = () => {
      const q = panelWindow();
      return !q || q.h !== p.h;
    };
    for (let attempt = 0; ; attempt++) {
      desk.click(p.x + 355, p.y + 14 + 18);
      if (await waitFor("a card to close", closed, 5000).then(() => true, () => false)) break;
      if (attempt === 3) await waitFor("a card to close", closed, 1000);
      desk.mouseMove(p.x + 200, p.y - 40);
      await new Promise((r) => setTimeout(r, 300));
    }
  }
  expect(!panelWindow(), "the panel hides once every card is closed");
}

// Amber of the mark of a token that is not valid, on the badge and the tray icon.
const isAmber = ([r, g, b]) => r > 200 && g > 140 && g < 225 && b < 110;
function trayAmber(file) {
  const a = state.trayArea;
  return a ? desk.readPixels(file, a.x, a.y, a.w, a.h).count(isAmber) : 0;
}
function badgeCorner(file) {
  const badge = badgeWindow();
  return desk.readPixels(file, badge.x + badge.w / 2, badge.y, badge.w / 2, badge.h / 2);
}

async function tour() {
  state.screen = desk.screenSize();
  const items = (await sample("/portal/api/app/pending_all")).items ?? [];
  state.sns = items.map((i) => i.sn);
  state.items = items;

  await step("Start without a token", async () => {
    const line = await waitFor("the settings server's log line", () => w.logLines().find((l) => l.startsWith("设置页监听 127.0.0.1:")), seeAll);
    state.setupPort = Number(line.split(":").pop());
    state.setupUrl = `http://127.0.0.1:${state.setupPort}/`;
    await waitFor("the settings page to be opened", () => w.opened().includes(state.setupUrl), 30000);
    const badge = await waitFor("the badge window", () => badgeWindow()?.mapped && badgeWindow(), 30000);
    expectEqual([badge.x, badge.y], [state.screen.w - 60 - 24, state.screen.h - 60 - 440], "the badge's default place");
    if (!native) {
      // Without a tray on the display, Wine keeps the icons in a window of its
      // own; on a desktop with a tray of its own the menu steps are skipped.
      const tray = await waitFor("the tray icon", () => desk.windowsOf("explorer.exe").find((x) => x.name === "Wine System Tray" && x.mapped), 30000)
        .catch((err) => expect(false, err.message));
      if (tray) {
        state.trayIcon = { x: tray.x + 10, y: tray.y + 10 };
        state.trayArea = { x: tray.x, y: tray.y, w: Math.min(tray.w, 48), h: Math.min(tray.h, 48) };
      }
    } else if (process.env.PEMRA_TOUR_TRAY === "1") {
      // The system tray the session started: the icon docks at its left end.
      const tray = await waitFor("the tray icon in the system tray", () => {
        const panel = desk.windowsOf("panel").find((x) => x.name === "panel" && x.mapped);
        return panel && panel.w >= 24 && panel;
      }, 30000).catch((err) => expect(false, err.message));
      if (tray) {
        state.trayIcon = { x: tray.x + 16, y: tray.y + Math.floor(tray.h / 2) };
        state.trayArea = { x: tray.x, y: tray.y, w: Math.min(tray.w, 40), h: tray.h };
      }
      expect(w.logLines().includes("没有状态通知宿主，托盘图标用系统托盘"), "the log line of the system-tray icon");
    }
    expect(w.config() === "", "no config.json is written at a start without one");
    expectEqual(w.requests().length, 0, "requests to the portal before a token is set");
    // The pixel checks read the cards off an empty black screen, which a
    // virtual display is; on a desktop with other windows they are left out.
    const probe = desk.readPixels(shot("start"), Math.floor(state.screen.w / 2) - 50, 100, 100, 100);
    state.blank = probe.count(([r, g, b]) => r + g + b > 0) === 0;
    if (!state.blank) console.log("   (the screen is not empty: the panel's pixels are not checked)");
    return `no token yet, so Pemra opened its settings page ${state.setupUrl}; the badge sits at the right edge.`;
  });

  await step("Paste the token on the settings page", async () => {
    await saveToken("settings-page");
    await waitFor("the log line of the saved token", () => w.logLines().includes("令牌已保存，身份=王晓明（20190123）"), 20000);
    const ping = requestsTo("GET", "/portal/api/app/ping");
    expectEqual(ping.length, 1, "token checks");
    expectEqual(header(ping[0], "Authorization"), `Bearer ${token}`, "the token check's Authorization");
    expectEqual(header(ping[0], "Accept"), undefined, "the token check's Accept");
    return "the token was checked at the portal (王晓明, 20190123) and stored sealed in config.json.";
  });

  await step("The first check pops the panel up", async () => {
    await waitFor("the first check's log line", () => w.logLines().includes(`检查完成：${items.length} 条待办（忽略 0 条），新增 ${items.length}`), 30000);
    await waitFor("the notices", () => w.logLines().some((l) => l.startsWith("公告：未读 3 条")), seeAll);
    const twoCards = [cardHeight(items.length), cardHeight(3)];
    const panel = await waitFor("the panel with two cards", () => {
      const p = panelWindow();
      return p && p.h === 28 + twoCards[0] + 14 + twoCards[1] && p;
    }, 20000);
    expectPanel(panel, twoCards, "first check");
    for (const route of ["/portal/api/app/pending_all", "/portal/api/app/notices/unread"]) {
      const reqs = requestsTo("GET", route);
      expect(reqs.length >= 1, `a request to ${route}`);
      for (const r of reqs) {
        expectEqual(header(r, "Authorization"), `Bearer ${token}`, `${route} Authorization`);
        expectEqual(header(r, "Accept"), "application/json", `${route} Accept`);
      }
    }
    expectConfig("after the first check");
    state.panel = panel;
    const file = shot("panel");
    expectPanelPixels(file, panel, "first check");
    const head = desk.readPixels(file, panel.x + 200, panel.y + 18, 100, 20);
    expect(head.count(isBlue) > 1500, "the approval card's blue header band");
    return `${items.length} pending items and 3 unread notices: the panel shows two cards at the bottom right (${panel.w}×${panel.h}).`;
  });

  await step("Hover a row and open it", async () => {
    const p = state.panel;
    const rowY = p.y + 14 + 46 + 21;
    const before = desk.readPixels(shot("before-hover"), p.x + 30, rowY - 18, 300, 36);
    desk.mouseMove(p.x + 194, rowY);
    const after = await waitFor("the row's highlight", () => {
      const px = desk.readPixels(desk.screenshot(path.join(opt.run, "hover.png")), p.x + 30, rowY - 18, 300, 36);
      let diff = 0;
      for (let y = 0; y < 36; y += 2) for (let x = 0; x < 300; x += 2) {
        const [a, b] = [before.at(x, y), px.at(x, y)];
        if (Math.abs(a[0] - b[0]) + Math.abs(a[1] - b[1]) + Math.abs(a[2] - b[2]) > 12) diff++;
      }
      return diff > 200;
    }, 10000).then(() => true, () => false);
    expect(after, "hovering a row highlights it");
    shot("hover");
    const first = items[0].url.startsWith("/") ? portalBase + items[0].url : items[0].url;
    desk.click(p.x + 194, rowY);
    await waitFor("the first item's link to be opened", () => w.opened().includes(first), 15000);
    expect(w.logLines().includes(`打开链接: ${first}`), "the log line of the opened link");
    return `the row lights up under the mouse; a click opened ${first} in the browser.`;
  });

  await step("Close a card", async () => {
    const p = state.panel;
    desk.click(p.x + 355, p.y + 14 + 18);
    const panel = await waitFor("the panel without the approval card", () => {
      const q = panelWindow();
      return q && q.h === 28 + cardHeight(3) && q;
    }, 15000);
    expectPanel(panel, [cardHeight(3)], "after closing a card");
    expectPanelPixels(shot("card-closed"), panel, "after closing a card");
    return "the approval card is gone; the notice card moved to the top.";
  });

  await step("See the badge counts", async () => {
    const badge = badgeWindow();
    const file = shot("badge");
    desk.crop(file, badge.x - 20, badge.y - 20, badge.w + 40, badge.h + 40, path.join(opt.run, "badge-crop.png"));
    const px = desk.readPixels(file, badge.x, badge.y, badge.w, badge.h);
    const topRight = desk.readPixels(file, badge.x + badge.w / 2, badge.y, badge.w / 2, badge.h / 2);
    expect(topRight.count(isRed) > 40, "the red count disc at the badge's top right");
    expect(px.count(isOrange) > 20, "the orange notice count on the badge");
    desk.click(badge.x + badge.w / 2, badge.y + badge.h / 2);
    await waitFor("the panel to hide on a badge click", () => !panelWindow(), 10000);
    desk.click(badge.x + badge.w / 2, badge.y + badge.h / 2);
    const panel = await waitFor("the panel to open again with all cards", () => {
      const q = panelWindow();
      return q && q.h === 28 + cardHeight(items.length) + 14 + cardHeight(3) && q;
    }, 15000);
    expect(w.logLines().includes("悬浮球点击：打开卡片"), "the log line of the badge click");
    expectPanel(panel, [cardHeight(items.length), cardHeight(3)], "after the badge click");
    shot("badge-click");
    return `the badge shows ${items.length} in red and the notices in orange; a click hides the panel, the next opens all cards again.`;
  });

  await step("Open the panel from the keyboard", async () => {
    expect(w.logLines().includes("快捷键 Ctrl+Alt+R 打开面板"), "the log line of the held shortcut");
    // Hidden first, so that the shortcut is what opens it.
    const badge = badgeWindow();
    desk.click(badge.x + badge.w / 2, badge.y + badge.h / 2);
    await waitFor("the panel to hide on a badge click", () => !panelWindow(), 10000);
    desk.keys("ctrl+alt+r");
    const twoCards = [cardHeight(items.length), cardHeight(3)];
    const p = await waitFor("the panel to open from the shortcut", () => {
      const q = panelWindow();
      return q && q.h === 28 + twoCards[0] + 14 + twoCards[1] && q;
    }, 15000);
    await waitFor("the shortcut's log line", () => w.logLines().includes("快捷键：打开卡片"), 10000);
    expectPanel(p, twoCards, "opened from the keyboard");
    // The focus starts on the first row; Down moves it to the second. Its
    // ring is dark along the row's left edge (x 18 in the panel, y from
    // 14 + 44 + 2 + 46 to 46 more).
    const ringDark = (file, row) => desk.readPixels(file, p.x + 18, p.y + 60 + 46 * row + 4, 2, 34)
      .count(([r, g, b]) => r + g + b < 120);
    let file = "";
    await waitFor("the focus ring on the first row", () => ringDark(desk.screenshot(path.join(opt.run, "focus.png")), 0) >= 60, 10000)
      .catch(() => expect(false, "the focus ring on the first row after the shortcut"));
    if (!native) {
      // The virtual display has no window manager, so its keyboard goes to the
      // window under the pointer, and Wine moves the X focus only for windows
      // a manager frames: the pointer rests on the notice card's heading
      // (no row, so no hover band). The Linux build takes the X focus itself.
      desk.mouseMove(p.x + 100, p.y + 14 + twoCards[0] + 14 + 22);
    }
    desk.keys("Down");
    await waitFor("the focus ring on the second row", () => {
      file = desk.screenshot(path.join(opt.run, "focus.png"));
      return ringDark(file, 1) >= 60 && ringDark(file, 0) < 10;
    }, 10000).catch(() => expect(false, "the focus ring moves to the second row on Down"));
    file = shot("keyboard-focus");
    // The panel alone, as the README shows it.
    desk.crop(file, p.x, p.y, p.w, p.h, path.join(opt.out, "panel-keyboard.png"));
    desk.keys("Return");
    const second = items[1].url.startsWith("/") ? portalBase + items[1].url : items[1].url;
    await waitFor("the second item's link to be opened", () => w.opened().includes(second), 15000);
    expect(w.logLines().includes(`打开链接: ${second}`), "the log line of the link opened by Enter");
    desk.keys("Escape");
    await waitFor("the panel to hide on Esc", () => !panelWindow(), 10000);
    return `Ctrl+Alt+R opened the panel with the focus ring on the first row; Down moved it, Enter opened ${second}, Esc hid the panel.`;
  });

  await step("Open the tray menu", async () => {
    const menu = await openMenu();
    shot("tray-menu");
    expect(menu.h > 400, "a tray menu with every pending item");
    desk.keys("Escape");
    await waitFor("the tray menu to close", () => !desk.windowsOf(windowProgram).some((x) => x.id === menu.id && x.mapped), 10000);
    return "the menu lists the pending items, an ignore entry for each, the notices and the commands.";
  });

  await step("Ignore an item", async () => {
    // Entries from the top: two header lines, the items, the ignore hint, then
    // the first ignore entry.
    const down = Array(menuSteps(2 + items.length + 1 + 1, 3)).fill("Down");
    await menuChoose(down, "ignore-entry");
    const key = `${items[0].source || "approval"}:${items[0].sn}`;
    await waitFor("the ignore log line", () => w.logLines().includes(`已忽略提醒 ${key}`), 15000);
    await waitFor("the check after ignoring", () => w.logLines().some((l) => l.startsWith(`检查完成：${items.length - 1} 条待办（忽略 1 条）`)), 20000);
    expectConfig("after ignoring", { ignored: [key] });
    state.ignoredKey = key;
    shot("ignored");
    return `"${items[0].title.slice(0, 20)}…" is ignored (${key} in config.json); ${items.length - 1} remain.`;
  });

  await step("Open a notice from the menu", async () => {
    const shown = items.length - 1;
    const down = Array(menuSteps(2 + shown + 1 + shown + 1 + 1, 4)).fill("Down");
    const openedBefore = w.opened().length;
    await menuChoose(down, "notice-entry");
    const read = await waitFor("the mark-read request", () => requestsTo("POST", "/portal/api/app/notices/read")[0], 15000);
    expectEqual(read.body, '{"ids":[101]}', "the mark-read body");
    expectEqual(header(read, "Content-Type"), "application/json", "the mark-read Content-Type");
    expectEqual(header(read, "Authorization"), `Bearer ${token}`, "the mark-read Authorization");
    await waitFor("the notice's link to be opened", () => w.opened().length > openedBefore, 15000);
    return `notice 101 opened in the browser and marked read at the portal (body ${read.body}).`;
  });

  await step("See the update offered", async () => {
    const t0 = Math.floor(Date.now() / 1000);
    // From the bottom: quit, the version line, then the manual update check.
    await menuChoose(Array(menuSteps(3, 1)).fill("Up"), "update-entry");
    const box = await waitFor("the update question", () =>
      desk.windowsOf(windowProgram).find((x) => x.mapped && x.name === "Pemra · 有可用更新"), 45000);
    await new Promise((r) => setTimeout(r, 500));
    shot("update-offered");
    const manifest = requestsTo("GET", "/portal/api/app/version");
    expect(manifest.length >= 1, "a version manifest request");
    expect(manifest.every((r) => header(r, "Authorization") === undefined), "the manifest request carries no token");
    // The Linux build offers the download page instead of the Windows installer.
    const downloads = requestsTo("GET", "/downloads/ravo-approval-tray-setup-2.0.17.exe").length;
    if (native) expectEqual(downloads, 0, "installer downloads by the Linux build");
    else expect(downloads >= 1, "the installer download");
    // No: ask again in four hours. The box gets the keyboard once clicked
    // (there is no window manager to give it). Wine's box answers No to "n",
    // the toolkit's to Escape.
    const closed = () => !desk.windowsOf(windowProgram).some((x) => x.id === box.id && x.mapped);
    desk.click(box.x + box.w / 2, box.y + 30);
    desk.keys(native ? "Escape" : "n");
    const byKey = await waitFor("the question to close", closed, 5000).then(() => true, () => false);
    // Under load a click or key that arrives with the pointer's first move
    // onto the box can be missed, so No is given again until it closes: the
    // toolkit's box gets Escape again, Wine's a press of its No button (the last).
    const again = native ? { x: box.x + box.w / 2, y: box.y + 30 } : { x: box.x + box.w - 120, y: box.y + box.h - 23 };
    // Wine's box is also given "n" again after every other press, in case the
    // press only activated it.
    const attempts = 12;
    for (let attempt = 0; !byKey && attempt < attempts; attempt++) {
      desk.mouseMove(again.x, again.y);
      await new Promise((r) => setTimeout(r, 300));
      if (native) desk.keys("Escape");
      else desk.click(again.x, again.y);
      if (!native && attempt % 2 === 1) desk.keys("n");
      if (await waitFor("the question to close", closed, 4000).then(() => true, () => false)) break;
      if (attempt === attempts - 1) await waitFor("the question to close", closed, 1000);
    }
    const snooze = await waitFor("snooze_until in config.json", () => w.configJson()?.snooze_until, 10000);
    const t1 = Math.floor(Date.now() / 1000);
    expect(w.logLines().includes("用户选了稍后，4 小时后再提醒 2.0.17"), "the log line of the postponed update");
    expect(snooze >= t0 + 4 * 3600 - 5 && snooze <= t1 + 4 * 3600 + 5, `snooze_until ${snooze} is four hours ahead`);
    expectConfig("after the update question", { ignored: state.ignoredKey && [state.ignoredKey], after: { snooze_until: snooze },
      seenNotices: [["101", "102", "103"], ["102", "103"]] });
    if (native) return "version 2.0.17 was found and Pemra offered its download page, as the Linux build does (answered No: it asks again in four hours).";
    return "version 2.0.17 was found, its installer downloaded and verified, and Pemra asked to install it (answered No: it asks again in four hours).";
  });

  await step("A revoked token is seen", async () => {
    // The badge shows through once the cards above it are closed.
    await closeAllCards();
    const before = shot("before-revoke");
    const trayBefore = trayAmber(before);
    state.trayAmberBefore = trayBefore;
    expectEqual(badgeCorner(before).count(isAmber), 0, "amber on the badge before the token is revoked");
    await simControl("revoke", token);
    const line = await waitFor("the refused token in the log", () => w.logLines().find((l) => l.startsWith("令牌无效或已撤销（")), seeAll);
    expect(line.endsWith("暂停检查待办和公告，每小时问一次门户"), `the log line of the refused token: ${line}`);
    // The one card that leads to the settings page (the others stay closed).
    const panel = await waitFor("the panel with the token card", () => {
      const p = panelWindow();
      return p && p.h === 28 + cardHeight(1) && p;
    }, 20000);
    expectPanel(panel, [cardHeight(1)], "the token card");
    await new Promise((r) => setTimeout(r, 500));
    const file = shot("token-revoked");
    expectPanelPixels(file, panel, "the token card");
    const head = desk.readPixels(file, panel.x + 200, panel.y + 18, 100, 20);
    expect(head.count(isBlue) > 1500, "the token card's header band");
    const corner = badgeCorner(file);
    expect(corner.count(isAmber) > 40, "the warning mark at the badge's top right");
    expectEqual(corner.count(isRed), 0, "red count pixels on the badge while the token is not valid");
    desk.crop(file, badgeWindow().x - 20, badgeWindow().y - 20, 100, 100, path.join(opt.run, "badge-revoked.png"));
    if (state.trayArea) {
      state.trayAmberDuring = trayAmber(file);
      expect(trayAmber(file) > trayBefore + 4, `the warning mark on the tray icon (${trayAmber(file)} amber pixels, ${trayBefore} before)`);
      desk.crop(file, state.trayArea.x, state.trayArea.y, state.trayArea.w, state.trayArea.h, path.join(opt.run, "tray-revoked.png"));
    }
    // Polling pauses: after the cycle that met the refusal (its notice check
    // comes right after), one more poll interval brings no list request.
    await waitFor("the notice check of that cycle", () => w.logLines().includes("公告检查失败: 令牌无效或已撤销，请重新设置"), 20000);
    const asked = requestsTo("GET", "/portal/api/app/pending_all").length + requestsTo("GET", "/portal/api/app/notices/unread").length;
    await new Promise((r) => setTimeout(r, 35000));
    expectEqual(requestsTo("GET", "/portal/api/app/pending_all").length + requestsTo("GET", "/portal/api/app/notices/unread").length,
      asked, "list requests while the token is not valid");
    // The card's row opens the settings page.
    const opened = w.opened().filter((u) => u === state.setupUrl).length;
    desk.click(panel.x + 194, panel.y + 14 + 46 + 21);
    await waitFor("the settings page from the token card", () => w.opened().filter((u) => u === state.setupUrl).length > opened, 15000);
    return "the portal refused the token: the panel shows the card that leads to the settings page, the badge and the tray icon carry the amber mark, and polling pauses.";
  });

  await step("Saving the token again resumes at once", async () => {
    await simControl("restore", token);
    const asked = requestsTo("GET", "/portal/api/app/pending_all").length;
    await saveToken("token-again");
    await waitFor("the log line of the resumed checks", () => w.logLines().includes("新令牌已保存，恢复检查"), 20000);
    await waitFor("a pending-items check right after the save", () => requestsTo("GET", "/portal/api/app/pending_all").length > asked, 20000);
    // Its items are all new again (a saved token starts a new seen list), so
    // the panel pops up; once it has, its cards are closed to see the badge.
    const manual = (l) => l === `手动检查：${items.length - 1} 条`;
    await waitFor("the check's pop-up", () => w.logLines().filter(manual).length >= 3 && panelWindow(), 20000);
    await new Promise((r) => setTimeout(r, 1500));
    shot("token-saved-again");
    await closeAllCards();
    const file = await waitFor("the badge's red count again", () => {
      const f = desk.screenshot(path.join(opt.run, "resumed.png"));
      return badgeCorner(f).count(isRed) > 40 && f;
    }, 20000);
    expectEqual(badgeCorner(file).count(isAmber), 0, "amber on the badge after the new token");
    if (state.trayArea) {
      // Wine's tray draws a new picture over the old one without clearing it,
      // so where the plain icon is transparent a trace of the mark may stay.
      const trace = Math.floor((state.trayAmberDuring ?? 0) / 3);
      const tray = await waitFor("the tray icon without its mark", () => {
        const f = desk.screenshot(path.join(opt.run, "resumed-tray.png"));
        return trayAmber(f) <= state.trayAmberBefore + trace && f;
      }, 20000).catch(() => null);
      expect(tray, `the tray icon without the warning mark after the new token (${trayAmber(path.join(opt.run, "resumed-tray.png"))} amber pixels)`);
    }
    shot("token-resumed");
    return "with the token saved again the checks run at once and the panel pops up; the marks are gone and the counts are back.";
  });

  await step("Open the diagnostics page", async () => {
    const { chromium } = require("playwright-core");
    const browser = await chromium.launch({
      executablePath: process.env.PEMRA_CHROMIUM || "/usr/bin/chromium",
      args: ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
        "--disable-component-update", "--disable-sync"],
      timeout: 30000,
    });
    let cells = {};
    try {
      const page = await browser.newPage({ viewport: { width: 900, height: 1000 } });
      page.setDefaultTimeout(20000);
      await page.goto(state.setupUrl);
      await Promise.all([page.waitForNavigation(), page.click("#diagLink")]);
      for (const id of ["token", "check-pending", "check-notices", "check-version", "check-ping", "proxy", "certificate"])
        cells[id] = await page.textContent(`#d-${id} td`);
      const html = await page.content();
      expect(!html.includes(token.slice(0, 10)) && !html.includes(token.slice(-10)), "the diagnostics page holds no part of the token");
      shotNo += 1;
      lastShot = path.join(opt.out, `${String(shotNo).padStart(2, "0")}-diagnostics.png`);
      await page.screenshot({ path: lastShot, fullPage: true });
    } finally {
      await browser.close();
    }
    expectEqual(cells.token, "门户已接受，身份：王晓明（20190123）", "the diagnostics' token state");
    for (const id of ["check-pending", "check-notices", "check-version", "check-ping"])
      expect(/上次成功：\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}/.test(cells[id]), `a success of ${id}: ${cells[id]}`);
    expect(cells.proxy.startsWith("直连"), `the portal is reached directly: ${cells.proxy}`);
    expect(cells.certificate.includes("Pemra Portal Simulator Test CA"), `the simulator's certificate authority: ${cells.certificate}`);
    return "the diagnostics page names the account, each check's last success and the portal's certificate authority.";
  });

  await step("A full-screen window holds the pop-up", async () => {
    // The panel is put away first, so that a pop-up would show.
    const badge = badgeWindow();
    if (panelWindow()) {
      desk.click(badge.x + badge.w / 2, badge.y + badge.h / 2);
      await waitFor("the panel to hide on a badge click", () => !panelWindow(), 10000);
    }
    // A slide show's window over the whole screen, in front.
    const helper = native ? opt.fullscreen : "wine";
    const args = native ? [] : [opt.fullscreen];
    const slides = spawn(helper, args, { stdio: ["pipe", "pipe", "ignore"] });
    let said = "";
    slides.stdout.on("data", (c) => (said += c));
    await waitFor("the full-screen window", () => said.includes("fullscreen ready"), 30000);
    shot("fullscreen");

    // One new item arrives while it is up; the notices stay as they are.
    const fresh = { ...items[1], sn: "E2E-HELD-1", title: "演示期间新到的审批", url: "/portal/mine.html?sn=E2E-HELD-1" };
    const unread = ((await sample("/portal/api/app/notices/unread")).items ?? []).filter((n) => n.id !== 101);
    scriptPortal({
      "GET /portal/api/app/pending_all": { json: { ok: true, items: [...items, fresh] } },
      "GET /portal/api/app/notices/unread": { json: { ok: true, items: unread } },
    });
    const kept = items.length;  // one ignored, one new
    await waitFor("the check that finds the new item", () =>
      w.logLines().includes(`检查完成：${kept} 条待办（忽略 1 条），新增 1`), seeAll);
    const held = await waitFor("the held pop-up's log line", () => w.logLines().find((l) => l.startsWith("弹出暂缓：正在演示或全屏")), 10000);
    expect(!panelWindow(), "no pop-up over the full-screen window");
    shot("held");

    // The presentation ends: one pop-up of all cards, whose header counts the new one.
    slides.stdin.end();
    await waitFor("the full-screen window to close", () => said.includes("fullscreen closed") || slides.exitCode !== null, 20000);
    await waitFor("the released pop-up's log line", () => w.logLines().includes("弹出放行：期间新到待办 1 条、公告 0 条"), seeAll);
    const cards = [cardHeight(kept), cardHeight(unread.length)];
    const panel = await waitFor("the digest with all cards", () => {
      const q = panelWindow();
      return q && q.h === 28 + cards[0] + 14 + cards[1] && q;
    }, 20000);
    expectPanel(panel, cards, "the digest");
    const file = shot("digest");
    expectPanelPixels(file, panel, "the digest");
    const lines = w.logLines();
    expectEqual(lines.filter((l) => l.startsWith("弹出暂缓：")).length, 1, "held pop-ups");
    expectEqual(lines.filter((l) => l.startsWith("弹出放行：")).length, 1, "released pop-ups");
    state.sns = [...items, fresh].map((i) => i.sn);
    return `a full-screen window held the pop-up of a new item (${held.replace("弹出暂缓：", "")}); closing it brought one pop-up of all cards.`;
  });

  await step("Quit with --quit", async () => {
    // A second instance asks the first settings server that answers; when
    // another copy of Pemra runs beside this one on a lower port, it would
    // end that one, so then this one is asked directly.
    const others = [];
    for (let port = 17865; port < state.setupPort; port++) if (await alive(port)) others.push(port);
    let via = "a second start with --quit";
    if (others.length) {
      expect(false, `another Pemra answers on port ${others.join(", ")}; "--quit" would reach it first`);
      await postQuit(state.setupPort);
      via = `a POST to /quit on port ${state.setupPort} (another Pemra runs on port ${others[0]})`;
    } else {
      const cmd = native ? opt.program : "wine";
      const args = native ? ["--quit"] : [opt.program, "--quit"];
      const res = spawnSync(cmd, args, { timeout: 60000, stdio: "ignore" });
      expect(res.status === 0, "the second instance ends with exit code 0");
    }
    await waitFor("the program to end", () => {
      try {
        process.kill(Number(opt.pid), 0);
        return false;
      } catch {
        return true;
      }
    }, 20000);
    const lines = w.logLines();
    if (!others.length) expect(lines.includes("已有实例在运行，控制页端口=" + state.setupPort), "the second instance's log line");
    expect(lines.includes("收到退出请求，退出"), "the quit request in the log");
    // Only the orderly end counts: the forced exit that quitApp arms also
    // ends the process with code 0, but it means that the tray loop (or what
    // follows it) did not end within 1.5 s, and a loop that never ends would
    // otherwise pass unseen.
    const ended = lines.includes("主函数退出");
    const forced = lines.includes("托盘未正常退出，强制结束进程");
    if (forced)
      expect(false, ended
        ? "Pemra was ended by its forced exit 1.5 s after the quit request: main had returned, but the end of the process hung"
        : "Pemra was ended by its forced exit: its tray loop did not end within 1.5 s of the quit request");
    expect(ended, "the log line of main's end");
    shot("after-quit");
    if (forced) return `${via} asked the running Pemra to end; only the forced exit ended it.`;
    return `${via} asked the running Pemra to end; its tray loop ended and main returned.`;
  });
}

let status = 0;
try {
  await tour();
} catch (err) {
  status = 1;
  console.log(`\nFAILED: ${err.message}`);
  console.log(`--- ${w.logPath}`);
  console.log(w.log());
  console.log(`--- last screenshot: ${lastShot || "(none)"}`);
  try {
    console.log(`--- windows: ${JSON.stringify(desk.windowsOf(windowProgram))}`);
    desk.screenshot(path.join(opt.out, "failure.png"));
    console.log(`--- screen at the failure: ${path.join(opt.out, "failure.png")}`);
  } catch {}
}
const skipped = account.filter((l) => l.includes(": skipped ("));
console.log(`\n${account.length - skipped.length} of ${account.length} steps done${skipped.length ? `, skipped: ${skipped.map((l) => l.split(":")[0]).join("; ")}` : ""}.`);
if (problems.length) console.log(`Not as expected (${problems.length}):\n  - ${problems.join("\n  - ")}`);
console.log(`Screenshots: ${opt.out}`);
console.log(`Log: ${w.logPath}`);
process.exit(status);
