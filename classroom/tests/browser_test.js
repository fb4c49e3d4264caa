// End to end in a real browser: Debian's Chromium, headless, driven by
// playwright-core, runs the programs on the classroom page, and the
// instructor watches on theirs.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');
const { chromium } = require('playwright-core');

const serverBin = process.env.CLASSROOM_BIN;
const covercalBin = process.env.COVERCAL_BIN;
const shots = process.env.CLASSROOM_SHOTS || fs.mkdtempSync(path.join(os.tmpdir(), 'classroom-shots.'));
const chromiumBin = process.env.CHROMIUM || '/usr/bin/chromium';

// The server on a free port with its work folder in scratch; resolves to the
// trainees' address and the instructor's.
function startServer(scratch) {
  const server = spawn(serverBin, ['--listen', '127.0.0.1:0', '--work', scratch], { stdio: ['ignore', 'pipe', 'inherit'] });
  const addresses = new Promise((resolve, reject) => {
    const lines = [];
    readline.createInterface({ input: server.stdout }).on('line', (line) => {
      lines.push(line);
      if (lines.length < 2) return;
      const open = /^pcstats-classroom: open (http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{32})$/.exec(lines[0]);
      const instructor = /^pcstats-classroom: instructor (http:\/\/127\.0\.0\.1:\d+\/instructor\?key=\S+)$/.exec(lines[1]);
      open && instructor ? resolve({ open: open[1], instructor: instructor[1] }) : reject(new Error('first lines: ' + lines));
    });
    server.once('exit', () => reject(new Error('server ended')));
    setTimeout(() => reject(new Error('the server did not print its two addresses')), 10000).unref();
  });
  return { server, addresses };
}

async function stopServer(server, scratch) {
  const ended = new Promise((resolve) => server.once('exit', resolve));
  server.kill('SIGTERM');
  await ended;
  const left = fs.readdirSync(scratch).filter((name) => !name.startsWith('downloaded'));
  fs.rmSync(scratch, { recursive: true, force: true });
  assert.deepStrictEqual(left, [], 'the work folder is removed');
}

// A TCP relay between the browser and the server that can cut every
// connection, refuse new ones, or swallow what the browser sends.
async function startRelay(port) {
  const sockets = new Set();
  const relay = { refusing: false, swallowing: false, refused: 0 };
  const listener = net.createServer((client) => {
    if (relay.refusing) {
      relay.refused++;
      return client.destroy();
    }
    const upstream = net.connect(port, '127.0.0.1');
    for (const s of [client, upstream]) {
      sockets.add(s);
      s.on('error', () => {});
      s.on('close', () => { sockets.delete(s); client.destroy(); upstream.destroy(); });
    }
    client.on('data', (data) => { if (!relay.swallowing) upstream.write(data); });
    upstream.pipe(client);
  });
  await new Promise((resolve) => listener.listen(0, '127.0.0.1', resolve));
  relay.port = listener.address().port;
  relay.cut = () => { for (const s of sockets) s.destroy(); };
  relay.close = () => { relay.cut(); listener.close(); };
  return relay;
}

function piped(answers, withChart) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'classroom-piped.'));
  execFileSync(covercalBin, withChart ? ['--chart', 'chart.png'] : [], { cwd: dir, input: answers, stdio: ['pipe', 'ignore', 'ignore'] });
  const results = fs.readFileSync(path.join(dir, 'covercal.sav'));
  const chart = withChart ? fs.readFileSync(path.join(dir, 'chart.png')) : null;
  fs.rmSync(dir, { recursive: true });
  return { results, chart };
}

async function newBrowser() {
  return chromium.launch({ executablePath: chromiumBin, headless: true, args: ['--no-sandbox'] });
}

// A trainee's page with errors collected; the name asked for is given.
async function traineePage(browser, address, name, options = {}) {
  const context = await browser.newContext({ viewport: { width: 1000, height: 700 }, acceptDownloads: true, ...options });
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  await page.goto(address);
  await page.fill('#name', name);
  await page.press('#name', 'Enter');
  return page;
}

