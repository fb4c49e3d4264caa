// The classroom behind Debian's nginx at https://127.0.0.1:PORT/pcstats/, set
// up by the example the package ships: TLS at nginx with a certificate made
// here, a real server behind it, covercal run over wss and in Chromium.
// Exits 77 (skipped) when there is no nginx.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { spawn, execFileSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const http = require('node:http');
const https = require('node:https');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');
const tls = require('node:tls');

const nginxBin = process.env.NGINX || '/usr/sbin/nginx';
if (!fs.existsSync(nginxBin)) {
  console.log(`nginx_test: skipped: no ${nginxBin}`);
  process.exit(77);
}
const { chromium } = require('playwright-core');
const serverBin = process.env.CLASSROOM_BIN;
const covercalBin = process.env.COVERCAL_BIN;
const example = process.env.NGINX_EXAMPLE;
const shots = process.env.CLASSROOM_SHOTS || fs.mkdtempSync(path.join(os.tmpdir(), 'classroom-shots.'));
const chromiumBin = process.env.CHROMIUM || '/usr/bin/chromium';

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'classroom-nginx.'));
const certFile = path.join(scratch, 'cert.pem');
const keyFile = path.join(scratch, 'key.pem');
execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '1', '-subj', '/CN=127.0.0.1',
  '-addext', 'subjectAltName=IP:127.0.0.1', '-keyout', keyFile, '-out', certFile], { stdio: 'ignore' });
const ca = fs.readFileSync(certFile);

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
    probe.on('error', reject);
  });
}

// The shipped example with only its address, certificate and upstream port
// replaced; each replacement must find its line, so a changed example is noticed.
function exampleFor(port, upstreamPort) {
  let text = fs.readFileSync(example, 'utf8');
  const replacements = [
    [/^( *)listen 443 ssl;$/m, `$1listen 127.0.0.1:${port} ssl;`],
    [/^ *listen \[::\]:443 ssl;\n/m, ''],
    [/^( *ssl_certificate) +\/etc\/ssl\/certs\/school\.example\.pem;$/m, `$1 ${certFile};`],
    [/^( *ssl_certificate_key) +\/etc\/ssl\/private\/school\.example\.key;$/m, `$1 ${keyFile};`],
    [/^( *proxy_pass) http:\/\/127\.0\.0\.1:8080\/;$/m, `$1 http://127.0.0.1:${upstreamPort}/;`],
  ];
  for (const [pattern, replacement] of replacements) {
    assert.match(text, pattern, `the example has a line ${pattern}`);
    text = text.replace(pattern, replacement);
  }
  return text;
}

// nginx in the foreground with every file of its own in a folder; resolves
// once it accepts connections.
async function startNginx(upstreamPort) {
  const dir = fs.mkdtempSync(path.join(scratch, 'nginx.'));
  fs.chmodSync(scratch, 0o755);
  fs.chmodSync(dir, 0o755);
  const port = await freePort();
  fs.writeFileSync(path.join(dir, 'pcstats-classroom.conf'), exampleFor(port, upstreamPort));
  const temp = ['client_body', 'proxy', 'fastcgi', 'uwsgi', 'scgi']
    .map((name) => `  ${name}_temp_path ${dir}/${name};`).join('\n');
  // As root, nginx's workers run as nobody; they reach only the temp folders.
  fs.writeFileSync(path.join(dir, 'nginx.conf'), `${process.getuid() === 0 ? 'user nobody nogroup;' : ''}
daemon off;
worker_processes 1;
pid ${dir}/nginx.pid;
error_log ${dir}/error.log;
events {}
http {
  access_log ${dir}/access.log;
${temp}
  include ${dir}/pcstats-classroom.conf;
}
`);
  const nginx = spawn(nginxBin, ['-p', dir, '-c', path.join(dir, 'nginx.conf'), '-e', path.join(dir, 'error.log')],
    { stdio: ['ignore', 'inherit', 'inherit'] });
  const exited = new Promise((resolve) => nginx.once('exit', resolve));
  for (let i = 0; i < 100; i++) {
    const up = await new Promise((resolve) => {
      const c = net.connect(port, '127.0.0.1', () => { c.destroy(); resolve(true); });
      c.on('error', () => resolve(false));
    });
    if (up) return { port, dir, stop: () => { nginx.kill('SIGTERM'); return exited; } };
    if (nginx.exitCode !== null) break;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  nginx.kill('SIGKILL');
  throw new Error('nginx did not start: ' + fs.readFileSync(path.join(dir, 'error.log'), 'utf8'));
}

// A real pcstats-classroom on a free port; resolves to its port and token.
function startServer() {
  const work = fs.mkdtempSync(path.join(scratch, 'work.'));
  const server = spawn(serverBin, ['--listen', '127.0.0.1:0', '--work', work, '--trusted-proxy', '127.0.0.1'],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  const exited = new Promise((resolve) => server.once('exit', resolve));
  const ready = new Promise((resolve, reject) => {
    readline.createInterface({ input: server.stdout }).once('line', (line) => {
      const m = /^pcstats-classroom: open http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]{32})$/.exec(line);
      m ? resolve({ port: Number(m[1]), token: m[2] }) : reject(new Error('first line: ' + line));
    });
    exited.then(() => reject(new Error('server ended')));
  });
  return { ready, stop: () => { server.kill('SIGTERM'); return exited; } };
}

