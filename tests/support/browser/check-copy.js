#!/usr/bin/env node
// Opens a copied site from disk (file:) in Chromium with the network cut off, follows the
// copy's local page links breadth first up to a bound, and reports, with the page it came
// from, every file the browser asked for that did not load from disk and every request
// that reached for the network. A script reading the copy's HTML sees only the links a
// page names; the browser also asks for what stylesheets (@import, url()), frames and
// scripts name, resolved by its own rules (<base>, character references).
//
//   check-copy.js [--max-pages N] [--root DIR] START_PAGE...
//       one line per fault, then "pages=P missing=M (F files) network=N"; exit 1 when
//       anything is missing or reached for the network
//   check-copy.js --serve
//       one browser for many checks: reads one JSON request a line
//       {"start": FILE, "root": DIR, "maxPages": N, "style": {"selector", "property"}} and
//       answers each with one JSON line {"pages": [...], "problems": [{"kind", "file", "page",
//       "error"}...], "unstyled": [{"file", "page"}...], "style": VALUE}: "unstyled" lists the
//       style sheets a page links that the browser did not apply (not loaded, or refused for
//       their type, which from disk the browser takes from the name's extension: such a sheet
//       holds no rule), "style" the
//       computed value of the property on the start page's first element the selector finds
//       ("" when there is none; only when asked).
//
// Chromium is /usr/bin/chromium unless CHROMIUM names another. When it cannot start, the
// check says why and exits 77, which the tests take as "skipped".
'use strict';

const fs = require('fs');
const path = require('path');
const readline = require('readline');
const { pathToFileURL, fileURLToPath } = require('url');

const SKIP = 77;
const PAGE_TIMEOUT_MS = 15000;
const SETTLE_MS = 50;   // no request open for this long after "load": the page is done
const SETTLE_MAX_MS = 3000;
const PAGE_FILE = /\.(html?|xhtml|shtml)$/i;
// Schemes that never touch the network or the disk.
const INNER = /^(data|blob|about|javascript|chrome-error|devtools):/i;

function loadPlaywright() {
  try {
    return require('playwright-core');
  } catch (e) {
    console.error(`check-copy: playwright-core is not installed in ${__dirname} (run tools/install-deps): ` +
                  e.message.split('\n')[0]);
    process.exit(2);
  }
}

async function launch() {
  const { chromium } = loadPlaywright();
  const executablePath = process.env.CHROMIUM || '/usr/bin/chromium';
  try {
    // Scripts of a copy read its own files (search indexes, JSON): let them, as the page
    // would on its server.
    return await chromium.launch({ executablePath, args: ['--allow-file-access-from-files'] });
  } catch (e) {
    return { error: `Chromium cannot start (${executablePath}): ${e.message.split('\n')[0]}` };
  }
}

function diskPath(url) {  // the file a file: address names, without query and fragment
  const u = new URL(url);
  u.search = '';
  u.hash = '';
  return fileURLToPath(u);
}

