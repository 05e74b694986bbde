#include "host/window/theme_query.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "host/window/portal.h"

namespace brelq::window {

struct DesktopPreferenceQuery::State {
    std::mutex mutex;
    std::condition_variable read_done;
    bool reading = false;
    std::uint64_t reads_done = 0;
    std::optional<Theme> last_read;  // the last read's answer; none when it failed
    std::optional<Theme> known;      // the last preference seen anywhere
};

DesktopPreferenceQuery::DesktopPreferenceQuery() : state_(std::make_shared<State>()) {}

Theme DesktopPreferenceQuery::query(std::chrono::milliseconds wait) const {
    std::unique_lock lock(state_->mutex);
    const std::uint64_t before = state_->reads_done;
    if (!state_->reading) {
        state_->reading = true;
        try {
            // Detached: a read blocks for up to the portal's own timeout, and
            // nothing should wait for it at exit. It holds only the state.
            std::thread([state = state_]() noexcept {
                Expected<Theme> read = portal::read_theme();
                std::lock_guard done(state->mutex);
                state->reading = false;
                ++state->reads_done;
                state->last_read = read ? std::optional<Theme>(*read) : std::nullopt;
                if (read)
                    state->known = *read;
                state->read_done.notify_all();
            }).detach();
        } catch (const std::system_error&) {
            // No thread for the read: as a failed read.
            state_->reading = false;
            return Theme::Light;
        }
    }
    if (state_->read_done.wait_for(lock, wait, [&] { return state_->reads_done != before; }))
        return state_->last_read.value_or(Theme::Light);
    return state_->known.value_or(Theme::Light);
}

void DesktopPreferenceQuery::remember(Theme theme) {
    std::lock_guard lock(state_->mutex);
    state_->known = theme;
}

}  // namespace brelq::window