// The visible screen of the terminal named by variable, each cell with its
// colours and attributes, and the cursor.
function screenOf(page, variable = 'pcstatsTerminal') {
  return page.evaluate((variable) => {
    const term = window[variable];
    const buffer = term.buffer.active;
    const rows = [];
    for (let y = buffer.viewportY; y < buffer.viewportY + term.rows; y++) {
      const line = buffer.getLine(y);
      let row = '';
      for (let x = 0; x < term.cols; x++) {
        const cell = line.getCell(x);
        row += (cell.getChars() || ' ') + '{' + cell.getFgColorMode() + ':' + cell.getFgColor() + ',' +
          cell.getBgColorMode() + ':' + cell.getBgColor() + ',' + cell.isBold() + cell.isInverse() + '}';
      }
      rows.push(row);
    }
    return { rows, cursor: [buffer.cursorX, buffer.cursorY] };
  }, variable);
}

// The visible screen as text.
async function textOf(page, variable = 'pcstatsTerminal') {
  return page.evaluate((variable) => {
    const term = window[variable];
    const buffer = term.buffer.active;
    const rows = [];
    for (let y = buffer.viewportY; y < buffer.viewportY + term.rows; y++) rows.push(buffer.getLine(y).translateToString(true));
    return rows.join('\n');
  }, variable);
}

async function waitForText(page, wanted, { present = true, variable = 'pcstatsTerminal' } = {}) {
  await page.waitForFunction(([text, present, variable]) => {
    const term = window[variable];
    if (!term) return false;
    const buffer = term.buffer.active;
    let all = '';
    for (let i = 0; i < buffer.length; i++) all += buffer.getLine(i).translateToString(true) + '\n';
    return all.includes(text) === present;
  }, [wanted, present, variable], { timeout: 15000 });
}

// What the terminal's picture layer shows (a PNG data URL), where the first
// cell with a picture begins on it, and the factor of that picture's width
// to the chart's 320 pixels; null without a picture.
function pictureOnScreen(page) {
  return page.evaluate(() => {
    const term = window.pcstatsTerminal;
    const buffer = term.buffer.active;
    const layer = document.querySelector('canvas.xterm-image-layer');
    for (let y = 0; y < term.rows; y++)
      for (let x = 0; x < term.cols; x++) {
        const image = window.pcstatsImages.getImageAtBufferCell(x, buffer.viewportY + y);
        if (!image) continue;
        return {
          left: Math.round(x * layer.width / term.cols), top: Math.round(y * layer.height / term.rows),
          factor: image.width / 320, png: layer.toDataURL('image/png'),
        };
      }
    return null;
  });
}

// Counts the sixel pictures the terminal is sent, from now on.
function countPictures(page) {
  return page.evaluate(() => {
    window.picturesSeen = 0;
    window.pcstatsTerminal.parser.registerDcsHandler({ final: 'q' }, () => { window.picturesSeen++; return false; });
  });
}

// Presses key and waits until the terminal has drawn the next sixel picture.
async function pressForPicture(page, key) {
  const seen = await page.evaluate(() => window.picturesSeen);
  await page.keyboard.press(key);
  await page.waitForFunction((seen) => window.picturesSeen > seen, seen);
  await page.evaluate(() => new Promise((resolve) => window.pcstatsTerminal.write('', resolve)));
}

// Waits until the screen shows the picture of png, and returns what it shows.
async function waitForPicture(page, png) {
  let drawn = null, verdict = 'no picture';
  for (const end = Date.now() + 15000; Date.now() < end; await page.waitForTimeout(100)) {
    drawn = await pictureOnScreen(page);
    verdict = drawn ? await samePicture(page, png, drawn) : 'no picture';
    if (verdict === 'same') return drawn;
  }
  assert.fail('the screen does not show the chart: ' + verdict);
}

async function download(page, selector, saved) {
  await page.locator(selector).waitFor({ state: 'visible' });
  const [file] = await Promise.all([page.waitForEvent('download'), page.click(selector)]);
  await file.saveAs(saved);
  return { name: file.suggestedFilename(), bytes: fs.readFileSync(saved) };
}

