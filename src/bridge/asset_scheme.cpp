/*
 * Answers asset requests away from the calling thread: the handler queues a task, which resolves
 * the URI, converts the result to a scheme response and hands it to the responder.
 */
#include "bridge/asset_scheme.h"

#include <memory>

#include "base/task_runtime.h"

namespace brelq::bridge {

SchemeResponse to_scheme_response(assets::AssetResponse response) {
    SchemeResponse out;
    out.status = response.status;
    for (auto& [name, value] : response.headers)
        out.headers.insert(name, std::move(value));
    out.body = std::move(response.body);
    return out;
}

SchemeHandler asset_scheme_handler(std::string window_origin, assets::AssetOptions options) {
    // Requests share one immutable copy of the options, and each task's pointer keeps it alive
    // even if the handler is destroyed first.
    auto shared_options = std::make_shared<const assets::AssetOptions>(std::move(options));
    return [origin = std::move(window_origin), shared_options](std::string, SchemeRequest request,
                                                               SchemeResponder responder) {
        // Tasks are copyable functions; the responder is not.
        auto pending = std::make_shared<SchemeResponder>(std::move(responder));
        // origin is copied, not moved, because the handler needs it for later requests.
        tasks::spawn([origin, shared_options, uri = std::move(request.uri), pending] {
            pending->respond(to_scheme_response(assets::respond(uri, origin, *shared_options)));
        });
    };
}

}  // namespace brelq::bridge
