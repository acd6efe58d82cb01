// Installed before any page script: stands in for the WebKit message handler of the native shell
// and answers the page's calls from a script, speaking the shell's message format. It lives only
// in the browser tests; the shipped bundle has no hook for it.
(() => {
  const script = window.__BRIDGE_SCRIPT__ || {};
  const bridge = { calls: [], violations: [] };
  window.__BRIDGE__ = bridge;

  document.addEventListener('securitypolicyviolation', (event) => {
    bridge.violations.push(`${event.violatedDirective} ${event.blockedURI}`);
  });

  // Native-to-page messages are JSON text handed to the page's delivery function, in order.
  const deliver = (message) => {
    setTimeout(() => window.__ZORVANE_IPC__.deliver(JSON.stringify(message)), 0);
  };

  const postMessage = (text) => {
    const call = JSON.parse(text);
    bridge.calls.push(call);
    const answer = script[call.cmd];
    if (answer !== undefined && answer.hold) {
      // Never answered: the page waits, as it would on a command still running.
    } else if (answer === undefined) {
      deliver({ type: 'reply', id: call.id, ok: false, error: `Command ${call.cmd} not found` });
    } else if ('error' in answer) {
      deliver({ type: 'reply', id: call.id, ok: false, error: answer.error });
    } else {
      deliver({ type: 'reply', id: call.id, ok: true, value: answer.value ?? null });
    }
  };

  window.webkit = { messageHandlers: { ipc: { postMessage } } };
})();
