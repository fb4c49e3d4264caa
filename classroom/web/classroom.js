// The classroom page: one terminal of 80 x 25 joined to a program on the server.
'use strict';
(function () {
  const params = new URLSearchParams(location.search);
  const token = params.get('token') || '';
  const program = params.get('program');
  // Links carry the token when the address did; otherwise the cookie does.
  const withToken = (path) =>
    token ? path + (path.includes('?') ? '&' : '?') + 'token=' + encodeURIComponent(token) : path;

  // The choice's links keep the token, which the cookie also carries.
  for (const name of ['covercal', 'pctlimit'])
    document.getElementById('choose-' + name).href = withToken('?program=' + name);
  document.getElementById('again').href = withToken('./');
  if (program !== 'covercal' && program !== 'pctlimit') return;

  document.title = program + ' - pcstats classroom';
  document.getElementById('choice').style.display = 'none';
  const stage = document.getElementById('stage');
  const holder = document.getElementById('terminal');
  const status = document.getElementById('status');
  const statusText = document.getElementById('status-text');
  stage.style.display = 'block';

  // The PC's sixteen colours, so that black is black and brown is brown.
  const pcColours = {
    background: '#000000', foreground: '#aaaaaa', cursor: '#aaaaaa',
    black: '#000000', red: '#aa0000', green: '#00aa00', yellow: '#aa5500',
    blue: '#0000aa', magenta: '#aa00aa', cyan: '#00aaaa', white: '#aaaaaa',
    brightBlack: '#555555', brightRed: '#ff5555', brightGreen: '#55ff55', brightYellow: '#ffff55',
    brightBlue: '#5555ff', brightMagenta: '#ff55ff', brightCyan: '#55ffff', brightWhite: '#ffffff',
  };
  // The programs ask for the window's size in pixels (CSI 14 t) to scale the chart.
  const term = new Terminal({
    cols: 80, rows: 25, scrollback: 1000, fontSize: 16, cursorBlink: true, theme: pcColours,
    windowOptions: { getWinSizePixels: true, getCellSizePixels: true, getWinSizeChars: true },
  });
  term.loadAddon(new ImageAddon.ImageAddon({ sixelSupport: true, sixelSizeLimit: 4000000 }));
  term.open(holder);
  window.pcstatsTerminal = term;

  // 80 x 25 stays the size: the font grows or shrinks until the terminal fits
  // the window (whole pixels per row, so rows meet without seams), centred.
  function fit() {
    for (let tries = 0; tries < 4; tries++) {
      const box = holder.getBoundingClientRect();
      if (!box.width || !box.height) return;
      const scale = Math.min(stage.clientWidth / box.width, stage.clientHeight / box.height);
      const size = Math.max(6, Math.floor(term.options.fontSize * scale * 10) / 10);
      const fits = scale >= 1 && scale < 1.05;
      if (fits || size === term.options.fontSize) break;
      term.options.fontSize = scale < 1 ? Math.min(size, term.options.fontSize - 0.5) : size;
    }
    const box = holder.getBoundingClientRect();
    holder.style.left = Math.max(0, (stage.clientWidth - box.width) / 2) + 'px';
    holder.style.top = Math.max(0, (stage.clientHeight - box.height) / 2) + 'px';
  }
  window.addEventListener('resize', fit);
  if (document.fonts) document.fonts.ready.then(fit);
  fit();

  // F1 goes to the program, not to the browser's help.
  window.addEventListener('keydown', (event) => {
    if (event.key === 'F1') event.preventDefault();
  }, true);

  function say(text) {
    statusText.textContent = text;
    status.style.display = 'block';
  }

  // Every address is taken relative to the page's own folder, so the page works
  // as well at https://school.example/pcstats/ behind a proxy as at the server's /.
  const socketUrl = new URL(withToken('ws?program=' + program), location.href);
  socketUrl.protocol = location.protocol === 'https:' ? 'wss:' : 'ws:';
  const socket = new WebSocket(socketUrl.href);
  socket.binaryType = 'arraybuffer';
  const encoder = new TextEncoder();
  socket.onopen = () => term.focus();
  socket.onmessage = (event) => {
    if (typeof event.data !== 'string') return term.write(new Uint8Array(event.data));
    const message = JSON.parse(event.data);
    if (message.error) return say(message.error);
    if ('exit' in message) {
      say(program + ' ended with status ' + message.exit + '.');
      if (message.results) {
        const link = document.getElementById('download');
        // The server names the file by its own path (/results/...): the same path below the page's folder.
        link.href = withToken(message.results.replace(/^\/+/, ''));
        link.download = message.results.split('/').pop();
        link.hidden = false;
      }
    }
  };
  socket.onclose = () => { if (status.style.display !== 'block') say('The connection to the server has closed.'); };
  const send = (bytes) => { if (socket.readyState === WebSocket.OPEN) socket.send(bytes); };
  term.onData((data) => send(encoder.encode(data)));
  term.onBinary((data) => send(Uint8Array.from(data, (c) => c.charCodeAt(0))));
  socket.addEventListener('open', () => send(JSON.stringify({ resize: { cols: term.cols, rows: term.rows } })));
})();