// GET over https, the certificate checked against the one made here.
function get(port, target, headers = {}) {
  return new Promise((resolve, reject) => {
    https.get({ host: '127.0.0.1', port, path: target, ca, headers }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
    }).on('error', reject);
  });
}

function pipedResults() {
  const dir = fs.mkdtempSync(path.join(scratch, 'piped.'));
  execFileSync(covercalBin, [], { cwd: dir, input: '59\n0\n59\n        ', stdio: ['pipe', 'ignore', 'ignore'] });
  return fs.readFileSync(path.join(dir, 'covercal.sav'));
}

// A WebSocket client over TLS, just enough for the classroom: the handshake,
// unmasked frames in, masked frames out, pings answered.
function wssOpen(port, target, origin) {
  return new Promise((resolve, reject) => {
    const socket = tls.connect({ host: '127.0.0.1', port, ca }, () => {
      socket.write(`GET ${target} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nUpgrade: websocket\r\n` +
        `Connection: Upgrade\r\nSec-WebSocket-Key: ${crypto.randomBytes(16).toString('base64')}\r\n` +
        `Sec-WebSocket-Version: 13\r\nOrigin: ${origin}\r\n\r\n`);
    });
    let head = Buffer.alloc(0);
    const onData = (chunk) => {
      head = Buffer.concat([head, chunk]);
      const end = head.indexOf('\r\n\r\n');
      if (end < 0) return;
      socket.off('data', onData);
      const status = Number(/^HTTP\/1\.1 (\d+)/.exec(head.toString('latin1'))[1]);
      resolve({ status, socket, rest: head.subarray(end + 4) });
    };
    socket.on('data', onData);
    socket.on('error', reject);
  });
}

function wssSend(socket, opcode, payload) {
  const data = Buffer.from(payload);
  const mask = crypto.randomBytes(4);
  const length = data.length < 126 ? Buffer.from([0x80 | data.length])
    : Buffer.from([0x80 | 126, data.length >> 8, data.length & 0xff]);
  const masked = Buffer.from(data.map((b, i) => b ^ mask[i % 4]));
  socket.write(Buffer.concat([Buffer.from([0x80 | opcode]), length, mask, masked]));
}

