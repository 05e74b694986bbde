// Spell checking in the page's text fields: WebKit's checker, with the
// dictionaries installed on the system (hunspell's, through enchant), in the
// languages of the user's locale.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace brelq::webview {

// The dictionary names to ask for, from a locale's language list in order of
// preference (g_get_language_names(): "de_DE.UTF-8", "de_DE", "de.UTF-8",
// "de", "C"): each entry without its encoding and modifier, "C" and "POSIX"
// left out, each name once. Empty when the locale names no language.
std::vector<std::string> spelling_languages(const char* const* locale_names);

// Turns spell checking on for every page of `context`, in the languages of
// the user's locale that have a dictionary. A locale that names no language
// (C, POSIX) leaves the choice to WebKit, which takes the first dictionary
// installed (English with the package's recommended one). When the locale
// names languages but none has a dictionary, nothing is checked: words would
// only be marked wrong against another language's dictionary.
void enable_spell_checking(WebKitWebContext* context);

}  // namespace brelq::webview
