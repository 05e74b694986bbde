// Writes docs/bridge-reference.md from the code: the command sets as the
// application registers them (each command's declaration: arguments, answer,
// failure texts), the permission manifests, the shell's event table and the
// page globals that the injected scripts define.
//
//   brelq-bridge-reference                 the reference on standard output
//   brelq-bridge-reference --check FILE    exit status 1 when FILE differs
//
// The output depends on nothing but the code: sets in registration order,
// commands by name, events in table order, globals in injection order.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "acl/manifest.h"
#include "app/command_registry.h"
#include "bridge/channel_command.h"
#include "bridge/command_set.h"
#include "bridge/data_queue.h"
#include "bridge/events.h"
#include "bridge/page_scripts.h"
#include "config/context.h"
#include "host/shell/shell.h"
#include "host/window/page_events.h"

namespace {

using namespace brelq;

constexpr std::string_view kRegenerate = "scripts/gen-bridge-reference.sh";

// Text for a markdown table cell.
std::string cell(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '|')
            out += "\\|";
        else
            out += c;
    }
    return out;
}

std::string code(std::string_view text) {
    return "`" + std::string(text) + "`";
}

std::string presence_text(bridge::Presence presence) {
    switch (presence) {
        case bridge::Presence::required:
            return "required";
        case bridge::Presence::optional:
            return "optional (absent or null: none)";
        case bridge::Presence::nullable:
            break;
    }
    return "required, may be null";
}

std::string runs_text(bridge::Runs runs) {
    switch (runs) {
        case bridge::Runs::immediately:
            return "answered on the thread that dispatched it";
        case bridge::Runs::on_task_runtime:
            return "runs on a worker of the task runtime";
        case bridge::Runs::on_main_thread:
            break;
    }
    return "runs on the GTK main thread";
}

// "invalid args `<key>` for command `<command>`: <reason>", as the argument
// readers word it.
std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
           "`: " + std::string(reason);
}

// A failure text in a list item; it may hold backticks itself.
std::string as_code(std::string_view text) {
    const bool has_tick = text.find('`') != std::string_view::npos;
    return has_tick ? "`` " + std::string(text) + " ``" : code(text);
}

struct Missing {
    std::vector<std::string> answers;  // commands declared without an answer
};

void write_command(std::ostream& out, const bridge::CommandSet& set, const std::string& name,
                   const bridge::CommandDeclaration& declared, Missing& missing) {
    const std::string full = "plugin:" + set.plugin + "|" + name;
    out << "### " << code(full) << "\n\n";

    const std::string manifest = "core:" + set.plugin;
    if (acl::find_manifest(manifest) &&
        acl::find_permission(manifest, acl::allow_permission_name(name))) {
        const acl::PermissionSet* defaults = acl::find_default_set(manifest);
        const std::string allow = acl::allow_permission_name(name);
        const bool by_default =
            defaults && std::find(defaults->permissions.begin(), defaults->permissions.end(),
                                  allow) != defaults->permissions.end();
        out << "- Permissions: " << code(manifest + ":" + allow) << ", "
            << code(manifest + ":" + acl::deny_permission_name(name)) << "; "
            << (by_default ? "in " : "not in ") << code(manifest + ":default") << "\n";
    } else if (set.plugin == bridge::kChannelPlugin) {
        out << "- Permissions: none; the gate does not test this command\n";
    } else {
        out << "- Permissions: none in the manifests\n";
    }
    out << "- Runs: " << runs_text(declared.runs) << "\n";

    if (!declared.arguments_declared) {
        out << "- Arguments: read by hand, not declared\n";
    } else if (declared.arguments.empty()) {
        out << "- Arguments: none\n";
    } else {
        out << "- Arguments:\n\n";
        out << "  | Key | Form | Given |\n  |---|---|---|\n";
        for (const bridge::ArgumentDeclaration& a : declared.arguments)
            out << "  | " << code(a.key) << " | " << cell(a.form) << " | "
                << presence_text(a.presence) << " |\n";
        out << "\n";
    }

    if (declared.answer.empty())
        missing.answers.push_back(full);
    out << "- Answer: " << declared.answer << "\n";

    std::vector<std::string> errors;
    for (const bridge::ArgumentDeclaration& a : declared.arguments) {
        if (a.presence != bridge::Presence::optional) {
            errors.push_back(invalid_args(
                a.key, name, "command " + name + " missing required key " + std::string(a.key)));
            errors.push_back(invalid_args(a.key, name,
                                          "command " + name + " expected a value for key " +
                                              std::string(a.key) +
                                              " but the IPC call used a bytes payload"));
        }
        errors.push_back(invalid_args(a.key, name, "{}") + "  (a value that does not read as " +
                         std::string(a.form) + ")");
        for (std::string_view reason : a.reasons)
            errors.push_back(invalid_args(a.key, name, reason));
    }
    for (const std::string& e : declared.errors)
        errors.push_back(e);
    if (errors.empty()) {
        out << "- Errors: none of its own\n\n";
        return;
    }
    out << "- Errors:\n";
    for (const std::string& e : errors) {
        const auto note = e.find("  (a value");
        if (note != std::string::npos)
            out << "  - " << as_code(e.substr(0, note)) << e.substr(note + 1) << "\n";
        else
            out << "  - " << as_code(e) << "\n";
    }
    out << "\n";
}

