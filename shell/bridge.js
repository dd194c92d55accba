// window.App: one async function per bound operation, the page's only way to the program.
// The shell fills in the config below with {names: [...], mode: "desktop" | "http" | "window"}
// and runs this before the page's own script. Desktop: calls go to the script message handler
// "tallowbrook" and come back through window.__tallowbrookReply. Browser mode: calls are
// POST /api/call/<name>, and file dialogs are drawn here as small in-page modals. Window (a
// browser's application window on browser mode): the address brings a start secret instead of
// the token, the page beats so that the program knows its window is open, and the keys and the
// menu the desktop window keeps from the page are kept from it here.
(function () {
  'use strict';
  const config = __TB_CONFIG__;
  const ARG_MESSAGE = '参数格式不正确';

  function encodeArgs(args) {
    try {
      return JSON.stringify(args);
    } catch (e) {
      return null;
    }
  }

  // The rejection of a failed call: the error text and, when the answer names one, its kind
  // ("cancelled" for a file dialog closed without a choice).
  function failure(reply) {
    const e = new Error(String(reply.error));
    if (typeof reply.kind === 'string' && reply.kind) e.kind = reply.kind;
    return e;
  }

  let call;
  if (config.mode === 'desktop') {
    // Held here so a page that later replaces window.webkit cannot take the calls.
    const handler = window.webkit.messageHandlers.tallowbrook;
    const pending = new Map();
    let nextId = 1;
    const settle = function (reply) {
      const p = pending.get(reply.id);
      if (!p) return;
      pending.delete(reply.id);
      if (reply.ok) p.resolve(reply.result === undefined ? null : reply.result);
      else p.reject(failure(reply));
    };
    Object.defineProperty(window, '__tallowbrookReply', { value: settle });
    call = function (name, args) {
      return new Promise(function (resolve, reject) {
        const body = encodeArgs(args);
        if (body === null) return reject(new Error(ARG_MESSAGE));
        const id = nextId++;
        pending.set(id, { resolve: resolve, reject: reject });
        handler.postMessage('{"id":' + id + ',"name":' + JSON.stringify(name) + ',"args":' + body + '}');
      });
    };
  } else {
    call = httpTransport(config.mode === 'window');
    if (config.mode === 'window') lockDown();
  }

  const ops = {};
  for (const name of config.names) {
    ops[name] = { async [name](...args) { return call(name, args); } }[name];
  }
  Object.defineProperty(window, 'App', { value: Object.freeze(ops), enumerable: true });

  // Browser mode ---------------------------------------------------------------------------

  // The desktop window's lockdown, without a shell to hold the keys: no menu of the browser's
  // own, and none of its reload, find, print, save, source, history or developer-tools keys.
  function lockDown() {
    const PLAIN = new Set(['F3', 'F5', 'F7', 'F12', 'BrowserRefresh', 'Find', 'PrintScreen', 'BrowserBack', 'BrowserForward']);
    const WITH_CTRL = new Set(['r', 'f', 'g', 'p', 'u', 's']);
    const WITH_CTRL_SHIFT = new Set(['i', 'j', 'c']);
    const ALT = new Set(['ArrowLeft', 'ArrowRight', 'Home']);
    function blocked(e) {
      if (PLAIN.has(e.key)) return true;
      if (e.altKey && !e.ctrlKey && ALT.has(e.key)) return true;
      if (!e.ctrlKey || e.altKey) return false;
      // The letter as typed and as placed on the keyboard: the browser's own keys follow the key's place.
      const letters = [String(e.key).toLowerCase()];
      if (/^Key[A-Z]$/.test(e.code || '')) letters.push(e.code.slice(3).toLowerCase());
      return letters.some((k) => WITH_CTRL.has(k) || (e.shiftKey && WITH_CTRL_SHIFT.has(k)));
    }
    window.addEventListener('keydown', function (e) {
      if (!blocked(e)) return;
      e.preventDefault();
      e.stopImmediatePropagation();
    }, true);
    window.addEventListener('contextmenu', function (e) {
      e.preventDefault();
    }, true);
  }

  function httpTransport(windowed) {
    const EXITED_MESSAGE = '程序已退出，请重新启动';
    const RETRY_MESSAGE = '操作失败，请稍后重试';
    // A request is sent this many times at most while the program proves it is there; the
    // heartbeat gives up after this many unanswered attempts, 0.25 s to 2 s apart.
    const SEND_ATTEMPTS = 4;
    const HEARTBEATS = 5;
    const HEARTBEAT_PAUSE_MS = 250;
    const DENIED_MESSAGE = '访问被拒绝，请使用程序启动时显示的地址打开页面';
    const UNVERIFIABLE_MESSAGE = '当前浏览器无法验证栖簿安程序，请使用程序启动时显示的地址打开页面';
    // Operations whose arguments hold a password: sent only to a server that has just
    // proved it knows this start's token.
    const CREDENTIAL_OPS = new Set(['Login', 'CreateFirstAdmin', 'ChangePassword', 'ResetUserPassword', 'CreateUser', 'UpdateUser']);
    const WINDOW_BEAT_MS = 2000;
    const TOKEN_KEY = 'tallowbrook-token';
    let token = takeToken();
    // This load of the page: a dialog asked by its calls is shown only here, and a reload or
    // a closed tab (its calls' connections gone) cancels it.
    const pageId = hex(window.crypto.getRandomValues(new Uint8Array(16)));
    let exited = false;
    let active = 0;
    let polling = false;
    let pollAbort = null;
    let lastDialog = 0;
    const queue = [];
    let showing = false;
    // Removes the dialog on screen, when one is.
    let dropShown = null;
    // Every request waits for the window's token.
    const ready = windowed ? exchangeStartSecret() : Promise.resolve();

    // The token comes once in the address (?token=), stays in this tab's sessionStorage
    // (scoped to this origin, port included, and kept over a reload) and leaves the address.
    // It travels only in the X-Tallowbrook-Token header: a cookie would go to every port.
    function takeToken() {
      try {
        const url = new URL(window.location.href);
        const fromUrl = url.searchParams.get('token');
        if (fromUrl) {
          window.sessionStorage.setItem(TOKEN_KEY, fromUrl);
          url.searchParams.delete('token');
          window.history.replaceState(window.history.state, '', url.pathname + url.search + url.hash);
          return fromUrl;
        }
        return window.sessionStorage.getItem(TOKEN_KEY) || '';
      } catch (e) {
        return '';
      }
    }

    // The window's address brings a start secret, not the token: it leaves the address at once and
    // is exchanged for this tab's token, once (the program refuses it after that). A tab that was
    // reloaded keeps the token it has.
    async function exchangeStartSecret() {
      let secret = '';
      try {
        const url = new URL(window.location.href);
        secret = url.searchParams.get('start') || '';
        if (secret) {
          url.searchParams.delete('start');
          window.history.replaceState(window.history.state, '', url.pathname + url.search + url.hash);
        }
      } catch (e) {
        secret = '';
      }
      if (secret) {
        try {
          const res = await askWithoutToken('/api/start', { secret: secret });
          const got = res.ok ? String((await res.json()).token || '') : '';
          if (got) {
            token = got;
            window.sessionStorage.setItem(TOKEN_KEY, got);
          }
        } catch (e) {
          // Without a token every call is refused and says so.
        }
      }
      if (token) startHeartbeat();
    }

    // The program ends when its window has gone, which only the page can tell: it beats while
    // open and says so when it goes (a request kept alive past the page's end, with the token).
    // Out of sight its timers may be slowed to one a minute, and it says that too.
    function startHeartbeat() {
      let gone = false;
      function beat(closing) {
        if (gone) return;
        gone = closing;
        fetch('/api/heartbeat', {
          method: 'POST',
          credentials: 'omit',
          cache: 'no-store',
          keepalive: closing,
          headers: headers({ 'Content-Type': 'application/json' }),
          body: closing ? '{"closing":true}' : document.visibilityState === 'hidden' ? '{"hidden":true}' : '{}',
        }).catch(function () {});
      }
      beat(false);
      setInterval(function () {
        beat(false);
      }, WINDOW_BEAT_MS);
      window.addEventListener('pagehide', function () {
        beat(true);
      });
      document.addEventListener('visibilitychange', function () {
        beat(false);
      });
    }

    function headers(extra) {
      return Object.assign({ 'X-Tallowbrook-Token': token, 'X-Tallowbrook-Page': pageId }, extra || {});
    }

    // A request to the program. A refused or reset connection may only mean a busy or paused
    // program: it is asked to prove it is still there, and the request is sent again. Once
    // it has really gone nothing is sent at all: whatever takes the port next must not
    // receive a call.
    async function send(url, init) {
      for (let attempt = 1; ; attempt++) {
        if (exited) throw new Error(EXITED_MESSAGE);
        try {
          return await fetch(url, Object.assign({ credentials: 'omit', cache: 'no-store' }, init));
        } catch (e) {
          if (e && e.name === 'AbortError') throw e;
          await stillThere();
          if (attempt >= SEND_ATTEMPTS) throw new Error(RETRY_MESSAGE);
        }
      }
    }

    function hex(bytes) {
      return Array.from(new Uint8Array(bytes), (b) => b.toString(16).padStart(2, '0')).join('');
    }

    // A question that carries no token: the proof, and the window's exchange for it.
    function askWithoutToken(path, question) {
      return fetch(path, {
        method: 'POST',
        credentials: 'omit',
        cache: 'no-store',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(question),
      });
    }

    // The server proves it knows the token: HMAC-SHA256(token, nonce) for a nonce chosen
    // here. The question carries no token, so a stranger on the port learns nothing from it.
    // True for the right proof, false for any other answer; fails when no answer comes.
    async function askProof() {
      const nonce = hex(window.crypto.getRandomValues(new Uint8Array(32)));
      const res = await askWithoutToken('/api/challenge', { nonce: nonce });
      let proof = '';
      try {
        proof = res.ok ? String((await res.json()).proof || '') : '';
      } catch (e) {
        proof = '';
      }
      const enc = new TextEncoder();
      const key = await window.crypto.subtle.importKey('raw', enc.encode(token), { name: 'HMAC', hash: 'SHA-256' }, false, ['sign']);
      const want = hex(await window.crypto.subtle.sign('HMAC', key, enc.encode(nonce)));
      return proof === want;
    }

    // The heartbeat after a failed connection, shared by every request that met one: the
    // program has gone when it answers with a wrong proof, or when none of a few attempts,
    // further and further apart, is answered at all. A paused program answers late, not never.
    let checking = null;
    function stillThere() {
      if (!checking) {
        checking = (async function () {
          for (let i = 0; i < HEARTBEATS; i++) {
            if (i > 0) await new Promise((r) => setTimeout(r, HEARTBEAT_PAUSE_MS * 2 ** (i - 1)));
            let proven;
            try {
              proven = await askProof();
            } catch (e) {
              continue;
            }
            if (proven) return;
            break;
          }
          exited = true;
          throw new Error(EXITED_MESSAGE);
        })().finally(function () {
          checking = null;
        });
      }
      return checking;
    }

    async function proveServer() {
      if (!token) throw new Error(DENIED_MESSAGE);
      if (!window.crypto || !window.crypto.subtle) throw new Error(UNVERIFIABLE_MESSAGE);
      if (exited) throw new Error(EXITED_MESSAGE);
      let proven;
      try {
        proven = await askProof();
      } catch (e) {
        return stillThere();
      }
      if (!proven) {
        exited = true;
        throw new Error(EXITED_MESSAGE);
      }
    }

    async function httpCall(name, args) {
      await ready;
      const body = encodeArgs(args);
      if (body === null) throw new Error(ARG_MESSAGE);
      if (exited) throw new Error(EXITED_MESSAGE);
      if (CREDENTIAL_OPS.has(name)) await proveServer();
      active++;
      startPolling();
      try {
        const res = await send('/api/call/' + encodeURIComponent(name), {
          method: 'POST',
          headers: headers({ 'Content-Type': 'application/json' }),
          body: body,
        });
        if (res.status === 403) throw new Error(DENIED_MESSAGE);
        if (!res.ok) {
          let text = '';
          try {
            text = String((await res.json()).error || '');
          } catch (e) {
            text = '';
          }
          throw new Error(res.status === 413 && text ? text : '栖簿安程序返回了错误（HTTP ' + res.status + '）');
        }
        const reply = await res.json();
        if (!reply.ok) throw failure(reply);
        return reply.result === undefined ? null : reply.result;
      } finally {
        active--;
        if (active === 0) {
          if (pollAbort) pollAbort.abort();
          // A dialog waits only while a call of this page does: with none running, any still
          // on screen was cancelled by the program and must not stay over the page.
          queue.length = 0;
          if (dropShown) dropShown();
        }
      }
    }

    // Dialogs are only ever asked for by a running call, so the long poll runs while calls do.
    async function startPolling() {
      if (polling) return;
      polling = true;
      try {
        while (active > 0) {
          pollAbort = new AbortController();
          let res;
          try {
            res = await send('/api/dialog?after=' + lastDialog, { headers: headers(), signal: pollAbort.signal });
          } catch (e) {
            if (exited) break;
            continue;
          }
          if (res.status === 200) {
            const d = await res.json();
            lastDialog = Math.max(lastDialog, d.id);
            queue.push(d);
            showNext();
          } else if (res.status !== 204) {
            await new Promise((r) => setTimeout(r, 1000));
          }
        }
      } finally {
        polling = false;
        pollAbort = null;
      }
    }

    function showNext() {
      if (showing || queue.length === 0) return;
      showing = true;
      const d = queue.shift();
      showDialog(d, function () {
        showing = false;
        showNext();
      });
    }

    async function answer(id, init) {
      try {
        const res = await send('/api/dialog/' + id, Object.assign({ method: 'POST' }, init, { headers: headers(init.headers) }));
        let data = {};
        try {
          data = await res.json();
        } catch (e) {
          data = {};
        }
        return { status: res.status, error: data.error || '' };
      } catch (e) {
        return { status: 0, error: EXITED_MESSAGE };
      }
    }

    function jsonBody(obj) {
      return { headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(obj) };
    }

    function el(tag, style, text) {
      const e = document.createElement(tag);
      Object.assign(e.style, style || {});
      if (text !== undefined) e.textContent = text;
      return e;
    }

    function button(text, primary) {
      const b = el('button', {
        minWidth: '72px', height: '32px', padding: '0 16px', borderRadius: '6px', cursor: 'pointer',
        fontSize: '14px', border: primary ? '1px solid #1f6feb' : '1px solid #c9d3e0',
        background: primary ? '#1f6feb' : '#fff', color: primary ? '#fff' : '#1f2d3d',
      }, text);
      b.type = 'button';
      return b;
    }

    function showDialog(d, done) {
      const save = d.kind === 'save';
      const overlay = el('div', {
        position: 'fixed', inset: '0', zIndex: '2147483647', background: 'rgba(15, 23, 42, 0.45)',
        display: 'flex', alignItems: 'center', justifyContent: 'center', fontFamily: 'sans-serif',
      });
      const box = el('div', {
        width: '440px', maxWidth: 'calc(100vw - 32px)', background: '#fff', borderRadius: '10px',
        boxShadow: '0 12px 40px rgba(0, 0, 0, 0.25)', padding: '20px 24px', color: '#1f2d3d',
      });
      box.setAttribute('role', 'dialog');
      box.setAttribute('aria-modal', 'true');
      box.setAttribute('aria-label', d.title || '');
      box.dataset.tbDialog = d.kind;
      const title = el('div', { fontSize: '16px', fontWeight: '600', marginBottom: '14px' }, d.title || '');
      box.appendChild(title);
      const filters = Array.isArray(d.filters) ? d.filters : [];

      let input;
      if (save) {
        const label = el('label', { display: 'block', fontSize: '13px', marginBottom: '6px' }, '文件名');
        input = el('input', {
          width: '100%', boxSizing: 'border-box', height: '34px', padding: '0 10px', fontSize: '14px',
          border: '1px solid #c9d3e0', borderRadius: '6px',
        });
        input.type = 'text';
        input.value = d.defaultName || '';
        input.dataset.tbField = 'name';
        label.appendChild(input);
        box.appendChild(label);
        if (d.folder) box.appendChild(el('div', { fontSize: '12px', color: '#5a6b80', marginTop: '6px', wordBreak: 'break-all' }, '保存到：' + d.folder));
      } else {
        input = el('input', { display: 'block', width: '100%', fontSize: '14px' });
        input.type = 'file';
        input.dataset.tbField = 'file';
        const accept = filters
          .flatMap((f) => String(f.pattern || '').split(';'))
          .map((p) => p.trim().replace(/^\*/, ''))
          .filter((p) => p.startsWith('.'));
        if (accept.length) input.accept = accept.join(',');
        box.appendChild(input);
      }
      if (filters.length) box.appendChild(el('div', { fontSize: '12px', color: '#5a6b80', marginTop: '6px' }, filters.map((f) => f.displayName).join('；')));
      const message = el('div', { fontSize: '13px', color: '#d93026', minHeight: '18px', marginTop: '8px' });
      message.dataset.tbField = 'message';
      box.appendChild(message);

      const row = el('div', { display: 'flex', justifyContent: 'flex-end', gap: '10px', marginTop: '10px' });
      const cancel = button('取消', false);
      cancel.dataset.tbAction = 'cancel';
      const ok = button(save ? '保存' : '打开', true);
      ok.dataset.tbAction = 'ok';
      row.appendChild(cancel);
      row.appendChild(ok);
      box.appendChild(row);
      overlay.appendChild(box);

      let busy = false;
      let overwrite = false;
      let closed = false;
      function close() {
        if (closed) return;
        closed = true;
        if (dropShown === close) dropShown = null;
        overlay.remove();
        done();
      }
      dropShown = close;
      async function run(init) {
        busy = true;
        ok.disabled = cancel.disabled = true;
        const r = await answer(d.id, init);
        busy = false;
        ok.disabled = cancel.disabled = false;
        return r;
      }
      async function onCancel() {
        if (busy) return;
        await run(jsonBody({ cancel: true }));
        close();
      }
      async function onOk() {
        if (busy) return;
        let r;
        if (save) {
          const name = input.value.trim();
          if (!name) {
            message.textContent = '请填写文件名';
            return;
          }
          r = await run(jsonBody(overwrite ? { name: name, overwrite: true } : { name: name }));
          if (r.status === 409) {
            overwrite = true;
            ok.textContent = '覆盖';
            message.textContent = r.error || '文件已存在，再次点击“覆盖”将替换它';
            return;
          }
        } else {
          const file = input.files && input.files[0];
          if (!file) {
            message.textContent = '请选择文件';
            return;
          }
          r = await run({
            headers: { 'Content-Type': 'application/octet-stream', 'X-File-Name': encodeURIComponent(file.name) },
            body: file,
          });
        }
        // 404: the dialog is gone (answered elsewhere or the program stopped waiting).
        if (r.status === 200 || r.status === 204 || r.status === 404) return close();
        message.textContent = r.error || EXITED_MESSAGE;
      }
      cancel.addEventListener('click', onCancel);
      ok.addEventListener('click', onOk);
      if (save) {
        input.addEventListener('input', function () {
          overwrite = false;
          ok.textContent = '保存';
          message.textContent = '';
        });
      }
      overlay.addEventListener('keydown', function (e) {
        if (e.key === 'Escape') {
          e.preventDefault();
          onCancel();
        } else if (e.key === 'Enter' && save && e.target === input) {
          e.preventDefault();
          onOk();
        }
      });
      (document.body || document.documentElement).appendChild(overlay);
      input.focus();
      if (save) {
        const dot = input.value.lastIndexOf('.');
        input.setSelectionRange(0, dot > 0 ? dot : input.value.length);
      }
    }

    return httpCall;
  }
})();
