// The programs' terminal, shared by the trainee's page and the instructor's:
// 80 x 25 in the PC's sixteen colours, sixel pictures, sized to fit a box.
'use strict';
const PcTerm = (function () {
  // The PC's sixteen colours, so that black is black and brown is brown.
  const colours = {
    background: '#000000', foreground: '#aaaaaa', cursor: '#aaaaaa',
    black: '#000000', red: '#aa0000', green: '#00aa00', yellow: '#aa5500',
    blue: '#0000aa', magenta: '#aa00aa', cyan: '#00aaaa', white: '#aaaaaa',
    brightBlack: '#555555', brightRed: '#ff5555', brightGreen: '#55ff55', brightYellow: '#ffff55',
    brightBlue: '#5555ff', brightMagenta: '#ff55ff', brightCyan: '#55ffff', brightWhite: '#ffffff',
  };

  // A terminal in holder; the programs ask for the window's size in pixels
  // (CSI 14 t) to scale the chart. extra: more xterm.js options.
  function open(holder, extra) {
    const term = new Terminal(Object.assign({
      cols: 80, rows: 25, scrollback: 1000, fontSize: 16, cursorBlink: true, theme: colours,
      windowOptions: { getWinSizePixels: true, getCellSizePixels: true, getWinSizeChars: true },
    }, extra));
    const images = new ImageAddon.ImageAddon({ sixelSupport: true, sixelSizeLimit: 4000000 });
    term.loadAddon(images);
    term.open(holder);
    return { term, images };
  }

  // 80 x 25 stays the size: the font grows or shrinks (to largest pixels at
  // most, if given) until the terminal fits width x height; tenths of a pixel.
  function fit(term, holder, width, height, largest) {
    const top = largest || Infinity;
    for (let tries = 0; tries < 4; tries++) {
      const box = holder.getBoundingClientRect();
      if (!box.width || !box.height || width <= 0 || height <= 0) break;
      const scale = Math.min(width / box.width, height / box.height);
      const size = Math.min(top, Math.max(5, Math.floor(term.options.fontSize * scale * 10) / 10));
      const fits = scale >= 1 && (scale < 1.05 || size >= top);
      if (fits || size === term.options.fontSize) break;
      term.options.fontSize = scale < 1 ? Math.min(size, term.options.fontSize - 0.5) : size;
    }
    return holder.getBoundingClientRect();
  }

  // The address of a WebSocket at path, relative to the page's own folder.
  function socketUrl(path) {
    const url = new URL(path, location.href);
    url.protocol = location.protocol === 'https:' ? 'wss:' : 'ws:';
    return url.href;
  }

  return { open, fit, socketUrl };
})();