void write_sets(std::ostream& out, const bridge::CommandRegistry& registry, Missing& missing) {
    out << "## Command sets\n\n";
    out << "| Set | Commands | Manifest |\n|---|---|---|\n";
    for (const std::string& plugin : registry.plugin_names()) {
        const bridge::CommandSet* set = registry.find_plugin(plugin);
        const std::string manifest = "core:" + plugin;
        out << "| " << code(plugin) << " | " << set->commands.size() << " | "
            << (acl::find_manifest(manifest) ? code(manifest) : std::string("none")) << " |\n";
    }
    out << "\n";
    for (const std::string& plugin : registry.plugin_names()) {
        const bridge::CommandSet* set = registry.find_plugin(plugin);
        out << "## The " << code(plugin) << " set\n\n";
        for (const auto& [name, handler] : set->commands) {
            (void)handler;
            const auto it = set->declarations.find(name);
            write_command(out, *set, name, it->second, missing);
        }
    }
}

// Manifest permissions whose command no registered set answers.
void write_unanswered(std::ostream& out, const bridge::CommandRegistry& registry) {
    out << "## Permissions without a command in this build\n\n"
           "The manifests name these commands, but no registered set has them: a call that "
           "passes the permission test is answered \"plugin {} not found\" or \"Command {} not "
           "found\".\n\n";
    for (const acl::ManifestCommands& m : acl::manifest_commands()) {
        const std::string plugin(acl::command_set_of(m.manifest));
        const bridge::CommandSet* set = registry.find_plugin(plugin);
        std::vector<std::string_view> absent;
        for (std::string_view command : m.commands)
            if (!set || set->commands.find(command) == set->commands.end())
                absent.push_back(command);
        std::sort(absent.begin(), absent.end());
        if (absent.empty())
            continue;
        out << "- " << code(m.manifest) << (set ? "" : " (no such set)") << ":";
        for (std::size_t i = 0; i < absent.size(); ++i)
            out << (i ? ", " : " ") << code(absent[i]);
        out << "\n";
    }
    out << "\n";
}

void write_events(std::ostream& out) {
    out << "## Events the shell emits\n\n"
           "A page hears an event once it listens for it (`plugin:event|listen`); its handler "
           "receives `{event, payload, id}`. \"The window\" means an emit to the window target of "
           "that label: listeners with target `Any`, `AnyLabel` or `Window` of that label hear "
           "it.\n\n";
    out << "| Event | When | To | Payload |\n|---|---|---|---|\n";
    for (const window::ShellEvent& e : window::kShellEvents)
        out << "| " << code(e.name) << " | " << cell(e.occasion) << " | " << cell(e.target) << " | "
            << cell(e.payload) << " |\n";
    out << "\n";
}

