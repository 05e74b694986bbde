/*
 * Reads enum names and records out of JSON arguments, returning failures as text instead of
 * throwing. An enum value is first split into a tag and optional content, then the tag is looked
 * up in a list of names, and the caller works with its index. Records hand each member to the
 * reader stored in its field, which writes the result to its destination, so a record that fails
 * midway may already have stored some members.
 */
#include "commands/argument_forms.h"

#include <algorithm>
#include <vector>

#include "base/json_errors.h"

namespace brelq::bridge::argument_forms {

using json_reader::invalid_type;
using json_reader::invalid_value;

std::string missing_field(std::string_view name) {
    return "missing field `" + std::string(name) + "`";
}

// The index is the position in `names`, so callers must keep that list in the same order as
// whatever they select with it.
Expected<std::size_t> variant_index(std::string_view name,
                                    std::span<const std::string_view> names) {
    const auto found = std::find(names.begin(), names.end(), name);
    if (found == names.end())
        return unexpected(json_errors::unknown_variant(name, names));
    return static_cast<std::size_t>(found - names.begin());
}

// Both the name and the content pointer refer into `value`, which must outlive the result. An
// object with no key or with several is refused, since the tag would be missing or ambiguous.
Expected<Tagged> read_tagged(const json& value) {
    if (value.is_string())
        return Tagged{value.get_ref<const std::string&>(), nullptr};
    if (value.is_object()) {
        if (value.size() != 1)
            return unexpected(invalid_value(value, "map with a single key"));
        return Tagged{value.begin().key(), &value.begin().value()};
    }
    return unexpected(invalid_type(value, "string or map"));
}

// A null pointer means the bare "Name" form; {"Name": null} has content, a JSON null, and passes.
Expected<const json*> newtype_content(const Tagged& tagged) {
    if (!tagged.content)
        return unexpected(std::string("invalid type: unit variant, expected newtype variant"));
    return tagged.content;
}

Expected<std::size_t> read_unit_variant(const json& value,
                                        std::span<const std::string_view> names) {
    auto tagged = read_tagged(value);
    if (!tagged)
        return unexpected(std::move(tagged).error());
    // The name is checked before the content, so an unknown variant is reported as such even when
    // it also carries content.
    auto index = variant_index(tagged->name, names);
    if (!index)
        return index;
    if (tagged->content && !tagged->content->is_null())
        return unexpected(invalid_type(*tagged->content, "unit"));
    return index;
}

Status<> read_record(const json& value, std::string_view record, std::span<const Field> fields) {
    if (value.is_object()) {
        // Tracks presence by field position. Missing members are looked for after the loop, so a
        // member with a bad value is reported ahead of an absent one.
        std::vector<bool> seen(fields.size());
        for (const auto& [key, member] : value.items()) {
            for (std::size_t i = 0; i < fields.size(); ++i) {
                if (fields[i].name != key)
                    continue;
                seen[i] = true;
                if (auto status = fields[i].read(member); !status)
                    return status;
            }
        }
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (!seen[i] && !fields[i].optional)
                return unexpected(missing_field(fields[i].name));
        return ok();
    }
    if (value.is_array()) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            // The array form has no names to tell members apart, so `optional` does not apply and
            // each position must be filled. With two fields and one element, the first is read and
            // the text then says "invalid length 1" with "2 elements" expected.
            if (i >= value.size())
                return unexpected("invalid length " + std::to_string(i) + ", expected struct " +
                                  std::string(record) + " with " + std::to_string(fields.size()) +
                                  (fields.size() == 1 ? " element" : " elements"));
            if (auto status = fields[i].read(value[i]); !status)
                return status;
        }
        // Surplus elements are refused, unlike unknown object keys, but this is noticed after the
        // fields have been read and stored.
        if (value.size() > fields.size())
            return unexpected("invalid length " + std::to_string(value.size()) +
                              ", expected fewer elements in array");
        return ok();
    }
    return unexpected(invalid_type(value, "struct " + std::string(record)));
}

}  // namespace brelq::bridge::argument_forms
