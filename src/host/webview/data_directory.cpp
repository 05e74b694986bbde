#include "host/webview/data_directory.h"

#include <glib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace brelq::webview {

std::string user_data_directory() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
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
        const int error = errno;
        return unexpected("failed to create data directory " + path + ": " + std::strerror(error));
    }
    return ok();
}

}  // namespace brelq::webview
