// Argument readers for the types of these command sets, in the bridge's
// reader form: the error is the description that CommandArgs wraps into
// "invalid args `<key>` for command `<command>`: <description>".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/expected.h"
#include "bridge/command_set.h"
#include "commands/directories.h"
#include "commands/image.h"

namespace brelq::commands {

// An array of strings (the `paths` of join and resolve).
struct PathList {
    std::vector<std::string> paths;
};

// An array of integers 0-255, converted element by element.
struct ByteArray {
    std::vector<std::uint8_t> bytes;
};

// Exactly 16 integers 0-255.
struct Uuid {
    std::array<std::uint8_t, 16> bytes;
};

// A web view's zoom factor (1 is 100 %): a finite number above 0.
struct ZoomFactor {
    double value = 1;
};

// The application theme a page may set.
enum class AppTheme { light, dark };

}  // namespace brelq::commands

namespace brelq::bridge {

// 1-23 after reading an unsigned 16-bit number.
template <>
struct ArgumentReader<commands::DirectoryKind> {
    static constexpr std::array<std::string_view, 1> kReasons = {
        "invalid value: {}, expected one of: 1, 2, ..., 22, or 23"};
    static constexpr std::string_view kForm = "directory kind: integer 1-23";
    static Expected<commands::DirectoryKind> read(const nlohmann::json& value);
};

template <>
struct ArgumentReader<commands::PathList> {
    static constexpr std::string_view kForm = "array of strings";
    static Expected<commands::PathList> read(const nlohmann::json& value);
};

template <>
struct ArgumentReader<commands::ByteArray> {
    static constexpr std::string_view kForm = "array of integers 0-255";
    static Expected<commands::ByteArray> read(const nlohmann::json& value);
};

template <>
struct ArgumentReader<commands::Uuid> {
    static constexpr std::string_view kForm = "array of 16 integers 0-255";
    static Expected<commands::Uuid> read(const nlohmann::json& value);
};

// A number; 0, a negative or a non-finite one is an invalid value
// ("expected a finite zoom factor greater than 0").
template <>
struct ArgumentReader<commands::ZoomFactor> {
    static constexpr std::string_view kForm = "finite number above 0";
    static Expected<commands::ZoomFactor> read(const nlohmann::json& value);
};

// "light" or "dark".
template <>
struct ArgumentReader<commands::AppTheme> {
    static constexpr std::string_view kForm = "\"light\" or \"dark\"";
    static Expected<commands::AppTheme> read(const nlohmann::json& value);
};

// The image argument of other command sets (window icon, menus, tray).
template <>
struct ArgumentReader<commands::JsImage> {
    static constexpr std::array<std::string_view, 1> kReasons = {commands::kNoJsImageForm};
    static constexpr std::string_view kForm =
        "Image: a path string, an array of bytes, a resource id, or {\"rgba\": array of bytes, "
        "\"width\": u32, \"height\": u32}";
    static Expected<commands::JsImage> read(const nlohmann::json& value);
};

}  // namespace brelq::bridge
