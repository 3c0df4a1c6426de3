// Injected by the shell at document start into the top frame of Kelvra's own
// windows only. The label and the token are filled in per web view; the page
// cannot choose either, and frames of another origin never see the token.
(() => {
  'use strict';
  const label = __KELVRA_LABEL__;
  const token = __KELVRA_TOKEN__;
  // The billing proof app is listed only in driven test runs that ask for it.
  const proofApp = __KELVRA_PROOF_APP__;
  const port = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kelvra;
  const post = port ? port.postMessage.bind(port) : null;
  const listeners = new Map();

  // The shell answers with its envelope as the reply's message text, which rejects the
  // post with an Error carrying it; a post fulfilled was dropped unanswered.
  function send(kind, body) {
    if (!post) return Promise.reject('Kelvra is not reachable from this page.');
    return post(JSON.stringify(Object.assign({ token, kind }, body))).then(
      () => {
        throw "Kelvra didn't answer.";
      },
      (e) => {
        let m;
        try {
          m = JSON.parse(e && e.message);
        } catch (_) {
          throw e;
        }
        if (m && m.ok === true) return m.value;
        throw m && m.error;
      },
    );
  }

  const api = {
    label,
    proofApp,
    invoke: (cmd, args) => send('invoke', { cmd, args: args === undefined ? {} : args }),
    shell: (service, args) => send('shell', { service, args: args === undefined ? {} : args }),
    listen(event, callback) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      set.add(callback);
      return () => set.delete(callback);
    },
    emit: (event, payload) => api.shell('event:emit', { event, payload: payload === undefined ? null : payload }),
    emitTo: (to, event, payload) =>
      api.shell('event:emit_to', { label: to, event, payload: payload === undefined ? null : payload }),
  };
  Object.freeze(api);
  Object.defineProperty(window, '__KELVRA__', { value: api, writable: false, configurable: false });
  Object.defineProperty(window, '__kelvraDeliver', {
    value: (event, payload) => {
      const set = listeners.get(event);
      if (!set) return;
      for (const cb of Array.from(set)) {
        try {
          cb({ event, payload });
        } catch (e) {
          console.error(e);
        }
      }
    },
    writable: false,
    configurable: false,
  });
})();
