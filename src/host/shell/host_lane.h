// The command sets' way to the main thread: a task posted through the event
// loop's queue gets a Desktop there; a getter waits for the task's answer on
// the task runtime's command lane. Copyable; the shell it names must outlive
// every copy.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "base/expected.h"
#include "base/main_thread.h"
#include "base/task_runtime.h"
#include "host/shell/desktop.h"
#include "host/shell/one_shot.h"
#include "host/window/window_event.h"

namespace brelq::menu {
class MenuHost;
}  // namespace brelq::menu

namespace brelq::shell {

class HostLane {
  public:
    // Implicit: whoever holds the shell can hand out its lane.
    HostLane(Shell& shell) : shell_(&shell) {}  // NOLINT(google-explicit-constructor)

    // Runs `task` on the main thread and returns at once (setters). Any
    // thread. Fails with kLoopClosed once the loop has ended (or before it
    // exists).
    Status<> post(std::function<void(Desktop&)> task) const;

    // Runs `task` on the main thread and waits for its answer (getters). For
    // the task runtime's command lane: waiting on the main thread would wait
    // for itself, and waiting on the general lane would hold a worker that
    // asset requests need while the main thread is busy, so a call from
    // either is a fault. Fails with kLoopClosed, or kReplyLost when the loop
    // ended before the task ran.
    template <class T>
    Expected<T> ask(std::function<Expected<T>(Desktop&)> task) const {
        return wait_for_main_thread<T>([this, &task](ReplySender<T> reply) {
            return post(
                [task = std::move(task), reply](Desktop& desktop) { reply.send(task(desktop)); });
        });
    }

    // The theme a query answers: the application's override, else the
    // desktop's preference. Any thread once the shell is attached; the
    // portal behind it may be slow, so never on the main thread's behalf.
    window::Theme query_theme() const;

    // A menu host whose menu bars go into this shell's windows.
    std::shared_ptr<menu::MenuHost> make_menu_host() const;

  private:
    Shell* shell_;
};

}  // namespace brelq::shell
