// The "image" command set.
#include <memory>
#include <utility>

#include "commands/command_sets.h"
#include "commands/image.h"

namespace brelq::commands {
namespace {

using bridge::command_error;
using bridge::CommandArgs;
using bridge::CommandCall;
using bridge::CommandResult;
using bridge::json_result;

// The image `rid` names in the calling web view's table.
Expected<std::shared_ptr<Image>> image_argument(const CommandCall& call, ResourceTables& tables) {
    auto rid = CommandArgs(call).required<std::uint32_t>("rid");
    if (!rid)
        return unexpected(std::move(rid).error());
    return tables.webview(call.webview_label)->get_as<Image>(*rid);
}

}  // namespace

bridge::CommandSet image_command_set(std::shared_ptr<ResourceTables> tables) {
    bridge::CommandTable commands;

    commands.emplace("new", bridge::immediate([tables](const CommandCall& call) -> CommandResult {
                         const CommandArgs args(call);
                         auto rgba = args.required<ByteArray>("rgba");
                         if (!rgba)
                             return command_error(std::move(rgba).error());
                         auto width = args.required<std::uint32_t>("width");
                         if (!width)
                             return command_error(std::move(width).error());
                         auto height = args.required<std::uint32_t>("height");
                         if (!height)
                             return command_error(std::move(height).error());
                         const ResourceId id = tables->webview(call.webview_label)
                                                   ->add(std::make_shared<Image>(
                                                       std::move(rgba->bytes), *width, *height));
                         return json_result(id);
                     }));

    commands.emplace("from_bytes", bridge::immediate([](const CommandCall&) -> CommandResult {
                         return command_error(std::string(kFromBytesNotEnabled));
                     }));
    commands.emplace("from_path", bridge::immediate([](const CommandCall&) -> CommandResult {
                         return command_error(std::string(kFromPathNotEnabled));
                     }));

    commands.emplace("rgba", bridge::immediate([tables](const CommandCall& call) -> CommandResult {
                         auto image = image_argument(call, *tables);
                         if (!image)
                             return command_error(std::move(image).error());
                         return json_result(image_rgba_json(**image));
                     }));

    commands.emplace("size", bridge::immediate([tables](const CommandCall& call) -> CommandResult {
                         auto image = image_argument(call, *tables);
                         if (!image)
                             return command_error(std::move(image).error());
                         // Written out, not through a JSON object: "width" comes first.
                         return bridge::ResultBody(bridge::JsonText{image_size_json(**image)});
                     }));

    return {"image", std::move(commands)};
}

}  // namespace brelq::commands
