/*
 * Reads the memory of a process tree and repeats the reading until it stops moving. measure_tree()
 * takes one reading, adding each process to the tree's sum and to its role's share. settle_tree()
 * keeps its readings in a list, compares the newest with one at least a second older, and counts
 * the WebKit processes outside the tree only for the reading it returns.
 */
#include "tree_memory.h"

#include <cmath>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "beacon_server.h"

namespace brelq::bench {

namespace {

using namespace std::chrono_literals;

constexpr auto kSampleEvery = 250ms;
constexpr auto kStableWindow = 1s;
constexpr double kStableChange = 0.01;

// A maps file that cannot be opened yields no lines, so that process counts as not using WebKit.
bool maps_webkit(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(in, line))
        if (line.find("libwebkit2gtk-4.1") != std::string::npos ||
            line.find("libjavascriptcoregtk-4.1") != std::string::npos)
            return true;
    return false;
}

int count_foreign_webkit(pid_t program) {
    std::set<pid_t> ours;
    for (const ProcessEntry& e : process_tree(program))
        ours.insert(e.pid);
    int count = 0;
    // The tree's own processes and zombies are left out; a zombie has no mappings left.
    for (const ProcessEntry& e : all_processes())
        if (!ours.count(e.pid) && e.state != 'Z' && maps_webkit(e.pid))
            ++count;
    return count;
}

void add(Pss& to, const Pss& pss) {
    to.total += pss.total;
    to.anon += pss.anon;
    to.file += pss.file;
    to.shmem += pss.shmem;
}

}  // namespace

TreeMemory measure_tree(pid_t program) {
    TreeMemory m;
    for (const ProcessEntry& e : process_tree(program)) {
        const auto pss = pss_kib(e.pid);
        if (!pss)
            continue;  // gone between the listing and the read
        const std::string role = process_role(e, program);
        add(m.sum, *pss);
        add(m.parts_by_role[role], *pss);
        m.by_role_kib[role] += pss->total;
        ++m.count_by_role[role];
        ++m.processes;
    }
    return m;
}

Settled settle_tree(pid_t program, std::chrono::milliseconds limit) {
    struct Sample {
        Clock::time_point at;
        TreeMemory memory;
    };
    std::vector<Sample> samples;
    const Clock::time_point start = Clock::now();
    for (;;) {
        const Clock::time_point now = Clock::now();
        samples.push_back({now, measure_tree(program)});
        const Sample& latest = samples.back();
        const Sample* before = nullptr;
        // Samples are in time order and the loop does not stop at the first match, so it ends on
        // the newest one that is old enough. Until a second has passed there is none.
        for (const Sample& s : samples)
            if (s.at <= now - kStableWindow)
                before = &s;
        Settled result{latest.memory, false,
                       std::chrono::duration<double, std::milli>(now - start).count()};
        // From 200000 to 201500 KiB is a change of 0.75 %, which counts as settled. An empty
        // earlier reading never does.
        if (before && before->memory.sum.total > 0 &&
            std::fabs(double(latest.memory.sum.total - before->memory.sum.total)) <
                kStableChange * double(before->memory.sum.total)) {
            result.stable = true;
            result.memory.foreign_webkit = count_foreign_webkit(program);
            return result;
        }
        // Checked after sampling, so even a zero limit returns one reading.
        if (now - start >= limit) {
            result.memory.foreign_webkit = count_foreign_webkit(program);
            return result;
        }
        std::this_thread::sleep_for(kSampleEvery);
    }
}

}  // namespace brelq::bench
