// Soak of the page bridge in the test shell: the shell's own page
// (quarn://localhost, a local page) sends a long run of refused invokes,
// emitted events that reach a listener and channel messages, and the shell's
// UI process must come out of it with the file descriptors it went in with
// and a bounded resident set. A second case prices what the data queue keeps
// for a page that never fetches its entries.
//
// Every figure is read from /proc after the load has settled and after a
// warm-up round of the same shape, so one-time allocations (code paths first
// taken, caches WebKit and GLib fill once, malloc arenas of worker threads)
// are in the baseline and not in the growth.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/shell_session.h"
#include "support/wait.h"

namespace brelq::test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A command the test capability does not grant: the gate refuses it before
// any handler runs. It only reads, should it ever be granted by mistake.
constexpr const char* kRefusedCommand = "plugin:app|fetch_data_store_identifiers";
constexpr const char* kRefusal =
    "Command plugin:app|fetch_data_store_identifiers not allowed by ACL";

// The page side of the load. Every sender keeps `chunk` requests in flight
// and waits for all of them (and, for events and channels, for everything
// they deliver) before the next chunk, so the same amount of work is in
// flight in the warm-up and in the measured round.
constexpr const char* kPageLoad = R"(
    const I = window.__QUARN_INTERNALS__;
    const realFetch = window.fetch;
    const pause = (ms) => new Promise((r) => setTimeout(r, ms));
    async function until(done, ms) {
      const deadline = Date.now() + ms;
      while (!done() && Date.now() < deadline) await pause(1);
      return done();
    }
    window.soak = {
      async refuse(cmd, expected, total, chunk) {
        let refused = 0;
        const other = [];
        for (let sent = 0; sent < total; sent += chunk) {
          const n = Math.min(chunk, total - sent);
          const settled = await Promise.all(Array.from({ length: n }, () =>
            I.invoke(cmd, {}).then((v) => ({ ok: v }), (e) => ({ error: e }))));
          for (const s of settled) {
            if (s.error === expected) refused++;
            else if (other.length < 3) other.push(s);
          }
        }
        return { refused, other };
      },

      heard: 0,
      heardSum: 0,
      listen(event) {
        const handler = I.transformCallback((e) => {
          this.heard++;
          this.heardSum += e.payload.i;
        });
        return I.invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler });
      },
      // Payloads are numbered from `first`; `sum` lets the test check that
      // each one was heard once.
      async emit(event, first, total, chunk) {
        const heard = this.heard, heardSum = this.heardSum;
        let answered = 0;
        const other = [];
        for (let sent = 0; sent < total; sent += chunk) {
          const n = Math.min(chunk, total - sent);
          await Promise.all(Array.from({ length: n }, (_, k) =>
            I.invoke('plugin:event|emit', { event, payload: { i: first + sent + k } }).then(
              (v) => { if (v === null) answered++; else if (other.length < 3) other.push(v); },
              (e) => { if (other.length < 3) other.push({ error: e }); })));
          await until(() => this.heard - heard >= sent + n, 20000);
        }
        return { answered, heard: this.heard - heard, sum: this.heardSum - heardSum, other };
      },

      // Channels of `perChannel` small messages (inline in the evaluated
      // script) until `total` were sent; each must arrive once, in index
      // order, followed by its end.
      async channel(total, perChannel, textSize) {
        let received = 0, misplaced = 0, ended = 0;
        const other = [];
        for (let sent = 0; sent < total; sent += perChannel) {
          const n = Math.min(perChannel, total - sent);
          let next = 0, end = null;
          const id = I.transformCallback((m) => {
            if (m.end) { end = m.index; return; }
            if (m.index !== next || m.message.i !== sent + m.index) misplaced++;
            next++;
            received++;
          });
          const messages = Array.from({ length: n }, (_, k) => ({ i: sent + k, text: 'x'.repeat(textSize) }));
          await I.invoke('test_channel', { channel: '__CHANNEL__:' + id, messages }).then(
            (v) => { if (v !== null && other.length < 3) other.push(v); },
            (e) => { if (other.length < 3) other.push({ error: e }); });
          await until(() => end !== null, 20000);
          if (end === n) ended++;
          I.unregisterCallback(id);
        }
        return { received, misplaced, ended, other };
      },

      // Large channel messages go through the data queue: the page gets a
      // script that fetches each one. While `holding`, those fetches are
      // kept in the page and never reach the shell, which is what a page
      // that never fetches its entries looks like to the shell.
      holding: false,
      held: [],
      hold() {
        this.holding = true;
        window.fetch = (url, init) => {
          if (!this.holding || !String(url).includes('__QUARN_CHANNEL__'))
            return realFetch(url, init);
          return new Promise((resolve, reject) => this.held.push({ url, init, resolve, reject }));
        };
      },
      // Sends the held fetches on, as a page that fetches late would.
      release() {
        this.holding = false;
        window.fetch = realFetch;
        const held = this.held;
        this.held = [];
        for (const h of held) realFetch(h.url, h.init).then(h.resolve, h.reject);
        return held.length;
      },
      big: { received: 0, wrong: 0 },
      // `count` messages of a `size`-character string each, `perInvoke` per
      // command; resolves once the page has a fetch script for each of them
      // (held, or fetched and delivered).
      async bigChannel(count, perInvoke, size) {
        const start = this.big.received, heldBefore = this.held.length;
        const other = [];
        for (let sent = 0; sent < count; sent += perInvoke) {
          const n = Math.min(perInvoke, count - sent);
          const id = I.transformCallback((m) => {
            if (m.end) return;
            if (typeof m.message !== 'string' || m.message.length !== size) this.big.wrong++;
            this.big.received++;
          });
          const messages = Array.from({ length: n }, () => 'y'.repeat(size));
          await I.invoke('test_channel', { channel: '__CHANNEL__:' + id, messages }).then(
            (v) => { if (v !== null && other.length < 3) other.push(v); },
            (e) => { if (other.length < 3) other.push({ error: e }); });
        }
        const arrived = () => (this.holding ? this.held.length - heldBefore : this.big.received - start);
        await until(() => arrived() >= count, 20000);
        return { arrived: arrived(), other };
      },
      async delivered(count) {
        await until(() => this.big.received >= count, 10000);
        return this.big;
      },
    };)";

