// Process entry: prepare the runtime, then hand over to the application.
#include <cstdlib>

#include "app/application.h"
#include "app/process_setup.h"

int main(int argc, char** argv) {
    brelq::app::prepare_process();
    std::exit(brelq::app::run(argc, argv));
}
