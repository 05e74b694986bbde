// Run by the IPC benchmark through WebDriver in the granted shell's local page
// (quarn://localhost/), where the application command test_bytes answers
// `size` raw bytes. Times one result of config.bytesSize bytes per round trip:
//   bytes_scheme    invoke over the scheme transport: the bytes are the body
//                   of the scheme response;
//   bytes_queue     a message with the fallback flag clear, as a sender that
//                   posts messages first would send it: the shell stores the
//                   bytes in its data queue and the page pulls them with the
//                   channel fetch over the scheme;
//   bytes_inline    invoke after one scheme failure (what a Linux page does
//                   from then on): the shell writes the bytes into the
//                   callback script as a JSON array of numbers.
// And one binary payload of config.largeBytes bytes sent per round trip to
// the command test_receive, which answers a short receipt:
//   send_bytes_invoke  invoke with a Uint8Array, which the bridge's
//                      serializer passes on as octets;
//   send_bytes_raw     a raw fetch POST of the same bytes to the same ipc://
//                      address with the bridge's four headers: the shell's
//                      side alone.
// Calls back with { series, facts } or { error }.
const [config, done] = arguments;
const internals = window.__QUARN_INTERNALS__;
const results = { series: {}, facts: {} };

function expect(condition, what) {
  if (!condition) throw new Error(what);
}

async function measure(name, warmup, iterations, once, check) {
  const samples = [];
  for (let i = 0; i < warmup + iterations; i++) {
    const start = performance.now();
    const outcome = await once(i);
    const end = performance.now();
    check(outcome);
    if (i >= warmup) samples.push(end - start);
  }
  results.series[name] = samples;
}

const size = config.bytesSize;
const isBytes = (value) => {
  const bytes = value instanceof ArrayBuffer ? new Uint8Array(value) : value;
  expect(bytes && bytes.length === size && bytes[257] === 1 && bytes[size - 1] === (size - 1) % 256,
         'the bytes came back wrong: ' + Object.prototype.toString.call(value));
};

async function withFetchOnce(take, action) {
  const original = window.fetch;
  window.fetch = function (url, init) {
    window.fetch = original;
    return take(original, url, init);
  };
  try {
    return await action();
  } finally {
    window.fetch = original;
  }
}

// The smallest step performance.now() takes here: this page is not
// cross-origin isolated, so WebKit rounds to the millisecond.
function clockStep() {
  let step = Infinity;
  for (let n = 0; n < 20; n++) {
    const a = performance.now();
    let b = a;
    while (b === a) b = performance.now();
    step = Math.min(step, b - a);
  }
  return step;
}

async function run() {
  expect(internals, 'the page has no bridge');
  results.facts.clockStepMs = clockStep();
  let key = null;
  await withFetchOnce((original, url, init) => {
    key = new Headers(init.headers).get('Quarn-Invoke-Key');
    return original.call(window, url, init);
  }, () => internals.invoke('test_bytes', { size: 0 }));
  expect(key, 'the scheme request carried no invoke key');

  // A large binary payload to a granted command, before anything else has
  // grown the page's heap; both series in turn.
  let receiveUrl = null;
  await withFetchOnce((original, url, init) => {
    receiveUrl = String(url);
    return original.call(window, url, init);
  }, () => internals.invoke('test_receive', new Uint8Array(1)));
  expect(receiveUrl, 'no request URL for test_receive');
  const payload = new Uint8Array(config.largeBytes);
  for (let i = 0; i < payload.length; i++) payload[i] = i & 0xff;
  const receipt = 'received ' + payload.length + ' bytes';
  const isReceipt = (outcome) => expect(outcome === receipt, 'unexpected answer ' + JSON.stringify(outcome));
  const sendRaw = () => fetch(receiveUrl, {
    method: 'POST',
    body: payload,
    headers: { 'Content-Type': 'application/octet-stream', 'Quarn-Callback': '1', 'Quarn-Error': '2', 'Quarn-Invoke-Key': key },
  }).then((response) => response.json());
  const names = ['send_bytes_invoke', 'send_bytes_raw'];
  const once = { send_bytes_invoke: () => internals.invoke('test_receive', payload), send_bytes_raw: sendRaw };
  for (const name of names) results.series[name] = [];
  for (let i = 0; i < config.largeWarmup + config.largeIterations; i++) {
    for (const name of names) {
      const start = performance.now();
      const outcome = await once[name]();
      const end = performance.now();
      isReceipt(outcome);
      if (i >= config.largeWarmup) results.series[name].push(end - start);
    }
  }

  await measure('bytes_scheme', config.largeWarmup, config.largeIterations,
                () => internals.invoke('test_bytes', { size }), isBytes);

  const direct = () => new Promise((resolve, reject) => {
    const callback = internals.transformCallback(resolve, true);
    const error = internals.transformCallback(reject, true);
    window.ipc.postMessage(JSON.stringify({
      cmd: 'test_bytes', callback, error, payload: { size }, options: {}, __QUARN_INVOKE_KEY__: key,
    }));
  });
  await measure('bytes_queue', config.largeWarmup, config.largeIterations, direct, isBytes);

  await withFetchOnce(() => Promise.reject(new TypeError('refused once by the benchmark')),
                      () => internals.invoke('test_bytes', { size: 0 }));
  await measure('bytes_inline', config.largeWarmup, config.largeIterations,
                () => internals.invoke('test_bytes', { size }), isBytes);
}

run().then(() => done(results), (error) => done({ error: String(error) + '\n' + (error && error.stack) }));
