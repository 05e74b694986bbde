/*
 * Takes snapshots of the processes under /proc and reads memory and CPU figures for single ones.
 * Listing goes from the numeric directory names through the stat parser to entries, which the tree
 * walk then filters by parent and group links. Nothing is cached between calls except the
 * clock-tick length, so a pid from one call may be gone by the next. The per-process readers
 * report that as nullopt, and the listing just leaves the process out.
 */
#include "process_tree.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <unistd.h>

namespace brelq::bench {

namespace {

// Takes the first '(' and the last ')' as the bounds of comm, so "42 (a) b) S 1 42" yields comm
// "a) b", state S, ppid 1 and pgrp 42.
std::optional<ProcessEntry> read_stat(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat))
        return std::nullopt;
    // "pid (comm) state ppid pgrp ...": comm may hold spaces and parentheses.
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return std::nullopt;
    ProcessEntry entry;
    entry.pid = pid;
    entry.comm = stat.substr(open + 1, close - open - 1);
    std::istringstream fields(stat.substr(close + 1));
    long ppid = 0, pgrp = 0;
    if (!(fields >> entry.state >> ppid >> pgrp))
        return std::nullopt;
    entry.ppid = static_cast<pid_t>(ppid);
    entry.pgrp = static_cast<pid_t>(pgrp);
    return entry;
}

bool is_live(const ProcessEntry& entry) {
    return entry.state != 'Z' && entry.state != 'X';
}

}  // namespace

std::vector<ProcessEntry> all_processes() {
    std::vector<ProcessEntry> entries;
    // With the error code, a /proc that cannot be opened gives an empty list instead of an
    // exception.
    std::error_code ec;
    for (const auto& dir : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = dir.path().filename().string();
        // Only all-digit names are pids; this also keeps std::stol from meeting text it cannot
        // convert.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        if (auto entry = read_stat(static_cast<pid_t>(std::stol(name))))
            entries.push_back(std::move(*entry));
    }
    return entries;
}

std::vector<ProcessEntry> process_tree(pid_t root) {
    const std::vector<ProcessEntry> everything = all_processes();
    std::set<pid_t> members{root};
    // Parents may carry higher pids than their children after pid wrap-around,
    // so grow the set until it stops growing.
    for (bool grew = true; grew;) {
        grew = false;
        // With root 100, pid 50 (ppid 200) listed before pid 200 (ppid 100) is missed in the first
        // pass and joins in the second; a third adds nothing and ends the loop.
        for (const ProcessEntry& e : everything)
            if (is_live(e) && !members.count(e.pid) && (members.count(e.ppid) || e.pgrp == root)) {
                members.insert(e.pid);
                grew = true;
            }
    }
    std::vector<ProcessEntry> tree;
    // Root was put in the set unchecked, so liveness is tested again here: a zombie or absent root
    // is left out while its group members stay.
    for (const ProcessEntry& e : everything)
        if (members.count(e.pid) && is_live(e))
            tree.push_back(e);
    return tree;
}

std::optional<Pss> pss_kib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    Pss pss;
    bool found = false;
    while (std::getline(in, line)) {
        // "Pss_Anon:         123456 kB"
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string name = line.substr(0, colon);
        // Names must match exactly, so other lines with a colon are skipped.
        long* field = name == "Pss"         ? &pss.total
                      : name == "Pss_Anon"  ? &pss.anon
                      : name == "Pss_File"  ? &pss.file
                      : name == "Pss_Shmem" ? &pss.shmem
                                            : nullptr;
        if (!field)
            continue;
        std::istringstream value(line.substr(colon + 1));
        if (value >> *field)
            found = found || field == &pss.total;
    }
    if (!found)
        return std::nullopt;
    return pss;
}

std::optional<double> cpu_ms(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat))
        return std::nullopt;
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    // After comm: state(3) ppid pgrp session tty_nr tpgid flags minflt
    // cminflt majflt cmajflt utime(14) stime(15).
    std::istringstream fields(stat.substr(close + 1));
    std::string skip;
    // Skips eleven fields, 3 to 13; if the line is too short the stream stays failed and the read
    // of utime catches it.
    for (int field = 3; field <= 13; ++field)
        fields >> skip;
    unsigned long long utime = 0, stime = 0;
    if (!(fields >> utime >> stime))
        return std::nullopt;
    // At 100 ticks per second a tick is 10 ms, so utime 150 plus stime 50 gives 2000 ms.
    static const double ms_per_tick = 1000.0 / double(::sysconf(_SC_CLK_TCK));
    return double(utime + stime) * ms_per_tick;
}

std::string process_role(const ProcessEntry& entry, pid_t root) {
    if (entry.pid == root)
        return "program";
    // Compares a prefix because the kernel cuts comm to 15 characters: "WebKitWebProcess" shows as
    // "WebKitWebProces".
    if (entry.comm.rfind("WebKitWebProc", 0) == 0)
        return "web";
    if (entry.comm.rfind("WebKitNetwork", 0) == 0)
        return "network";
    return "other";
}

}  // namespace brelq::bench
