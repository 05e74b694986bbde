#include "support/xvfb.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <mutex>

#include "support/wait.h"

namespace brelq::test {

namespace {

std::filesystem::path socket_path(int number) {
    return "/tmp/.X11-unix/X" + std::to_string(number);
}

bool display_taken(int number) {
    std::error_code ec;
    return std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock", ec) ||
           std::filesystem::exists(socket_path(number), ec);
}

// The socket file appears before the server accepts on it; a connection
// that succeeds says it is ready.
bool accepts_connections(int number) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = socket_path(number).string();
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

Expected<std::shared_ptr<Xvfb>> Xvfb::start() {
    // Spread the search by pid so that test binaries running side by side
    // rarely try the same number.
    const int first = 100 + static_cast<int>(::getpid() % 800);
    std::string last_error = "no free display number";
    for (int attempt = 0, number = first; attempt < 40; ++attempt, ++number) {
        if (display_taken(number))
            continue;
        auto process = Process::spawn({"Xvfb", ":" + std::to_string(number), "-screen", "0",
                                       "1280x1024x24", "-nolisten", "tcp", "-noreset"},
                                      current_environment());
        if (!process)
            return unexpected(process.error());
        bool ready =
            wait_until([&] { return !process->is_running() || accepts_connections(number); }, 15s);
        if (ready && process->is_running())
            return std::shared_ptr<Xvfb>(new Xvfb(std::move(*process), number));
        // Lost a race for this number to another server, or it failed: next.
        last_error =
            ready ? process->describe() : "Xvfb did not come up on :" + std::to_string(number);
    }
    return unexpected("cannot start Xvfb: " + last_error);
}

Expected<std::shared_ptr<Xvfb>> Xvfb::shared() {
    static std::mutex mutex;
    static std::shared_ptr<Xvfb> instance;
    std::lock_guard lock(mutex);
    if (!instance || !instance->is_running()) {
        instance.reset();
        auto started = start();
        if (!started)
            return started;
        instance = std::move(*started);
    }
    return instance;
}

}  // namespace brelq::test
