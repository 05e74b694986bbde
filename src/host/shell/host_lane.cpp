/*
 * Lets callers on other threads reach the main thread: a posted task is wrapped so that it gets a
 * Desktop over the shell there, while the theme query and the menu host go directly to the shell.
 */
#include "host/shell/host_lane.h"

#include <utility>

#include "base/fault.h"
#include "host/menu/menu_host.h"
#include "host/shell/shell.h"
#include "host/shell/shell_menu_windows.h"

namespace brelq::shell {

Status<> HostLane::post(std::function<void(Desktop&)> task) const {
    // The Desktop lives on the stack for this one task, so a task must not keep a reference to it.
    return shell_->post([task = std::move(task)](Shell& shell) {
        Desktop desktop(shell);
        task(desktop);
    });
}

window::Theme HostLane::query_theme() const {
    return shell_->query_theme();
}

std::shared_ptr<menu::MenuHost> HostLane::make_menu_host() const {
    return menu::MenuHost::create(menu_windows_of(*shell_));
}

void fault_waiting_on_main_thread() {
    fault("a main-thread request waited for its answer on the main thread");
}

void fault_waiting_on_general_lane() {
    fault("a main-thread request waited for its answer on the task runtime's general lane");
}

}  // namespace brelq::shell
