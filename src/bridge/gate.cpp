// Decides whether a page's request may run a command and hands it to the handler. The checks run
// in a fixed order: invoke key, permission, command lookup, body parse. The first failure ends the
// request, with a refusal in each case but the key, which gets silence. The helpers classify the
// page's origin and split the command name, and both results feed the permission decision. The log
// domain has to be defined before glib.h is included, or GLib's default would apply.
#define G_LOG_DOMAIN "brelq-ipc"

#include "bridge/gate.h"

#include <glib.h>

#include <algorithm>
#include <exception>
#include <utility>

#include "base/diagnostic.h"
#include "base/fault.h"
#include "base/gobject_ptr.h"
#include "bridge/channel_command.h"
#include "bridge/page_scripts.h"

namespace brelq::bridge {
namespace {

constexpr std::string_view kAssetScheme = "quarn";
constexpr std::string_view kAssetHost = "localhost";
constexpr std::string_view kPluginPrefix = "plugin:";
// Counted in bytes of the raw name, before escaping, so the escaped text can be longer.
constexpr std::size_t kLoggedCommandMax = 200;

// The invoke key never appears in these texts.
InvokeResponse not_allowed(std::string_view command) {
    return refusal("Command " + std::string(command) + " not allowed by ACL");
}

}  // namespace

acl::RequestOrigin classify_origin(const PageUrl& url,
                                   std::span<const std::string> application_schemes) {
    const bool asset_page = url.scheme == kAssetScheme && url.host == kAssetHost;
    const bool application_scheme =
        std::find(application_schemes.begin(), application_schemes.end(), url.scheme) !=
        application_schemes.end();
    if (asset_page || application_scheme)
        return {acl::RequestOrigin::Kind::Local, {}};
    return {acl::RequestOrigin::Kind::Remote, url.text};
}

// "plugin:event|listen|x" gives set "event" and command "listen"; "plugin:event" gives the set
// with an empty command; "greet" is an application command.
CommandName split_command_name(std::string_view full_name) {
    if (!full_name.starts_with(kPluginPrefix))
        return {false, {}, std::string(full_name)};
    std::string_view rest = full_name.substr(kPluginPrefix.size());
    const std::size_t bar = rest.find('|');
    if (bar == rest.npos)
        return {true, std::string(rest), {}};
    std::string_view command = rest.substr(bar + 1);
    // Without a second bar find() returns npos, and substr() then keeps the whole rest.
    command = command.substr(0, command.find('|'));
    return {true, std::string(rest.substr(0, bar)), std::string(command)};
}

std::string invalid_invoke_key_line(std::string_view command) {
    const bool cut = command.size() > kLoggedCommandMax;
    const std::string shown(command.substr(0, kLoggedCommandMax));
    // Escaping turns line breaks and non-ASCII bytes into backslash sequences, so the message
    // stays on one line and a character split by the cut does no harm.
    GUnique<gchar> escaped(g_strescape(shown.c_str(), nullptr));
    return std::string("brelq-desktop: refused an IPC request for \"") + escaped.get() +
           (cut ? "..." : "") + "\" that carried an invalid invoke key; it gets no answer\n";
}

Gate::Gate(Setup setup) : setup_(std::move(setup)) {
    // Checked once here because handle() and the accessors dereference these pointers without
    // testing them.
    if (!setup_.authority || !setup_.commands || !setup_.webviews || !setup_.data)
        fault("The IPC gate was set up without its authority, commands, web views or data queue");
}

bool Gate::key_matches(std::string_view key) const {
    // Compared in constant time for keys of the right length.
    const std::string& expected = setup_.invoke_key;
    if (key.size() != expected.size())
        return false;
    unsigned char difference = 0;
    // Differing bits pile up and are never cleared, so one unequal byte anywhere leaves a nonzero
    // result: 'a' against 'b' adds 0x03. Leaving the loop early would make the time depend on
    // where the keys differ.
    for (std::size_t i = 0; i < key.size(); ++i)
        difference |= static_cast<unsigned char>(key[i] ^ expected[i]);
    return difference == 0;
}

bool Gate::admits(const InvokeRequest& request) const {
    if (key_matches(request.invoke_key))
        return true;
    write_request_diagnostic(invalid_invoke_key_line(request.cmd));
    return false;
}

// Needs the key check ahead of everything that answers, so that a request with a wrong key learns
// nothing about commands or permissions.
void Gate::handle(InvokeRequest request, InvokeResponder responder) const {
    const acl::RequestOrigin origin = classify_origin(request.url, setup_.application_schemes);

    if (!admits(request)) {
        // Deliberately no answer: the page's promise stays pending for good.
        responder.leave_unanswered();
        return;
    }

    const std::string window_label = setup_.webviews->window_label(request.webview_label);
    std::optional<std::vector<acl::ResolvedEntry>> access =
        setup_.authority->resolve_access(request.cmd, origin, window_label, request.webview_label);

    const CommandName name = split_command_name(request.cmd);
    // A local page calling an application command skips the test when there is no application
    // manifest. Plugin commands and remote pages are always tested, except for the channel fetch
    // command.
    const bool permission_test_applies = name.is_plugin ||
                                         origin.kind == acl::RequestOrigin::Kind::Remote ||
                                         setup_.authority->has_app_manifest();
    // Comes before the lookup, so a page without access gets the same answer whether or not the
    // command exists.
    if (permission_test_applies && request.cmd != kFetchChannelDataCommand && !access) {
        responder.respond(not_allowed(request.cmd));
        return;
    }

    const CommandHandler* handler = nullptr;
    if (name.is_plugin) {
        const CommandSet* set = setup_.commands->find_plugin(name.plugin);
        if (!set) {
            responder.respond(refusal("plugin " + name.plugin + " not found"));
            return;
        }
        const auto it = set->commands.find(name.command);
        if (it == set->commands.end()) {
            responder.respond(refusal("Command " + name.command + " not found"));
            return;
        }
        // Points into the registry, which setup_ keeps alive for the duration of the call.
        handler = &it->second;
    } else {
        handler = setup_.commands->find_application_command(name.command);
        if (!handler) {
            responder.respond(refusal("Command " + name.command + " not found"));
            return;
        }
    }

    json_reader::RepeatedKeys repeated = std::move(request.repeated_keys);
    auto body = read_body(std::move(request.body), &repeated);
    if (!body) {
        responder.respond(refusal(std::move(body).error()));
        return;
    }
    // The web view label is copied because the channel route needs it too, and request.cmd stays
    // untouched for the warning below. When the permission test did not apply, access may be
    // absent and the handler sees an empty list.
    CommandCall call{
        request.webview_label,
        window_label,
        name.command,
        std::move(*body),
        std::move(request.headers),
        access ? std::move(*access) : std::vector<acl::ResolvedEntry>{},
        ChannelRoute{setup_.webviews, setup_.data, request.webview_label, request.document},
        std::move(repeated)};
    // The responder moves into the completion here, so the catch block can only log and has
    // nothing left to answer with.
    try {
        (*handler)(std::move(call), CommandCompletion(std::move(responder)));
    } catch (const std::exception& error) {
        // A handler must not throw; its completion has answered on unwinding.
        g_warning("Command %s threw: %s", request.cmd.c_str(), error.what());
    }
}

}  // namespace brelq::bridge