// What /proc tells about a process's memory and descriptors.
struct Footprint {
    long rss_kib = 0;   // VmRSS
    long anon_kib = 0;  // RssAnon: heap and anonymous mappings, no file pages
    std::map<int, std::string> fds;
};

std::optional<long> status_kib(const std::string& status, const std::string& field) {
    std::istringstream lines(status);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    return std::nullopt;
}

std::optional<Footprint> footprint(pid_t pid) {
    const fs::path proc = fs::path("/proc") / std::to_string(pid);
    std::ifstream in(proc / "status");
    std::stringstream status;
    status << in.rdbuf();
    const auto rss = status_kib(status.str(), "VmRSS");
    const auto anon = status_kib(status.str(), "RssAnon");
    if (!rss || !anon)
        return std::nullopt;
    Footprint f{*rss, *anon, {}};
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(proc / "fd", ec)) {
        std::error_code link_ec;
        const auto target = fs::read_symlink(entry.path(), link_ec);
        f.fds[std::stoi(entry.path().filename().string())] = link_ec ? "?" : target.string();
    }
    if (ec)
        return std::nullopt;
    return f;
}

// How far VmRSS may move between readings that count as settled.
constexpr long kWobbleKib = 256;

// Reads the footprint until it holds still: the descriptor count unchanged
// and VmRSS within 256 KiB over 2 s of readings (WebKit answers and frees on
// later main-loop turns, and JavaScriptCore's collector in the UI process
// runs on a timer). Gives the last reading after 15 s.
std::optional<Footprint> settled_footprint(pid_t pid) {
    constexpr auto kStill = 2s;
    const auto deadline = Clock::now() + 15s;
    auto first = footprint(pid);
    auto since = Clock::now();
    for (;;) {
        std::this_thread::sleep_for(200ms);
        auto now = footprint(pid);
        if (!now || !first)
            return std::nullopt;
        if (now->fds.size() != first->fds.size() ||
            std::abs(now->rss_kib - first->rss_kib) > kWobbleKib) {
            first = now;
            since = Clock::now();
        } else if (Clock::now() - since >= kStill) {
            return now;
        }
        if (Clock::now() >= deadline)
            return now;
    }
}

std::string describe_fds(const Footprint& f) {
    std::string text;
    for (const auto& [fd, target] : f.fds)
        text += "  " + std::to_string(fd) + " -> " + target + "\n";
    return text;
}

