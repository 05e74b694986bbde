#pragma once

namespace brelq::app {

// Opens fds 0-2 on /dev/null when closed, ignores SIGPIPE and reports a
// main-thread stack overflow instead of a bare segmentation fault. Called
// first thing in main.
void prepare_process();

}  // namespace brelq::app