// Whether the PNG shows the same 320 x 200 picture as the terminal: each is
// the picture enlarged by a whole factor, and their colours must match one
// to one (sixel colours are in percent, a background may be transparent),
// pixel for pixel.
function samePicture(page, pngBytes, drawn) {
  return page.evaluate(async ([pngBase64, drawn]) => {
    async function pixels(base64) {
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      const image = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
      const canvas = new OffscreenCanvas(image.width, image.height);
      const context = canvas.getContext('2d');
      context.drawImage(image, 0, 0);
      return { width: image.width, height: image.height, data: context.getImageData(0, 0, image.width, image.height).data };
    }
    const png = await pixels(pngBase64);
    const shown = await pixels(drawn.png.split(',')[1]);
    const fp = png.width / 320, fs = drawn.factor;
    if (!Number.isInteger(fp) || !Number.isInteger(fs) || png.height !== 200 * fp ||
        shown.width < drawn.left + 320 * fs || shown.height < drawn.top + 200 * fs)
      return 'sizes ' + png.width + 'x' + png.height + ' and ' + shown.width + 'x' + shown.height + ' by ' + fs;
    const colour = (p, x, y, f, left = 0, top = 0) => {
      const at = ((top + y * f) * p.width + left + x * f) * 4;
      return p.data.slice(at, at + 4).join();
    };
    const forward = new Map(), backward = new Map();
    for (let y = 0; y < 200; y++)
      for (let x = 0; x < 320; x++) {
        const a = colour(png, x, y, fp), b = colour(shown, x, y, fs, drawn.left, drawn.top);
        if (!forward.has(a)) forward.set(a, b);
        if (!backward.has(b)) backward.set(b, a);
        if (forward.get(a) !== b || backward.get(b) !== a) return 'differs at ' + x + ',' + y + ': ' + a + ' and ' + b;
      }
    return forward.size >= 2 ? 'same' : 'a picture of one colour';
  }, [pngBytes.toString('base64'), drawn]);
}

test('covercal in Chromium: F1 help with a page, the chart as a picture, the review, the results and the chart downloaded', async () => {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'classroom-browser.'));
  const { server, addresses } = startServer(scratch);
  const browser = await newBrowser();
  try {
    const { open } = await addresses;
    const page = await traineePage(browser, open + '&program=covercal', 'Ada Lovelace');
    await waitForText(page, 'Enter Sample Size:');
    assert.ok(!(await page.locator('#keys').isVisible()), 'no row of keys in a wide window with a mouse');
    await page.screenshot({ path: path.join(shots, 'trainee-1000x700.png') });

    await page.keyboard.press('F1');
    await waitForText(page, 'HELP  INDEX');
    assert.match(await textOf(page), /1\. Tolerance Interval Intro/);
    await page.screenshot({ path: path.join(shots, 'help-menu.png') });
    await page.keyboard.press('2');  // a help page
    await waitForText(page, 'HELP  INDEX', { present: false });
    await page.screenshot({ path: path.join(shots, 'help-page.png') });
    await page.keyboard.press('Escape');  // back to the menu
    await waitForText(page, 'HELP  INDEX');
    await page.keyboard.press('Escape');  // the about box
    await waitForText(page, 'HELP  INDEX', { present: false });
    await page.keyboard.press('Space');   // back at the question
    await page.keyboard.type('59');
    await waitForText(page, 'Enter Sample Size: 59');
    for (const key of ['Enter', '0', 'Enter', '5', '9', 'Enter']) await page.keyboard.press(key);
    await waitForText(page, 'Press a key');

    assert.strictEqual(await pictureOnScreen(page), null);
    await countPictures(page);
    await pressForPicture(page, 'Space');
    await page.screenshot({ path: path.join(shots, 'chart-first.png') });
    for (let level = 2; level <= 7; level++) await pressForPicture(page, 'Space');
    const expected = piped('59\n0\n59\n        ', true);
    const drawn = await waitForPicture(page, expected.chart);
    await page.screenshot({ path: path.join(shots, 'chart-last.png') });
    await page.keyboard.press('Space');

    // The review's last line: every line above it is on the screen by then.
    await waitForText(page, 'The above results were also written to outfile');
    const review = await textOf(page);
    assert.match(review, /Confidence in minimum content {2}95\.0% was {2}95\.2%\./);
    assert.match(review, /Confidence in minimum content {2}99\.0% was {2}44\.7%\./);
    await page.locator('#status-text').filter({ hasText: /^covercal ended\.$/ }).waitFor();
    await page.screenshot({ path: path.join(shots, 'review.png') });
    const results = await download(page, '#download', path.join(scratch, 'downloaded.sav'));
    assert.match(results.name, /^Ada Lovelace_covercal_\d{8}-\d{6}\.sav$/);
    assert.deepStrictEqual(results.bytes, expected.results);
    const chart = await download(page, '#chart', path.join(scratch, 'downloaded.png'));
    assert.strictEqual(chart.name, results.name.replace(/\.sav$/, '_chart.png'));
    assert.strictEqual(await samePicture(page, chart.bytes, drawn), 'same');
    assert.deepStrictEqual(chart.bytes, expected.chart);
    assert.deepStrictEqual(page.errors, []);
  } finally {
    await browser.close();
    await stopServer(server, scratch);
  }
});