// Every `Object.defineProperty(<object>, '<name>'` of the scripts, in the
// order the page runs them.
void write_globals(std::ostream& out) {
    const config::Config& app = config::compiled_context().config();
    std::vector<std::string> scripts{std::string(bridge::ipc_shim_script())};
    for (const bridge::PageScript& script : bridge::build_page_scripts(
             bridge::page_script_inputs("0000000000000000000", app.windows.front(), app)))
        scripts.push_back(script.source);

    out << "## Page globals\n\n"
           "Defined by the scripts that every page of a shell web view receives before its own "
           "(top frame only, at document start), read-only and not enumerable. \"Script\" is "
           "the position in injection order.\n\n";
    out << "| Global | Script |\n|---|---|\n";
    const std::regex define(R"(Object\.defineProperty\(\s*([A-Za-z_$.]+)\s*,\s*'([^']+)')");
    std::set<std::string> seen;
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        for (auto it = std::sregex_iterator(scripts[i].begin(), scripts[i].end(), define);
             it != std::sregex_iterator(); ++it) {
            const std::string global = (*it)[1].str() + "." + (*it)[2].str();
            if (!seen.insert(global).second)
                continue;
            out << "| " << code(global) << " | " << i + 1 << " |\n";
        }
    }
    out << "| " << code("window." + std::string(bridge::kListenersObjectName))
        << " | the first listen script of the page |\n\n";
}

std::string reference(const bridge::CommandRegistry& registry, Missing& missing) {
    std::ostringstream out;
    out << "# Bridge reference\n\n"
           "Generated from the code by `tools/bridge_reference` (the command declarations, the "
           "permission manifests, the shell's event table and the page scripts); do not edit "
           "it by hand, run `"
        << kRegenerate
        << "`.\n\n"
           "A page calls a command with `window.__QUARN_INTERNALS__.invoke(\"plugin:<set>|"
           "<command>\", {arguments})`, which returns a promise: it resolves with the answer and "
           "rejects with the failure text. Arguments are the members of that object.\n\n"
           "## Refusals common to every command\n\n"
           "Before a command runs, the gate may refuse it:\n\n"
           "- `Command {} not allowed by ACL` (the full command name): no capability grants it "
           "to this page; the shipped build grants nothing (see docs/capabilities.md);\n"
           "- `plugin {} not found`: no set of that name;\n"
           "- `Command {} not found`: the set has no such command.\n\n"
           "A request with a wrong invoke key is never answered. An argument that does not "
           "read fails with `` invalid args `<key>` for command `<command>`: <reason> ``; each "
           "command lists these below with its own failures. While the shell is shutting down "
           "a command that needs the main thread may fail with the loop's own texts (`"
        << brelq::shell::kLoopClosed << "`).\n\n";
    write_sets(out, registry, missing);
    write_unanswered(out, registry);
    write_events(out);
    write_globals(out);
    std::string text = out.str();
    while (text.ends_with("\n\n"))
        text.pop_back();
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (!(args.empty() || (args.size() == 2 && args[0] == "--check"))) {
        std::cerr << "usage: brelq-bridge-reference [--check FILE]\n";
        return 2;
    }
    // Never attached to a display: the sets only need it to exist. Alive
    // until exit, as the sets refer to it (and reachable, so not a leak).
    static auto* shell = new brelq::shell::Shell(brelq::config::compiled_context(), "reference");
    const auto registry =
        brelq::app::command_registry(brelq::config::compiled_context(), *shell,
                                     std::make_shared<brelq::commands::ResourceTables>(),
                                     std::make_shared<brelq::bridge::DataQueue>(), {});
    Missing missing;
    const std::string text = reference(*registry, missing);
    if (!missing.answers.empty()) {
        for (const std::string& command : missing.answers)
            std::cerr << command << " is declared without an answer (.answers(...))\n";
        return 1;
    }
    if (args.empty()) {
        std::cout << text;
        return std::cout.good() ? 0 : 1;
    }
    std::ifstream file{std::string(args[1]), std::ios::binary};
    std::stringstream written;
    written << file.rdbuf();
    if (file && written.str() == text)
        return 0;
    std::cerr << args[1] << " is out of date with the code: run " << kRegenerate
              << " and commit the result.\n";
    return 1;
}
