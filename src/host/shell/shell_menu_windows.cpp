/*
 * Adapts the shell's main-thread side to the menu host's interface, in which windows go by id. No
 * window record is kept between calls: each look-up starts afresh, so a window that has gone gives
 * null, false or no action instead of a dangling pointer. Close and exit requests are passed on to
 * the window host and the shell.
 */
#include "host/shell/shell_menu_windows.h"

#include <string>
#include <utility>
#include <vector>

#include "host/menu/menu_windows.h"
#include "host/shell/shell.h"

namespace brelq::shell {

// The menu host's view of the windows, over the window host.
class ShellMenuWindows final : public menu::MenuWindows {
  public:
    explicit ShellMenuWindows(Shell& shell) : shell_(shell) {}

    void watch(std::function<void(menu::WindowId)> built) override {
        // Runs at the end of build_window, when the record already holds its web view. Windows
        // built earlier are not reported; windows() lists those.
        shell_.watch_windows(
            [built = std::move(built)](window::WindowRecord& record) { built(record.id); });
    }

    std::vector<menu::WindowId> windows() override {
        std::vector<menu::WindowId> ids;
        // An id that has no record is left out, so a caller gets only windows it can look up.
        for (window::WindowId id : shell_.windows().window_ids())
            if (shell_.windows().find(id))
                ids.push_back(id);
        return ids;
    }

    std::optional<menu::WindowId> find(const std::string& label) override {
        if (window::WindowRecord* record = shell_.windows().find_by_label(label))
            return record->id;
        return std::nullopt;
    }

    GtkWindow* gtk_window(menu::WindowId id) override {
        window::WindowRecord* record = shell_.windows().find(id);
        return record ? record->window.get() : nullptr;
    }

    void attach_menu_bar(menu::WindowId id, GtkWidget* bar) override {
        window::WindowRecord* record = shell_.windows().find(id);
        if (!record)
            return;
        gtk_box_pack_start(record->content_box, bar, FALSE, FALSE, 0);
        // pack_start puts the bar behind what the box already holds, such as the web view; moving
        // it to position 0 puts it first.
        gtk_box_reorder_child(record->content_box, bar, 0);
    }

    GtkWidget* webview(menu::WindowId id) override {
        window::WindowRecord* record = shell_.windows().find(id);
        return record ? record->webview.get() : nullptr;
    }

    bool is_fullscreen(menu::WindowId id) override {
        window::WindowRecord* record = shell_.windows().find(id);
        return record && record->fullscreen;
    }

    void request_close(menu::WindowId id) override {
        shell_.windows().post_event(id, window::CloseRequested{});
    }

    void request_exit(int code) override { shell_.request_exit(code); }

  private:
    Shell& shell_;
};

std::shared_ptr<menu::MenuWindows> menu_windows_of(Shell& shell) {
    return std::make_shared<ShellMenuWindows>(shell);
}

}  // namespace brelq::shell
