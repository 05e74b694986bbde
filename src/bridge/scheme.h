// The plumbing between WebKitGTK's custom URI schemes and the shell's scheme
// handlers (the asset scheme "quarn", the bridge scheme "ipc"): registration
// on a web context, turning each WebKit request into a SchemeRequest, and
// turning the handler's SchemeResponse back into a WebKit response on the
// GTK main thread. What is answered is the handlers' business.
#pragma once

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/expected.h"
#include "base/gobject_ptr.h"
#include "bridge/scheme_request.h"

namespace brelq::bridge {

// The GObject data key under which a web view carries its label.
inline constexpr const char* kWebViewLabelKey = "webview_id";

// Stores `label` on the web view (a copy owned by the object, freed with it).
void set_web_view_label(WebKitWebView* view, std::string_view label);
// The label stored on the web view; empty when there is none or no view.
std::string web_view_label(WebKitWebView* view);

// The one-shot answer to one request. Holds its own reference to the WebKit
// request, so it may outlive the page that asked. Move it to whichever
// thread produces the answer.
//
// Dropping a responder without calling respond() leaves the request
// unanswered for good: that is allowed (a request with a wrong invoke key
// gets no answer), and it is noted at debug level only.
class SchemeResponder {
  public:
    // Takes a new reference to `request`. Main thread.
    explicit SchemeResponder(WebKitURISchemeRequest* request);
    SchemeResponder(SchemeResponder&& other) noexcept = default;
    SchemeResponder& operator=(SchemeResponder&& other) noexcept;
    SchemeResponder(const SchemeResponder&) = delete;
    SchemeResponder& operator=(const SchemeResponder&) = delete;
    // Any thread; the reference is always released on the main thread.
    ~SchemeResponder();

    // Completes the request with `response`. Any thread, once: calling it on
    // a responder that has answered or been moved from is a programming error
    // and aborts. On the main thread, while it owns the default main context
    // (as inside the dispatch), the request is completed before this returns;
    // from another thread it is completed later by an idle callback on the
    // main thread.
    void respond(SchemeResponse response);

    // False once answered or moved from.
    bool can_respond() const { return static_cast<bool>(request_); }

  private:
    void release_unanswered() noexcept;

    GRef<WebKitURISchemeRequest> request_;
    std::string uri_;  // for diagnostics; WebKit is not asked off the main thread
};

// Called on the main thread with the label of the web view that issued the
// request (empty when untagged). Must return without waiting: answer now, or
// move the responder to a worker and answer from there. The request's body
// is read only if the handler calls read_body() before it returns.
using SchemeHandler =
    std::function<void(std::string label, SchemeRequest request, SchemeResponder responder)>;

using SchemeList = std::vector<std::pair<std::string, SchemeHandler>>;

// Registers each scheme of `schemes` on `context` that is not yet in
// `registered_on_context` (the context's own set, which lives as long as the
// context): adds the name to the set, marks the scheme secure and installs
// the dispatch with the handler, which the context owns from then on. A name
// already in the set keeps its first registration, which then serves every
// web view of the context; this list's handler for it is dropped.
//
// Fails, before anything is registered, with
// "Duplicate custom protocol '{name}' registered on the WebViewBuilder" when
// a name appears twice in `schemes`, and with "Fail to fetch security
// manager" when the context has none. Main thread.
Status<> register_schemes(WebKitWebContext* context, std::set<std::string>& registered_on_context,
                          SchemeList schemes);

// Parts of the dispatch, exposed for their tests.

// The request headers as handlers see them (see add_request_header); null
// headers give none.
RequestHeaders collect_request_headers(SoupMessageHeaders* headers);

// Reads a request body the way the dispatch does when a handler asks for it
// (SchemeRequest::read_body): 1024-byte reads until one returns nothing (a
// short read goes on reading); a failing read ends the body with what came
// before it.
std::vector<std::uint8_t> read_request_body(GInputStream* stream);

}  // namespace brelq::bridge
