// The running shell: start-up in order, the loop's dispatch, ready and exit.
#pragma once

namespace brelq::app {

// Builds the application from the compiled-in context and runs the event
// loop. Returns the process exit status; unrecoverable faults abort.
int run(int argc, char** argv);

}  // namespace brelq::app
