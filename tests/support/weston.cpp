/*
 * Runs a headless weston inside a temporary home and hands it over once clients can connect. The
 * start path builds the environment, spawns the process, then polls for the socket file in the
 * runtime directory. The log reader later opens the same file that the command line named, so the
 * two paths must stay equal.
 */
#include "support/weston.h"

#include <fstream>
#include <sstream>

#include "support/wait.h"

namespace brelq::test {

Expected<std::unique_ptr<Weston>> Weston::start() {
    auto home = TempTree::create();
    if (!home)
        return unexpected("weston HOME: " + home.error());
    const std::string socket = "wayland-brelq-test";
    const auto log = (*home)->root() / "weston.log";
    const Environment env = with_overrides(current_environment(),
                                           {{"HOME", (*home)->home().string()},
                                            {"XDG_CONFIG_HOME", (*home)->config_home().string()},
                                            {"XDG_RUNTIME_DIR", (*home)->runtime_dir().string()}},
                                           {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET"});
    // No idle timeout: a quiet test must not blank the output.
    auto process =
        Process::spawn({"weston", "--backend=headless-backend.so", "--socket=" + socket,
                        "--idle-time=0", "--log=" + log.string(), "--logger-scopes=log,proto"},
                       env);
    if (!process)
        return unexpected("weston: " + process.error());
    std::unique_ptr<Weston> weston(new Weston(std::move(*home), socket, std::move(*process)));
    const auto path = weston->runtime_dir() / socket;
    // The wait also ends when weston exits, so a bad start fails at once instead of after 10 s.
    // That is why the process is checked again below.
    const bool ready = wait_until(
        [&] { return std::filesystem::exists(path) || !weston->process_.is_running(); }, 10000ms);
    if (!ready || !weston->process_.is_running())
        return unexpected("weston did not start: " + weston->process_.describe());
    return weston;
}

// Rereads the whole file, so a later call also sees lines added since; an unopened file gives an
// empty string.
std::string Weston::log_text() const {
    std::ifstream in(home_->root() / "weston.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace brelq::test
