// The instructor's page: every session of the class, asked for again each
// 0.8 s; one trainee's terminal watched read-only; a run ended on request.
'use strict';
(function () {
  const key = new URLSearchParams(location.search).get('key') || '';
  // Every address is relative to the page's folder and carries the key.
  const withKey = (path) => path + (path.includes('?') ? '&' : '?') + 'key=' + encodeURIComponent(key);
  const $ = (id) => document.getElementById(id);
  const rows = new Map();  // session id -> { tr, cells, session }
  let watched = null;      // { id, socket, ended }

  $('csv').href = withKey('instructor/results.csv');
  $('zip').href = withKey('instructor/results.zip');
  showAddress();

  // The trainees' address, as text and as a QR code.
  async function showAddress() {
    $('qr').src = withKey('instructor/qr.svg');
    try {
      const answer = await fetch(withKey('instructor/class'), { cache: 'no-store' });
      if (answer.ok) $('address').textContent = (await answer.json()).address || '';
    } catch (e) { /* the QR code still shows it */ }
  }

  // A time of day from ISO 8601, with how long ago when asked.
  function clock(iso, ago) {
    if (!iso) return '-';
    const when = new Date(iso);
    const text = when.toLocaleTimeString([], { hour: '2-digit', minute: '2-digit', second: '2-digit' });
    if (!ago) return text;
    const seconds = Math.max(0, Math.round((Date.now() - when.getTime()) / 1000));
    const since = seconds < 60 ? seconds + ' s' : Math.floor(seconds / 60) + ' min';
    return text + ' (' + since + ' ago)';
  }

  function link(text, path) {
    const a = document.createElement('a');
    a.textContent = text;
    a.href = withKey(path);
    a.download = '';  // the server names it: trainee, program and time
    return a;
  }

  function button(text, action) {
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = text;
    b.addEventListener('click', action);
    return b;
  }

  // A row for a session seen for the first time; its cells are filled by update.
  function newRow(session) {
    const tr = document.createElement('tr');
    tr.dataset.session = session.id;
    const cells = {};
    for (const name of ['name', 'program', 'started', 'lastKey', 'words', 'results', 'actions']) {
      cells[name] = document.createElement('td');
      cells[name].className = 'col-' + name;
      tr.appendChild(cells[name]);
    }
    const row = { tr, cells, session: {} };
    cells.actions.append(button('Watch', () => watch(row.session)),
                         button('End', () => end(row.session)));
    return row;
  }

  // Cells change only where the session did, so a click is never lost to a redraw.
  function update(row, session) {
    const set = (cell, text) => { if (cell.textContent !== text) cell.textContent = text; };
    set(row.cells.name, session.name || '(no name)');
    set(row.cells.program, session.program);
    set(row.cells.started, clock(session.started));
    set(row.cells.lastKey, clock(session.last_key, session.state !== 'ended'));
    set(row.cells.words, session.words);
    row.cells.words.className = 'col-words state-' + session.state;
    if (row.session.results !== session.results || row.session.chart !== session.chart) {
      row.cells.results.replaceChildren();
      if (session.results) row.cells.results.append(link('results', session.results));
      if (session.chart) row.cells.results.append(link('chart', session.chart));
    }
    row.cells.actions.lastChild.hidden = session.state === 'ended';
    row.session = session;
  }

  function show(sessions) {
    const body = $('sessions').tBodies[0];
    const seen = new Set();
    for (const session of sessions) {
      seen.add(session.id);
      if (!rows.has(session.id)) rows.set(session.id, newRow(session));
      const row = rows.get(session.id);
      update(row, session);
      body.appendChild(row.tr);  // keeps the server's order
    }
    for (const [id, row] of rows)
      if (!seen.has(id)) { row.tr.remove(); rows.delete(id); }
    $('empty').hidden = sessions.length > 0;
  }

  async function poll() {
    try {
      const answer = await fetch(withKey('instructor/sessions'), { cache: 'no-store' });
      if (!answer.ok) throw new Error('the server answered ' + answer.status);
      show(await answer.json());
      $('problem').textContent = '';
    } catch (e) {
      $('problem').textContent = 'The list is not up to date: ' + e.message;
    }
    setTimeout(poll, 800);
  }
  poll();

  // The watch view: the trainee's screen replayed, then kept up to date; the
  // terminal takes no keys and whatever it would answer goes nowhere.
  const { term } = PcTerm.open($('watch-screen'), { disableStdin: true, cursorBlink: false });
  window.pcstatsWatch = term;
  const fitWatch = () => PcTerm.fit(term, $('watch-screen'), document.body.clientWidth - 8, innerHeight * 0.9, 16);
  window.addEventListener('resize', fitWatch);

  function stopWatching() {
    if (watched) watched.socket.close();
    watched = null;
    $('watch').style.display = 'none';
  }
  $('watch-close').addEventListener('click', stopWatching);

  function watch(session) {
    stopWatching();
    $('watch').style.display = 'block';
    $('watch-title').textContent = 'Watching ' + (session.name || '(no name)') + ': ' + session.program;
    $('watch-status').textContent = '';
    term.reset();
    fitWatch();
    const socket = new WebSocket(PcTerm.socketUrl(withKey('instructor/watch?session=' + encodeURIComponent(session.id))));
    socket.binaryType = 'arraybuffer';
    const mine = { id: session.id, socket, ended: false };
    watched = mine;
    socket.onmessage = (event) => {
      if (typeof event.data !== 'string') return term.write(new Uint8Array(event.data));
      const message = JSON.parse(event.data);
      if (message.error) $('watch-status').textContent = message.error;
      if ('exit' in message) {
        mine.ended = true;
        $('watch-status').textContent = message.message || 'The run has ended.';
      }
    };
    socket.onclose = () => {
      if (watched === mine && !mine.ended && !$('watch-status').textContent)
        $('watch-status').textContent = 'The view has closed: Watch opens it again.';
    };
    $('watch').scrollIntoView({ block: 'nearest' });
  }

  async function end(session) {
    const who = (session.name || 'a trainee with no name') + "'s " + session.program;
    if (!confirm('End ' + who + ' run now? The trainee cannot go on with it.')) return;
    try {
      const answer = await fetch(withKey('instructor/end?session=' + encodeURIComponent(session.id)), { method: 'POST' });
      if (!answer.ok) throw new Error('the server answered ' + answer.status);
    } catch (e) {
      $('problem').textContent = 'The run was not ended: ' + e.message;
    }
  }
})();