// Runs a session to its exit frame: answers the terminal's questions, types
// each step once the output has been quiet for 150 ms.
function drive({ socket, rest }, steps) {
  const questions = [['\x1b[6n', '\x1b[1;1R'], ['\x1b[c', '\x1b[?62;22c']];
  const searched = questions.map(() => 0);
  let buffer = rest;
  let output = '';
  let quiet = null;
  return new Promise((resolve, reject) => {
    const deadline = setTimeout(() => reject(new Error('no exit frame; output:\n' + output)), 30000);
    const finish = (message) => { clearTimeout(deadline); clearTimeout(quiet); socket.destroy(); resolve({ output, message }); };
    const typeLater = () => {
      clearTimeout(quiet);
      quiet = setTimeout(() => { if (steps.length) { wssSend(socket, 2, steps.shift()); typeLater(); } }, 150);
    };
    const frame = (opcode, payload) => {
      if (opcode === 9) return wssSend(socket, 10, payload);
      if (opcode === 8) return finish(null);
      if (opcode === 1) {
        const message = JSON.parse(payload.toString('utf8'));
        return 'exit' in message ? finish(message) : undefined;
      }
      output += payload.toString('latin1');
      questions.forEach(([question, reply], i) => {
        for (let at; (at = output.indexOf(question, searched[i])) >= 0; searched[i] = at + question.length)
          wssSend(socket, 2, reply);
      });
      typeLater();
    };
    const take = () => {
      while (buffer.length >= 2) {
        let length = buffer[1] & 0x7f;
        let at = 2;
        if (length === 126) { if (buffer.length < 4) return; length = buffer.readUInt16BE(2); at = 4; }
        else if (length === 127) { if (buffer.length < 10) return; length = Number(buffer.readBigUInt64BE(2)); at = 10; }
        if (buffer.length < at + length) return;
        const opcode = buffer[0] & 0x0f;
        const payload = buffer.subarray(at, at + length);
        buffer = buffer.subarray(at + length);
        frame(opcode, payload);
      }
    };
    socket.on('data', (chunk) => { buffer = Buffer.concat([buffer, chunk]); take(); });
    socket.on('close', () => finish(null));
    take();
    typeLater();
  });
}

const steps = () => ['59\r', '0\r', '59\r', ...Array(8).fill(' ')];

test('the example passes the path without its prefix, the client\'s host, address (never one it sent) and scheme, and the upgrade', async () => {
  const seen = [];
  const upstream = http.createServer((req, res) => { seen.push({ url: req.url, headers: req.headers }); res.end('ok'); });
  upstream.on('upgrade', (req, socket) => {
    seen.push({ url: req.url, headers: req.headers });
    socket.end('HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n');
  });
  await new Promise((resolve) => upstream.listen(0, '127.0.0.1', resolve));
  const nginx = await startNginx(upstream.address().port);
  try {
    const plain = await get(nginx.port, '/pcstats/results/a/covercal.sav?token=t',
      { 'x-forwarded-for': '203.0.113.9' });
    assert.strictEqual(plain.status, 200);
    const upgraded = await wssOpen(nginx.port, '/pcstats/ws?program=covercal', `https://127.0.0.1:${nginx.port}`);
    upgraded.socket.destroy();
    assert.strictEqual(upgraded.status, 101);
    const bare = await get(nginx.port, '/pcstats');
    assert.strictEqual(bare.status, 301);
    assert.match(bare.headers.location, /\/pcstats\/$/);

    const cases = [
      { url: '/results/a/covercal.sav?token=t', upgrade: undefined, connection: 'close' },
      { url: '/ws?program=covercal', upgrade: 'websocket', connection: 'upgrade' },
    ];
    assert.strictEqual(seen.length, cases.length);
    cases.forEach((wanted, i) => {
      const { url, headers } = seen[i];
      assert.strictEqual(url, wanted.url);
      assert.strictEqual(headers.host, `127.0.0.1:${nginx.port}`);
      assert.strictEqual(headers['x-forwarded-for'], '127.0.0.1');
      assert.strictEqual(headers['x-forwarded-proto'], 'https');
      assert.strictEqual(headers.upgrade, wanted.upgrade);
      assert.strictEqual(headers.connection, wanted.connection);
    });
  } finally {
    await nginx.stop();
    upstream.close();
  }
});

