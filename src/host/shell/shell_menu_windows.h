// The windows as the menu host reaches them: the shell's window host behind
// the menu host's narrow interface.
#pragma once

#include <memory>

namespace brelq::menu {
class MenuWindows;
}

namespace brelq::shell {

class Shell;

// `shell` must outlive what it returns. Main thread only, as the interface.
std::shared_ptr<menu::MenuWindows> menu_windows_of(Shell& shell);

}  // namespace brelq::shell
