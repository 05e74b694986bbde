// The memory of a program's whole process tree, summed over its processes
// and split by their roles, and the wait until that sum has settled.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>

#include "process_tree.h"

namespace brelq::bench {

struct TreeMemory {
    Pss sum;                                   // KiB, over the whole tree
    std::map<std::string, long> by_role_kib;   // total PSS by process_role()
    std::map<std::string, Pss> parts_by_role;  // each role's PSS split, KiB
    std::map<std::string, int> count_by_role;  // processes by process_role()
    int processes = 0;
    // Processes elsewhere on the machine that map the WebKit libraries: they
    // share those pages with the tree, which lowers its Pss_File.
    int foreign_webkit = 0;
};

// One reading of every live process in `program`'s tree (process_tree()).
TreeMemory measure_tree(pid_t program);

struct Settled {
    TreeMemory memory;
    bool stable = false;  // false: still moving when the limit came
    double after_ms = 0;  // start of the wait -> the sample taken
};

// Samples every 250 ms until the summed PSS changed less than 1 % against the
// sample taken 1 s before; gives up after `limit` with the last sample.
Settled settle_tree(pid_t program, std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace brelq::bench
