// The "image" command set.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "commands/command_sets.h"
#include "commands/image.h"

namespace brelq::commands {
namespace {

using bridge::Args;
using bridge::command_error;
using bridge::CommandCall;
using bridge::CommandResult;
using bridge::json_result;
using bridge::Runs;

// The image `rid` names in the calling web view's table.
Expected<std::shared_ptr<Image>> image_named(const CommandCall& call, ResourceTables& tables,
                                             std::uint32_t rid) {
    // The id is looked up only in the table kept for the calling web view's label; the same number
    // in another web view's table plays no part.
    return tables.webview(call.webview_label)->get_as<Image>(rid);
}

}  // namespace

// The handlers that need the tables capture the shared_ptr by value, so the tables stay alive as
// long as the returned set holds those handlers.
bridge::CommandSet image_command_set(std::shared_ptr<ResourceTables> tables) {
    bridge::CommandSet set{"image", {}};

    // The size is not compared with the byte count: 3 bytes given as 2 x 2 still get an id, and
    // `size` then reports 2 x 2.
    set.add("new", Args<ByteArray, std::uint32_t, std::uint32_t>{"rgba", "width", "height"},
            Runs::immediately,
            [tables](const CommandCall& call, ByteArray rgba, std::uint32_t width,
                     std::uint32_t height) -> CommandResult {
                // The bytes are moved, not copied, from the argument into the image. The table
                // takes the image, and the page gets nothing but its id.
                const ResourceId id =
                    tables->webview(call.webview_label)
                        ->add(std::make_shared<Image>(std::move(rgba.bytes), width, height));
                return json_result(id);
            })
        .answers("the resource id (u32) of the new image");

    set.add("from_bytes", Runs::immediately,
            [](const CommandCall&) -> CommandResult {
                return command_error(std::string(kFromBytesNotEnabled));
            })
        .answers("nothing: always fails")
        .fails_with({kFromBytesNotEnabled});
    set.add("from_path", Runs::immediately,
            [](const CommandCall&) -> CommandResult {
                return command_error(std::string(kFromPathNotEnabled));
            })
        .answers("nothing: always fails")
        .fails_with({kFromPathNotEnabled});

    set.add("rgba", Args<std::uint32_t>{"rid"}, Runs::immediately,
            [tables](const CommandCall& call, std::uint32_t rid) -> CommandResult {
                auto image = image_named(call, *tables, rid);
                if (!image)
                    return command_error(std::move(image).error());
                // One star opens the Expected, the other the shared_ptr. Each byte becomes a JSON
                // number, so a full 100 x 100 image answers with 40000 of them.
                return json_result(image_rgba_json(**image));
            })
        .answers("the image's RGBA bytes (array of integers 0-255)")
        .fails_with({kInvalidResourceId});

    set.add("size", Args<std::uint32_t>{"rid"}, Runs::immediately,
            [tables](const CommandCall& call, std::uint32_t rid) -> CommandResult {
                // Answers with the numbers stored by `new`, not with a size worked out from the
                // bytes.
                auto image = image_named(call, *tables, rid);
                if (!image)
                    return command_error(std::move(image).error());
                // Written out, not through a JSON object: "width" comes first.
                return bridge::ResultBody(bridge::JsonText{image_size_json(**image)});
            })
        .answers("{\"width\": u32, \"height\": u32}")
        .fails_with({kInvalidResourceId});

    return set;
}

}  // namespace brelq::commands
