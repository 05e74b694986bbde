// Ownership of library memory. Nothing outside this header calls a release
// function (g_object_unref, g_free, webkit_user_script_unref, ...) directly.
//
//   GRef<T>::adopt(p)  takes over a reference the caller already owns
//                      (transfer full); a floating reference is sunk.
//   GRef<T>::retain(p) takes a new reference (transfer none).
//   GUnique<T>         unique_ptr with the right free function for plain
//                      GLib types (gchar, GError, GBytes, GVariant, GList, ...).
//   Owned<T, release>  unique_ptr for any other library's boxed or
//                      reference-counted type, released with `release`
//                      (Owned<cairo_region_t, cairo_region_destroy>).
//   out(ptr)           hands a GUnique/GRef to a `T**` out-parameter.
//   GWeak<T>           a weak pointer that clears itself when the object goes.
#pragma once

#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <utility>

namespace brelq {

template <class T>
class GRef {
  public:
    GRef() = default;
    GRef(std::nullptr_t) {}
    ~GRef() { reset(); }

    static GRef adopt(T* p) {
        GRef r;
        if (p && g_object_is_floating(p))
            g_object_ref_sink(p);
        r.ptr_ = p;
        return r;
    }
    static GRef retain(T* p) {
        GRef r;
        r.ptr_ = p ? static_cast<T*>(g_object_ref_sink(p)) : nullptr;
        return r;
    }

    GRef(const GRef& o) : ptr_(o.ptr_ ? static_cast<T*>(g_object_ref(o.ptr_)) : nullptr) {}
    GRef(GRef&& o) noexcept : ptr_(std::exchange(o.ptr_, nullptr)) {}
    GRef& operator=(GRef o) noexcept {
        std::swap(ptr_, o.ptr_);
        return *this;
    }

    void reset() {
        if (T* p = std::exchange(ptr_, nullptr))
            g_object_unref(p);
    }
    // Gives up ownership: the caller now holds the reference (transfer full).
    T* release() { return std::exchange(ptr_, nullptr); }

    T* get() const { return ptr_; }
    T* operator->() const { return ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }
    bool operator==(const GRef& o) const { return ptr_ == o.ptr_; }

    // For `T**` out-parameters; whatever was held is dropped first.
    T** out() {
        reset();
        return &ptr_;
    }

  private:
    T* ptr_ = nullptr;
};

template <class T>
GRef<T> adopt_ref(T* p) {
    return GRef<T>::adopt(p);
}
template <class T>
GRef<T> retain_ref(T* p) {
    return GRef<T>::retain(p);
}

template <class T>
struct GDeleter;

#define BRELQ_DEFINE_GDELETER(Type, fn)  \
    template <>                          \
    struct GDeleter<Type> {              \
        void operator()(Type* p) const { \
            if (p)                       \
                fn(p);                   \
        }                                \
    }

BRELQ_DEFINE_GDELETER(gchar, g_free);
BRELQ_DEFINE_GDELETER(gchar*, g_strfreev);
BRELQ_DEFINE_GDELETER(GError, g_error_free);
BRELQ_DEFINE_GDELETER(GBytes, g_bytes_unref);
BRELQ_DEFINE_GDELETER(GVariant, g_variant_unref);
BRELQ_DEFINE_GDELETER(GMainContext, g_main_context_unref);
BRELQ_DEFINE_GDELETER(GMainLoop, g_main_loop_unref);
BRELQ_DEFINE_GDELETER(GSource, g_source_unref);
BRELQ_DEFINE_GDELETER(GHashTable, g_hash_table_unref);
BRELQ_DEFINE_GDELETER(GUri, g_uri_unref);
BRELQ_DEFINE_GDELETER(GKeyFile, g_key_file_unref);
// The list cells only: the elements belong to whoever listed them.
BRELQ_DEFINE_GDELETER(GList, g_list_free);

#undef BRELQ_DEFINE_GDELETER

template <class T>
using GUnique = std::unique_ptr<T, GDeleter<T>>;

template <class T, auto Release>
struct ReleaseWith {
    void operator()(T* p) const {
        if (p)
            Release(p);
    }
};

template <class T, auto Release>
using Owned = std::unique_ptr<T, ReleaseWith<T, Release>>;

// Adapts a GUnique to a `T**` out-parameter:
//   GUnique<GError> error; do_thing(out(error));
template <class T>
class GOut {
  public:
    explicit GOut(GUnique<T>& owner) : owner_(owner) {}
    ~GOut() { owner_.reset(raw_); }
    operator T**() { return &raw_; }

  private:
    GUnique<T>& owner_;
    T* raw_ = nullptr;
};

template <class T>
GOut<T> out(GUnique<T>& owner) {
    return GOut<T>(owner);
}

// A weak reference: get() is null once the object is finalized.
template <class T>
class GWeak {
  public:
    GWeak() = default;
    explicit GWeak(T* p) { set(p); }
    ~GWeak() { set(nullptr); }
    GWeak(const GWeak&) = delete;
    GWeak& operator=(const GWeak&) = delete;

    void set(T* p) {
        if (ptr_)
            g_object_remove_weak_pointer(G_OBJECT(ptr_), reinterpret_cast<gpointer*>(&ptr_));
        ptr_ = p;
        if (ptr_)
            g_object_add_weak_pointer(G_OBJECT(ptr_), reinterpret_cast<gpointer*>(&ptr_));
    }
    T* get() const { return ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }

  private:
    T* ptr_ = nullptr;
};

}  // namespace brelq