// Reloads the tab, answering the question a live run asks before it goes;
// returns the bytes the reloaded page sends the server from then on.
async function reload(page) {
  const asked = new Promise((resolve) => page.once('dialog', async (dialog) => {
    resolve(dialog.type());
    await dialog.accept();
  }));
  const sent = [];
  page.on('websocket', (ws) => ws.on('framesent', (frame) => {
    if (typeof frame.payload !== 'string') sent.push(frame.payload.toString('latin1'));
  }));
  await page.reload();
  assert.strictEqual(await asked, 'beforeunload', 'leaving a live run asks first');
  return sent;
}

// A terminal's answer to a query (cursor position, device attributes).
const terminalAnswer = /\x1b\[[?\d;]*[Rc]/;

test('covercal through dropped connections and reloads: the same screen comes back, no key is lost or doubled', async () => {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'classroom-browser.'));
  const { server, addresses } = startServer(scratch);
  const browser = await newBrowser();
  let relay = null;
  try {
    const { open } = await addresses;
    relay = await startRelay(Number(new URL(open).port));
    const address = open.replace(/:\d+\//, ':' + relay.port + '/') + '&program=covercal';
    const page = await traineePage(browser, address, 'Ada Lovelace');
    await waitForText(page, 'Enter Sample Size:');

    // Keys the server never gets, a cut, refused reconnections, a key typed
    // while away: all of them arrive once, in order.
    relay.swallowing = true;
    await page.keyboard.type('59');
    relay.refusing = true;
    relay.cut();
    relay.swallowing = false;
    await page.locator('#status-text').filter({ hasText: /^reconnecting\.\.\.$/ }).waitFor();
    await page.keyboard.press('Enter');
    while (relay.refused < 2) await page.waitForTimeout(50);
    relay.refusing = false;
    await page.locator('#status').waitFor({ state: 'hidden' });
    await waitForText(page, 'Enter Order Statistic Number for Lower Tolerance Limit:');
    assert.match(await textOf(page), /Enter Sample Size: 59$/m, 'the sample size typed once');
    await page.keyboard.press('F1');
    await waitForText(page, 'HELP  INDEX');

    // A reload at the help pop-up: the same screen, colours and cursor.
    const helpScreen = await screenOf(page);
    const sentAfterReload = await reload(page);
    assert.ok(!(await page.locator('#naming').isVisible()), 'the name is not asked again');
    await waitForText(page, 'HELP  INDEX');
    assert.deepStrictEqual(await screenOf(page), helpScreen);
    await page.screenshot({ path: path.join(shots, 'reloaded-help.png') });
    await page.keyboard.press('Escape');  // the about box
    await waitForText(page, 'HELP  INDEX', { present: false });
    assert.deepStrictEqual(sentAfterReload.filter((bytes) => terminalAnswer.test(bytes)), [],
      'no answer to the queries replayed');
    await page.keyboard.press('Space');   // back at the question
    for (const key of ['0', 'Enter', '5', '9', 'Enter']) await page.keyboard.press(key);
    await waitForText(page, 'Press a key');
    await countPictures(page);
    await pressForPicture(page, 'Space');
    await pressForPicture(page, 'Space');

    // A reload at the chart: the same picture where it was.
    const chartScreen = await screenOf(page);
    const chart = await pictureOnScreen(page);
    assert.ok(chart, 'the chart is on the screen');
    await reload(page);
    await page.waitForFunction(() => window.pcstatsImages && document.querySelector('canvas.xterm-image-layer'));
    let again = null;
    for (const end = Date.now() + 15000; Date.now() < end && !(again && again.png === chart.png); await page.waitForTimeout(100))
      again = await pictureOnScreen(page);
    assert.ok(again && again.png === chart.png, 'the chart comes back as it was');
    assert.deepStrictEqual(await screenOf(page), chartScreen);
    await page.screenshot({ path: path.join(shots, 'reloaded-chart.png') });
    for (let level = 3; level <= 8; level++) await page.keyboard.press('Space');

    await waitForText(page, 'REVIEW of Distribution-Free Tolerance Calculations.');
    await page.locator('#status-text').filter({ hasText: /^covercal ended\.$/ }).waitFor();
    const results = await download(page, '#download', path.join(scratch, 'downloaded.sav'));
    assert.deepStrictEqual(results.bytes, piped('59\n0\n59\n        ').results);
    assert.deepStrictEqual(page.errors, []);
  } finally {
    await browser.close();
    if (relay) relay.close();
    await stopServer(server, scratch);
  }
});

