// End to end in a real browser: Debian's Chromium, headless, driven by
// playwright-core, runs covercal on the classroom page.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');
const { chromium } = require('playwright-core');

const serverBin = process.env.CLASSROOM_BIN;
const covercalBin = process.env.COVERCAL_BIN;
const shots = process.env.CLASSROOM_SHOTS || fs.mkdtempSync(path.join(os.tmpdir(), 'classroom-shots.'));
const chromiumBin = process.env.CHROMIUM || '/usr/bin/chromium';

// The server on a free port with a work folder in a scratch folder; resolves to its address.
function startServer(scratch) {
  const server = spawn(serverBin, ['--listen', '127.0.0.1:0', '--work', scratch], { stdio: ['ignore', 'pipe', 'inherit'] });
  const address = new Promise((resolve, reject) => {
    readline.createInterface({ input: server.stdout }).once('line', (line) => {
      const m = /^pcstats-classroom: open (http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{32})$/.exec(line);
      m ? resolve(m[1]) : reject(new Error('first line: ' + line));
    });
    server.once('exit', () => reject(new Error('server ended')));
  });
  return { server, address };
}

function pipedResults() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'classroom-piped.'));
  execFileSync(covercalBin, [], { cwd: dir, input: '59\n0\n59\n        ', stdio: ['pipe', 'ignore', 'ignore'] });
  const results = fs.readFileSync(path.join(dir, 'covercal.sav'));
  fs.rmSync(dir, { recursive: true });
  return results;
}

// The terminal's whole buffer (screen and scrollback) as text.
function screenText(page) {
  return page.evaluate(() => {
    const buffer = window.pcstatsTerminal.buffer.active;
    const lines = [];
    for (let i = 0; i < buffer.length; i++) lines.push(buffer.getLine(i).translateToString(true));
    return lines.join('\n');
  });
}

async function waitForText(page, wanted, present = true) {
  await page.waitForFunction(([text, present]) => {
    const buffer = window.pcstatsTerminal && window.pcstatsTerminal.buffer.active;
    if (!buffer) return false;
    let all = '';
    for (let i = 0; i < buffer.length; i++) all += buffer.getLine(i).translateToString(true) + '\n';
    return all.includes(text) === present;
  }, [wanted, present], { timeout: 15000 });
}

// Pixels of the image add-on's canvas that something was drawn on.
function imagePixels(page) {
  return page.evaluate(() => {
    const canvas = document.querySelector('canvas.xterm-image-layer');
    if (!canvas || !canvas.width || !canvas.height) return 0;
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let drawn = 0;
    for (let i = 3; i < data.length; i += 4) if (data[i] !== 0) drawn++;
    return drawn;
  });
}

test('covercal in Chromium: F1 help with a page, the chart as a picture, the review and the download', async () => {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'classroom-browser.'));
  const { server, address } = startServer(scratch);
  const browser = await chromium.launch({ executablePath: chromiumBin, headless: true, args: ['--no-sandbox'] });
  try {
    const page = await browser.newPage({ viewport: { width: 1000, height: 700 }, acceptDownloads: true });
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto((await address) + '&program=covercal');
    await waitForText(page, 'Enter Sample Size:');

    await page.keyboard.press('F1');
    await waitForText(page, 'HELP  INDEX');
    assert.match(await screenText(page), /1\. Tolerance Interval Intro/);
    await page.screenshot({ path: path.join(shots, 'help-menu.png') });
    await page.keyboard.press('2');  // a help page
    await waitForText(page, 'HELP  INDEX', false);
    await page.screenshot({ path: path.join(shots, 'help-page.png') });
    await page.keyboard.press('Escape');  // back to the menu
    await waitForText(page, 'HELP  INDEX');
    await page.keyboard.press('Escape');  // the about box
    await waitForText(page, 'HELP  INDEX', false);
    await page.keyboard.press('Space');   // back at the question
    await page.keyboard.type('59');
    await waitForText(page, 'Enter Sample Size: 59');
    for (const key of ['Enter', '0', 'Enter', '5', '9', 'Enter']) await page.keyboard.press(key);
    await waitForText(page, 'Press a key');

    assert.strictEqual(await imagePixels(page), 0);
    await page.keyboard.press('Space');
    await page.waitForFunction(() => {
      const canvas = document.querySelector('canvas.xterm-image-layer');
      return canvas && canvas.width > 0;
    });
    await page.waitForTimeout(300);
    assert.ok(await imagePixels(page) > 20000, 'the chart is drawn on the image canvas');
    await page.screenshot({ path: path.join(shots, 'chart-first.png') });
    for (let level = 2; level <= 7; level++) {
      await page.keyboard.press('Space');
      await page.waitForTimeout(150);
    }
    await page.screenshot({ path: path.join(shots, 'chart-last.png') });
    await page.keyboard.press('Space');

    await waitForText(page, 'REVIEW of Distribution-Free Tolerance Calculations.');
    const review = await screenText(page);
    assert.match(review, /Confidence in minimum content {2}95\.0% was {2}95\.2%\./);
    assert.match(review, /Confidence in minimum content {2}99\.0% was {2}44\.7%\./);
    await page.locator('#download').waitFor({ state: 'visible' });
    await page.screenshot({ path: path.join(shots, 'review.png') });
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
    assert.strictEqual(download.suggestedFilename(), 'covercal.sav');
    const saved = path.join(scratch, 'downloaded.sav');
    await download.saveAs(saved);
    assert.deepStrictEqual(fs.readFileSync(saved), pipedResults());
    assert.deepStrictEqual(errors, []);
  } finally {
    await browser.close();
    const ended = new Promise((resolve) => server.once('exit', resolve));
    server.kill('SIGTERM');
    await ended;
    const left = fs.readdirSync(scratch).filter((name) => name !== 'downloaded.sav');
    fs.rmSync(scratch, { recursive: true, force: true });
    assert.deepStrictEqual(left, [], 'the work folder is removed');
  }
});
