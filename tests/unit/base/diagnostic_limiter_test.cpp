// Lines caused by requests on standard error: a flood writes its first line
// and then at most one summary line a second, and nothing is lost from the
// count. The clock and the writer are the test's.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <string>
#include <vector>

#include "base/diagnostic.h"

namespace brelq {
namespace {

using namespace std::chrono_literals;
using TimePoint = std::chrono::steady_clock::time_point;

// Drives a DiagnosticLimiter with a hand-set clock and collects what it writes. Both callbacks
// capture this, so the object has to stay where it was constructed; a copy's limiter would still
// use the first object's clock and list.
class Limited {
  public:
    Limited()
        : limiter_([this] { return now_; },
                   [this](std::string_view text) { written_.emplace_back(text); }) {}

    // A line at `ms` milliseconds after the start.
    void line_at(long ms, const std::string& text = "line\n") {
        // The clock is set before the call because the limiter reads the time through its
        // callback. The added hour keeps 0 ms distinct from a default-constructed TimePoint.
        now_ = TimePoint(std::chrono::milliseconds(ms) + 1h);
        limiter_.write(text);
    }
    void flush_at(long ms) {
        now_ = TimePoint(std::chrono::milliseconds(ms) + 1h);
        limiter_.flush();
    }

    DiagnosticLimiter& limiter() { return limiter_; }
    const std::vector<std::string>& written() const { return written_; }

  private:
    TimePoint now_;
    std::vector<std::string> written_;
    // Declared last, so that the clock and the list exist before the limiter and are destroyed
    // after it.
    DiagnosticLimiter limiter_;
};

// Spells out the expected summary by hand instead of calling DiagnosticLimiter::summary, so the
// wording itself is tested. The seconds come as text, which also fixes the rounding and the single
// decimal.
std::string held(std::uint64_t count, const char* seconds) {
    return "brelq-desktop: " + std::to_string(count) +
           (count == 1 ? " more line about requests was" : " more lines about requests were") +
           " held back in the last " + seconds + " s\n";
}

struct LimiterCase {
    const char* name;
    std::vector<long> lines;  // milliseconds after the start, one "line\n" each
    std::vector<std::string> written;
};

// In the steady flood the line at 0 is written, those at 400 and 800 are held, and the one at 1200
// triggers a summary that counts itself: 3 lines in 1.2 s. The next period starts at 1200, so
// 1600, 2000 and 2400 give the same again. After a quiet second the late line is not counted: 100
// and 200 are reported over 0.2 s, up to the last held line, and the line at 5000 follows in full.
const LimiterCase kCases[] = {
    {"one line is written", {0}, {"line\n"}},
    {"lines a second apart are all written", {0, 1000, 2500}, {"line\n", "line\n", "line\n"}},
    {"lines within the second are held until the next one after it",
     {0, 10, 20, 999, 1000},
     {"line\n", held(4, "1.0")}},
    {"a steady flood gives one summary a second",
     {0, 400, 800, 1200, 1600, 2000, 2400},
     {"line\n", held(3, "1.2"), held(3, "1.2")}},
    {"after a quiet second the count comes, then the line itself",
     {0, 100, 200, 5000},
     {"line\n", held(2, "0.2"), "line\n"}},
};

class DiagnosticLimiterCases : public ::testing::TestWithParam<LimiterCase> {};

TEST_P(DiagnosticLimiterCases, WriteWhatTheyShould) {
    Limited limited;
    for (long ms : GetParam().lines)
        limited.line_at(ms);
    EXPECT_EQ(limited.written(), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(Cases, DiagnosticLimiterCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                             // GoogleTest names may hold only letters, digits and underscores, so
                             // the spaces and commas of the sentence are replaced. The cast
                             // matters because isalnum is undefined for negative char values.
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

TEST(DiagnosticLimiter, TheFirstLineOfAFloodIsWrittenAsItIs) {
    Limited limited;
    limited.line_at(0, "wrong key for plugin:window|minimize\n");
    limited.line_at(1, "wrong key for plugin:app|version\n");
    EXPECT_EQ(limited.written(),
              std::vector<std::string>{"wrong key for plugin:window|minimize\n"});
}

// Integer division spreads the lines over 0 to 2999 ms. The first is written, summaries at 1000
// and 2000 ms count 1667 lines each, and the flush reports the remaining 1665, which makes 5000
// with four writes.
TEST(DiagnosticLimiter, AFloodOf5000LinesIn3SecondsWritesAFewAndCountsTheRest) {
    Limited limited;
    for (long i = 0; i < 5000; ++i)
        limited.line_at(i * 3000 / 5000);
    EXPECT_TRUE(limited.limiter().holding());
    limited.flush_at(3000);
    EXPECT_FALSE(limited.limiter().holding());
    const auto& written = limited.written();
    ASSERT_LE(written.size(), 5u);
    ASSERT_GE(written.size(), 2u);
    EXPECT_EQ(written.front(), "line\n");
    std::uint64_t counted = 0;
    for (std::size_t i = 1; i < written.size(); ++i) {
        const std::string& summary = written[i];
        ASSERT_TRUE(summary.starts_with("brelq-desktop: ")) << summary;
        // The prefix is 15 characters long, so the count starts there, and stoull stops at the
        // space after it. The prefix check above must come first, since substr throws on a shorter
        // string.
        counted += std::stoull(summary.substr(15));
    }
    EXPECT_EQ(counted + 1, 5000u);
}

TEST(DiagnosticLimiter, FlushWritesOnlyWhatIsHeld) {
    Limited limited;
    limited.flush_at(0);
    EXPECT_TRUE(limited.written().empty());
    limited.line_at(0);
    limited.flush_at(100);
    EXPECT_EQ(limited.written(), std::vector<std::string>{"line\n"});
    limited.line_at(200);
    limited.line_at(300);
    // The span runs from the line written at 0, since the empty flush at 100 started no new
    // period: 450 ms is cut to 0.4.
    limited.flush_at(450);
    EXPECT_EQ(limited.written(), (std::vector<std::string>{"line\n", held(2, "0.4")}));
    // The flush started a new second: a line within it is held.
    limited.line_at(500);
    EXPECT_EQ(limited.written().size(), 2u);
    EXPECT_TRUE(limited.limiter().holding());
}

TEST(DiagnosticLimiter, SummariesSayHowManyAndHowLong) {
    EXPECT_EQ(DiagnosticLimiter::summary(1, 1s), held(1, "1.0"));
    // Tenths are cut, not rounded: 2999 ms reads 2.9 rather than 3.0.
    EXPECT_EQ(DiagnosticLimiter::summary(4999, 2999ms), held(4999, "2.9"));
    EXPECT_EQ(DiagnosticLimiter::summary(7, 12345ms), held(7, "12.3"));
}

}  // namespace
}  // namespace brelq
