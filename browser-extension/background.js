// SPDX-License-Identifier: GPL-3.0-or-later
// Stillwick's browser extension: it keeps a native-messaging port to
// stillwick-browser-host, which relays to the Stillwick app, and answers the
// app's requests:
//   {id, type: "pages"}                 → {id, result: "title\taddress\n…"}
//   {id, type: "script", name, args}    → {id, result: value} or {id, error: {kind, message}}
// A page script runs by name from page-scripts.js; its parameters travel as
// the script's arguments and are never part of any script text.
'use strict';

// Chromium loads this file as a service worker; Firefox loads page-scripts.js
// before it as a background script.
if (typeof importScripts === 'function' && typeof runPageScript !== 'function') {
  importScripts('page-scripts.js');
}

const api = globalThis.browser ?? globalThis.chrome;
const HOST_NAME = 'local.stillwick.browser';
const FIRST_RETRY_MS = 1000;
const LONGEST_RETRY_MS = 30000;

let port = null;
let retryTimer = null;
let retryDelay = FIRST_RETRY_MS;
let connectedAt = 0;

function connect() {
  if (port) {
    return;
  }
  clearTimeout(retryTimer);
  retryTimer = null;
  let opened;
  try {
    opened = api.runtime.connectNative(HOST_NAME);
  } catch (error) {
    scheduleReconnect();
    return;
  }
  port = opened;
  connectedAt = Date.now();
  opened.onMessage.addListener((message) => {
    answer(opened, message);
  });
  opened.onDisconnect.addListener(() => {
    // Reading lastError marks it as handled (Chromium logs it otherwise).
    void api.runtime.lastError;
    if (port === opened) {
      port = null;
    }
    // A host that ran for a while went away for a reason of its own (the app
    // was updated, the host crashed): try again soon. One that could not be
    // started at all (not installed yet) is asked less and less often.
    if (Date.now() - connectedAt > 10000) {
      retryDelay = FIRST_RETRY_MS;
    }
    scheduleReconnect();
  });
}

function scheduleReconnect() {
  if (retryTimer !== null) {
    return;
  }
  retryTimer = setTimeout(() => {
    retryTimer = null;
    connect();
  }, retryDelay);
  retryDelay = Math.min(retryDelay * 2, LONGEST_RETRY_MS);
}

async function answer(from, message) {
  if (!message || typeof message !== 'object') {
    return;
  }
  const reply = { id: message.id };
  try {
    if (message.type === 'pages') {
      reply.result = await pages();
    } else if (message.type === 'script') {
      Object.assign(reply, await runScript(String(message.name), message.args));
    } else {
      reply.error = { kind: 'failed', message: `Unknown request ${message.type}` };
    }
  } catch (error) {
    reply.error = { kind: 'failed', message: String(error?.message ?? error) };
  }
  try {
    from.postMessage(reply);
  } catch (error) {
    // The port closed meanwhile; the app's request times out on its side.
  }
}

// The title and address of each window's active tab, one line each, the
// focused window first: the order in which windows are stacked on screen.
async function pages() {
  const windows = await api.windows.getAll({ populate: true, windowTypes: ['normal', 'popup', 'app'] });
  windows.sort((a, b) => Number(b.focused) - Number(a.focused));
  let output = '';
  for (const window of windows) {
    const tab = (window.tabs ?? []).find((candidate) => candidate.active);
    const address = tab?.url || tab?.pendingUrl;
    if (!address) {
      continue;
    }
    // A tab or a line break inside a title would split the line.
    const title = (tab.title ?? '').replace(/[\t\r\n\v\f\u0085\u2028\u2029]/g, ' ');
    output += `${title}\t${address}\n`;
  }
  return output;
}

// Refusals of the page itself, as opposed to a script that failed.
function isBlocked(message) {
  return /cannot access|cannot be scripted|host permission|permission to access|missing host|extensions gallery|webstore/i
    .test(message);
}

async function runScript(name, args) {
  const parameters = {};
  for (const [key, value] of Object.entries(args && typeof args === 'object' ? args : {})) {
    parameters[key] = String(value);
  }
  const [tab] = await api.tabs.query({ active: true, lastFocusedWindow: true });
  if (!tab) {
    return { error: { kind: 'failed', message: 'The browser has no window open.' } };
  }
  let results;
  try {
    results = await api.scripting.executeScript({
      target: { tabId: tab.id },
      func: runPageScript,
      args: [name, parameters],
    });
  } catch (error) {
    const message = String(error?.message ?? error);
    return { error: { kind: isBlocked(message) ? 'blocked' : 'failed', message } };
  }
  const first = results?.[0];
  if (first?.error) {
    return { error: { kind: 'failed', message: String(first.error?.message ?? first.error) } };
  }
  const outcome = first?.result;
  if (!outcome || typeof outcome !== 'object') {
    // runPageScript always answers with an object: without one it never ran
    // (pages of the browser itself are passed over without an error).
    return { error: { kind: 'blocked', message: 'The page took no script.' } };
  }
  if (outcome.missing) {
    return { error: { kind: 'missing', message: `Missing ${name}.js` } };
  }
  if ('error' in outcome) {
    return { error: { kind: 'failed', message: String(outcome.error) } };
  }
  return { result: outcome.value ?? null };
}

// A service worker or event page may be stopped and started again by the
// browser; every start connects, and the alarm brings a stopped one back.
api.alarms.create('stillwick-reconnect', { periodInMinutes: 1 });
api.alarms.onAlarm.addListener(() => connect());
api.runtime.onStartup.addListener(() => connect());
api.runtime.onInstalled.addListener(() => connect());
connect();
