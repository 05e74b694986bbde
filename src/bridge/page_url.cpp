#include "bridge/page_url.h"

#include <glib.h>

#include "base/gobject_ptr.h"
#include "config/absolute_url.h"

namespace brelq::bridge {

std::optional<PageUrl> parse_page_url(std::string_view text) {
    // The config layer's recogniser decides what counts as absolute (URL
    // Standard rules for the scheme and the hosts of http and https); GLib
    // splits out the host.
    auto absolute = config::parse_absolute_url(text);
    if (!absolute || absolute->text.find('\0') != std::string::npos)
        return std::nullopt;
    PageUrl url{absolute->text, absolute->scheme, {}};
    GUnique<GUri> parsed(g_uri_parse(
        absolute->text.c_str(),
        static_cast<GUriFlags>(G_URI_FLAGS_PARSE_RELAXED | G_URI_FLAGS_ENCODED), nullptr));
    if (parsed && g_uri_get_host(parsed.get()))
        url.host = g_uri_get_host(parsed.get());
    return url;
}

}  // namespace brelq::bridge
