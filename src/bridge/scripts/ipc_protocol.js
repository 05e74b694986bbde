// The request sender. The invoke key lives only in this closure: no global
// holds it and no function's source text contains it.
(function () {
  const processIpcMessage = __RAW_process_ipc_message_fn__;
  const osName = __TEMPLATE_os_name__;
  const fetchChannelDataCommand = __TEMPLATE_fetch_channel_data_command__;
  const invokeKey = __TEMPLATE_invoke_key__;

  // Set for the rest of the page's life once one scheme request has failed.
  let customProtocolIpcFailed = false;

  // On Linux the scheme carries every command; the channel fetch must be
  // able to use it wherever the shell runs.
  function canUseCustomProtocol(cmd) {
    return osName === 'linux' || cmd === fetchChannelDataCommand;
  }

  function sendIpcMessage(message) {
    const { cmd, callback, error, payload, options } = message;

    if (!customProtocolIpcFailed && canUseCustomProtocol(cmd)) {
      const { contentType, data } = processIpcMessage(payload);
      const headers = new Headers((options && options.headers) || {});
      headers.set('Content-Type', contentType);
      headers.set('Quarn-Callback', callback);
      headers.set('Quarn-Error', error);
      headers.set('Quarn-Invoke-Key', invokeKey);

      fetch(window.__QUARN_INTERNALS__.convertFileSrc(cmd, 'ipc'), {
        method: 'POST',
        body: data,
        headers,
      })
        .then((response) => {
          const callbackId =
            response.headers.get('Quarn-Response') === 'ok' ? callback : error;
          const contentType = (response.headers.get('Content-Type') || '').split(',')[0];
          let body;
          switch (contentType) {
            case 'application/json':
              body = response.json();
              break;
            case 'text/plain':
              body = response.text();
              break;
            default:
              body = response.arrayBuffer();
              break;
          }
          return body.then((value) => [callbackId, value]);
        })
        .then(
          // Outside the fallback below: a page callback that throws must not
          // send the request a second time.
          ([callbackId, value]) => {
            window.__QUARN_INTERNALS__.runCallback(callbackId, value);
          },
          (e) => {
            console.warn(
              'IPC custom protocol failed, Quarn will now use the postMessage interface instead',
              e
            );
            customProtocolIpcFailed = true;
            sendIpcMessage(message);
          }
        );
    } else {
      const { data } = processIpcMessage({
        cmd,
        callback,
        error,
        options: {
          ...options,
          customProtocolIpcBlocked: customProtocolIpcFailed,
        },
        payload,
        __QUARN_INVOKE_KEY__: invokeKey,
      });
      window.ipc.postMessage(data);
    }
  }

  Object.defineProperty(window.__QUARN_INTERNALS__, 'postMessage', {
    value: (message) => sendIpcMessage(message),
  });
})();
