#include "bridge/data_queue.h"

#include <atomic>
#include <type_traits>
#include <variant>

namespace brelq::bridge {

std::uint32_t next_data_id() {
    static std::atomic<std::uint32_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed);
}

std::uint32_t DataQueue::push(ResultBody body) {
    const std::uint32_t id = next_data_id();
    store(id, std::move(body));
    return id;
}

void DataQueue::store(std::uint32_t id, ResultBody body) {
    // An entry may wait for the rest of the process's life, so it keeps only
    // its bytes: JSON text comes from a serializer whose buffer grew by
    // doubling and would otherwise hold up to twice the text.
    std::visit(
        [](auto& bytes) {
            if constexpr (std::is_same_v<std::decay_t<decltype(bytes)>, JsonText>)
                bytes.text.shrink_to_fit();
            else
                bytes.shrink_to_fit();
        },
        body);
    std::lock_guard lock(mutex_);
    entries_.insert_or_assign(id, std::move(body));
}

std::optional<ResultBody> DataQueue::take(std::uint32_t id) {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(id);
    if (it == entries_.end())
        return std::nullopt;
    ResultBody body = std::move(it->second);
    entries_.erase(it);
    return body;
}

std::size_t DataQueue::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

}  // namespace brelq::bridge
