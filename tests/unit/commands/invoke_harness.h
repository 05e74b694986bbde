// Calls one command of a command set the way the gate does and waits for its
// one answer.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bridge/command_set.h"

namespace brelq::commands::testing {

struct Answer {
    // "ok <JSON text>", "bytes <count>" or "error <JSON value>".
    std::string outcome;
    std::thread::id thread;  // where the command answered
};

inline std::string outcome_text(const bridge::InvokeResponse& response) {
    if (const auto* text = std::get_if<bridge::JsonText>(&response))
        return "ok " + text->text;
    if (const auto* bytes = std::get_if<bridge::RawBytes>(&response))
        return "bytes " + std::to_string(bytes->size());
    return "error " + std::get<bridge::InvokeFailure>(response).value.dump();
}

// Starts the call and returns at once; the future holds the answer.
inline std::future<Answer> start_invoke(const bridge::CommandSet& set, const std::string& command,
                                        bridge::InvokeBody body,
                                        const std::string& webview = "main",
                                        const std::string& window = "main") {
    auto answered = std::make_shared<std::promise<Answer>>();
    auto future = answered->get_future();
    const auto handler = set.commands.find(command);
    if (handler == set.commands.end()) {
        ADD_FAILURE() << "no command " << command << " in " << set.plugin;
        answered->set_value({"missing", {}});
        return future;
    }
    bridge::InvokeResponder responder(
        "plugin:" + set.plugin + "|" + command, [answered](bridge::InvokeResponse response) {
            answered->set_value({outcome_text(response), std::this_thread::get_id()});
        });
    bridge::CommandCall call;
    call.webview_label = webview;
    call.window_label = window;
    call.command = command;
    // As the wire delivers it: a parsed body holds non-negative integers as
    // unsigned numbers, which a value built in code does not.
    if (auto* value = std::get_if<nlohmann::json>(&body))
        *value = nlohmann::json::parse(value->dump());
    call.body = std::move(body);
    handler->second(std::move(call), bridge::CommandCompletion(std::move(responder)));
    return future;
}

// Waits for a started call's answer, at most 10 s.
inline Answer wait_for(std::future<Answer>& future, const std::string& command) {
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << command << " did not answer";
        return {"no answer", {}};
    }
    return future.get();
}

inline Answer invoke(const bridge::CommandSet& set, const std::string& command,
                     bridge::InvokeBody body, const std::string& webview = "main",
                     const std::string& window = "main") {
    auto future = start_invoke(set, command, std::move(body), webview, window);
    return wait_for(future, command);
}

// The answer's JSON value, for an "ok" answer.
inline nlohmann::json ok_value(const Answer& answer) {
    EXPECT_TRUE(answer.outcome.starts_with("ok ")) << answer.outcome;
    if (!answer.outcome.starts_with("ok "))
        return nullptr;
    return nlohmann::json::parse(answer.outcome.substr(3));
}

}  // namespace brelq::commands::testing
