// What the tour reads back from the program's peers and files: the
// simulator's recorded requests, the log, config.json and the opened links.
import fs from "node:fs";
import path from "node:path";

export class Witness {
  constructor({ appDir, simDir, run }) {
    this.logPath = path.join(appDir, "app.log");
    this.configPath = path.join(appDir, "config.json");
    this.requestsPath = path.join(simDir, "ns", "default", "requests.jsonl");
    this.openedPath = path.join(run, "opened.txt");
  }

  static readText(file) {
    try {
      return fs.readFileSync(file, "utf8");
    } catch {
      return "";
    }
  }

  log() { return Witness.readText(this.logPath); }
  logLines() { return this.log().split(/\r?\n/).filter(Boolean).map((l) => l.replace(/^\S+ \S+ /, "")); }
  config() { return Witness.readText(this.configPath); }
  configJson() {
    const text = this.config();
    return text ? JSON.parse(text) : null;
  }
  requests() {
    return Witness.readText(this.requestsPath).split("\n").filter(Boolean).map((l) => JSON.parse(l));
  }
  opened() { return Witness.readText(this.openedPath).split("\n").filter(Boolean); }
}

// Polls cond every 100 ms until it gives a truthy value or the limit passes.
export async function waitFor(what, cond, limitMs = 30000) {
  const end = Date.now() + limitMs;
  for (;;) {
    const v = await cond();
    if (v) return v;
    if (Date.now() > end) throw new Error(`waited ${limitMs / 1000} s in vain for: ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

export function header(req, name) {
  const key = Object.keys(req.headers).find((k) => k.toLowerCase() === name.toLowerCase());
  return key === undefined ? undefined : req.headers[key];
}
