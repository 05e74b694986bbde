// The security section of the configuration: the content security policy
// served with HTML assets, which of its directives the shell may extend, and
// extra headers for asset responses.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace brelq::config {

// A policy as an ordered list of directives, each a name and its sources.
// Asset serving adds nonces and hashes to `script-src` and `style-src` before
// writing the header.
class ContentSecurityPolicy {
  public:
    struct Directive {
        std::string name;
        std::vector<std::string> sources;

        bool operator==(const Directive&) const = default;
    };

    ContentSecurityPolicy() = default;
    explicit ContentSecurityPolicy(std::vector<Directive> directives);

    // "default-src 'self'; img-src https: data:" — split at ";" into
    // directives, each at spaces into its name and sources; empty pieces are
    // skipped.
    static ContentSecurityPolicy parse(std::string_view text);

    const std::vector<Directive>& directives() const { return directives_; }

    // The sources of a directive, or null when the policy does not have it.
    const std::vector<std::string>* sources(std::string_view directive) const;

    // Appends a source to a directive, adding the directive at the end when
    // the policy does not have it yet.
    void add_source(std::string_view directive, std::string source);

    // Each directive as its name followed by its sources, separated by single
    // spaces; directives joined by "; ".
    std::string to_header_value() const;

    bool operator==(const ContentSecurityPolicy&) const = default;

  private:
    std::vector<Directive> directives_;
};

// Which policy directives the shell must leave as configured instead of
// adding its nonces and hashes: none (false), all (true), or the named ones.
struct CspModificationGuard {
    std::variant<bool, std::vector<std::string>> protect = false;

    bool may_modify(std::string_view directive) const;

    bool operator==(const CspModificationGuard&) const = default;
};

// The headers that may be added to every asset response, in the order they
// are written.
enum class SecurityHeader : size_t {
    AccessControlAllowCredentials,
    AccessControlAllowHeaders,
    AccessControlAllowMethods,
    AccessControlExposeHeaders,
    AccessControlMaxAge,
    CrossOriginEmbedderPolicy,
    CrossOriginOpenerPolicy,
    CrossOriginResourcePolicy,
    PermissionPolicy,
    ServiceWorkerAllowed,
    TimingAllowOrigin,
    XContentTypeOptions,
    QuarnCustomHeader,
};
inline constexpr size_t kSecurityHeaderCount = 13;

// "Access-Control-Allow-Credentials", ..., "Quarn-Custom-Header".
std::string_view security_header_name(SecurityHeader header);

// One string (used unchanged), a list of strings (joined with ", "), or a map
// (each entry "key value", entries joined with "; ").
using HeaderValue = std::variant<std::string, std::vector<std::string>,
                                 std::vector<std::pair<std::string, std::string>>>;

std::string render_header_value(const HeaderValue& value);

// A value for some of the security headers; empty means no extra header.
class ExtraAssetHeaders {
  public:
    void set(SecurityHeader header, HeaderValue value);
    const std::optional<HeaderValue>& get(SecurityHeader header) const;
    bool empty() const;

    // (header name, rendered value) for every header that has a value, in the
    // fixed header order.
    std::vector<std::pair<std::string_view, std::string>> rendered() const;

    bool operator==(const ExtraAssetHeaders&) const = default;

  private:
    std::array<std::optional<HeaderValue>, kSecurityHeaderCount> values_;
};

}  // namespace brelq::config
