// The shell with the test capability compiled in (the core default sets and
// the default window icon, for its own pages and for loopback http pages) and
// two application commands that only tests use. Built with the tests, never
// installed.
//
// Application commands skip the permission test only for local pages, so
// these answer from quarn://localhost and are refused elsewhere.
//   test_channel {channel, messages}: sends each of `messages` on the
//     channel, then drops it (the page sees the end message).
//   test_bytes {size}: answers `size` raw bytes (0, 1, 2, ... modulo 256).
//   test_receive <raw bytes>: answers "received N bytes" for a raw body of N
//     bytes (the IPC benchmark sends a page's binary payload to it).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "app/application.h"
#include "app/process_setup.h"
#include "bridge/command_set.h"

namespace {

using brelq::bridge::CommandArgs;
using brelq::bridge::CommandCall;
using brelq::bridge::CommandResult;

brelq::bridge::CommandTable test_commands() {
    brelq::bridge::CommandTable table;
    table.emplace("test_channel",
                  brelq::bridge::immediate([](const CommandCall& call) -> CommandResult {
                      CommandArgs args(call);
                      auto channel = args.channel("channel");
                      if (!channel)
                          return brelq::bridge::command_error(channel.error());
                      auto messages = args.required<nlohmann::json>("messages");
                      if (!messages)
                          return brelq::bridge::command_error(messages.error());
                      if (!messages->is_array())
                          return brelq::bridge::command_error("messages must be an array");
                      for (const nlohmann::json& message : *messages)
                          if (auto sent = channel->send_json(message); !sent)
                              return brelq::bridge::command_error(sent.error());
                      return brelq::bridge::json_result(nullptr);
                  }));
    table.emplace("test_bytes",
                  brelq::bridge::immediate([](const CommandCall& call) -> CommandResult {
                      auto size = CommandArgs(call).required<std::uint32_t>("size");
                      if (!size)
                          return brelq::bridge::command_error(size.error());
                      brelq::bridge::RawBytes bytes(*size);
                      for (std::size_t i = 0; i < bytes.size(); ++i)
                          bytes[i] = static_cast<std::uint8_t>(i);
                      return brelq::bridge::ResultBody(std::move(bytes));
                  }));
    table.emplace("test_receive",
                  brelq::bridge::immediate([](const CommandCall& call) -> CommandResult {
                      const auto* bytes = std::get_if<brelq::bridge::RawBytes>(&call.body);
                      if (!bytes)
                          return brelq::bridge::command_error("expected a raw body");
                      return brelq::bridge::json_result("received " +
                                                        std::to_string(bytes->size()) + " bytes");
                  }));
    return table;
}

}  // namespace

int main(int argc, char** argv) {
    // A developer build: WebKit's remote inspector may be asked for.
    brelq::app::prepare_process(brelq::app::RemoteInspector::from_environment);
    std::exit(brelq::app::run(argc, argv, test_commands()));
}
