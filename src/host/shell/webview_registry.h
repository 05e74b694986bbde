// The shell's web views by label, each with the label of the window that holds
// it; a window may hold several. It is also the bridge's view of the web
// views. Main thread, except evaluate().
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/gobject_ptr.h"
#include "bridge/webview_directory.h"

namespace brelq::shell {

struct WebviewRef {
    std::string window_label;
    std::string label;
    bool operator==(const WebviewRef&) const = default;
};

class WebviewRegistry final : public bridge::WebviewDirectory {
  public:
    // Adds a web view under a label no other web view has (the caller checks).
    void add(const std::string& label, const std::string& window_label, WebKitWebView* view);
    // Forgets one web view.
    void remove(const std::string& label);
    // Forgets every web view of a window and returns their labels.
    std::vector<std::string> remove_window(const std::string& window_label);
    // Moves a web view to another window.
    void set_window(const std::string& label, const std::string& window_label);

    // The view, or null when unknown or already destroyed (transfer none).
    WebKitWebView* find(const std::string& label) const;
    // Every web view still alive, in the order they were added.
    std::vector<WebviewRef> all() const;
    // The labels of the web views that a window holds, in the order added.
    std::vector<std::string> labels_in(const std::string& window_label) const;

    bool exists(const std::string& label) override;
    std::optional<std::string> current_uri(const std::string& label) override;
    // The holding window's label; the web view's own label when it is unknown.
    std::string window_label(const std::string& webview_label) override;
    void evaluate(const std::string& label, std::string script) override;
    bridge::DocumentId document(const std::string& label) override;
    void evaluate_in(const std::string& label, bridge::DocumentId document,
                     std::string script) override;

  private:
    struct Entry {
        std::string label;
        std::string window_label;
        GWeak<WebKitWebView> view;
    };
    const Entry* entry(const std::string& label) const;

    std::vector<std::unique_ptr<Entry>> entries_;
};

}  // namespace brelq::shell
