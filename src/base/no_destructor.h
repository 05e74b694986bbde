// Process-wide data that lives until the process is gone.
//
// The shell ends with exit() while task-runtime workers may still be serving
// a request, and exit() runs static destructors. Data that workers read (the
// context, the asset table, the permission tables, the invoke key) is
// therefore built in a NoDestructor: constructed on first use like any
// function-local static, never destroyed.
//
//   const AssetTable& embedded_asset_table() {
//       static const NoDestructor<AssetTable> table(embedded_assets());
//       return *table;
//   }
#pragma once

#include <new>
#include <utility>

namespace brelq {

template <class T>
class NoDestructor {
  public:
    template <class... Args>
    explicit NoDestructor(Args&&... args) {
        new (storage_) T(std::forward<Args>(args)...);
    }
    // Trivial: the object inside is deliberately never destroyed.
    ~NoDestructor() = default;
    NoDestructor(const NoDestructor&) = delete;
    NoDestructor& operator=(const NoDestructor&) = delete;

    const T& operator*() const { return *get(); }
    T& operator*() { return *get(); }
    const T* operator->() const { return get(); }
    T* operator->() { return get(); }
    const T* get() const { return std::launder(reinterpret_cast<const T*>(storage_)); }
    T* get() { return std::launder(reinterpret_cast<T*>(storage_)); }

  private:
    alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace brelq
