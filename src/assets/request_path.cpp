/*
 * Cuts a request URI down to a decoded page name, and spreads such a name into the ordered lookup
 * keys.
 */
#include "assets/request_path.h"

#include "assets/text.h"

namespace brelq::assets {

namespace {

std::string as_key(std::string name) {
    if (!name.starts_with('/')) {
        name.insert(name.begin(), '/');
    }
    return name;
}

}  // namespace

std::string requested_name(std::string_view request_uri) {
    std::string_view text = request_uri.substr(0, request_uri.find_first_of("?#"));

    // The prefix is compared as written: "quarn://LOCALHOST/x" is another host.
    std::string_view path;
    if (text.starts_with(kAssetOrigin)) {
        path = text.substr(kAssetOrigin.size());
    }
    if (path.ends_with('/')) {
        path.remove_suffix(1);
    }

    std::string name = percent_decode_lossy(path);
    if (name.empty()) {
        return "index.html";
    }
    if (name.starts_with('/')) {
        name.erase(0, 1);
    }
    return name;
}

std::vector<std::string> candidate_keys(std::string_view requested_name) {
    const std::string name(requested_name);
    return {as_key(name), as_key(name + ".html"), as_key(name + "/index.html"),
            as_key("index.html")};
}

}  // namespace brelq::assets
