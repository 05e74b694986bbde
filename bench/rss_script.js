// Run by the RSS-over-time benchmark through WebDriver in the granted shell's
// local page (quarn://localhost/), one phase per call; the driver reads the
// shell's memory between phases. Each round trip is awaited before the next:
//   invokes  `count` invokes of test_bytes {size: 16} over the scheme
//            transport (request, gate, command, response);
//   events   `count` emits of the event "bench-tick" with a small payload,
//            each awaited until the page's listener has received it (emit
//            command, then the shell's delivery script).
// Calls back with { done: count, ms } or { error }.
const [config, done] = arguments;
const internals = window.__QUARN_INTERNALS__;

async function listener() {
  if (window.__rssBench) return window.__rssBench;
  const bench = { waiting: null, received: 0 };
  const handler = internals.transformCallback((envelope) => {
    bench.received++;
    if (bench.waiting && envelope.payload.i === bench.waiting.i) {
      const resolve = bench.waiting.resolve;
      bench.waiting = null;
      resolve();
    }
  }, false);
  await internals.invoke('plugin:event|listen', { event: 'bench-tick', target: { kind: 'Any' }, handler });
  window.__rssBench = bench;
  return bench;
}

async function run() {
  if (!internals) throw new Error('the page has no bridge');
  const start = performance.now();
  if (config.phase === 'invokes') {
    for (let i = 0; i < config.count; i++) {
      const bytes = await internals.invoke('test_bytes', { size: 16 });
      const view = bytes instanceof ArrayBuffer ? new Uint8Array(bytes) : bytes;
      if (!view || view.length !== 16 || view[15] !== 15) throw new Error('test_bytes answered wrong');
    }
  } else if (config.phase === 'events') {
    const bench = await listener();
    for (let i = 0; i < config.count; i++) {
      const delivered = new Promise((resolve) => { bench.waiting = { i, resolve }; });
      await internals.invoke('plugin:event|emit', { event: 'bench-tick', payload: { i, text: 'tick ' + i } });
      await delivered;
    }
  } else {
    throw new Error('unknown phase ' + config.phase);
  }
  return { done: config.count, ms: performance.now() - start };
}

run().then(done, (error) => done({ error: String(error) + '\n' + (error && error.stack) }));