// The shell's UI process among the processes the driver launched: the one
// running the test shell's executable (the others are WebKit's).
std::optional<pid_t> shell_process(WebDriver& driver) {
    std::error_code ec;
    const fs::path binary = fs::canonical(BRELQ_GRANTED_SHELL_PATH, ec);
    for (pid_t pid : driver.browser_processes()) {
        std::error_code link_ec;
        const auto exe = fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "exe", link_ec);
        if (!link_ec && exe == binary)
            return pid;
    }
    return std::nullopt;
}

void report(const std::string& line) {
    std::cout << "[   soak   ] " << line << std::endl;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

class BridgeSoak : public ::testing::Test {
  protected:
    void SetUp() override {
        auto shell = ShellSession::start(BRELQ_GRANTED_SHELL_PATH);
        ASSERT_TRUE(shell) << shell.error();
        shell_ = std::move(*shell);
        ASSERT_TRUE(session().navigate("quarn://localhost/"));
        // One call of the load sends 2000 requests at most: a few seconds, or
        // ten in the sanitized build on a busy machine.
        ASSERT_TRUE(session().set_script_timeout(50s));
        ASSERT_TRUE(session().execute_sync(kPageLoad));
        auto pid = shell_process(shell_->driver());
        ASSERT_TRUE(pid) << "no process of the driver runs " << BRELQ_GRANTED_SHELL_PATH;
        pid_ = *pid;
    }

    Session& session() { return shell_->session(); }

    // Runs `expression` (a promise from window.soak) and returns its value;
    // an empty object after a failed expectation.
    json page(const std::string& expression) {
        auto value = session().execute_sync("return " + expression + ";");
        EXPECT_TRUE(value) << expression << ": " << (value ? "" : value.error().describe());
        return value ? *value : json::object();
    }

    Footprint settled() {
        auto f = settled_footprint(pid_);
        EXPECT_TRUE(f) << "the shell's process " << pid_ << " is gone";
        return f ? *f : Footprint{};
    }

    std::unique_ptr<ShellSession> shell_;
    pid_t pid_ = 0;
};

struct Load {
    int refused_invokes;
    int events;
    int channel_messages;
};

// Requests in flight at once, and what one WebDriver call sends at most.
constexpr int kChunk = 100;
constexpr int kRound = 2000;
constexpr int kPerChannel = 500;
constexpr int kChannelTextSize = 64;

#ifdef BRELQ_SOAK_SANITIZED
// The sanitized shell (a Debug build, every allocation of the process through
// AddressSanitizer) takes about 4 ms a request where the normal one takes
// 0.5 to 1: the full load would take a quarter of an hour. What that build
// checks (descriptors, every answer and delivery, no sanitizer report) is
// per request, so a tenth of the load finds what the whole would.
constexpr int kSanitizedDivisor = 10;
#else
constexpr int kSanitizedDivisor = 1;
#endif

struct Durations {
    double refused = 0, events = 0, channel = 0;
};

// Listens once for "soak/tick" with a target of any kind, then sends `load`.
// Every refused invoke must be refused with the gate's text, every emit
// answered and heard once, every channel message delivered once in order.
class BridgeSoakLoad : public BridgeSoak {
  protected:
    Durations send(const Load& load) {
        Durations took;
        auto start = Clock::now();
        for (int done = 0; done < load.refused_invokes; done += kRound) {
            const int n = std::min(kRound, load.refused_invokes - done);
            const json got =
                page("soak.refuse(" + json(kRefusedCommand).dump() + ", " + json(kRefusal).dump() +
                     ", " + std::to_string(n) + ", " + std::to_string(kChunk) + ")");
            EXPECT_EQ(got.value("refused", -1), n) << got;
        }
        took.refused = seconds_since(start);

        start = Clock::now();
        for (int done = 0; done < load.events; done += kRound) {
            const int n = std::min(kRound, load.events - done);
            const json got = page("soak.emit('soak/tick', " + std::to_string(done) + ", " +
                                  std::to_string(n) + ", " + std::to_string(kChunk) + ")");
            // Payloads done ... done + n - 1, each heard once.
            const double sum = (2.0 * done + n - 1) * n / 2;
            EXPECT_EQ(got.value("answered", -1), n) << got;
            EXPECT_EQ(got.value("heard", -1), n) << got;
            EXPECT_EQ(got.value("sum", -1.0), sum) << got;
        }
        took.events = seconds_since(start);

        start = Clock::now();
        for (int done = 0; done < load.channel_messages; done += kRound) {
            const int n = std::min(kRound, load.channel_messages - done);
            const json got =
                page("soak.channel(" + std::to_string(n) + ", " + std::to_string(kPerChannel) +
                     ", " + std::to_string(kChannelTextSize) + ")");
            EXPECT_EQ(got.value("received", -1), n) << got;
            EXPECT_EQ(got.value("misplaced", -1), 0) << got;
            EXPECT_EQ(got.value("ended", -1), (n + kPerChannel - 1) / kPerChannel) << got;
        }
        took.channel = seconds_since(start);
        return took;
    }
};

TEST_F(BridgeSoakLoad, LeavesNoDescriptorAndBoundedMemoryBehind) {
    ASSERT_TRUE(page("soak.listen('soak/tick')").is_number_unsigned());

    // The warm-up has the measured round's shape at a tenth of its size.
    const Load soak{100000 / kSanitizedDivisor, 100000 / kSanitizedDivisor,
                    10000 / kSanitizedDivisor};
    const Load warm_up{soak.refused_invokes / 10, soak.events / 10, soak.channel_messages / 10};
    send(warm_up);
    ASSERT_FALSE(HasFailure()) << "the warm-up round failed";
    const Footprint before = settled();

    const Durations took = send(soak);
    const Footprint after = settled();

    const long growth = after.rss_kib - before.rss_kib;
    report("UI process " + std::to_string(pid_) + ": VmRSS " + std::to_string(before.rss_kib) +
           " -> " + std::to_string(after.rss_kib) + " KiB (" + std::to_string(growth) +
           " KiB), RssAnon " + std::to_string(before.anon_kib) + " -> " +
           std::to_string(after.anon_kib) + " KiB, fds " + std::to_string(before.fds.size()) +
           " -> " + std::to_string(after.fds.size()));
    report(std::to_string(soak.refused_invokes) + " refused invokes " +
           std::to_string(took.refused) + " s, " + std::to_string(soak.events) + " events " +
           std::to_string(took.events) + " s, " + std::to_string(soak.channel_messages) +
           " channel messages " + std::to_string(took.channel) + " s");
    RecordProperty("rss_before_kib", std::to_string(before.rss_kib));
    RecordProperty("rss_after_kib", std::to_string(after.rss_kib));
    RecordProperty("fds_before", std::to_string(before.fds.size()));
    RecordProperty("fds_after", std::to_string(after.fds.size()));

    // No request, answer or delivery leaves a descriptor open: as many after
    // the load as before it (the lists are printed on failure).
    EXPECT_EQ(after.fds.size(), before.fds.size()) << "before:\n"
                                                   << describe_fds(before) << "after:\n"
                                                   << describe_fds(after);

#ifdef BRELQ_SOAK_SANITIZED
    // Under AddressSanitizer freed memory waits in a quarantine (256 MiB by
    // default) before it is reused, and every allocation carries redzones and
    // shadow: the resident set follows the number of allocations made, not
    // what stays allocated, so it bounds nothing there. The descriptors and
    // the deliveries are held to in that build as in this one.
    report("sanitized build: resident-set growth reported, not bounded");
#else
    // The smallest chunk glibc malloc hands out is 32 bytes, so leaking even
    // one allocation per refused invoke or per event grows the process by
    // 3.1 MiB over 100 000 of them; a channel message would have to leak
    // about 200 bytes to show. The bound is not 0 because the warm-up only
    // takes the high-water mark of what is in flight: glibc returns freed
    // memory to the system only from the top of an arena, so where the
    // in-flight allocations land can move that mark by some pages; the UI
    // process's JavaScriptCore heap (script-message values, evaluation
    // results) is collected on a timer and its allocator gives pages back
    // lazily; WebKit's per-load tables grow in doubling steps. Seen here:
    // growth of 0 to 0.5 MiB.
    constexpr long kBoundKib = 2 * 1024;
    EXPECT_LE(growth, kBoundKib) << "VmRSS grew by " << growth << " KiB over the load";
#endif
}

// The data queue keeps a large result until the page fetches it, and for as
// long as the page does not: each unfetched entry costs its body plus the
// queue's bookkeeping, and nothing else in the shell's process. Entries held
// back this way are all still there for fetches that come late.
TEST_F(BridgeSoak, UnfetchedEntriesCostTheirBodyUntilFetched) {
    // Channel messages of a 16 KiB string: JSON text of 16386 bytes, over the
    // 8191 bytes that travel inline, so each one waits in the data queue.
    constexpr int kSize = 16 * 1024;
    constexpr long kBody = kSize + 2;
    constexpr int kPerInvoke = 100;
    // The first batch takes up what the warm-up freed and the allocator
    // kept; the cost of an entry is read from the second, as the growth
    // between the two settled readings.
    constexpr int kFirst = 1000;
    constexpr int kSecond = 2000;
    // Sends `count` messages, 500 per WebDriver call; how many fetch scripts
    // reached the page.
    const auto big_channel = [&](int count) {
        int arrived = 0;
        for (int done = 0; done < count; done += 500) {
            const int n = std::min(500, count - done);
            const json got = page("soak.bigChannel(" + std::to_string(n) + ", " +
                                  std::to_string(kPerInvoke) + ", " + std::to_string(kSize) + ")");
            EXPECT_EQ(got.value("arrived", -1), n) << got;
            arrived += got.value("arrived", 0);
        }
        return arrived;
    };

    // Warm-up of the same shape, fetched as it comes.
    ASSERT_EQ(big_channel(kPerInvoke), kPerInvoke);
    const Footprint before = settled();

    ASSERT_TRUE(session().execute_sync("soak.hold();"));
    auto start = Clock::now();
    EXPECT_EQ(big_channel(kFirst), kFirst) << "fetches held in the page";
    const Footprint first = settled();
    EXPECT_EQ(big_channel(kSecond), kSecond) << "fetches held in the page";
    const double took_held = seconds_since(start);
    const Footprint held = settled();

    constexpr int kHeld = kFirst + kSecond;
    constexpr int kAll = kPerInvoke + kHeld;
    start = Clock::now();
    EXPECT_EQ(page("soak.release()"), kHeld);
    // Asks again while the deliveries go on.
    json got, last;
    do {
        last = got;
        got = page("soak.delivered(" + std::to_string(kAll) + ")");
    } while (got.value("received", kAll) < kAll && got != last);
    const double took_fetched = seconds_since(start);
    EXPECT_EQ(got, json({{"received", kAll}, {"wrong", 0}}));
    const Footprint fetched = settled();

    const long per_entry = (held.rss_kib - first.rss_kib) * 1024 / kSecond;
    report(std::to_string(kHeld) + " unfetched entries of " + std::to_string(kBody) +
           " bytes: VmRSS " + std::to_string(before.rss_kib) + " -> " +
           std::to_string(first.rss_kib) + " (" + std::to_string(kFirst) + " held) -> " +
           std::to_string(held.rss_kib) + " KiB (" + std::to_string(kHeld) +
           " held): " + std::to_string(per_entry) + " bytes per entry, " +
           std::to_string(per_entry - kBody) + " over the body; RssAnon " +
           std::to_string(before.anon_kib) + " -> " + std::to_string(first.anon_kib) + " -> " +
           std::to_string(held.anon_kib) + " KiB; after the late fetches VmRSS " +
           std::to_string(fetched.rss_kib) + " KiB, RssAnon " + std::to_string(fetched.anon_kib) +
           " KiB; fds " + std::to_string(before.fds.size()) + " -> " +
           std::to_string(held.fds.size()) + " -> " + std::to_string(fetched.fds.size()));
    report("sent and held " + std::to_string(took_held) + " s, fetched late " +
           std::to_string(took_fetched) + " s");
    RecordProperty("unfetched_entry_bytes", std::to_string(per_entry));

    EXPECT_EQ(held.fds.size(), before.fds.size()) << describe_fds(before) << describe_fds(held);
    EXPECT_EQ(fetched.fds.size(), before.fds.size())
        << describe_fds(before) << describe_fds(fetched);
    // Two settled readings may each be off by the settling wobble: spread
    // over the second batch, that is the figure's uncertainty (262 bytes).
    constexpr long kUncertainty = 2 * kWobbleKib * 1024 / kSecond;
    // The entries are really kept: each one grew the process by its body.
    EXPECT_GE(per_entry, kBody - kUncertainty);
#ifndef BRELQ_SOAK_SANITIZED
    // And by little more: a map node and the allocator's chunk headers
    // (about 100 bytes) and no spare capacity, which a body built in a
    // doubling buffer would bring (up to the body's size again). Under
    // AddressSanitizer every allocation also carries redzones and shadow, so
    // only the lower bound holds there.
    EXPECT_LE(per_entry, kBody + 512 + kUncertainty);
#endif
}

}  // namespace
}  // namespace brelq::test
