/*
 * Reduces the locale's language list to dictionary names and hands them to a web context as a
 * null-terminated array.
 */
#include "host/webview/spelling.h"

#include <algorithm>
#include <string_view>

#include "base/main_thread.h"

namespace brelq::webview {

std::vector<std::string> spelling_languages(const char* const* locale_names) {
    std::vector<std::string> languages;
    for (const char* const* name = locale_names; name && *name; ++name) {
        std::string_view entry(*name);
        // With neither mark present, find_first_of gives npos and substr keeps the whole entry.
        // "de_DE.UTF-8" becomes "de_DE", so the plain "de_DE" after it is dropped as a duplicate.
        entry = entry.substr(0, entry.find_first_of(".@"));
        if (entry.empty() || entry == "C" || entry == "POSIX")
            continue;
        if (std::find(languages.begin(), languages.end(), entry) == languages.end())
            languages.emplace_back(entry);
    }
    return languages;
}

void enable_spell_checking(WebKitWebContext* context) {
    BRELQ_ASSERT_MAIN_THREAD();
    webkit_web_context_set_spell_checking_enabled(context, TRUE);
    const std::vector<std::string> languages = spelling_languages(g_get_language_names());
    std::vector<const char*> names;
    // These pointers borrow from languages, which must stay unchanged until WebKit has been
    // called.
    for (const std::string& language : languages)
        names.push_back(language.c_str());
    names.push_back(nullptr);
    // WebKit keeps the names that have a dictionary and drops the others; an
    // empty list makes it choose one itself.
    webkit_web_context_set_spell_checking_languages(context, names.data());
}

}  // namespace brelq::webview