// One context and one page for every copy checked: a new page costs a renderer start,
// which is most of the time a small copy takes. The cache is off, so a file taken out of
// a copy between two checks is asked for again.
async function makeChecker(browser) {
  const context = await browser.newContext({ offline: true });
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  await cdp.send('Network.setCacheDisabled', { cacheDisabled: true });
  let run = null;  // the check under way
  let open = 0;
  let lastChange = Date.now();
  const opened = () => { ++open; lastChange = Date.now(); };
  const closed = () => { open = Math.max(0, open - 1); lastChange = Date.now(); };

  context.on('request', (r) => {
    opened();
    const url = r.url();
    if (!run || INNER.test(url)) return;
    if (!url.startsWith('file:')) run.report('network', url, r.resourceType());
    else if (!run.inside(diskPath(url))) run.report('outside', diskPath(url), 'outside the copy');
  });
  context.on('requestfinished', closed);
  context.on('requestfailed', (r) => {
    closed();
    const url = r.url();
    const error = (r.failure() || {}).errorText || 'failed';
    // A load cut short by the next navigation is not a fault of the copy.
    if (!run || !url.startsWith('file:') || error === 'net::ERR_ABORTED') return;
    const file = diskPath(url);
    if (run.inside(file)) run.report('missing', run.rel(file), error);
  });
  page.on('websocket', (ws) => run && run.report('network', ws.url(), 'websocket'));

  // Pages visited in order, faults in the order seen.
  async function check(start, root, maxPages, styleQuery) {
    root = path.resolve(root || path.dirname(start));
    const problems = [];
    const unstyled = [];
    let style;
    const seen = new Set();
    run = {
      current: '',
      rel: (file) => path.relative(root, file) || '.',
      inside: (file) => file === root || file.startsWith(root + path.sep),
      report(kind, file, error, from = run.current) {
        const key = `${kind}\n${file}\n${from}`;
        if (seen.has(key)) return;
        seen.add(key);
        problems.push({ kind, file, page: from, error });
      },
    };
    const startFile = path.resolve(start);
    const queue = [startFile];
    const queued = new Set(queue);
    const pages = [];
    if (!fs.existsSync(startFile)) run.report('missing', run.rel(startFile), 'no start page', '-');
    while (queue.length && pages.length < maxPages && fs.existsSync(startFile)) {
      const file = queue.shift();
      run.current = run.rel(file);
      pages.push(run.current);
      try {
        await page.goto(pathToFileURL(file).href, { waitUntil: 'load', timeout: PAGE_TIMEOUT_MS });
      } catch (e) {
        run.report('missing', run.current, e.message.split('\n')[0]);
        continue;
      }
      const until = Date.now() + SETTLE_MAX_MS;
      while (Date.now() < until && (open > 0 || Date.now() - lastChange < SETTLE_MS))
        await new Promise((done) => setTimeout(done, 10));

      if (pages.length === 1 && styleQuery) {
        style = await page.evaluate(([selector, property]) => {
          const e = document.querySelector(selector);
          return e ? getComputedStyle(e).getPropertyValue(property) : '';
        }, [styleQuery.selector, styleQuery.property]).catch(() => '');
      }
      for (const frame of page.frames()) {
        try {
          const sheets = await frame.evaluate(() =>
            Array.from(document.querySelectorAll('link[rel~="stylesheet" i][href]'))
              .filter((l) => {
                // A sheet refused for its type is there, but empty.
                try {
                  return !l.sheet || l.sheet.cssRules.length === 0;
                } catch (e) {
                  return false;  // rules the page may not read: applied all the same
                }
              }).map((l) => l.href));
          for (const href of sheets) {
            const file = href.startsWith('file:') ? run.rel(diskPath(href)) : href;
            unstyled.push({ file, page: run.current });
          }
        } catch (e) {
          // a frame that went away meanwhile
        }
        let links = [];
        try {
          links = await frame.evaluate(() =>
            Array.from(document.querySelectorAll('a[href], area[href]'), (a) => a.href));
        } catch (e) {
          continue;  // a frame that went away meanwhile
        }
        for (const href of links) {
          if (!href.startsWith('file:')) continue;
          const target = diskPath(href);
          if (!run.inside(target) || queued.has(target)) continue;
          queued.add(target);
          if (!fs.existsSync(target)) run.report('missing', run.rel(target), 'linked, not on disk');
          else if (PAGE_FILE.test(target) && fs.statSync(target).isFile()) queue.push(target);
        }
      }
    }
    // Nothing of this copy may be reported against the next one.
    await page.goto('about:blank').catch(() => {});
    run = null;
    return style === undefined ? { pages, problems, unstyled } : { pages, problems, unstyled, style };
  }
  return check;
}

function usage() {
  console.error('usage: check-copy.js [--max-pages N] [--root DIR] START_PAGE...\n       check-copy.js --serve');
  process.exit(2);
}

async function serve() {
  const browser = await launch();
  if (browser.error) {
    process.stdout.write(JSON.stringify({ skip: browser.error }) + '\n');
    process.exit(SKIP);
  }
  const check = await makeChecker(browser);
  process.stdout.write(JSON.stringify({ ready: true }) + '\n');
  const lines = readline.createInterface({ input: process.stdin });
  for await (const line of lines) {
    if (!line.trim()) continue;
    let answer;
    try {
      const q = JSON.parse(line);
      answer = await check(q.start, q.root, q.maxPages || 500, q.style);
    } catch (e) {
      answer = { error: e.message };
    }
    process.stdout.write(JSON.stringify(answer) + '\n');
  }
  await browser.close();
}

async function main() {
  const args = process.argv.slice(2);
  if (args[0] === '--serve') return serve();
  let maxPages = 500;
  let root = '';
  const starts = [];
  for (let i = 0; i < args.length; ++i) {
    if (args[i] === '--max-pages' && i + 1 < args.length) maxPages = Number(args[++i]);
    else if (args[i] === '--root' && i + 1 < args.length) root = args[++i];
    else if (args[i].startsWith('-')) usage();
    else starts.push(args[i]);
  }
  if (!starts.length || !(maxPages > 0)) usage();
  const browser = await launch();
  if (browser.error) {
    console.log(`SKIP: ${browser.error}`);
    process.exit(SKIP);
  }
  const check = await makeChecker(browser);
  let bad = false;
  for (const start of starts) {
    const { pages, problems, unstyled } = await check(start, root, maxPages);
    for (const p of problems) console.log(`${p.kind.padEnd(8)} ${p.file}  (from ${p.page}: ${p.error})`);
    for (const u of unstyled) console.log(`unstyled ${u.file}  (from ${u.page}: not applied)`);
    const missing = problems.filter((p) => p.kind !== 'network');
    const network = problems.length - missing.length;
    const files = new Set(missing.map((p) => p.file)).size;
    console.log(`pages=${pages.length} missing=${missing.length} (${files} files) network=${network} ` +
                `unstyled=${unstyled.length}`);
    bad = bad || problems.length > 0 || unstyled.length > 0;
  }
  await browser.close();
  process.exit(bad ? 1 : 0);
}

main().catch((e) => {
  console.error(`check-copy: ${e.stack || e}`);
  process.exit(2);
});
