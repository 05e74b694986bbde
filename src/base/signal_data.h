// Heap user data for signal handlers: the connection owns it and frees it
// when the handler is disconnected or the instance finalized.
#pragma once

#include <glib-object.h>

#include <utility>

namespace brelq {

// Connects `handler` with a heap copy of `data` as its user data.
template <class T>
gulong connect_with_data(gpointer instance, const char* signal, GCallback handler, T data,
                         GConnectFlags flags = GConnectFlags(0)) {
    return g_signal_connect_data(
        instance, signal, handler, new T(std::move(data)),
        [](gpointer p, GClosure*) { delete static_cast<T*>(p); }, flags);
}

}  // namespace brelq
