/*
 * Turns the security settings into header text. A policy is parsed into ordered directives, may
 * gain sources through add_source, and is written back by to_header_value; CspModificationGuard
 * answers whether a directive may be extended, but add_source does not consult it. Extra asset
 * headers sit in an array indexed by SecurityHeader, and rendered() walks that array to pair each
 * set value with its name.
 */
#include "config/security.h"

#include <algorithm>

namespace brelq::config {

ContentSecurityPolicy::ContentSecurityPolicy(std::vector<Directive> directives)
    : directives_(std::move(directives)) {}

ContentSecurityPolicy ContentSecurityPolicy::parse(std::string_view text) {
    std::vector<Directive> directives;
    while (!text.empty()) {
        size_t end = text.find(';');
        std::string_view piece = text.substr(0, end);
        // When find returned npos, end + 1 would wrap to 0 and the loop would read the same text
        // forever, so the last piece clears the view instead.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);

        std::vector<std::string> words;
        while (!piece.empty()) {
            size_t space = piece.find(' ');
            std::string_view word = piece.substr(0, space);
            piece = space == std::string_view::npos ? std::string_view() : piece.substr(space + 1);
            if (!word.empty()) {
                words.emplace_back(word);
            }
        }
        // Pieces with no words, as after a trailing ";" or between ";;", must stop here because
        // front() below needs at least one word.
        if (words.empty()) {
            continue;
        }
        // The first word is the name and the rest are sources: "img-src https: data:" gives the
        // name "img-src" and the sources "https:" and "data:".
        Directive directive{std::move(words.front()), {}};
        directive.sources.assign(std::make_move_iterator(words.begin() + 1),
                                 std::make_move_iterator(words.end()));
        directives.push_back(std::move(directive));
    }
    return ContentSecurityPolicy(std::move(directives));
}

// The comparison is exact, and the first match wins if a name is repeated. The pointer refers into
// this policy, so an add_source call may invalidate it.
const std::vector<std::string>* ContentSecurityPolicy::sources(std::string_view directive) const {
    auto found = std::find_if(directives_.begin(), directives_.end(),
                              [&](const Directive& d) { return d.name == directive; });
    return found == directives_.end() ? nullptr : &found->sources;
}

// Sources are appended without a duplicate check, so adding the same one twice writes it twice.
void ContentSecurityPolicy::add_source(std::string_view directive, std::string source) {
    auto found = std::find_if(directives_.begin(), directives_.end(),
                              [&](const Directive& d) { return d.name == directive; });
    if (found == directives_.end()) {
        directives_.push_back({std::string(directive), {std::move(source)}});
    } else {
        found->sources.push_back(std::move(source));
    }
}

std::string ContentSecurityPolicy::to_header_value() const {
    std::string text;
    for (const Directive& directive : directives_) {
        if (!text.empty()) {
            text += "; ";
        }
        text += directive.name;
        for (const std::string& source : directive.sources) {
            text += ' ';
            text += source;
        }
    }
    return text;
}

// The bool form applies to every directive, hence the negation: protect = true forbids changes. In
// the list form only the named directives are protected, so an empty list permits all changes.
bool CspModificationGuard::may_modify(std::string_view directive) const {
    if (const bool* all = std::get_if<bool>(&protect)) {
        return !*all;
    }
    const auto& named = std::get<std::vector<std::string>>(protect);
    return std::find(named.begin(), named.end(), directive) == named.end();
}

std::string_view security_header_name(SecurityHeader header) {
    // Must stay in the order of SecurityHeader, whose values index it. If the count grows without
    // a new name here, the last entry is silently an empty string.
    static constexpr std::array<std::string_view, kSecurityHeaderCount> kNames = {
        "Access-Control-Allow-Credentials",
        "Access-Control-Allow-Headers",
        "Access-Control-Allow-Methods",
        "Access-Control-Expose-Headers",
        "Access-Control-Max-Age",
        "Cross-Origin-Embedder-Policy",
        "Cross-Origin-Opener-Policy",
        "Cross-Origin-Resource-Policy",
        "Permission-Policy",
        "Service-Worker-Allowed",
        "Timing-Allow-Origin",
        "X-Content-Type-Options",
        "Quarn-Custom-Header",
    };
    return kNames.at(static_cast<size_t>(header));
}

std::string render_header_value(const HeaderValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) {
        return *text;
    }
    std::string rendered;
    if (const auto* list = std::get_if<std::vector<std::string>>(&value)) {
        // {"GET", "POST"} becomes "GET, POST".
        for (const std::string& item : *list) {
            if (!rendered.empty()) {
                rendered += ", ";
            }
            rendered += item;
        }
        return rendered;
    }
    bool first = true;
    // Index 2 is the list of pairs, which keeps its given order: {"a", "b"}, {"c", "d"} becomes "a
    // b; c d".
    for (const auto& [key, item] : std::get<2>(value)) {
        if (!first) {
            rendered += "; ";
        }
        first = false;
        rendered += key + " " + item;
    }
    return rendered;
}

// Replaces an earlier value for the same header. The slot is filled even by an empty string, so
// empty() is false afterwards.
void ExtraAssetHeaders::set(SecurityHeader header, HeaderValue value) {
    values_.at(static_cast<size_t>(header)) = std::move(value);
}

const std::optional<HeaderValue>& ExtraAssetHeaders::get(SecurityHeader header) const {
    return values_.at(static_cast<size_t>(header));
}

bool ExtraAssetHeaders::empty() const {
    return std::none_of(values_.begin(), values_.end(),
                        [](const auto& value) { return value.has_value(); });
}

std::vector<std::pair<std::string_view, std::string>> ExtraAssetHeaders::rendered() const {
    std::vector<std::pair<std::string_view, std::string>> headers;
    for (size_t i = 0; i < kSecurityHeaderCount; ++i) {
        if (values_[i]) {
            headers.emplace_back(security_header_name(static_cast<SecurityHeader>(i)),
                                 render_header_value(*values_[i]));
        }
    }
    return headers;
}

}  // namespace brelq::config