// The instructor's row of a session by the trainee's name, as the page shows it.
function rowOf(page, name) {
  return page.evaluate((name) => {
    for (const tr of document.querySelectorAll('#sessions tbody tr')) {
      const cell = (c) => tr.querySelector('.col-' + c);
      if (cell('name').textContent !== name) continue;
      return {
        name: cell('name').textContent, markup: cell('name').children.length, program: cell('program').textContent,
        words: cell('words').textContent, lastKey: cell('lastKey').textContent, links: cell('results').querySelectorAll('a').length,
        endShown: !tr.querySelector('.col-actions button:last-child').hidden,
      };
    }
    return null;
  }, name);
}

async function waitForRow(page, name, words) {
  await page.waitForFunction(([name, words]) => [...document.querySelectorAll('#sessions tbody tr')].some((tr) =>
    tr.querySelector('.col-name').textContent === name && tr.querySelector('.col-words').textContent === words),
  [name, words], { timeout: 15000 });
  return rowOf(page, name);
}

test('the instructor sees the named trainees, watches one screen read-only and ends a run', async () => {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'classroom-browser.'));
  const { server, addresses } = startServer(scratch);
  const browser = await newBrowser();
  try {
    const { open, instructor } = await addresses;
    const grace = 'Grace <b>Hopper</b> & co';
    const trainee = await traineePage(browser, open + '&program=covercal', grace);
    const other = await traineePage(browser, open + '&program=pctlimit', 'Alan Turing');
    await waitForText(trainee, 'Enter Sample Size:');
    await waitForText(other, 'Enter Percentile Level');

    const context = await browser.newContext({ viewport: { width: 1100, height: 900 } });
    const teacher = await context.newPage();
    const errors = [];
    teacher.on('pageerror', (e) => errors.push(e.message));
    await teacher.goto(instructor);
    const row = await waitForRow(teacher, grace, 'running');
    assert.deepStrictEqual([row.markup, row.program, row.endShown], [0, 'covercal', true]);
    assert.ok((await waitForRow(teacher, 'Alan Turing', 'running')).program === 'pctlimit');
    assert.ok(await teacher.locator('#qr').evaluate((img) => img.complete && img.naturalWidth > 0), 'the QR code is shown');

    // The watch shows the trainee's screen and follows it; what is typed in it goes nowhere.
    await teacher.locator('#sessions tbody tr', { hasText: 'Hopper' }).getByRole('button', { name: 'Watch' }).click();
    await waitForText(teacher, 'Enter Sample Size:', { variable: 'pcstatsWatch' });
    await trainee.keyboard.type('4');
    await waitForText(teacher, 'Enter Sample Size: 4', { variable: 'pcstatsWatch' });
    await teacher.locator('#watch-screen').click();
    await teacher.keyboard.type('7');
    await trainee.keyboard.type('2');
    await waitForText(teacher, 'Enter Sample Size: 42', { variable: 'pcstatsWatch' });
    await waitForText(trainee, 'Enter Sample Size: 42');
    assert.strictEqual(await textOf(teacher, 'pcstatsWatch'), await textOf(trainee));
    assert.notStrictEqual((await waitForRow(teacher, grace, 'running')).lastKey, '-');
    await teacher.screenshot({ path: path.join(shots, 'instructor.png'), fullPage: true });

    // Ending a run asks first; the trainee is told, the list says so.
    teacher.once('dialog', (dialog) => dialog.accept());
    await teacher.locator('#sessions tbody tr', { hasText: 'Alan Turing' }).getByRole('button', { name: 'End' }).click();
    await other.locator('#status-text').filter({ hasText: /^The instructor ended this run\.$/ }).waitFor();
    assert.ok(!(await other.locator('#download').isVisible()), 'no results to download');
    const ended = await waitForRow(teacher, 'Alan Turing', 'ended by the instructor');
    assert.strictEqual(ended.endShown, false);
    assert.strictEqual((await waitForRow(teacher, grace, 'running')).name, grace);
    assert.deepStrictEqual(errors, []);
    assert.deepStrictEqual(trainee.errors, []);
  } finally {
    await browser.close();
    await stopServer(server, scratch);
  }
});

