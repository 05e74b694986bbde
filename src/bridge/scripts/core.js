;(function () {
  const osName = __TEMPLATE_os_name__;
  const protocolScheme = __TEMPLATE_protocol_scheme__;

  function uid() {
    return window.crypto.getRandomValues(new Uint32Array(1))[0];
  }

  Object.defineProperty(window.__QUARN_INTERNALS__, 'convertFileSrc', {
    value: function (filePath, protocol = 'asset') {
      const path = encodeURIComponent(filePath);
      return osName === 'windows' || osName === 'android'
        ? `${protocolScheme}://${protocol}.localhost/${path}`
        : `${protocol}://localhost/${path}`;
    },
  });

  const callbacks = new Map();

  function registerCallback(callback, once) {
    const identifier = uid();
    callbacks.set(identifier, (data) => {
      if (once) {
        unregisterCallback(identifier);
      }
      if (callback) {
        return callback(data);
      }
    });
    return identifier;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function runCallback(id, data) {
    const callback = callbacks.get(id);
    if (callback) {
      callback(data);
    } else {
      console.warn(
        `[QUARN] Couldn't find callback id ${id}. This can happen when the page is reloaded while the shell is still working on an asynchronous operation.`
      );
    }
  }

  Object.defineProperty(window.__QUARN_INTERNALS__, 'transformCallback', {
    value: registerCallback,
  });

  Object.defineProperty(window.__QUARN_INTERNALS__, 'unregisterCallback', {
    value: unregisterCallback,
  });

  Object.defineProperty(window.__QUARN_INTERNALS__, 'runCallback', {
    value: runCallback,
  });

  Object.defineProperty(window.__QUARN_INTERNALS__, 'callbacks', {
    value: callbacks,
  });

  // Requests made before `ipc` exists wait here; the poll empties the queue.
  const ipcQueue = [];
  let isWaitingForIpc = false;

  function waitForIpc() {
    if ('ipc' in window.__QUARN_INTERNALS__) {
      for (const action of ipcQueue.splice(0, ipcQueue.length)) {
        action();
      }
      isWaitingForIpc = false;
    } else {
      setTimeout(waitForIpc, 50);
    }
  }

  Object.defineProperty(window.__QUARN_INTERNALS__, 'invoke', {
    value: function (cmd, payload = {}, options) {
      return new Promise(function (resolve, reject) {
        const callback = registerCallback((r) => {
          resolve(r);
          unregisterCallback(error);
        }, true);
        const error = registerCallback((e) => {
          reject(e);
          unregisterCallback(callback);
        }, true);

        const action = () => {
          window.__QUARN_INTERNALS__.ipc({
            cmd,
            callback,
            error,
            payload,
            options,
          });
        };

        if ('ipc' in window.__QUARN_INTERNALS__) {
          action();
        } else {
          ipcQueue.push(action);
          if (!isWaitingForIpc) {
            isWaitingForIpc = true;
            setTimeout(waitForIpc, 50);
          }
        }
      });
    },
  });
})();
