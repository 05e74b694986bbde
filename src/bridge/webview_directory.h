// What the bridge needs to know about the shell's web views, declared here
// and implemented by the application (the bridge sits below the host layer).
// A web view is named by its label; in this shell a window and its web view
// share the label.
#pragma once

#include <optional>
#include <string>

namespace brelq::bridge {

class WebviewDirectory {
  public:
    virtual ~WebviewDirectory() = default;

    // Main thread.
    virtual bool exists(const std::string& label) = 0;
    // The web view's current URI; null when it has none or does not exist.
    // Main thread.
    virtual std::optional<std::string> current_uri(const std::string& label) = 0;
    // The label of the window that holds the web view. Main thread.
    virtual std::string window_label(const std::string& webview_label) = 0;

    // Runs `script` in the web view's top frame, results ignored; held until
    // the first load has committed. Any thread: called off the main thread it
    // queues the script to the main thread. A web view that is gone by then
    // drops the script.
    virtual void evaluate(const std::string& label, std::string script) = 0;
};

}  // namespace brelq::bridge