test('on a phone: the terminal fits the width, a row of keys drives pctlimit, and Ctrl-C is told in words', async () => {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'classroom-browser.'));
  const { server, addresses } = startServer(scratch);
  const browser = await newBrowser();
  try {
    const { open } = await addresses;
    const phone = await traineePage(browser, open + '&program=pctlimit', 'Ada Lovelace',
      { viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true });
    await waitForText(phone, 'Enter Percentile Level');
    const box = await phone.locator('#terminal .xterm-screen').boundingBox();
    assert.ok(box.x >= 0 && box.x + box.width <= 390 && box.width > 370, 'the terminal fits the width: ' + JSON.stringify(box));
    const keys = await phone.locator('#keys').boundingBox();
    assert.ok(keys.y >= box.y + box.height, 'the keys are under the terminal');
    await phone.locator('#keys button', { hasText: 'F1' }).tap();
    await waitForText(phone, 'HELP  INDEX');
    await phone.screenshot({ path: path.join(shots, 'phone-390x844.png') });
    assert.ok(await phone.evaluate(() => document.activeElement.classList.contains('xterm-helper-textarea')),
      'the terminal keeps the focus');
    await phone.locator('#keys button', { hasText: 'Esc' }).tap();
    await waitForText(phone, 'HELP  INDEX', { present: false });
    await phone.locator('#keys button', { hasText: 'Ctrl-C' }).tap();
    await phone.locator('#status-text').filter({ hasText: /^pctlimit was stopped with Ctrl-C\.$/ }).waitFor();
    assert.ok(!(await phone.locator('#download').isVisible()), 'no download for a results file without results');
    await phone.screenshot({ path: path.join(shots, 'phone-ended.png') });
    assert.deepStrictEqual(phone.errors, []);
  } finally {
    await browser.close();
    await stopServer(server, scratch);
  }
});

test('a second tab takes the run and the first takes it back; a run the server no longer has offers a new one', async () => {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'classroom-browser.'));
  const { server, addresses } = startServer(scratch);
  const browser = await newBrowser();
  try {
    const { open } = await addresses;
    const first = await traineePage(browser, open + '&program=covercal', 'Ada Lovelace');
    await waitForText(first, 'Enter Sample Size:');
    await first.keyboard.type('12');
    await waitForText(first, 'Enter Sample Size: 12');
    // What a duplicated tab starts with: the same name and a copy of the tab's storage.
    const kept = await first.evaluate(() => JSON.stringify({ ...sessionStorage }));
    const second = await first.context().newPage();
    await second.addInitScript((kept) => {
      if (sessionStorage.getItem('copied')) return;
      for (const [item, value] of Object.entries(JSON.parse(kept))) sessionStorage.setItem(item, value);
      sessionStorage.setItem('copied', 'yes');
    }, kept);
    await second.goto(first.url());
    await waitForText(second, 'Enter Sample Size: 12');
    await first.locator('#status-text').filter({ hasText: /^This run was opened in another tab\.$/ }).waitFor();
    await second.keyboard.type('3');
    await waitForText(second, 'Enter Sample Size: 123');
    await first.locator('#take-back').click();
    await waitForText(first, 'Enter Sample Size: 123');
    await second.locator('#status-text').filter({ hasText: /^This run was opened in another tab\.$/ }).waitFor();
    await first.keyboard.type('4');
    await waitForText(first, 'Enter Sample Size: 1234');

    const stale = await first.context().newPage();
    await stale.addInitScript(() => {  // once: a key no server made
      if (sessionStorage.getItem('planted')) return;
      sessionStorage.setItem('pcstats.session', 'AAAAAAAAAAAAAAAAAAAAAA');
      sessionStorage.setItem('pcstats.program', 'covercal');
      sessionStorage.setItem('planted', 'yes');
    });
    await stale.goto(first.url());
    await stale.locator('#status-text').filter({ hasText: /^This run is no longer on the server\.$/ }).waitFor();
    await stale.locator('#again', { hasText: 'Start a new run' }).click();
    await waitForText(stale, 'Enter Sample Size:');
    await stale.keyboard.type('5');
    await waitForText(stale, 'Enter Sample Size: 5');
    assert.match(await textOf(first), /Enter Sample Size: 1234$/m, 'the first run is not the new one');
  } finally {
    await browser.close();
    await stopServer(server, scratch);
  }
});
