// Spell checking in the page's text fields: the languages taken from the
// locale, and the context menu of a word in a textarea of a real web view,
// right-clicked through the X server. A misspelled word is offered WebKit's
// guesses, a correct one is not. English comes from hunspell-en-us, which the
// package recommends (and the test setup installs).
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/webview/spelling.h"
#include "host/webview/web_context_store.h"
#include "host/webview/webview_builder.h"
#include "support/http_server.h"
#include "support/temp_tree.h"
#include "support/web_view_test.h"
#include "support/x11.h"

// Last: Xlib's macros (None) clash with names in the headers above.
#include <gdk/gdkx.h>

namespace brelq::webview {
namespace {

using namespace std::chrono_literals;

using test::run_until;
using test::wait_loaded;

struct LanguagesCase {
    const char* name;
    std::vector<const char*> locale_names;  // as g_get_language_names() gives them
    std::vector<std::string> expected;
};

TEST(SpellingLanguages, AreTheLocaleLanguagesWithoutEncodingOrModifier) {
    const std::vector<LanguagesCase> cases = {
        {"a German locale", {"de_DE.UTF-8", "de_DE", "de.UTF-8", "de", "C"}, {"de_DE", "de"}},
        {"LANGUAGE with two languages",
         {"pt_BR", "pt", "en_GB", "en", "C"},
         {"pt_BR", "pt", "en_GB", "en"}},
        {"a modifier", {"ca_ES@valencia", "ca_ES", "ca@valencia", "ca", "C"}, {"ca_ES", "ca"}},
        {"the C locale", {"C.UTF-8", "C"}, {}},
        {"POSIX", {"POSIX", "C"}, {}},
        {"nothing", {}, {}},
    };
    for (const LanguagesCase& c : cases) {
        std::vector<const char*> names = c.locale_names;
        names.push_back(nullptr);
        EXPECT_EQ(spelling_languages(names.data()), c.expected) << c.name;
    }
}

// Two textareas of one word each, where a right click lands on the word.
constexpr const char* kPage = R"(<!doctype html>
<style>
  body { margin: 0 }
  textarea { position: absolute; left: 0; width: 400px; height: 80px; font: 32px sans-serif;
             padding: 0; border: 0 }
</style>
<textarea id="wrong" style="top: 0" spellcheck="true">speling</textarea>
<textarea id="right" style="top: 150px" spellcheck="true">spelling</textarea>)";

class Spelling : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The user's language, whatever locale the suite runs under; GLib
        // reads LANGUAGE first.
        setenv("LANGUAGE", "en_US", 1);
        unsetenv("QUARN_WEBVIEW_AUTOMATION");
        test::start_gtk_on_shared_xvfb();
    }

    void SetUp() override {
        auto home = test::TempDir::create();
        ASSERT_TRUE(home) << home.error();
        home_ = std::make_unique<test::TempDir>(std::move(*home));
        auto server = test::HttpServer::start();
        ASSERT_TRUE(server) << server.error();
        server_ = std::move(*server);
        server_->add_page("/", kPage);
        auto x11 = test::X11Display::open(getenv("DISPLAY"));
        ASSERT_TRUE(x11) << x11.error();
        x11_ = std::move(*x11);

        window_ = test::show_window_with_box(600, 400, &box_);
    }

    void TearDown() override {
        gtk_widget_destroy(window_);
        test::observe_for(50ms);
    }

    WebKitWebView* view_with_page(bool incognito) {
        WebviewAttributes a;
        a.label = "main";
        a.url = server_->url("/");
        a.incognito = incognito;
        if (!incognito)
            a.data_directory = (home_->path() / "data").string();
        auto view = build_webview(a, box_, store_);
        EXPECT_TRUE(view) << (view ? "" : view.error());
        if (!view)
            return nullptr;
        EXPECT_TRUE(wait_loaded(*view));
        EXPECT_TRUE(run_until([&] {
            return gtk_widget_get_mapped(GTK_WIDGET(*view)) &&
                   gtk_widget_get_allocated_width(GTK_WIDGET(*view)) == 600;
        }));
        g_signal_connect(*view, "context-menu", G_CALLBACK(on_context_menu), this);
        return *view;
    }

    // The stock actions of the context menu that a right click at (x, y) of
    // the view brings up; the menu itself is not shown.
    std::vector<WebKitContextMenuAction> context_menu_at(int x, int y) {
        menu_.reset();
        const auto xid = gdk_x11_window_get_xid(gtk_widget_get_window(window_));
        auto clicked = x11_->click(xid, x, y, 3);
        EXPECT_TRUE(clicked) << (clicked ? "" : clicked.error());
        EXPECT_TRUE(run_until([&] { return menu_.has_value(); }, 10s)) << "no context menu";
        return menu_.value_or(std::vector<WebKitContextMenuAction>{});
    }

    static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                    WebKitHitTestResult*, gpointer data) {
        auto* self = static_cast<Spelling*>(data);
        std::vector<WebKitContextMenuAction> actions;
        for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next)
            actions.push_back(
                webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(l->data)));
        self->menu_ = std::move(actions);
        return TRUE;
    }

    static std::size_t guesses(const std::vector<WebKitContextMenuAction>& actions) {
        std::size_t n = 0;
        for (WebKitContextMenuAction a : actions)
            n += a == WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS;
        return n;
    }

    static bool has(const std::vector<WebKitContextMenuAction>& actions,
                    WebKitContextMenuAction wanted) {
        for (WebKitContextMenuAction a : actions)
            if (a == wanted)
                return true;
        return false;
    }

    std::unique_ptr<test::TempDir> home_;
    std::unique_ptr<test::HttpServer> server_;
    std::unique_ptr<test::X11Display> x11_;
    WebContextStore store_;
    GtkWidget* window_ = nullptr;
    GtkWidget* box_ = nullptr;
    std::optional<std::vector<WebKitContextMenuAction>> menu_;
};

TEST_F(Spelling, AMisspelledWordIsOfferedGuessesAndACorrectOneIsNot) {
    for (const bool incognito : {false, true}) {
        SCOPED_TRACE(incognito ? "incognito context" : "persistent context");
        WebKitWebView* view = view_with_page(incognito);
        ASSERT_NE(view, nullptr);
        const auto wrong = context_menu_at(40, 40);
        EXPECT_GE(guesses(wrong), 1u);
        EXPECT_TRUE(has(wrong, WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING));
        const auto right = context_menu_at(40, 190);
        EXPECT_FALSE(right.empty());
        EXPECT_EQ(guesses(right), 0u);
        EXPECT_FALSE(has(right, WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING));

        // The user's language, the one with a dictionary.
        WebKitWebContext* context = webkit_web_view_get_context(view);
        EXPECT_TRUE(webkit_web_context_get_spell_checking_enabled(context));
        std::vector<std::string> languages;
        for (const char* const* l = webkit_web_context_get_spell_checking_languages(context);
             l && *l; ++l)
            languages.emplace_back(*l);
        EXPECT_EQ(languages, std::vector<std::string>{"en_US"});
        gtk_widget_destroy(GTK_WIDGET(view));
    }
}

}  // namespace
}  // namespace brelq::webview
