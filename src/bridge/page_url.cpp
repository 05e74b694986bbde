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

namespace {

int port_of(const PageUrl& url) {
    GUnique<GUri> parsed(g_uri_parse(
        url.text.c_str(), static_cast<GUriFlags>(G_URI_FLAGS_PARSE_RELAXED | G_URI_FLAGS_ENCODED),
        nullptr));
    const int port = parsed ? g_uri_get_port(parsed.get()) : -1;
    if (port != -1)
        return port;
    if (url.scheme == "http" || url.scheme == "ws")
        return 80;
    if (url.scheme == "https" || url.scheme == "wss")
        return 443;
    return -1;
}

}  // namespace

bool same_origin(const PageUrl& a, const PageUrl& b) {
    if (a.host.empty() || b.host.empty())
        return a.text == b.text;
    return a.scheme == b.scheme && g_ascii_strcasecmp(a.host.c_str(), b.host.c_str()) == 0 &&
           port_of(a) == port_of(b);
}

}  // namespace brelq::bridge