test('through nginx at /pcstats/', async (t) => {
  const server = startServer();
  t.after(() => server.stop());
  const { port: serverPort, token } = await server.ready;
  const nginx = await startNginx(serverPort);
  t.after(() => nginx.stop());
  const base = `https://127.0.0.1:${nginx.port}/pcstats/`;
  const piped = pipedResults();

  await t.test('the page, its files and its token cookie, Secure, for /pcstats/ alone', async () => {
    const page = await get(nginx.port, `/pcstats/?token=${token}`);
    assert.strictEqual(page.status, 200);
    assert.match(page.body.toString(), /<script src="classroom\.js"><\/script>/);
    const cookie = String(page.headers['set-cookie']);
    assert.match(cookie, new RegExp(`^pcstats_token=${token}(;|$)`));
    assert.doesNotMatch(cookie, /Path=\/(;|$)/i, 'a cookie for the whole site: ' + cookie);
    assert.match(cookie, /; Secure(;|$)/, 'the proxy said https: ' + cookie);
    for (const file of ['classroom.js', 'terminal.js', 'xterm.js', 'xterm.css', 'addon-image.js'])
      assert.strictEqual((await get(nginx.port, '/pcstats/' + file)).status, 200, file);
  });

  await t.test('a whole covercal over wss; another site\'s page is refused', async () => {
    const target = `/pcstats/ws?program=covercal&token=${token}`;
    const foreign = await wssOpen(nginx.port, target, 'https://elsewhere.example');
    foreign.socket.destroy();
    assert.strictEqual(foreign.status, 403);
    const opened = await wssOpen(nginx.port, target, `https://127.0.0.1:${nginx.port}`);
    assert.strictEqual(opened.status, 101);
    const { output, message } = await drive(opened, steps());
    assert.ok(message, 'an exit frame; output:\n' + output);
    assert.strictEqual(message.exit, 0);
    assert.match(output, /Confidence in minimum content {2}95\.0% was {2}95\.2%\./);
    const download = await get(nginx.port, new URL(message.results.replace(/^\/+/, ''), base).pathname,
      { cookie: `pcstats_token=${token}` });
    assert.strictEqual(download.status, 200);
    assert.deepStrictEqual(download.body, piped);
  });

  await t.test('covercal in Chromium, every address below /pcstats/', async () => {
    const browser = await chromium.launch({ executablePath: chromiumBin, headless: true, args: ['--no-sandbox'] });
    try {
      const page = await browser.newPage({ viewport: { width: 1000, height: 700 }, acceptDownloads: true,
        ignoreHTTPSErrors: true });
      const addresses = [];
      const errors = [];
      page.on('request', (r) => addresses.push(r.url()));
      page.on('websocket', (ws) => addresses.push(ws.url()));
      page.on('pageerror', (e) => errors.push(e.message));
      await page.goto(`${base}?token=${token}&program=covercal`);
      await page.fill('#name', 'Ada Lovelace');  // the page asks for the trainee's name first
      await page.press('#name', 'Enter');
      const screen = () => page.evaluate(() => {
        const buffer = window.pcstatsTerminal.buffer.active;
        let all = '';
        for (let i = 0; i < buffer.length; i++) all += buffer.getLine(i).translateToString(true) + '\n';
        return all;
      });
      const waitFor = (text) => page.waitForFunction((wanted) => {
        const buffer = window.pcstatsTerminal && window.pcstatsTerminal.buffer.active;
        let all = '';
        for (let i = 0; buffer && i < buffer.length; i++) all += buffer.getLine(i).translateToString(true) + '\n';
        return all.includes(wanted);
      }, text, { timeout: 15000 });
      await waitFor('Enter Sample Size:');
      for (const key of ['5', '9', 'Enter', '0', 'Enter', '5', '9', 'Enter']) await page.keyboard.press(key);
      await waitFor('Press a key');
      await page.keyboard.press('Space');
      await page.waitForTimeout(300);
      await page.screenshot({ path: path.join(shots, 'nginx-chart.png') });
      for (let level = 2; level <= 8; level++) {
        await page.keyboard.press('Space');
        await page.waitForTimeout(150);
      }
      // The review's last line: every line above it is on the screen by then.
      await waitFor('The above results were also written to outfile');
      assert.match(await screen(), /Confidence in minimum content {2}99\.0% was {2}44\.7%\./);
      await page.locator('#download').waitFor({ state: 'visible' });
      await page.screenshot({ path: path.join(shots, 'nginx-review.png') });
      const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
      const saved = path.join(scratch, 'downloaded.sav');
      await download.saveAs(saved);
      assert.deepStrictEqual(fs.readFileSync(saved), piped);
      assert.deepStrictEqual(errors, []);
      const wss = `wss://127.0.0.1:${nginx.port}/pcstats/`;
      assert.ok(addresses.some((a) => a.startsWith(wss + 'ws?')), 'the WebSocket: ' + addresses.join(' '));
      assert.deepStrictEqual(addresses.filter((a) => !a.startsWith(base) && !a.startsWith(wss)), []);
    } finally {
      await browser.close();
    }
  });
});

test.after(() => fs.rmSync(scratch, { recursive: true, force: true }));
