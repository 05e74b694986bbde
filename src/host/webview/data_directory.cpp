/*
 * Works out where a web view's persistent data goes, creates that directory, narrows the
 * permissions of what it holds and tests whether it can take data. The path functions only build
 * strings. The permission and room checks expect an existing directory, so ensure_directory has to
 * run before them. A failed room check carries its errno to data_room_warning, which turns it into
 * text, while a failed permission change is dropped silently.
 */
#include "host/webview/data_directory.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace brelq::webview {

std::string user_data_directory() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative value is ignored: XDG_DATA_HOME=data still gives $HOME/.local/share.
    if (xdg && g_path_is_absolute(xdg))
        return xdg;
    const char* home = std::getenv("HOME");
    return std::string(home ? home : g_get_home_dir()) + "/.local/share";
}

std::string default_data_directory(const std::string& identifier) {
    return user_data_directory() + "/" + identifier;
}

Status<> ensure_directory(const std::string& path) {
    if (g_mkdir_with_parents(path.c_str(), 0777) != 0) {
        // Saved at once, because building the message allocates and may change errno.
        const int error = errno;
        return unexpected("failed to create data directory " + path + ": " + std::strerror(error));
    }
    return ok();
}

namespace {

// Sets the permission bits of what `path` names to `mode` when it is of the
// kind wanted and has other bits. Through a descriptor, so that the file
// checked is the file changed.
void restrict_mode(const std::string& path, int open_flags, bool (*kind)(mode_t), mode_t mode) {
    // O_NONBLOCK keeps open() from waiting for a writer when the path names a FIFO.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | open_flags);
    if (fd < 0)
        return;
    struct stat info {};
    // A failure leaves the mode as it was (see make_web_data_private).
    if (fstat(fd, &info) == 0 && kind(info.st_mode) && (info.st_mode & 07777) != mode)
        (void)fchmod(fd, mode);
    close(fd);
}

bool is_directory(mode_t mode) {
    return S_ISDIR(mode);
}

bool is_regular_file(mode_t mode) {
    return S_ISREG(mode);
}

}  // namespace

void make_web_data_private(const std::string& directory) {
    restrict_mode(directory, O_DIRECTORY, is_directory, 0700);
    restrict_mode(directory + "/cookies", O_NOFOLLOW, is_regular_file, 0600);
}

DataRoomCheck check_data_room(const std::string& directory, std::size_t bytes) {
    // A used-up quota counts as full, like a full disk; other errors, such as EROFS, count as not
    // writable.
    const auto failed = [](int error) {
        return DataRoomCheck{
            error == ENOSPC || error == EDQUOT ? DataRoom::full : DataRoom::not_writable, error};
    };
    // g_mkstemp_full replaces the X's in place, so afterwards this string holds the real name that
    // unlink needs.
    std::string probe = directory + "/.room-XXXXXX";
    const int fd = g_mkstemp_full(probe.data(), O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return failed(errno);
    DataRoomCheck check;
    const std::string block(64 * 1024, '\0');
    // Only what write() accepted is subtracted, so a short write goes on with the rest: 100 KiB
    // takes 64 KiB, then 36 KiB. With 0 bytes only the creation is tested.
    for (std::size_t left = bytes; left > 0;) {
        const ssize_t n = write(fd, block.data(), std::min(left, block.size()));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            check = failed(errno);
            break;
        }
        left -= static_cast<std::size_t>(n);
    }
    // Some file systems report missing space only on close. An earlier write error is kept.
    if (close(fd) != 0 && check.room == DataRoom::writable)
        check = failed(errno);
    unlink(probe.c_str());
    return check;
}

std::string data_room_warning(const std::string& directory, const DataRoomCheck& check) {
    switch (check.room) {
        case DataRoom::writable:
            break;
        case DataRoom::not_writable:
            return "brelq-desktop: the web data directory " + directory + " is not writable (" +
                   std::strerror(check.error) +
                   "): sign-ins and site data of this run will not be kept\n";
        case DataRoom::full:
            return "brelq-desktop: no space left for web data in " + directory + " (" +
                   std::strerror(check.error) +
                   "): cookies stay in memory for this run and the cookie file is left as it "
                   "is; free some space and start again to use it\n";
    }
    return {};
}

}  // namespace brelq::webview
