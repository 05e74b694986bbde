// The little of a browser page that the bridge scripts touch, for running
// them in a bare JavaScriptCore context. Everything they do to the outside
// world is recorded on `stub`.
'use strict';

globalThis.window = globalThis;

const stub = {
  posted: [], // strings given to the "ipc" script message handler
  fetches: [], // { url, method, body, headers } of every fetch
  warnings: [], // console.warn lines
  errors: [], // console.error lines
  documentListeners: {}, // type -> [listener]
  windowListeners: {}, // type -> [{ listener, options }]
  timeouts: [], // { callback, delay }
  // How fetch answers: a function of the request that returns
  // { fail: reason } or { headers: {...}, body: text }.
  respond: () => ({ headers: { 'Quarn-Response': 'ok', 'Content-Type': 'application/json' }, body: 'null' }),
  resolved: [], // what settled invoke promises gave: ['ok', value] or ['error', value]
};
globalThis.stub = stub;

function describe(value) {
  if (value instanceof Error) {
    return `${value.name}: ${value.message}`;
  }
  if (typeof value === 'object' && value !== null) {
    return JSON.stringify(value);
  }
  return String(value);
}

globalThis.console = {
  log() {},
  info() {},
  debug() {},
  warn: (...args) => stub.warnings.push(args.map(describe).join(' ')),
  error: (...args) => stub.errors.push(args.map(describe).join(' ')),
};

// The bridge world's handler: it is given {url, message}.
stub.senders = []; // the `url` of every posted message
window.webkit = {
  messageHandlers: {
    ipc: {
      postMessage: (posted) => {
        stub.posted.push(posted.message);
        stub.senders.push(posted.url);
      },
    },
  },
};

// Predictable ids: 1, 2, 3, ...
let nextRandom = 1;
window.crypto = {
  getRandomValues(array) {
    for (let i = 0; i < array.length; i++) {
      array[i] = nextRandom++;
    }
    return array;
  },
};

globalThis.setTimeout = (callback, delay) => {
  stub.timeouts.push({ callback, delay });
  return stub.timeouts.length;
};
stub.runTimeouts = () => {
  const due = stub.timeouts.splice(0, stub.timeouts.length);
  for (const { callback } of due) {
    callback();
  }
};

class Headers {
  constructor(init) {
    this.entries = new Map();
    if (init instanceof Headers) {
      init.entries.forEach((value, name) => this.entries.set(name, value));
    } else if (init) {
      for (const name of Object.keys(init)) {
        this.set(name, init[name]);
      }
    }
  }
  set(name, value) {
    this.entries.set(String(name).toLowerCase(), String(value));
  }
  get(name) {
    const value = this.entries.get(String(name).toLowerCase());
    return value === undefined ? null : value;
  }
  toObject() {
    return Object.fromEntries(this.entries);
  }
}
globalThis.Headers = Headers;

globalThis.fetch = (url, init) => {
  const request = {
    url,
    method: init.method,
    body: init.body,
    headers: init.headers.toObject(),
  };
  stub.fetches.push(request);
  const answer = stub.respond(request);
  if (answer.fail) {
    return Promise.reject(new TypeError(answer.fail));
  }
  const headers = new Headers(answer.headers);
  return Promise.resolve({
    headers,
    json: () => Promise.resolve(JSON.parse(answer.body)),
    text: () => Promise.resolve(answer.body),
    arrayBuffer: () => Promise.resolve(new Uint8Array([...answer.body].map((c) => c.charCodeAt(0))).buffer),
  });
};

// Elements: tag name, attributes, parent. Text nodes and SVG are plain
// objects, not HTMLElements, as in a page.
class HTMLElement {
  constructor(tagName, attributes = {}, parent = null) {
    this.tagName = tagName;
    this.attributes = attributes;
    this.parent = parent;
  }
  hasAttribute(name) {
    return Object.prototype.hasOwnProperty.call(this.attributes, name);
  }
  getAttribute(name) {
    return this.hasAttribute(name) ? this.attributes[name] : null;
  }
}
globalThis.HTMLElement = HTMLElement;

class CustomEvent {
  constructor(type, init = {}) {
    this.type = type;
    this.detail = init.detail === undefined ? null : init.detail;
    this.immediatePropagationStopped = false;
  }
  stopImmediatePropagation() {
    this.immediatePropagationStopped = true;
  }
}
globalThis.CustomEvent = CustomEvent;

// An event on the document reaches the window's capturing listeners first,
// then the document's own.
class EventTarget {
  dispatchEvent(event) {
    const listeners = [
      ...(stub.windowListeners[event.type] || []).map(({ listener }) => listener),
      ...(this === window.document ? stub.documentListeners[event.type] || [] : []),
    ];
    for (const listener of listeners) {
      if (event.immediatePropagationStopped) {
        break;
      }
      listener(event);
    }
    return true;
  }
}
globalThis.EventTarget = EventTarget;

window.document = Object.assign(Object.create(EventTarget.prototype), {
  URL: 'https://brelq.app/app/',
  addEventListener(type, listener) {
    (stub.documentListeners[type] = stub.documentListeners[type] || []).push(listener);
  },
});

window.addEventListener = (type, listener, options) => {
  (stub.windowListeners[type] = stub.windowListeners[type] || []).push({ listener, options });
};

// A mouse event as the document's listener sees it; returns what happened to it.
stub.mousedown = (target, { button = 0, detail = 1, pathPrefix = [] } = {}) => {
  const path = [...pathPrefix];
  for (let node = target; node; node = node.parent) {
    path.push(node);
  }
  path.push(window.document, window);
  const event = {
    type: 'mousedown',
    target,
    button,
    detail,
    defaultPrevented: false,
    immediatePropagationStopped: false,
    composedPath: () => path,
    preventDefault() {
      this.defaultPrevented = true;
    },
    stopImmediatePropagation() {
      this.immediatePropagationStopped = true;
    },
  };
  for (const listener of stub.documentListeners.mousedown || []) {
    listener(event);
  }
  return event;
};

stub.windowEvent = (type, fields) => {
  const event = {
    type,
    defaultPrevented: false,
    preventDefault() {
      this.defaultPrevented = true;
    },
    ...fields,
  };
  for (const { listener } of stub.windowListeners[type] || []) {
    listener(event);
  }
  return event;
};

// Invokes and records how the promise settles.
stub.invoke = (...args) => {
  const entry = {};
  stub.resolved.push(entry);
  window.__QUARN_INTERNALS__.invoke(...args).then(
    (value) => {
      entry.ok = value;
    },
    (error) => {
      entry.error = error;
    }
  );
  return entry;
};
