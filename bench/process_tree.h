// The processes a launched program consists of, and their memory, read from
// /proc: the program itself, WebKitWebProcess and WebKitNetworkProcess.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace brelq::bench {

struct ProcessEntry {
    pid_t pid = 0;
    pid_t ppid = 0;
    pid_t pgrp = 0;
    char state = '?';
    std::string comm;  // as in /proc/PID/stat: at most 15 characters
};

// Every process /proc shows right now; zombies included (see `state`).
std::vector<ProcessEntry> all_processes();

// `root` and every live process below it by ppid links, plus any live member
// of the process group `root` leads that lost its parent link (reparented).
std::vector<ProcessEntry> process_tree(pid_t root);

// Proportional set size of one process in KiB, from /proc/PID/smaps_rollup.
// Pages shared with processes outside the tree (library files above all,
// mapped by any other WebKit program running on the machine) are split with
// them too, so `file` moves with whatever else runs; `anon` and `shmem` do not.
struct Pss {
    long total = 0;  // Pss
    long anon = 0;   // Pss_Anon
    long file = 0;   // Pss_File
    long shmem = 0;  // Pss_Shmem
};
// nullopt once the process is gone.
std::optional<Pss> pss_kib(pid_t pid);

// CPU time (user + system) a process has used so far, in ms, from
// /proc/PID/stat (clock-tick resolution, usually 10 ms); nullopt once gone.
std::optional<double> cpu_ms(pid_t pid);

// What a process of the tree is: "program", "web", "network" or "other".
std::string process_role(const ProcessEntry& entry, pid_t root);

}  // namespace brelq::bench
