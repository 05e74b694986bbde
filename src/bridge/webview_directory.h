// What the bridge needs to know about the shell's web views, declared here
// and implemented by the application (the bridge sits below the host layer).
// A web view is named by its label; in this shell a window and its web view
// share the label.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace brelq::bridge {

// One document shown in one web view: a number that changes each time a new
// document commits in a web view (a reload included) and is never reused in
// the process. 0 stands for no document.
using DocumentId = std::uint64_t;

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

    // The document the web view shows now; 0 when it has none or does not
    // exist. Main thread. A directory that does not follow documents answers
    // 0 for every web view.
    virtual DocumentId document(const std::string& label) {
        (void)label;
        return 0;
    }

    // evaluate() for one document: the script is dropped when the web view
    // shows another document by the time it would run, so that what one
    // page asked for never reaches the page that replaced it. Any thread.
    virtual void evaluate_in(const std::string& label, DocumentId document, std::string script) {
        (void)document;
        evaluate(label, std::move(script));
    }
};

}  // namespace brelq::bridge
