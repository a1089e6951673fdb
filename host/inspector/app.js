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
  // Rows the event log keeps; older ones are dropped and counted.
  const MAX_EVENT_ROWS = 500;
  // Namespaces start folded once the store holds more keys than this.
  const FOLD_ABOVE_KEYS = 2000;
  // Key rows an unfolded namespace makes at first, and per "show more".
  const ROWS_PER_STEP = 500;
  // Matching keys a filter over a large store shows unfolded at first.
  const FILTER_OPEN_ROWS = 200;
  // A key row's usual height, and how far outside the tree's visible area
  // unfolded namespaces keep their rows.
  const ROW_PX = 27;
  const NEAR_PX = 800;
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
  //
  // The tree is drawn a namespace at a time and only where it can be seen:
  // every namespace has a head, but the rows of its keys are made only while
  // it is unfolded and near the tree's visible area, and are dropped again
  // when it scrolls far away. Events mark the namespaces they touch; the next
  // frame redraws those alone. Only a new store, filter or folding default
  // redraws every head.

  const tree = {
    store: {},
    flashes: new Map(),   // id -> {ns, type, until}, oldest first
    ghosts: new Map(),    // id -> {ns, key, value, until}: deleted, shown for a moment; oldest first
    ghostsByNs: new Map(),  // ns -> Map key -> ghost (keys) or the namespace's own ghost under `nsGhost`
    folded: new Map(),    // ns -> true (folded) or false (unfolded), as the user chose
    allOpen: null,        // Expand all / Collapse all; null: by the store's size
    openValues: new Set(),
    filter: '',
    loading: false,
    held: [],             // events that arrived while the store was being read
    renderQueued: false,
    expiryTimer: 0,
    all: true,            // every namespace needs drawing again
    dirty: new Set(),     // namespaces that need drawing again
    entries: new Map(),   // ns -> the namespace's nodes and what they show
    names: [],            // the namespaces shown, sorted
    keyCounts: new Map(), // ns -> number of keys
    keyTotal: 0,
    defaultOpen: true,
    search: new Map(),    // ns -> lower-case names and values of its keys, for the filter
    filterOpen: new Set(),  // namespaces a filter unfolded
    observer: null,
    emptyNote: null,
  };
  const nsGhost = Symbol('namespace');

  const nsId = (ns) => JSON.stringify([ns]);
  const keyId = (ns, key) => JSON.stringify([ns, key]);

  function touch(ns) {
    tree.dirty.add(ns);
    tree.search.delete(ns);
  }

  // Maps keep their entries oldest first (every entry lives FLASH_MS), so
  // expiry stops at the first one still running.
  function flash(ns, id, type) {
    tree.flashes.delete(id);
    tree.flashes.set(id, { ns, type, until: Date.now() + FLASH_MS });
  }

  function addGhost(ns, key, value) {
    const id = key === nsGhost ? nsId(ns) : keyId(ns, key);
    dropGhost(ns, key);
    const ghost = { ns, key, value, until: Date.now() + FLASH_MS };
    tree.ghosts.set(id, ghost);
    if (!tree.ghostsByNs.has(ns)) tree.ghostsByNs.set(ns, new Map());
    tree.ghostsByNs.get(ns).set(key, ghost);
  }

  function dropGhost(ns, key) {
    tree.ghosts.delete(key === nsGhost ? nsId(ns) : keyId(ns, key));
    const own = tree.ghostsByNs.get(ns);
    if (!own) return;
    own.delete(key);
    if (own.size === 0) tree.ghostsByNs.delete(ns);
  }

  function sameValue(a, b) {
    if (a === b) return true;
    if (!a || !b || typeof a !== 'object' || typeof b !== 'object' || Array.isArray(a) !== Array.isArray(b)) return false;
    const keys = Object.keys(a);
    if (keys.length !== Object.keys(b).length) return false;
    return keys.every((k) => hasOwn(b, k) && sameValue(a[k], b[k]));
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

  // A new copy of the whole store: only the namespaces that differ are
  // drawn again (the key and namespace events before it usually made them
  // equal already).
  function replaceStore(store) {
    const old = tree.store;
    tree.store = store;
    for (const ns of Object.keys(old)) {
      if (!hasOwn(store, ns) || !sameValue(old[ns], store[ns])) touch(ns);
    }
    for (const ns of Object.keys(store)) {
      if (!hasOwn(old, ns)) touch(ns);
    }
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
      replaceStore(type !== 'Delete' && isObject(data) ? data : {});
    } else if (uri.startsWith(NAMESPACES + '/')) {
      const { ns, key } = splitResource(uri.slice(NAMESPACES.length + 1));
      touch(ns);
      if (key === undefined) {
        if (type === 'Delete') {
          if (hasOwn(tree.store, ns)) {
            addGhost(ns, nsGhost);
            delete tree.store[ns];
          }
        } else {
          setMember(tree.store, ns, data);
          dropGhost(ns, nsGhost);
        }
        flash(ns, nsId(ns), type);
      } else {
        let space = tree.store[ns];
        if (type === 'Delete') {
          if (isObject(space) && hasOwn(space, key)) {
            addGhost(ns, key, space[key]);
            delete space[key];
          }
        } else {
          if (!hasOwn(tree.store, ns) || !isObject(space)) {
            space = {};
            setMember(tree.store, ns, space);
          }
          setMember(space, key, data);
          dropGhost(ns, key);
        }
        flash(ns, keyId(ns, key), type);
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
      tree.search.clear();
      tree.all = true;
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
    for (const [id, f] of tree.flashes) {
      if (f.until > now) break;
      tree.flashes.delete(id);
      tree.dirty.add(f.ns);
    }
    for (const g of tree.ghosts.values()) {
      if (g.until > now) break;
      dropGhost(g.ns, g.key);
      tree.dirty.add(g.ns);
    }
    let next = Infinity;
    for (const map of [tree.flashes, tree.ghosts]) {
      for (const entry of map.values()) {
        next = Math.min(next, entry.until);
        break;
      }
    }
    clearTimeout(tree.expiryTimer);
    if (next !== Infinity) tree.expiryTimer = setTimeout(scheduleRender, next - now + 20);
  }

  function compact(value) {
    return value === undefined ? 'null' : JSON.stringify(value);
  }

  // The filter's view of a namespace, made once per version of it.
  function searchText(ns, value) {
    let s = tree.search.get(ns);
    if (!s) {
      const keys = isObject(value) ? Object.keys(value) : [];
      s = { keys, names: keys.map((k) => k.toLowerCase()), values: keys.map((k) => compact(value[k]).toLowerCase()) };
      tree.search.set(ns, s);
    }
    return s;
  }

  // What the namespace shows under the current filter, or null when it is
  // not shown at all.
  function describe(ns, needle) {
    const exists = hasOwn(tree.store, ns);
    const value = exists ? tree.store[ns] : undefined;
    const own = tree.ghostsByNs.get(ns);
    const ghosts = own ? [...own.values()].filter((g) => g.key !== nsGhost) : [];
    if (!exists && !own) return null;
    let keys = isObject(value) ? Object.keys(value) : [];
    const total = keys.length;
    const nsMatches = !needle || ns.toLowerCase().includes(needle);
    if (!nsMatches) {
      const s = searchText(ns, value);
      keys = s.keys.filter((k, i) => s.names[i].includes(needle) || s.values[i].includes(needle));
    }
    const shownGhosts = ghosts.filter((g) => nsMatches || g.key.toLowerCase().includes(needle));
    if (!nsMatches && keys.length === 0 && shownGhosts.length === 0) return null;
    return { exists, value, total, keys, ghosts: shownGhosts };
  }

  // A filter over a large store unfolds the first matching namespaces only
  // (up to FILTER_OPEN_ROWS matching keys); the others show their number of
  // matches and unfold on a click.
  function isOpen(ns) {
    const folded = tree.folded.get(ns);
    if (folded !== undefined) return !folded;
    if (tree.allOpen !== null) return tree.allOpen;
    if (tree.filter.trim() && !tree.defaultOpen) return tree.filterOpen.has(ns);
    return tree.defaultOpen || Boolean(tree.filter.trim());
  }

  function valueCell(id, value) {
    const text = compact(value);
    const nested = value !== null && typeof value === 'object';
    if (!nested) return el('span', { class: 'value', text });
    const open = tree.openValues.has(id);
    const shown = open ? JSON.stringify(value, null, 2)
      : (text.length > PREVIEW_CHARS ? text.slice(0, PREVIEW_CHARS) + '…' : text);
    return el('span', { class: 'value nested' + (open ? ' open' : ''), title: open ? 'Fold' : 'Unfold', text: shown });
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

  // Clicks are handled once for the whole tree (see wire()).
  function keyRow(ns, key, value, ghost) {
    const id = keyId(ns, key);
    return el('div', { class: 'key' + (ghost ? ' flash-Delete' : flashClass(id)), 'data-ns': ns, 'data-key': key },
      el('span', { class: 'key-name' }, key, ghost ? el('span', { class: 'badge', text: 'Delete' }) : badge(id)),
      el('span', { class: 'type', text: kindOf(value) }),
      valueCell(id, value),
      el('button', { type: 'button', class: 'copy', title: 'Copy this key\'s endpoint URL' }, 'copy path'));
  }

  function setText(node, text) {
    if (node.textContent !== text) node.textContent = text;
  }

  // A head's parts are made once and changed in place: a new filter or a
  // folding touches every head, mostly to change nothing or one text.
  function drawHead(entry) {
    const { ns, info, head } = entry;
    const id = nsId(ns);
    const { exists, value, total } = info;
    if (!entry.parts) {
      entry.parts = { caret: el('span', { class: 'caret' }), name: el('span', { class: 'ns-name', text: ns === '' ? '(empty name)' : ns }),
        badge: null, type: el('span', { class: 'type' }), count: el('span', { class: 'muted' }) };
      head.append(entry.parts.caret, entry.parts.name, entry.parts.type, entry.parts.count);
    }
    const parts = entry.parts;
    const f = tree.flashes.get(id);
    const className = 'ns-head' + (exists ? flashClass(id) : ' flash-Delete');
    if (head.className !== className) head.className = className;
    setText(parts.caret, entry.open ? '▾' : '▸');
    const mark = exists ? (f ? f.type : '') : 'Delete';
    if (mark && !parts.badge) {
      parts.badge = el('span', { class: 'badge' });
      parts.name.after(parts.badge);
    } else if (!mark && parts.badge) {
      parts.badge.remove();
      parts.badge = null;
    }
    if (mark) setText(parts.badge, mark);
    setText(parts.type, exists ? kindOf(value) : 'deleted');
    setText(parts.count, !isObject(value) ? ''
      : tree.filter.trim() ? `${info.keys.length} of ${total} key${total === 1 ? '' : 's'} match`
        : `${total} key${total === 1 ? '' : 's'}`);
  }

  function drawBody(entry) {
    const { ns, info, body } = entry;
    const { exists, value, ghosts } = info;
    const keys = info.keys.slice().sort();
    const rows = keys.slice(0, entry.limit).map((key) => keyRow(ns, key, value[key], false));
    if (keys.length > entry.limit) {
      rows.push(el('div', { class: 'empty-note' }, `${keys.length - entry.limit} more key(s) `,
        el('button', { type: 'button', class: 'show-more copy', text: `show ${Math.min(ROWS_PER_STEP, keys.length - entry.limit)} more` })));
    }
    for (const g of ghosts) rows.push(keyRow(ns, g.key, g.value, true));
    if (exists && !isObject(value)) {
      rows.push(el('div', { class: 'empty-note', text: value === null ? 'the empty value: no keys' : `not a structure: ${compact(value)}` }));
    } else if (keys.length === 0 && ghosts.length === 0 && exists) {
      rows.push(el('div', { class: 'empty-note', text: 'no keys' }));
    }
    body.style.height = '';
    body.replaceChildren(...rows);
    entry.drawn = true;
  }

  // Unfolded but far from view: an empty body of about the rows' height, so
  // that the scroll bar stays true until the rows are made.
  function reserveBody(entry) {
    const rows = Math.min(entry.info.keys.length, entry.limit) + entry.info.ghosts.length || 1;
    entry.body.replaceChildren();
    entry.body.style.height = `${rows * ROW_PX}px`;
    entry.drawn = false;
  }

  // Only unfolded namespaces are watched for nearness: the observer then
  // tells at once whether one is near.
  function drawEntry(entry) {
    const open = isOpen(entry.ns);
    if (open !== entry.open) {
      if (open) tree.observer.observe(entry.node);
      else tree.observer.unobserve(entry.node);
      entry.near = false;
    }
    entry.open = open;
    entry.node.classList.toggle('closed', !open);
    drawHead(entry);
    if (!entry.open) {
      entry.body.replaceChildren();
      entry.body.style.height = '';
      entry.drawn = false;
    } else if (entry.near) {
      drawBody(entry);
    } else {
      reserveBody(entry);
    }
  }

  function newEntry(ns) {
    const head = el('div', { class: 'ns-head' });
    const body = el('div', { class: 'keys' });
    const entry = { ns, head, body, node: el('div', { class: 'ns', 'data-ns': ns }, head, body),
      open: false, near: false, drawn: false, limit: ROWS_PER_STEP, info: null, parts: null };
    tree.entries.set(ns, entry);
    return entry;
  }

  function removeEntry(ns) {
    const entry = tree.entries.get(ns);
    if (!entry) return;
    tree.observer.unobserve(entry.node);
    entry.node.remove();
    tree.entries.delete(ns);
  }

  // Index of `ns` in the sorted names, or where it would go.
  function place(ns) {
    let low = 0;
    let high = tree.names.length;
    while (low < high) {
      const mid = (low + high) >> 1;
      if (tree.names[mid] < ns) low = mid + 1;
      else high = mid;
    }
    return low;
  }

  function countKeys(ns) {
    const value = hasOwn(tree.store, ns) ? tree.store[ns] : undefined;
    const count = isObject(value) ? Object.keys(value).length : 0;
    tree.keyTotal += count - (tree.keyCounts.get(ns) || 0);
    if (count) tree.keyCounts.set(ns, count);
    else tree.keyCounts.delete(ns);
  }

  function renderAll(needle) {
    tree.keyCounts.clear();
    tree.keyTotal = 0;
    for (const ns of Object.keys(tree.store)) countKeys(ns);
    tree.defaultOpen = tree.keyTotal <= FOLD_ABOVE_KEYS;
    const names = new Set(Object.keys(tree.store));
    for (const ns of tree.ghostsByNs.keys()) names.add(ns);
    const shown = [];
    tree.filterOpen.clear();
    let budget = FILTER_OPEN_ROWS;
    for (const ns of [...names].sort()) {
      const info = describe(ns, needle);
      if (!info) continue;
      if (needle && budget > 0) {
        tree.filterOpen.add(ns);
        budget -= info.keys.length + info.ghosts.length;
      }
      const entry = tree.entries.get(ns) || newEntry(ns);
      entry.info = info;
      drawEntry(entry);
      shown.push(entry.node);
    }
    tree.names = shown.map((node) => node.dataset.ns);
    const keep = new Set(tree.names);
    for (const ns of [...tree.entries.keys()]) if (!keep.has(ns)) removeEntry(ns);
    // Moving thousands of nodes costs a layout of all of them: the common
    // case, the same namespaces in the same order, moves none.
    const view = $('tree');
    const children = view.children;
    if (children.length !== shown.length || shown.some((node, i) => children[i] !== node)) view.replaceChildren(...shown);
  }

  function renderDirty(needle) {
    for (const ns of tree.dirty) countKeys(ns);
    // Crossing the folding threshold changes every namespace's default.
    if ((tree.keyTotal <= FOLD_ABOVE_KEYS) !== tree.defaultOpen) {
      renderAll(needle);
      return;
    }
    for (const ns of tree.dirty) {
      const info = describe(ns, needle);
      let entry = tree.entries.get(ns);
      const at = place(ns);
      if (!info) {
        if (entry) {
          removeEntry(ns);
          tree.names.splice(at, 1);
        }
        continue;
      }
      if (!entry) {
        entry = newEntry(ns);
        const next = tree.entries.get(tree.names[at]);
        $('tree').insertBefore(entry.node, next ? next.node : null);
        tree.names.splice(at, 0, ns);
      }
      entry.info = info;
      drawEntry(entry);
    }
  }

  function renderTree() {
    expire(Date.now());
    const needle = tree.filter.trim().toLowerCase();
    if (tree.all) renderAll(needle);
    else renderDirty(needle);
    tree.all = false;
    tree.dirty.clear();
    if (!tree.emptyNote) tree.emptyNote = el('div', { class: 'empty-note' });
    tree.emptyNote.textContent = needle ? 'Nothing matches the filter.' : 'The store is empty.';
    if (tree.names.length === 0) $('tree').append(tree.emptyNote);
    else tree.emptyNote.remove();
    if (!$('tree-summary').classList.contains('error-message')) {
      let matching = 0;
      for (const entry of tree.entries.values()) matching += entry.info.keys.length;
      const namespaces = tree.names.length;
      $('tree-summary').textContent = needle
        ? `${namespaces} namespace(s), ${matching} of ${tree.keyTotal} keys match`
        : `${namespaces} namespace(s), ${tree.keyTotal} keys`;
    }
    warmSearch();
  }

  // Makes the filter's text of every namespace while the page is idle, so
  // that the first filter does not pay for it.
  let warming = false;
  function warmSearch() {
    if (warming || typeof requestIdleCallback !== 'function') return;
    warming = true;
    requestIdleCallback(function step(deadline) {
      for (const ns of Object.keys(tree.store)) {
        if (deadline.timeRemaining() < 2) {
          requestIdleCallback(step);
          return;
        }
        if (!tree.search.has(ns)) searchText(ns, tree.store[ns]);
      }
      warming = false;
    });
  }

  // Rows are made for unfolded namespaces near the visible part of the tree
  // and dropped when they are far from it.
  function watchNearness() {
    tree.observer = new IntersectionObserver((seen) => {
      for (const s of seen) {
        const entry = tree.entries.get(s.target.dataset.ns);
        if (!entry || entry.node !== s.target) continue;
        entry.near = s.isIntersecting;
        if (!entry.open) continue;
        if (entry.near && !entry.drawn) drawBody(entry);
        else if (!entry.near && entry.drawn) {
          const height = entry.body.offsetHeight;
          entry.body.replaceChildren();
          entry.body.style.height = `${height}px`;
          entry.drawn = false;
        }
      }
    }, { root: $('tree'), rootMargin: `${NEAR_PX}px 0px` });
  }

  function onTreeClick(e) {
    const target = e.target;
    const node = target.closest('.ns');
    if (!node) return;
    const ns = node.dataset.ns;
    const entry = tree.entries.get(ns);
    if (!entry) return;
    const row = target.closest('.key');
    if (target.closest('.ns-head')) {
      tree.folded.set(ns, entry.open);
    } else if (row && target.closest('.copy')) {
      copyText(keyUrl(row.dataset.ns, row.dataset.key));
      return;
    } else if (row && target.closest('.value.nested')) {
      const id = keyId(row.dataset.ns, row.dataset.key);
      if (tree.openValues.has(id)) tree.openValues.delete(id);
      else tree.openValues.add(id);
    } else if (target.closest('.show-more')) {
      entry.limit += ROWS_PER_STEP;
    } else {
      return;
    }
    tree.dirty.add(ns);
    scheduleRender();
  }

  function setAllOpen(open) {
    tree.folded.clear();
    tree.allOpen = open;
    tree.all = true;
    scheduleRender();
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
  //
  // The log keeps the newest MAX_EVENT_ROWS rows; older ones are dropped and
  // counted. Events are added once a frame, so a burst (a large store's
  // thousands of key events) makes rows for its newest events only. A row
  // keeps its event's text; the payload is laid out when first unfolded.

  const events = {
    paused: false, held: [], filter: '', pending: [], queued: false, rows: 0, dropped: 0,
    raw: new WeakMap(),  // row -> its event's text
  };

  // Notes about the stream itself show whatever the filter.
  function eventMatches(row) {
    if (row.classList.contains('note')) return true;
    const needle = events.filter.trim().toLowerCase();
    return !needle || row.dataset.search.includes(needle);
  }

  function note(text) {
    queueRow({ note: text });
  }

  function queueRow(item) {
    events.pending.push(item);
    if (events.pending.length > MAX_EVENT_ROWS) {
      events.pending.shift();
      events.dropped += 1;
    }
    if (events.queued) return;
    events.queued = true;
    requestAnimationFrame(flushRows);
  }

  function eventRow({ ev, raw }) {
    const p = isObject(ev.payload) ? ev.payload : {};
    const uri = typeof p.uri === 'string' ? p.uri : '';
    const type = typeof p.eventType === 'string' ? p.eventType : '';
    const row = el('tr', { class: 'event', title: 'Show or hide the payload', 'data-search': `${ev.name} ${uri} ${type}`.toLowerCase() },
      el('td', { class: 'time', text: ev.time ? formatTime(ev.time) : '' }),
      el('td', { class: 'name', text: ev.name }),
      el('td', { class: 'uri', text: uri }),
      el('td', { class: `kind type-${type}`, text: type }),
      el('td', {}, el('button', { type: 'button', class: 'more copy', text: 'payload ▸' })));
    events.raw.set(row, raw);
    return row;
  }

  function flushRows() {
    events.queued = false;
    const items = events.pending;
    events.pending = [];
    const body = $('events').tBodies[0];
    const rows = document.createDocumentFragment();
    for (let i = items.length - 1; i >= 0; i -= 1) {
      const item = items[i];
      const row = item.note !== undefined
        ? el('tr', { class: 'note', 'data-search': item.note.toLowerCase() }, el('td', { colspan: 5, text: item.note }))
        : eventRow(item);
      row.hidden = !eventMatches(row);
      rows.append(row);
    }
    body.prepend(rows);
    events.rows += items.length;
    while (events.rows > MAX_EVENT_ROWS && body.lastElementChild) {
      const last = body.lastElementChild;
      if (!last.classList.contains('payload')) {
        events.rows -= 1;
        events.dropped += 1;
      }
      last.remove();
    }
    countEvents();
  }

  // The payload row is made on the first unfold, from the event's text.
  function togglePayload(row) {
    let payloadRow = row.nextElementSibling;
    if (!payloadRow || !payloadRow.classList.contains('payload')) {
      let text = '';
      try { text = JSON.stringify(JSON.parse(events.raw.get(row)).payload, null, 2); } catch (e) { text = ''; }
      payloadRow = el('tr', { class: 'payload', hidden: true }, el('td', { colspan: 5 }, el('pre', { class: 'code', text })));
      row.after(payloadRow);
    }
    payloadRow.hidden = !payloadRow.hidden;
    row.querySelector('.more').textContent = payloadRow.hidden ? 'payload ▸' : 'payload ▾';
  }

  function showEvent(item) {
    if (!events.paused) {
      queueRow(item);
      return;
    }
    events.held.push(item);
    if (events.held.length > MAX_EVENT_ROWS) {
      events.held.shift();
      events.dropped += 1;
    }
    $('events-pause').textContent = `Resume (${events.held.length} new)`;
  }

  function countEvents() {
    let shown = 0;
    for (const row of $('events').tBodies[0].rows) {
      if (!row.hidden && !row.classList.contains('payload')) shown += 1;
    }
    $('events-count').textContent = `${shown} shown` + (events.dropped
      ? ` · ${events.dropped} older dropped (the log keeps ${MAX_EVENT_ROWS})` : '');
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

  // The log needs only an event's name, time, uri and type. A large event
  // that the tree does not apply (history, or the copy published on its
  // channel) is not parsed: they are read from the end of its text, where
  // the host writes them after the payload's data. Any other shape is parsed.
  const SKIM_BYTES = 65536;
  const TAIL = /"eventType":("(?:[^"\\]|\\.)*"),"uri":("(?:[^"\\]|\\.)*")\},"sequence":\d+,"time":(\d+)(,"replayed":true)?\}$/;

  function skim(name, data) {
    if (data.length < SKIM_BYTES) return null;
    const m = TAIL.exec(data.slice(-4096));
    if (!m || (name === RESOURCE_EVENT && !m[4])) return null;
    try {
      return { name, time: Number(m[3]), replayed: Boolean(m[4]), payload: { eventType: JSON.parse(m[1]), uri: JSON.parse(m[2]) } };
    } catch (e) {
      return null;
    }
  }

  function onStreamEvent(name, data) {
    let ev = skim(name, data);
    if (ev) {
      showEvent({ ev, raw: data });
      return;
    }
    try { ev = JSON.parse(data); } catch (e) { return; }
    ev.name = ev.name || name;
    showEvent({ ev, raw: data });
    // Events published before the page connected are history: logged only,
    // since the store read on connecting already holds their effect.
    if (ev.replayed) return;
    if (ev.name === RESOURCE_EVENT) {
      if (tree.loading) tree.held.push(ev.payload);
      else applyResourceEvent(ev.payload);
    }
    refreshStateSoon();
  }

  // The server's greeting says how much history it left out (see connect()).
  const LEFT_OUT = /^: connected, (\d+) earlier events left out/;

  function onBlock(block) {
    let name = 'message';
    const data = [];
    for (const line of block.split('\n')) {
      if (line.startsWith(':')) {
        const left = LEFT_OUT.exec(line);
        if (left) {
          events.dropped += Number(left[1]);
          countEvents();
        }
        continue;
      }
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
  // directly, to reconnect and read the store again. The first connection
  // asks for the history the log can hold, no more.
  async function connect() {
    const replay = stream.first;
    setConnection('connecting', stream.wasLive ? 'reconnecting…' : 'connecting…');
    try {
      const response = await fetch(HOST + 'events' + (replay ? `?replay=1&last=${MAX_EVENT_ROWS}` : ''), { cache: 'no-store' });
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
        let start = 0;
        let end;
        while ((end = buffer.indexOf('\n\n', start)) >= 0) {
          onBlock(buffer.slice(start, end));
          start = end + 2;
        }
        buffer = buffer.slice(start);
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
    watchNearness();
    $('tree').addEventListener('click', onTreeClick);
    $('tree-filter').addEventListener('input', (e) => { tree.filter = e.target.value; tree.all = true; scheduleRender(); });
    $('tree-expand').addEventListener('click', () => setAllOpen(true));
    $('tree-collapse').addEventListener('click', () => setAllOpen(false));
    $('tree-reload').addEventListener('click', loadTree);
    $('events-filter').addEventListener('input', (e) => { events.filter = e.target.value; filterEvents(); });
    $('events').tBodies[0].addEventListener('click', (e) => {
      const row = e.target.closest('tr.event');
      if (row) togglePayload(row);
    });
    $('events-pause').addEventListener('click', () => {
      events.paused = !events.paused;
      $('events-pause').setAttribute('aria-pressed', String(events.paused));
      $('events-pause').textContent = events.paused ? 'Resume' : 'Pause';
      if (!events.paused) {
        const held = events.held;
        events.held = [];
        for (const item of held) queueRow(item);
      }
    });
    $('events-clear').addEventListener('click', () => {
      $('events').tBodies[0].replaceChildren();
      events.pending = [];
      events.rows = 0;
      events.dropped = 0;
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
