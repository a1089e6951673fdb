// The inspector page of `qor-host serve`: plain JavaScript, no libraries.
//
// The page keeps its own copy of the configuration store. It reads the whole
// store when the event stream (GET /qor-host/v1/events) connects, then follows
// the resource events: each change of the store is published as key events,
// then namespace events (with the namespace's whole value), then one Update of
// the whole store, so applying them in order keeps the copy equal to the
// plug-in's. Events that arrive while the store is being read are held and
// applied after it: they carry whole values, so applying one twice is harmless.
'use strict';

(() => {
  const NAMESPACES = '/qor-platform-config/v1/namespaces';
  const READINESS = '/qor-platform-config/v1/initial-configuration-complete';
  const HOST = '/qor-host/v1/';
  // Every resource event is published twice: on its channel
  // ("OnJsonApiEvent_" and the first segments of its uri) and then on this
  // name. The tree follows this one only.
  const RESOURCE_EVENT = 'OnJsonApiEvent';
  const CLASSES = {
    config: 'com.kestworks.platform.client.dynamic.configuration.ClientDynamicConfigurationNotification',
    states: 'com.kestworks.platform.systemstate.ClientSystemStatesNotification',
  };
  const FLASH_MS = 4000;
  const MAX_EVENT_ROWS = 1000;
  const RETRY_MS = [250, 500, 1000, 2000, 4000];
  const PREVIEW_CHARS = 110;

  const $ = (id) => document.getElementById(id);
  const hasOwn = (o, k) => Object.prototype.hasOwnProperty.call(o, k);
  const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

  function el(tag, attrs, ...children) {
    const node = document.createElement(tag);
    for (const [name, value] of Object.entries(attrs || {})) {
      if (value === undefined || value === null || value === false) continue;
      if (name === 'class') node.className = value;
      else if (name === 'text') node.textContent = value;
      else if (name.startsWith('on')) node.addEventListener(name.slice(2), value);
      else node.setAttribute(name, value === true ? '' : value);
    }
    for (const child of children) {
      if (child !== undefined && child !== null && child !== false) {
        node.append(child instanceof Node ? child : String(child));
      }
    }
    return node;
  }

  // Members are set as own data properties: a namespace or key may be named
  // "__proto__".
  function setMember(object, name, value) {
    Object.defineProperty(object, name, { value, writable: true, enumerable: true, configurable: true });
  }

  // The value model's kinds, as far as JSON shows them.
  function kindOf(v) {
    if (v === null || v === undefined) return 'empty';
    if (Array.isArray(v)) return 'collection';
    if (typeof v === 'object') return 'structure';
    if (typeof v === 'boolean') return 'bool';
    if (typeof v === 'number') return Number.isInteger(v) ? 'integer' : 'float';
    return typeof v;
  }

  function formatTime(ms) {
    const d = new Date(ms);
    const two = (n) => String(n).padStart(2, '0');
    return `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}.${String(d.getMilliseconds()).padStart(3, '0')}`;
  }

  async function call(method, path, body) {
    const init = { method, cache: 'no-store', headers: {} };
    if (body !== undefined) {
      init.body = typeof body === 'string' ? body : JSON.stringify(body);
      init.headers['Content-Type'] = 'application/json';
    }
    const response = await fetch(path, init);
    const text = await response.text();
    let json;
    try { json = text ? JSON.parse(text) : undefined; } catch (e) { json = undefined; }
    return { status: response.status, statusText: response.statusText, type: response.headers.get('content-type') || '', text, json };
  }

  // ------------------------------------------------------------ the tree

  const tree = {
    store: {},
    flashes: new Map(),  // id -> {type, until}
    ghosts: new Map(),   // id -> {ns, key, value, until}: deleted, shown for a moment
    closed: new Set(),   // namespaces folded by the user
    openValues: new Set(),
    filter: '',
    loading: false,
    held: [],            // events that arrived while the store was being read
    renderQueued: false,
    expiryTimer: 0,
  };

  const nsId = (ns) => JSON.stringify([ns]);
  const keyId = (ns, key) => JSON.stringify([ns, key]);

  function flash(id, type) {
    tree.flashes.set(id, { type, until: Date.now() + FLASH_MS });
  }

  // Splits "NS/KEY" or "NS" (the uri after the namespaces path). Names go
  // into uris unescaped, so a name holding "/" is read by the namespaces
  // already known; the Update of the whole store that ends every change
  // corrects any guess.
  function splitResource(rest) {
    if (hasOwn(tree.store, rest)) return { ns: rest };
    for (let at = rest.indexOf('/'); at >= 0; at = rest.indexOf('/', at + 1)) {
      if (hasOwn(tree.store, rest.slice(0, at))) return { ns: rest.slice(0, at), key: rest.slice(at + 1) };
    }
    const at = rest.indexOf('/');
    return at < 0 ? { ns: rest } : { ns: rest.slice(0, at), key: rest.slice(at + 1) };
  }

  function applyResourceEvent(payload) {
    if (!isObject(payload) || typeof payload.uri !== 'string') return;
    const { uri, eventType: type } = payload;
    const data = payload.data === undefined ? null : payload.data;
    if (uri === READINESS) {
      setReady(type === 'Delete' ? undefined : data === true);
      return;
    }
    if (uri === NAMESPACES) {
      tree.store = type !== 'Delete' && isObject(data) ? data : {};
    } else if (uri.startsWith(NAMESPACES + '/')) {
      const { ns, key } = splitResource(uri.slice(NAMESPACES.length + 1));
      if (key === undefined) {
        if (type === 'Delete') {
          if (hasOwn(tree.store, ns)) {
            tree.ghosts.set(nsId(ns), { ns, until: Date.now() + FLASH_MS });
            delete tree.store[ns];
          }
        } else {
          setMember(tree.store, ns, data);
          tree.ghosts.delete(nsId(ns));
        }
        flash(nsId(ns), type);
      } else {
        let space = tree.store[ns];
        if (type === 'Delete') {
          if (isObject(space) && hasOwn(space, key)) {
            tree.ghosts.set(keyId(ns, key), { ns, key, value: space[key], until: Date.now() + FLASH_MS });
            delete space[key];
          }
        } else {
          if (!hasOwn(tree.store, ns) || !isObject(space)) {
            space = {};
            setMember(tree.store, ns, space);
          }
          setMember(space, key, data);
          tree.ghosts.delete(keyId(ns, key));
        }
        flash(keyId(ns, key), type);
      }
    } else {
      return;
    }
    scheduleRender();
  }

  async function loadTree() {
    tree.loading = true;
    tree.held = [];
    try {
      const r = await call('GET', NAMESPACES);
      if (r.status !== 200) throw new Error(r.json && r.json.error ? r.json.error : `${r.status} ${r.statusText}`);
      tree.store = isObject(r.json) ? r.json : {};
      $('tree-summary').classList.remove('error-message');
    } catch (e) {
      $('tree-summary').textContent = `Could not read ${NAMESPACES}: ${e.message}`;
      $('tree-summary').classList.add('error-message');
    } finally {
      tree.loading = false;
      const held = tree.held;
      tree.held = [];
      for (const payload of held) applyResourceEvent(payload);
      scheduleRender();
    }
  }

  function scheduleRender() {
    if (tree.renderQueued) return;
    tree.renderQueued = true;
    requestAnimationFrame(() => {
      tree.renderQueued = false;
      renderTree();
    });
  }

  function expire(now) {
    let next = Infinity;
    for (const map of [tree.flashes, tree.ghosts]) {
      for (const [id, entry] of map) {
        if (entry.until <= now) map.delete(id);
        else next = Math.min(next, entry.until);
      }
    }
    clearTimeout(tree.expiryTimer);
    if (next !== Infinity) tree.expiryTimer = setTimeout(scheduleRender, next - now + 20);
  }

  function compact(value) {
    return value === undefined ? 'null' : JSON.stringify(value);
  }

  function valueCell(id, value) {
    const text = compact(value);
    const nested = value !== null && typeof value === 'object';
    if (!nested) return el('span', { class: 'value', text });
    const open = tree.openValues.has(id);
    const shown = open ? JSON.stringify(value, null, 2)
      : (text.length > PREVIEW_CHARS ? text.slice(0, PREVIEW_CHARS) + '…' : text);
    return el('span', {
      class: 'value nested' + (open ? ' open' : ''),
      title: open ? 'Fold' : 'Unfold',
      text: shown,
      onclick: () => {
        if (tree.openValues.has(id)) tree.openValues.delete(id);
        else tree.openValues.add(id);
        scheduleRender();
      },
    });
  }

  function badge(id) {
    const f = tree.flashes.get(id);
    return f ? el('span', { class: 'badge', text: f.type }) : null;
  }

  function flashClass(id) {
    const f = tree.flashes.get(id);
    return f ? ` flash-${f.type}` : '';
  }

  function keyUrl(ns, key) {
    return `${location.origin}${NAMESPACES}/${encodeURIComponent(ns)}/${encodeURIComponent(key)}`;
  }

  function keyRow(ns, key, value, ghost) {
    const id = keyId(ns, key);
    return el('div', { class: 'key' + (ghost ? ' flash-Delete' : flashClass(id)), 'data-ns': ns, 'data-key': key },
      el('span', { class: 'key-name' }, key, ghost ? el('span', { class: 'badge', text: 'Delete' }) : badge(id)),
      el('span', { class: 'type', text: kindOf(value) }),
      valueCell(id, value),
      el('button', { type: 'button', class: 'copy', title: 'Copy this key\'s endpoint URL', onclick: () => copyText(keyUrl(ns, key)) }, 'copy path'));
  }

  function renderTree() {
    const now = Date.now();
    expire(now);
    const needle = tree.filter.trim().toLowerCase();
    const matches = (text) => text.toLowerCase().includes(needle);
    const names = new Set(Object.keys(tree.store));
    for (const g of tree.ghosts.values()) names.add(g.ns);
    const out = document.createDocumentFragment();
    let namespaces = 0;
    let keysShown = 0;
    let keysTotal = 0;
    for (const ns of [...names].sort()) {
      const exists = hasOwn(tree.store, ns);
      const value = exists ? tree.store[ns] : undefined;
      const keys = isObject(value) ? Object.keys(value).sort() : [];
      const ghosts = [...tree.ghosts.values()].filter((g) => g.ns === ns && g.key !== undefined);
      keysTotal += keys.length;
      const nsMatches = !needle || matches(ns);
      const visible = keys.filter((k) => nsMatches || matches(k) || matches(compact(value[k])));
      const visibleGhosts = ghosts.filter((g) => nsMatches || matches(g.key));
      if (needle && !nsMatches && visible.length === 0 && visibleGhosts.length === 0) continue;
      namespaces += 1;
      keysShown += visible.length;
      const id = nsId(ns);
      const closed = tree.closed.has(ns);
      const head = el('div', { class: 'ns-head' + (exists ? flashClass(id) : ' flash-Delete'), onclick: () => {
        if (tree.closed.has(ns)) tree.closed.delete(ns);
        else tree.closed.add(ns);
        scheduleRender();
      } },
        el('span', { class: 'caret', text: closed ? '▸' : '▾' }),
        el('span', { class: 'ns-name', text: ns === '' ? '(empty name)' : ns }),
        exists ? badge(id) : el('span', { class: 'badge', text: 'Delete' }),
        el('span', { class: 'type', text: exists ? kindOf(value) : 'deleted' }),
        el('span', { class: 'muted', text: isObject(value) ? `${keys.length} key${keys.length === 1 ? '' : 's'}` : '' }));
      const body = el('div', { class: 'keys' });
      for (const key of visible) body.append(keyRow(ns, key, value[key], false));
      for (const g of visibleGhosts) body.append(keyRow(ns, g.key, g.value, true));
      if (exists && !isObject(value)) {
        body.append(el('div', { class: 'empty-note', text: value === null ? 'the empty value: no keys' : `not a structure: ${compact(value)}` }));
      } else if (visible.length === 0 && visibleGhosts.length === 0 && exists) {
        body.append(el('div', { class: 'empty-note', text: 'no keys' }));
      }
      out.append(el('div', { class: 'ns' + (closed ? ' closed' : ''), 'data-ns': ns }, head, body));
    }
    const view = $('tree');
    view.replaceChildren(out);
    if (namespaces === 0) {
      view.append(el('div', { class: 'empty-note', text: needle ? 'Nothing matches the filter.' : 'The store is empty.' }));
    }
    if (!$('tree-summary').classList.contains('error-message')) {
      $('tree-summary').textContent = needle
        ? `${namespaces} namespace(s), ${keysShown} of ${keysTotal} keys match`
        : `${namespaces} namespace(s), ${keysTotal} keys`;
    }
  }

  let toastTimer = 0;
  function toast(text) {
    const t = $('toast');
    t.textContent = text;
    t.hidden = false;
    clearTimeout(toastTimer);
    toastTimer = setTimeout(() => { t.hidden = true; }, 2500);
  }

  async function copyText(text) {
    try {
      await navigator.clipboard.writeText(text);
      toast(`Copied ${text}`);
    } catch (e) {
      // No clipboard access (an insecure context, a headless browser): the
      // old way, and the URL on screen either way.
      const area = el('textarea', { style: 'position:fixed;opacity:0' });
      area.value = text;
      document.body.append(area);
      area.select();
      let copied = false;
      try { copied = document.execCommand('copy'); } catch (ignored) { copied = false; }
      area.remove();
      toast(copied ? `Copied ${text}` : `Copy this: ${text}`);
    }
  }

  // ------------------------------------------------------------ readiness

  function setFlag(id, value) {
    const node = $(id);
    node.dataset.value = value === undefined ? 'unknown' : String(value);
    node.querySelector('b').textContent = value === undefined ? '?' : (value ? 'yes' : 'no');
  }

  function setReady(value) {
    setFlag('ready', value);
  }

  async function loadReadiness() {
    try {
      const r = await call('GET', READINESS);
      setReady(r.status === 200 ? r.json === true : undefined);
    } catch (e) {
      setReady(undefined);
    }
  }

  let stateTimer = 0;
  function refreshStateSoon() {
    clearTimeout(stateTimer);
    stateTimer = setTimeout(loadState, 150);
  }

  async function loadState() {
    try {
      const r = await call('GET', HOST + 'state');
      if (r.status !== 200 || !r.json) return;
      const s = r.json;
      $('plugin-name').textContent = `${s.plugin.name} ${s.plugin.version} · ${s.plugin.path}`;
      setFlag('flag-configuration', s.readiness.configurationArrived);
      setFlag('flag-login', s.readiness.loginDataArrived);
    } catch (e) {
      setFlag('flag-configuration', undefined);
      setFlag('flag-login', undefined);
    }
  }

  // ------------------------------------------------------------ event log

  const events = { paused: false, held: [], filter: '', rows: 0 };

  // Notes about the stream itself show whatever the filter.
  function eventMatches(row) {
    if (row.classList.contains('note')) return true;
    const needle = events.filter.trim().toLowerCase();
    return !needle || row.dataset.search.includes(needle);
  }

  function note(text) {
    addRow(el('tr', { class: 'note', 'data-search': text.toLowerCase() }, el('td', { colspan: 5, text })));
  }

  function addRow(row, payloadRow) {
    const body = $('events').tBodies[0];
    if (payloadRow) body.prepend(payloadRow);
    body.prepend(row);
    row.hidden = !eventMatches(row);
    events.rows += 1;
    while (events.rows > MAX_EVENT_ROWS && body.lastElementChild) {
      const last = body.lastElementChild;
      if (!last.classList.contains('payload')) events.rows -= 1;
      last.remove();
    }
    countEvents();
  }

  function showEvent(ev) {
    if (events.paused) {
      events.held.push(ev);
      $('events-pause').textContent = `Resume (${events.held.length} new)`;
      return;
    }
    const p = isObject(ev.payload) ? ev.payload : {};
    const uri = typeof p.uri === 'string' ? p.uri : '';
    const type = typeof p.eventType === 'string' ? p.eventType : '';
    const payloadRow = el('tr', { class: 'payload', hidden: true },
      el('td', { colspan: 5 }, el('pre', { class: 'code', text: JSON.stringify(ev.payload, null, 2) })));
    const toggle = () => {
      payloadRow.hidden = !payloadRow.hidden;
      row.querySelector('.more').textContent = payloadRow.hidden ? 'payload ▸' : 'payload ▾';
    };
    const row = el('tr', {
      class: 'event', title: 'Show or hide the payload', onclick: toggle,
      'data-search': `${ev.name} ${uri} ${type}`.toLowerCase(),
    },
      el('td', { class: 'time', text: ev.time ? formatTime(ev.time) : '' }),
      el('td', { class: 'name', text: ev.name }),
      el('td', { class: 'uri', text: uri }),
      el('td', { class: `kind type-${type}`, text: type }),
      el('td', {}, el('button', { type: 'button', class: 'more copy', text: 'payload ▸' })));
    addRow(row, payloadRow);
  }

  function countEvents() {
    const shown = [...$('events').tBodies[0].rows].filter((r) => !r.hidden && !r.classList.contains('payload')).length;
    $('events-count').textContent = `${shown} shown`;
  }

  function filterEvents() {
    for (const row of $('events').tBodies[0].rows) {
      if (row.classList.contains('payload')) {
        const owner = row.previousElementSibling;
        if (!owner || owner.hidden) {
          row.hidden = true;
          const more = owner && owner.querySelector('.more');
          if (more) more.textContent = 'payload ▸';
        }
      } else {
        row.hidden = !eventMatches(row);
      }
    }
    countEvents();
  }

  // ------------------------------------------------------------ the stream

  const stream = { attempt: 0, first: true, wasLive: false };

  function setConnection(state, text) {
    const pill = $('conn-status');
    pill.dataset.state = state;
    pill.textContent = text;
    pill.className = 'pill ' + (state === 'live' ? 'pill-ok' : state === 'connecting' ? 'pill-wait' : 'pill-bad');
  }

  function onStreamEvent(name, data) {
    let ev;
    try { ev = JSON.parse(data); } catch (e) { return; }
    ev.name = ev.name || name;
    showEvent(ev);
    // Events published before the page connected are history: logged only,
    // since the store read on connecting already holds their effect.
    if (ev.replayed) return;
    if (ev.name === RESOURCE_EVENT) {
      if (tree.loading) tree.held.push(ev.payload);
      else applyResourceEvent(ev.payload);
    }
    refreshStateSoon();
  }

  function onBlock(block) {
    let name = 'message';
    const data = [];
    for (const line of block.split('\n')) {
      if (line.startsWith(':')) continue;
      const colon = line.indexOf(':');
      const field = colon < 0 ? line : line.slice(0, colon);
      let value = colon < 0 ? '' : line.slice(colon + 1);
      if (value.startsWith(' ')) value = value.slice(1);
      if (field === 'event') name = value;
      else if (field === 'data') data.push(value);
    }
    if (data.length) onStreamEvent(name, data.join('\n'));
  }

  // The stream is read with fetch rather than EventSource: its events carry
  // the published event names, which EventSource only hands to listeners
  // registered by name in advance; and a dropped stream is noticed here
  // directly, to reconnect and read the store again.
  async function connect() {
    const replay = stream.first;
    setConnection('connecting', stream.wasLive ? 'reconnecting…' : 'connecting…');
    try {
      const response = await fetch(HOST + 'events' + (replay ? '?replay=1' : ''), { cache: 'no-store' });
      if (!response.ok || !response.body) throw new Error(`HTTP ${response.status}`);
      stream.attempt = 0;
      setConnection('live', 'live');
      if (!stream.first) note('Event stream reconnected: the store was read again.');
      stream.first = false;
      stream.wasLive = true;
      loadTree();
      loadReadiness();
      loadState();
      loadFunctions();
      const reader = response.body.getReader();
      const decoder = new TextDecoder();
      let buffer = '';
      for (;;) {
        const { value, done } = await reader.read();
        if (done) break;
        buffer += decoder.decode(value, { stream: true }).replace(/\r\n?/g, '\n');
        let end;
        while ((end = buffer.indexOf('\n\n')) >= 0) {
          onBlock(buffer.slice(0, end));
          buffer = buffer.slice(end + 2);
        }
      }
    } catch (e) {
      // The server is gone or refused: try again below.
    }
    if (stream.wasLive && $('conn-status').dataset.state === 'live') note('Event stream lost; reconnecting.');
    const delay = RETRY_MS[Math.min(stream.attempt, RETRY_MS.length - 1)];
    stream.attempt += 1;
    setConnection('down', `disconnected, retrying in ${(delay / 1000).toFixed(1)} s`);
    setTimeout(connect, delay);
  }

  // ------------------------------------------------------------ deliveries

  function showResult(target, r, what) {
    const box = $(target);
    const ok = r.status >= 200 && r.status < 300;
    const head = el('div', { class: ok ? '' : 'error-message' },
      el('span', { class: 'status ' + (ok ? 'ok' : 'bad'), text: String(r.status) }),
      ok ? what : (r.json && r.json.error ? r.json.error : r.text || r.statusText));
    box.replaceChildren(head);
    const logs = r.json && Array.isArray(r.json.logs) ? r.json.logs : [];
    if (ok) {
      box.append(el('div', { class: 'muted', text: logs.length ? 'The plug-in logged:' : 'The plug-in logged nothing.' }));
    }
    if (logs.length) {
      box.append(el('ul', { class: 'logs' }, ...logs.map((l) =>
        el('li', {}, el('span', { class: `level level-${l.level}`, text: l.level }), l.message))));
    }
  }

  function showLocalError(target, message) {
    const box = $(target);
    box.replaceChildren(el('div', { class: 'error-message' }, el('span', { class: 'status bad', text: 'not sent' }), message));
  }

  async function deliver(target, method, path, body, what) {
    try {
      const r = await call(method, path, body);
      showResult(target, r, what(r));
    } catch (e) {
      showLocalError(target, `The server did not answer: ${e.message}`);
    }
    loadState();
  }

  function wireDeliveries() {
    for (const tab of document.querySelectorAll('.tabs [role=tab]')) {
      tab.addEventListener('click', () => {
        for (const t of document.querySelectorAll('.tabs [role=tab]')) t.setAttribute('aria-selected', String(t === tab));
        for (const form of document.querySelectorAll('.tab-body')) form.hidden = form.dataset.tab !== tab.dataset.tab;
      });
    }
    $('config-form').addEventListener('submit', (e) => {
      e.preventDefault();
      const body = {
        class: CLASSES.config,
        configs: $('config-text').value,
        delta: $('config-delta').checked,
        compress: $('config-compressed').checked,
      };
      deliver('config-result', 'POST', HOST + 'lcds', body, (r) => ` delivered as ${r.json ? r.json.event : 'an LCDS event'}`);
    });
    $('login-form').addEventListener('submit', (e) => {
      e.preventDefault();
      deliver('login-result', 'PUT', HOST + 'login-data', $('login-text').value, () => ' login data set');
    });
    $('login-delete').addEventListener('click', () => {
      deliver('login-result', 'DELETE', HOST + 'login-data', undefined, () => ' login data removed');
    });
    $('states-form').addEventListener('submit', (e) => {
      e.preventDefault();
      let message;
      try {
        message = JSON.parse($('states-text').value);
      } catch (error) {
        showLocalError('states-result', `The body is not JSON: ${error.message}`);
        return;
      }
      deliver('states-result', 'POST', HOST + 'lcds', { class: CLASSES.states, body: message },
        (r) => ` delivered as ${r.json ? r.json.event : 'an LCDS event'}`);
    });
  }

  // ------------------------------------------------------------ requests

  const requests = { functions: [], selected: -1 };
  const PLACEHOLDER = /\{([+#]?)([^{}]+)\}/g;

  async function loadFunctions() {
    try {
      const r = await call('GET', HOST + 'api');
      if (r.status !== 200 || !r.json) return;
      requests.functions = r.json.functions.filter((f) => f.endpoint);
      renderFunctions();
      if (requests.selected < 0 && requests.functions.length) selectFunction(0);
    } catch (e) {
      // The stream's reconnection will ask again.
    }
  }

  function renderFunctions() {
    const list = $('functions');
    list.replaceChildren(...requests.functions.map((f, i) => el('div', {
      class: 'function', role: 'option', 'aria-selected': String(i === requests.selected),
      'data-name': f.name, onclick: () => selectFunction(i),
    },
      el('span', { class: 'method', text: f.method }),
      el('span', { class: 'path', text: f.path }),
      el('span', { class: 'name', text: `${f.name} → ${f.result}` }),
      f.arguments.length
        ? el('span', { class: 'fargs', text: f.arguments.map((a) => `${a.name}: ${a.type} (${a.location}${a.optional ? ', optional' : ''})`).join(', ') })
        : null)));
  }

  function placeholders(path) {
    return [...path.matchAll(PLACEHOLDER)].map((m) => m[2]);
  }

  function selectFunction(index) {
    requests.selected = index;
    renderFunctions();
    const f = requests.functions[index];
    const inPath = placeholders(f.path);
    const fields = [];
    for (const name of inPath) fields.push({ name, where: 'path' });
    for (const a of f.arguments) {
      if (!inPath.includes(a.name) && (a.location === 'query' || a.location === 'anywhere')) fields.push({ name: a.name, where: 'query' });
    }
    const args = $('request-args');
    args.replaceChildren();
    for (const field of fields) {
      const input = el('input', { type: 'text', 'data-arg': field.name, 'data-where': field.where, spellcheck: 'false', oninput: buildPath });
      args.append(el('label', { text: `${field.name} (${field.where})` }), input);
    }
    $('request-method').value = f.method === 'ANY' ? 'GET' : f.method;
    showBody();
    buildPath();
  }

  function buildPath() {
    const f = requests.functions[requests.selected];
    if (!f) return;
    const values = {};
    const query = [];
    for (const input of $('request-args').querySelectorAll('input')) {
      if (input.dataset.where === 'path') values[input.dataset.arg] = input.value;
      else if (input.value !== '') query.push(`${encodeURIComponent(input.dataset.arg)}=${encodeURIComponent(input.value)}`);
    }
    let path = f.path.replace(PLACEHOLDER, (all, kind, name) => {
      const v = values[name] || '';
      return kind === '' ? encodeURIComponent(v) : encodeURI(v);
    });
    if (query.length) path += '?' + query.join('&');
    $('request-path').value = path;
  }

  function showBody() {
    $('request-body').hidden = !['POST', 'PUT', 'PATCH'].includes($('request-method').value);
  }

  async function sendRequest(e) {
    e.preventDefault();
    const method = $('request-method').value;
    const path = $('request-path').value;
    const bodyText = $('request-body').hidden ? '' : $('request-body').value;
    const started = performance.now();
    const box = $('response');
    box.hidden = false;
    let r;
    try {
      r = await call(method, path, bodyText === '' ? undefined : bodyText);
    } catch (error) {
      $('response-status').textContent = 'no answer';
      $('response-status').className = 'status bad';
      $('response-type').textContent = '';
      $('response-error').hidden = false;
      $('response-error').textContent = error.message;
      $('response-body').textContent = '';
      return;
    }
    const ok = r.status >= 200 && r.status < 300;
    $('response-status').textContent = `${r.status} ${r.statusText}`;
    $('response-status').className = 'status ' + (ok ? 'ok' : 'bad');
    $('response-type').textContent = r.type;
    $('response-time').textContent = `${Math.round(performance.now() - started)} ms`;
    const message = !ok && r.json && typeof r.json.error === 'string' ? r.json.error : '';
    $('response-error').hidden = !message;
    $('response-error').textContent = message;
    $('response-body').textContent = r.json !== undefined ? JSON.stringify(r.json, null, 2) : r.text;
  }

  // ------------------------------------------------------------ start

  function wire() {
    $('tree-filter').addEventListener('input', (e) => { tree.filter = e.target.value; scheduleRender(); });
    $('tree-expand').addEventListener('click', () => { tree.closed.clear(); scheduleRender(); });
    $('tree-collapse').addEventListener('click', () => {
      for (const ns of Object.keys(tree.store)) tree.closed.add(ns);
      scheduleRender();
    });
    $('tree-reload').addEventListener('click', loadTree);
    $('events-filter').addEventListener('input', (e) => { events.filter = e.target.value; filterEvents(); });
    $('events-pause').addEventListener('click', () => {
      events.paused = !events.paused;
      $('events-pause').setAttribute('aria-pressed', String(events.paused));
      $('events-pause').textContent = events.paused ? 'Resume' : 'Pause';
      if (!events.paused) {
        const held = events.held;
        events.held = [];
        for (const ev of held) showEvent(ev);
      }
    });
    $('events-clear').addEventListener('click', () => {
      $('events').tBodies[0].replaceChildren();
      events.rows = 0;
      countEvents();
    });
    $('request-form').addEventListener('submit', sendRequest);
    $('request-method').addEventListener('change', showBody);
    wireDeliveries();
  }

  wire();
  renderTree();
  connect();
})();
