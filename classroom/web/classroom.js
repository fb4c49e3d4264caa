// The classroom page: one terminal of 80 x 25 joined to a program's session
// on the server. The session outlives the connection: the page reconnects by
// itself, and a reload of the tab finds the session again.
'use strict';
(function () {
  const params = new URLSearchParams(location.search);
  const token = params.get('token') || '';
  const program = ['covercal', 'pctlimit'].includes(params.get('program')) ? params.get('program') : null;
  const $ = (id) => document.getElementById(id);
  // Links carry the token when the address did; otherwise the cookie does.
  const withToken = (path) =>
    token ? path + (path.includes('?') ? '&' : '?') + 'token=' + encodeURIComponent(token) : path;
  for (const name of ['covercal', 'pctlimit'])
    $('choose-' + name).href = withToken('?program=' + name);
  $('again').href = withToken('./');

  // The trainee's name, asked for once and kept in the browser.
  const nameKey = 'pcstats.name';
  function storedName() {
    try { return localStorage.getItem(nameKey) || ''; } catch (e) { return ''; }
  }
  function nameProblem(name) {
    if (!name) return 'Please type your name.';
    if ([...name].length > 40) return 'A name has at most 40 characters.';
    if (/[\u0000-\u001f\u007f-\u009f]/.test(name)) return 'A name cannot hold control characters.';
    return '';
  }
  function askName() {
    $('choice').style.display = 'none';
    $('naming').style.display = 'block';
    $('name').value = storedName();
    $('name').focus();
  }
  $('naming').addEventListener('submit', (event) => {
    event.preventDefault();
    const name = $('name').value.trim();
    $('name-problem').textContent = nameProblem(name);
    if (nameProblem(name)) return;
    try { localStorage.setItem(nameKey, name); } catch (e) { /* kept for this page only */ }
    $('naming').style.display = 'none';
    program ? run(name) : showChoice(name);
  });
  $('rename').addEventListener('click', askName);
  function showChoice(name) {
    $('who').textContent = name;
    $('choice').style.display = 'block';
  }

  function run(name) {
    document.title = program + ' - pcstats classroom';
    const stage = $('stage');
    const holder = $('terminal');
    stage.style.display = 'block';
    const { term, images } = PcTerm.open(holder);
    window.pcstatsTerminal = term;
    window.pcstatsImages = images;
    layout(term, stage, holder);
    connection(term, name);
  }

  // On a touch screen or a narrow window, a row of keys under the terminal,
  // which then sits at the top; elsewhere the terminal is centred.
  function layout(term, stage, holder) {
    const keyed = matchMedia('(pointer: coarse), (max-width: 700px)');
    const keys = $('keys');
    function place() {
      document.body.classList.toggle('with-keys', keyed.matches);
      const below = keyed.matches ? keys.offsetHeight : 0;
      const box = PcTerm.fit(term, holder, stage.clientWidth, stage.clientHeight - below);
      const top = keyed.matches ? 0 : Math.max(0, (stage.clientHeight - box.height) / 2);
      holder.style.left = Math.max(0, (stage.clientWidth - box.width) / 2) + 'px';
      holder.style.top = top + 'px';
      keys.style.top = top + box.height + 'px';
    }
    window.addEventListener('resize', place);
    keyed.addEventListener('change', place);
    if (document.fonts) document.fonts.ready.then(place);
    place();
    // F1 goes to the program, not to the browser's help.
    window.addEventListener('keydown', (event) => {
      if (event.key === 'F1') event.preventDefault();
    }, true);
  }

  function say(text) {
    $('status-text').textContent = text;
    $('status').style.display = text ? 'block' : 'none';
  }

  // What the tab keeps of its run (sessionStorage, so per tab and across a
  // reload): the session's key and program, the count of bytes sent in it,
  // the last bytes sent and those typed while away (as strings of bytes).
  const keep = 4096;
  const stored = {
    get(item) { try { return sessionStorage.getItem('pcstats.' + item); } catch (e) { return null; } },
    set(item, value) { try { sessionStorage.setItem('pcstats.' + item, String(value)); } catch (e) { /* this page only */ } },
    forget() { for (const item of ['session', 'program', 'sent', 'recent', 'away']) this.set(item, ''); },
  };
  const bytesOf = (text) => Uint8Array.from(text, (c) => c.charCodeAt(0));
  const textOf = (bytes) => Array.from(bytes, (b) => String.fromCharCode(b)).join('');
  const encoder = new TextEncoder();

  function connection(term, name) {
    let session = stored.get('program') === program ? stored.get('session') || null : null;
    let sent = session ? Number(stored.get('sent')) || 0 : 0;
    let recent = session ? stored.get('recent') || '' : '';
    let away = session ? stored.get('away') || '' : '';
    let socket = null;
    let attached = false;   // keys go straight to this connection's session
    let replaying = false;  // the terminal's answers to replayed bytes go nowhere
    let over = false;       // ended, taken by another tab, or refused: no reconnecting
    let tries = 0;

    function save() {
      stored.set('sent', sent);
      stored.set('recent', recent);
      stored.set('away', away);
    }
    function out(bytes) {
      socket.send(bytesOf(bytes));
      sent += bytes.length;
      recent = (recent + bytes).slice(-keep);
      save();
    }
    function type(bytes) {
      if (over || replaying) return;
      if (attached && socket.readyState === WebSocket.OPEN) return out(bytes);
      away = (away + bytes).slice(0, keep);
      save();
    }
    term.onData((data) => type(textOf(encoder.encode(data))));
    term.onBinary((data) => type(data));
    const keyBytes = { F1: '\x1bOP', Esc: '\x1b', Enter: '\r', Backspace: '\x7f', 'Ctrl-C': '\x03' };
    for (const button of document.querySelectorAll('#keys button')) {
      button.addEventListener('mousedown', (event) => event.preventDefault());  // the terminal keeps the focus
      button.addEventListener('click', () => { type(keyBytes[button.dataset.key]); term.focus(); });
    }

    function connect() {
      attached = false;
      const path = session ? 'ws?session=' + encodeURIComponent(session)
        : 'ws?program=' + program + '&name=' + encodeURIComponent(name);
      const mine = socket = new WebSocket(PcTerm.socketUrl(withToken(path)));
      socket.binaryType = 'arraybuffer';
      socket.onopen = () => {
        if (mine !== socket) return;
        socket.send(JSON.stringify({ resize: { cols: term.cols, rows: term.rows } }));
        attached = !session;  // a new run takes keys at once; a reattached one after its count
        if (attached && away) {
          const held = away;
          away = '';
          out(held);
        }
        term.focus();
      };
      socket.onmessage = (event) => { if (mine === socket) receive(event.data); };
      socket.onclose = () => { if (mine === socket) closed(); };
    }

    function receive(data) {
      if (typeof data !== 'string') return term.write(new Uint8Array(data));
      const message = JSON.parse(data);
      if (message.error) return refused(message.error);
      if ('exit' in message) return ended(message);
      if (message.replay === true) return reattached(message.received);
      if (message.replay === false) return term.write('', () => { replaying = false; });
      if (message.session) {
        session = message.session;
        stored.set('session', session);
        stored.set('program', program);
        save();
      }
    }

    // The server has taken `received` bytes of this run: the rest of those
    // sent goes again, then what was typed while away.
    function reattached(received) {
      replaying = true;
      term.reset();
      tries = 0;
      say('');
      const missing = sent - received;
      if (missing > 0 && missing <= recent.length) socket.send(bytesOf(recent.slice(-missing)));
      if (missing < 0 || missing > recent.length) {  // another tab typed, or too much was lost
        sent = received;
        recent = '';
      }
      attached = true;
      const held = away;
      away = '';
      held ? out(held) : save();
    }

    function closed() {
      attached = false;
      replaying = false;
      if (over) return;
      if (!session) {
        over = true;
        return say('The connection to the server has closed.');
      }
      say('reconnecting...');
      setTimeout(connect, Math.min(5000, 500 * 2 ** tries++));
    }

    function ended(message) {
      over = true;
      session = null;
      stored.forget();
      say(message.message || program + ' ended with status ' + message.exit + '.');
      offer($('download'), message.results);
      offer($('chart'), message.chart);
      // A reload now shows the choice rather than starting a run unasked.
      const url = new URL(location.href);
      url.searchParams.delete('program');
      history.replaceState(null, '', url);
    }

    function offer(link, path) {
      if (!path) return;
      link.href = withToken(path.replace(/^\/+/, ''));
      link.download = '';  // the server names it: trainee, program and time
      link.hidden = false;
    }

    function refused(error) {
      over = true;
      if (/another tab/.test(error)) {
        say('This run was opened in another tab.');
        $('take-back').hidden = false;
      } else if (/no longer on the server/.test(error)) {
        session = null;
        stored.forget();
        say(error);
        $('again').textContent = 'Start a new run';
        $('again').href = withToken('?program=' + program);
      } else {
        say(error);
      }
    }
    $('take-back').addEventListener('click', () => {
      $('take-back').hidden = true;
      over = false;
      tries = 0;
      say('');
      connect();
    });

    // Leaving or closing the tab while the run is live asks first.
    window.addEventListener('beforeunload', (event) => {
      if (!session || over) return;
      event.preventDefault();
      event.returnValue = '';
    });

    connect();
  }

  // The name first, then the program the address names, or the choice.
  const name = storedName();
  if (nameProblem(name)) askName();
  else if (program) run(name);
  else showChoice(name);
})();
