#pragma once

namespace brelq::app {

// Whether WebKit's remote inspector may be started from the environment
// (WEBKIT_INSPECTOR_SERVER, WEBKIT_INSPECTOR_HTTP_SERVER). A developer build
// (the shell with the test capability) allows it; the shipped shell keeps
// developer tools off, and the variables never reach WebKit, save the one a
// WebDriver reaches its browser through while automation is on
// (QUARN_WEBVIEW_AUTOMATION=true).
enum class RemoteInspector { off, from_environment };

// Opens fds 0-2 on /dev/null when closed, ignores SIGPIPE, reports a
// main-thread stack overflow instead of a bare segmentation fault, and drops
// the remote inspector's variables unless `inspector` allows them. Called
// first thing in main.
void prepare_process(RemoteInspector inspector = RemoteInspector::off);

}  // namespace brelq::app
