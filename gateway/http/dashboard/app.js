'use strict';
// The dashboard: reads the API with the token, and follows the event stream to stay current.
(() => {
  const $ = (id) => document.getElementById(id);
  let token = '';

  // The token may come in the address's fragment (never sent to a server), then leaves it.
  const fromHash = new URLSearchParams(location.hash.slice(1)).get('token');
  if (fromHash) {
    sessionStorage.setItem('gwd-token', fromHash);
    history.replaceState(null, '', location.pathname);
  }
  token = sessionStorage.getItem('gwd-token') || '';

  async function api(path, options = {}) {
    const response = await fetch(path, {
      ...options,
      headers: { Authorization: 'Bearer ' + token, 'Content-Type': 'application/json', ...(options.headers || {}) },
    });
    const body = await response.json().catch(() => ({}));
    if (response.status === 401) showLogin(body.error || 'token refused');
    return { ok: response.ok, status: response.status, body };
  }

  function el(tag, className, text) {
    const e = document.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  function showLogin(error) {
    $('main').hidden = true;
    $('login').hidden = false;
    $('login-error').textContent = error || '';
  }

  $('login').addEventListener('submit', (event) => {
    event.preventDefault();
    token = $('token').value.trim();
    sessionStorage.setItem('gwd-token', token);
    start();
  });

  // Modems: registration 1 (home) and 5 (roaming) are registered, 2 is searching.
  const registration = { 0: 'not registered', 1: 'home network', 2: 'searching', 3: 'registration denied', 5: 'roaming' };
  function lamp(state, title) {
    const l = el('span', 'lamp ' + state);
    l.title = title;
    return l;
  }
  async function loadModems() {
    const r = await api('/api/v1/modems');
    if (!r.ok) return;
    const list = $('modems');
    list.replaceChildren();
    const select = $('modem');
    const chosen = select.value;
    select.replaceChildren(new Option('any', ''));
    for (const m of r.body.modems) {
      const li = el('li');
      li.dataset.modem = m.name;
      li.append(el('span', 'name', m.name));
      const reg = m.registration === 1 || m.registration === 5 ? 'on' : m.registration === 2 ? 'warn' : 'off';
      li.append(lamp(m.up ? reg : 'off', 'registration: ' + (m.up ? registration[m.registration] || m.registration : 'down')),
        el('span', 'label', 'reg'));
      const signal = m.signal === undefined || m.signal < 0 || m.signal === 99 ? '' : m.signal >= 10 ? 'on' : 'warn';
      li.append(lamp(signal, 'signal: ' + (signal ? m.signal + '/31' : 'not known')), el('span', 'label', 'signal'));
      li.append(lamp(m.busy ? 'warn' : '', m.busy ? 'sending' : 'idle'), el('span', 'label', 'busy'));
      li.append(el('span', 'state ' + m.state, m.state));
      li.append(el('span', 'queue', m.queue + ' queued'));
      li.append(el('span', 'host', 'on ' + m.host));
      if (m.last_error) li.append(el('span', 'modem-error', m.last_error));
      list.append(li);
      select.append(new Option(m.name, m.name));
      elsewhere(ussdBox(m.name), m.host === r.body.host ? '' : m.host);
    }
    select.value = chosen;
  }

  // USSD: a box per modem with its conversation, oldest first; while the network waits for a
  // reply, the field answers it and Cancel ends the session.
  const ussdSessions = {};
  const ussdPath = (name) => '/api/v1/modems/' + encodeURIComponent(name) + '/ussd';
  function ussdBox(name) {
    const found = [...document.querySelectorAll('.ussd-box')].find((b) => b.dataset.modem === name);
    if (found) return found;
    const box = el('div', 'ussd-box');
    box.dataset.modem = name;
    const input = el('input', 'ussd-input');
    Object.assign(input, { inputMode: 'tel', placeholder: '*100#', required: true, maxLength: 40 });
    input.pattern = '[0-9*#]{1,40}';
    input.title = 'digits, * and #';
    const label = el('label', 'ussd-label');
    label.append(el('span', 'ussd-prompt', 'Code'), input);
    const send = el('button', 'ussd-send', 'Send');
    send.type = 'submit';
    const cancel = el('button', 'ussd-cancel', 'Cancel');
    cancel.type = 'button';
    cancel.hidden = true;
    const form = el('form', 'ussd-form');
    form.append(label, el('div', 'row'));
    form.lastChild.append(send, cancel);
    box.append(el('h3', '', name), el('ul', 'ussd-log'), form, el('p', 'ussd-note'), el('p', 'ussd-result'));
    const result = box.querySelector('.ussd-result');
    async function ask(query, options, waiting) {
      send.disabled = cancel.disabled = true;
      result.textContent = waiting;
      result.className = 'ussd-result';
      const r = await api(ussdPath(name) + query, options);
      send.disabled = cancel.disabled = false;
      result.textContent = r.ok ? '' : r.body.error || 'failed (' + r.status + ')';
      result.className = 'ussd-result' + (r.ok ? '' : ' error');
      if (r.ok) input.value = '';
      loadUssd(name);
    }
    form.addEventListener('submit', (event) => {
      event.preventDefault();
      const session = ussdSessions[name];
      const text = input.value.trim();
      ask('', { method: 'POST', body: JSON.stringify(session ? { session, reply: text } : { code: text }) },
        'asking the network…');
    });
    cancel.addEventListener('click', () => {
      ask('?session=' + encodeURIComponent(ussdSessions[name] || ''), { method: 'DELETE' }, 'cancelling…');
    });
    $('ussd').append(box);
    loadUssd(name);
    return box;
  }
  // Only the host that drives a modem talks to it: a modem of another host is asked there.
  function elsewhere(box, host) {
    box.querySelector('.ussd-form').hidden = !!host;
    const note = box.querySelector('.ussd-note');
    note.hidden = !host;
    note.textContent = host ? 'driven by host ' + host + ': ask it there' : '';
  }
  async function loadUssd(name) {
    const r = await api(ussdPath(name) + '?limit=10');
    if (!r.ok) return;
    const box = ussdBox(name);
    const exchanges = r.body.exchanges;
    const items = [];
    for (const x of [...exchanges].reverse()) {
      const li = el('li', 'ussd-exchange ' + x.state);
      li.append(el('div', 'ussd-request', x.request ? '› ' + x.request : x.state === 'cancelled' ? '› cancel' : '‹ network'));
      if (x.text) li.append(el('div', 'ussd-answer', x.text));
      if (x.state !== 'done' && x.state !== 'reply_needed') li.append(el('div', 'ussd-state', x.state.replace('_', ' ')));
      items.push(li);
    }
    box.querySelector('.ussd-log').replaceChildren(...items);
    const last = exchanges[0];
    const open = last && last.state === 'reply_needed';
    if (open) ussdSessions[name] = last.session; else delete ussdSessions[name];
    box.querySelector('.ussd-prompt').textContent = open ? 'Reply' : 'Code';
    box.querySelector('.ussd-input').placeholder = open ? '1' : '*100#';
    box.querySelector('.ussd-cancel').hidden = !open;
  }

  // Messages: the outbox shows each message's timeline, the inbox each message whole.
  function messageItem(m, withTimeline) {
    const li = el('li', 'message');
    li.dataset.id = m.id;
    const head = el('div', 'head');
    head.append(el('span', 'status ' + m.status, m.status.replace('_', ' ')),
      el('span', 'peer', m.direction === 'in' ? 'from ' + m.from : 'to ' + m.to),
      el('span', 'parts', m.parts + (m.parts === 1 ? ' part' : ' parts')),
      el('time', 'when', new Date(m.created).toLocaleTimeString()));
    li.append(head, el('div', 'text', m.text));
    if (m.missing) li.append(el('div', 'error', 'missing parts: ' + m.missing));
    if (withTimeline && m.timeline) {
      const t = el('ul', 'timeline');
      for (const e of m.timeline)
        t.append(el('li', '', new Date(e.at).toLocaleTimeString() + ' ' + e.kind + (e.part ? ' (part ' + e.part + ')' : '') +
          (e.detail ? ': ' + e.detail : '')));
      li.append(t);
    }
    return li;
  }
  async function loadOutbox() {
    const r = await api('/api/v1/messages?direction=out&limit=20');
    if (!r.ok) return;
    const details = await Promise.all(r.body.messages.map((m) => api('/api/v1/messages/' + m.id)));
    $('outbox').replaceChildren(...details.filter((d) => d.ok).map((d) => messageItem(d.body, true)));
  }
  async function loadInbox() {
    const r = await api('/api/v1/messages?direction=in&limit=20');
    if (r.ok) $('inbox').replaceChildren(...r.body.messages.map((m) => messageItem(m, false)));
  }

  // Status reports that no sent part claimed: the gateway keeps them, and they are shown.
  async function loadReports() {
    const r = await api('/api/v1/reports/unmatched?limit=20');
    if (!r.ok) return;
    $('reports-box').hidden = r.body.reports.length === 0;
    $('reports').replaceChildren(...r.body.reports.map((p) => el('li', 'report',
      new Date(p.received).toLocaleTimeString() + ' ' + p.modem + ': reference ' + p.reference + ' to ' +
      p.recipient + ', status 0x' + p.status.toString(16).padStart(2, '0').toUpperCase())));
  }

  // Bursts of events cause one reload each, not one per event.
  const pending = {};
  function soon(name, load) {
    if (pending[name]) return;
    pending[name] = setTimeout(() => { delete pending[name]; load(); }, 150);
  }

  // The event stream, read through fetch so the token travels in a header, not in the address.
  async function follow() {
    for (;;) {
      try {
        const response = await fetch('/api/v1/events', { headers: { Authorization: 'Bearer ' + token } });
        if (!response.ok) throw new Error('status ' + response.status);
        setLive(true);
        soon('out', loadOutbox); soon('in', loadInbox); soon('modems', loadModems); soon('reports', loadReports);
        const reader = response.body.getReader();
        const decoder = new TextDecoder();
        let buffer = '';
        for (;;) {
          const { value, done } = await reader.read();
          if (done) break;
          buffer += decoder.decode(value, { stream: true });
          let end;
          while ((end = buffer.indexOf('\n\n')) >= 0) {
            const frame = buffer.slice(0, end);
            buffer = buffer.slice(end + 2);
            const name = (frame.match(/^event: (.*)$/m) || [])[1];
            if (!name) continue;
            if (name.startsWith('modem.')) soon('modems', loadModems);
            else if (name === 'ussd.exchange') {
              const data = JSON.parse((frame.match(/^data: (.*)$/m) || [])[1] || '{}');
              soon('ussd ' + data.modem, () => loadUssd(data.modem));
            } else {
              const data = JSON.parse((frame.match(/^data: (.*)$/m) || [])[1] || '{}');
              soon(data.direction === 'in' ? 'in' : 'out', data.direction === 'in' ? loadInbox : loadOutbox);
              soon('modems', loadModems);
              // An unmatched report has no event of its own: look whenever the traffic moves.
              soon('reports', loadReports);
            }
          }
        }
      } catch (e) { /* reconnects below */ }
      setLive(false);
      await new Promise((resolve) => setTimeout(resolve, 2000));
    }
  }
  function setLive(on) {
    $('live').className = 'lamp ' + (on ? 'on' : 'off');
    $('live-text').textContent = on ? 'live' : 'reconnecting';
  }

  // The count comes from the gateway's own splitter, so it matches what will be sent.
  let previewTimer;
  $('text').addEventListener('input', () => {
    clearTimeout(previewTimer);
    previewTimer = setTimeout(preview, 120);
  });
  async function preview() {
    const text = $('text').value;
    const r = await api('/api/v1/preview', { method: 'POST', body: JSON.stringify({ text }) });
    const counter = $('counter');
    if (!r.ok) { counter.textContent = r.body.error; counter.className = 'over'; return; }
    const p = r.body;
    counter.textContent = p.characters + ' characters · ' + (p.encoding === 'ucs2' ? 'UCS2' : 'GSM 7-bit') + ' · ' +
      p.parts + (p.parts === 1 ? ' part' : ' parts') + ' (' + p.per_part + ' a part)';
    counter.className = p.parts > p.max_parts || p.characters > p.max_characters ? 'over' : '';
  }

  $('compose').addEventListener('submit', async (event) => {
    event.preventDefault();
    const body = { to: $('to').value.trim(), text: $('text').value, report: $('report').checked };
    if ($('modem').value) body.modem = $('modem').value;
    const r = await api('/api/v1/messages', { method: 'POST', body: JSON.stringify(body) });
    $('compose-result').textContent = r.ok ? 'queued as message ' + r.body.id : r.body.error;
    $('compose-result').className = r.ok ? '' : 'error';
    if (r.ok) { $('text').value = ''; preview(); loadOutbox(); }
  });

  let started = false;
  async function start() {
    const r = await api('/api/v1/modems');
    if (!r.ok) return;
    $('login').hidden = true;
    $('main').hidden = false;
    loadModems(); loadOutbox(); loadInbox(); loadReports(); preview();
    if (!started) { started = true; follow(); }
  }
  if (token) start(); else showLogin();
})();
