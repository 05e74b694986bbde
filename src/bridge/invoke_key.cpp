/*
 * Produces the random bytes of the invoke key and keeps one encoded key for the process.
 * process_invoke_key() draws through system_random(), which uses getrandom and turns to the random
 * devices when the kernel lacks that call. Errors travel up as text, each level adding what it was
 * doing.
 */
#include "bridge/invoke_key.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/no_destructor.h"
#include "bridge/z85.h"

namespace brelq::bridge {
namespace {

std::string errno_text(const char* what, int error) {
    return std::string(what) + ": " + std::strerror(error);
}

// For kernels older than getrandom (before Linux 3.17): /dev/random becomes
// readable once the entropy pool is initialised, after which /dev/urandom
// gives cryptographic bytes without blocking.
Status<> read_urandom(std::span<std::uint8_t> out) {
    const int random_fd = open("/dev/random", O_RDONLY | O_CLOEXEC);
    if (random_fd < 0)
        return unexpected(errno_text("open /dev/random", errno));
    pollfd ready{random_fd, POLLIN, 0};
    int polled;
    do {
        polled = poll(&ready, 1, -1);
    } while (polled < 0 && errno == EINTR);
    // Saved first because close() may change errno.
    const int poll_error = errno;
    close(random_fd);
    if (polled < 0)
        return unexpected(errno_text("poll /dev/random", poll_error));

    const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return unexpected(errno_text("open /dev/urandom", errno));
    std::size_t filled = 0;
    while (filled < out.size()) {
        const ssize_t got = read(fd, out.data() + filled, out.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            // A read of zero bytes does not set errno, so end of file is reported as EIO.
            const int read_error = got < 0 ? errno : EIO;
            close(fd);
            return unexpected(errno_text("read /dev/urandom", read_error));
        }
        filled += static_cast<std::size_t>(got);
    }
    close(fd);
    return ok();
}

}  // namespace

Status<> system_random(std::span<std::uint8_t> out) {
    std::size_t filled = 0;
    while (filled < out.size()) {
        // With flags 0 the call blocks until the entropy pool is initialised. It may return fewer
        // bytes than asked for, hence the loop.
        const ssize_t got = getrandom(out.data() + filled, out.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            // The fallback starts again at the front of the span and fills all of it.
            if (errno == ENOSYS)
                return read_urandom(out);
            return unexpected(errno_text("getrandom", errno));
        }
        filled += static_cast<std::size_t>(got);
    }
    return ok();
}

// Z85 turns 4 bytes into 5 characters, so 16 bytes give 20.
std::string invoke_key_from_bytes(std::span<const std::uint8_t, kInvokeKeyBytes> bytes) {
    // 16 bytes are a whole number of Z85 groups, so encoding cannot fail.
    return z85_encode(bytes).value();
}

Expected<std::string> draw_invoke_key(const RandomSource& random) {
    std::array<std::uint8_t, kInvokeKeyBytes> bytes{};
    auto drawn = random(bytes);
    if (!drawn)
        return unexpected("failed to draw the invoke key: " + drawn.error());
    return invoke_key_from_bytes(bytes);
}

const Expected<std::string>& process_invoke_key() {
    // A static local is initialised once even when threads race here, and a failed draw is stored
    // like a key, with no second attempt.
    static const NoDestructor<Expected<std::string>> key(draw_invoke_key());
    return *key;
}

}  // namespace brelq::bridge
