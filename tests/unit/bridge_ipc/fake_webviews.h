// A web view directory without web views: labels with their URIs and
// documents, and the scripts that would have been evaluated, in order.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/webview_directory.h"

namespace brelq::bridge::testing {

class FakeWebviews final : public WebviewDirectory {
  public:
    // A web view `label` (its window shares the label) showing `uri`.
    void add(std::string label, std::optional<std::string> uri) {
        std::lock_guard lock(mutex_);
        documents_[label] = ++last_document_;
        uris_[std::move(label)] = std::move(uri);
    }
    // A new document commits in `label`, showing `uri`; returns its number.
    DocumentId navigate(const std::string& label, std::optional<std::string> uri) {
        std::lock_guard lock(mutex_);
        uris_[label] = std::move(uri);
        return documents_[label] = ++last_document_;
    }

    bool exists(const std::string& label) override {
        std::lock_guard lock(mutex_);
        return uris_.contains(label);
    }
    std::optional<std::string> current_uri(const std::string& label) override {
        std::lock_guard lock(mutex_);
        const auto it = uris_.find(label);
        return it == uris_.end() ? std::nullopt : it->second;
    }
    std::string window_label(const std::string& webview_label) override { return webview_label; }
    void evaluate(const std::string& label, std::string script) override {
        std::lock_guard lock(mutex_);
        evaluated_.emplace_back(label, std::move(script));
    }
    DocumentId document(const std::string& label) override {
        std::lock_guard lock(mutex_);
        const auto it = documents_.find(label);
        return it == documents_.end() ? 0 : it->second;
    }
    // Dropped, as the shell drops it, when the web view shows another
    // document by now. A label that was never added has no documents to
    // follow: its scripts are kept, as evaluate() keeps them.
    void evaluate_in(const std::string& label, DocumentId document, std::string script) override {
        std::lock_guard lock(mutex_);
        const auto it = documents_.find(label);
        if (it != documents_.end() && it->second != document)
            return;
        evaluated_.emplace_back(label, std::move(script));
    }

    // (label, script) pairs in evaluation order.
    std::vector<std::pair<std::string, std::string>> evaluated() const {
        std::lock_guard lock(mutex_);
        return evaluated_;
    }
    // Only the scripts.
    std::vector<std::string> scripts() const {
        std::vector<std::string> texts;
        for (auto& [label, script] : evaluated())
            texts.push_back(script);
        return texts;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        evaluated_.clear();
    }

  private:
    mutable std::mutex mutex_;
    std::map<std::string, std::optional<std::string>> uris_;
    std::map<std::string, DocumentId> documents_;
    DocumentId last_document_ = 0;
    std::vector<std::pair<std::string, std::string>> evaluated_;
};

}  // namespace brelq::bridge::testing
