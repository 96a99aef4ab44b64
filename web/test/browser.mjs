// What the browser test and the page's benchmarks share: a static server
// on 127.0.0.1 for the built page, and Debian's Chromium, headless, on a
// fresh profile with the flags of a closed network.
import { createServer } from "node:http";
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";
import puppeteer from "puppeteer-core";

const types = { ".html": "text/html", ".js": "text/javascript", ".wasm": "application/wasm", ".png": "image/png",
                ".data": "application/octet-stream", ".txt": "text/plain" };

// Serves each folder of ROOTS under its prefix ({"/": page, "/ref/": refs});
// "/" is the page's index.html. A path that leaves its folder is not found.
export function serveStatic(roots) {
  const prefixes = Object.keys(roots).sort((a, b) => b.length - a.length);
  const server = createServer((req, res) => {
    const url = new URL(req.url, "http://localhost");
    let path = decodeURIComponent(url.pathname);
    const prefix = prefixes.find((p) => path.startsWith(p));
    const root = prefix ? normalize(roots[prefix]) : null;
    if (prefix) path = "/" + path.slice(prefix.length);
    if (path === "/") path = "/index.html";
    const file = root ? normalize(join(root, path)) : "";
    if (!root || !file.startsWith(root) || !existsSync(file) || !statSync(file).isFile()) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { "Content-Type": types[extname(file)] || "application/octet-stream", "Cache-Control": "no-store" });
    res.end(readFileSync(file));
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

// Chromium with a profile of its own; close() ends it and removes the
// profile. --no-sandbox only as root, where Chromium refuses to start with it.
export async function launchChromium(extraArgs = []) {
  const profile = mkdtempSync(join(tmpdir(), "ztg-chromium-"));
  const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--autoplay-policy=no-user-gesture-required",
                `--user-data-dir=${profile}`, ...extraArgs];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  const browser = await puppeteer.launch({ executablePath: process.env.ZTG_CHROMIUM || "/usr/bin/chromium",
                                           headless: false, args, defaultViewport: { width: 960, height: 840 } });
  browser.closeAll = async () => {
    await browser.close();
    rmSync(profile, { recursive: true, force: true });
  };
  return browser;
}
