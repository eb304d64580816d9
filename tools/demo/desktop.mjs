// What the tour sees of and does to the X display: windows, screenshots,
// pixels, the mouse and the keyboard. Every call has a time limit.
import { execFileSync } from "node:child_process";

function run(cmd, args, opts = {}) {
  return execFileSync(cmd, args, { timeout: 20000, maxBuffer: 64 << 20, ...opts });
}

export function screenSize() {
  const text = run("xwininfo", ["-root"]).toString();
  return {
    w: Number(/Width: (\d+)/.exec(text)[1]),
    h: Number(/Height: (\d+)/.exec(text)[1]),
  };
}

// Top-level windows whose instance name is one of programs (a name or a
// list), with their names, places and sizes, and whether they are mapped
// (a hidden window is unmapped).
export function windowsOf(programs) {
  const wanted = new Set([programs].flat());
  const text = run("xwininfo", ["-root", "-children"]).toString();
  const wins = [];
  const re = /^\s+(0x[0-9a-f]+) (?:"([^"]*)"|\(has no name\)): \("([^"]*)" "[^"]*"\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)/gm;
  for (let m; (m = re.exec(text)); ) {
    if (!wanted.has(m[3])) continue;
    wins.push({ id: m[1], name: m[2] ?? "", instance: m[3], w: +m[4], h: +m[5], x: +m[6], y: +m[7] });
  }
  for (const win of wins) {
    try {
      win.mapped = /Map State: IsViewable/.test(run("xwininfo", ["-id", win.id]).toString());
    } catch {
      win.mapped = false;  // gone between the two calls
    }
  }
  return wins;
}

export function screenshot(path) {
  run("import", ["-window", "root", path]);
  return path;
}

// The RGB bytes of a rectangle of a PNG, row by row.
export function readPixels(path, x, y, w, h) {
  const raw = run("convert", [path, "-crop", `${w}x${h}+${x}+${y}`, "+repage", "-depth", "8", "rgb:-"]);
  return {
    w, h,
    at(px, py) {
      const i = (py * w + px) * 3;
      return [raw[i], raw[i + 1], raw[i + 2]];
    },
    count(pred) {
      let n = 0;
      for (let i = 0; i < w * h; i++) if (pred([raw[3 * i], raw[3 * i + 1], raw[3 * i + 2]])) n++;
      return n;
    },
  };
}

export function crop(path, x, y, w, h, outPath) {
  run("convert", [path, "-crop", `${w}x${h}+${x}+${y}`, "+repage", outPath]);
}

export function mouseMove(x, y) {
  run("xdotool", ["mousemove", "--sync", String(x), String(y)]);
}

export function click(x, y, button = 1) {
  mouseMove(x, y);
  run("xdotool", ["click", String(button)]);
}

export function keys(...names) {
  run("xdotool", ["key", "--delay", "60", ...names]);
}
