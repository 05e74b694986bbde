// URL patterns of remote execution contexts, for example
// "http://127.0.0.1:*/*", "https://*.brelq.app/app/*" or "https://brelq.app/*".
// A pattern is scheme "://" host [":" port] path; each component is matched on
// its own. In the scheme, host and path "*" stands for any run of characters;
// the port is digits or "*" (any port). A pattern without a port matches only
// the default port of the URL's scheme. The query and fragment of a URL are
// not looked at. docs/capabilities.md has the full rules.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.h"

namespace brelq::acl {

class UrlPattern {
  public:
    // Fails with a message naming the pattern when it is not of the form above.
    static Expected<UrlPattern> parse(std::string_view text);

    // Whether the absolute URL `url` matches. A URL that cannot be split into
    // scheme, host, port and path matches nothing.
    bool matches(std::string_view url) const;

    // The pattern as written.
    const std::string& text() const { return text_; }

    friend bool operator==(const UrlPattern& a, const UrlPattern& b) { return a.text_ == b.text_; }

  private:
    UrlPattern() = default;

    std::string text_;
    std::string scheme_;  // lower-cased, may hold "*"
    std::string host_;    // lower-cased, may hold "*"
    // Nothing: the scheme's default port only. "*": any port. Else the digits.
    std::optional<std::string> port_;
    std::string path_;  // begins with "/", may hold "*"
};

}  // namespace brelq::acl
