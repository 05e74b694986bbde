// The gate every invoke request passes before a command runs: the page's
// origin, the invoke key, access under the permission authority, the
// permission test, dispatch to the command set, and completion.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "acl/authority.h"
#include "bridge/command_set.h"
#include "bridge/data_queue.h"
#include "bridge/invoke.h"
#include "bridge/page_url.h"
#include "bridge/webview_directory.h"

namespace brelq::bridge {

// Local when the URL is quarn://localhost (the shell's asset scheme) or on
// one of `application_schemes` (the application's own custom schemes; none
// in this shell); remote, with the URL, for everything else.
acl::RequestOrigin classify_origin(const PageUrl& url,
                                   std::span<const std::string> application_schemes = {});

// "plugin:<set>|<command>[|ignored...]" or an application command name.
struct CommandName {
    bool is_plugin = false;
    std::string plugin;   // empty for application commands
    std::string command;  // after "|" (empty without "|"); the full name for application commands
    bool operator==(const CommandName&) const = default;
};
CommandName split_command_name(std::string_view full_name);

// The line written to standard error for a request with a wrong invoke key.
// Names the command (control characters escaped), never a key.
std::string invalid_invoke_key_line(std::string_view command);

class Gate {
  public:
    struct Setup {
        std::string invoke_key;
        // Read-only for the process's life (acl::compiled_authority() in the
        // shell); must outlive the gate.
        const acl::Authority* authority = nullptr;
        std::shared_ptr<const CommandRegistry> commands;
        std::shared_ptr<WebviewDirectory> webviews;
        std::shared_ptr<DataQueue> data;
        std::vector<std::string> application_schemes;
    };

    explicit Gate(Setup setup);

    // Runs the gate for one request on the thread that delivered it (the
    // main thread for both transports). The responder gets exactly one
    // answer, now or when the command completes, except for a request with
    // a wrong invoke key, which gets none. Keeps no state between requests.
    // A body of checked JSON text is read into its value only once the
    // command is found, so a refused request never pays for the parse.
    void handle(InvokeRequest request, InvokeResponder responder) const;

    // Whether `request` carries the shell's invoke key. When it does not,
    // writes the line about it on standard error (rate-limited with the
    // other lines that requests cause), and the request must be dropped
    // without an answer. Lets a transport refuse a request before reading
    // its body; handle() checks again. Any thread.
    bool admits(const InvokeRequest& request) const;

    WebviewDirectory& webviews() const { return *setup_.webviews; }
    const std::shared_ptr<WebviewDirectory>& shared_webviews() const { return setup_.webviews; }
    DataQueue& data() const { return *setup_.data; }
    const std::shared_ptr<DataQueue>& shared_data() const { return setup_.data; }

  private:
    bool key_matches(std::string_view key) const;

    Setup setup_;
};

}  // namespace brelq::bridge
