// Process: output, status, environment and the end of a whole group.
#include <gtest/gtest.h>
#include <signal.h>

#include "support/process.h"
#include "support/wait.h"

namespace brelq::test {
namespace {

TEST(Process, CapturesOutputAndExitStatus) {
    auto process =
        Process::spawn({"sh", "-c", "echo out; echo err >&2; exit 3"}, current_environment());
    ASSERT_TRUE(process) << process.error();
    auto status = process->wait_exit(10s);
    ASSERT_TRUE(status) << process->describe();
    EXPECT_TRUE(status->exited());
    EXPECT_EQ(status->code, 3);
    EXPECT_EQ(process->stdout_text(), "out\n");
    EXPECT_EQ(process->stderr_text(), "err\n");
    EXPECT_FALSE(process->is_running());
}

TEST(Process, ReportsTheTerminatingSignal) {
    // `$$` is the shell's own process id, so the shell kills itself and the wait reports a signal
    // in place of an exit code.
    auto process = Process::spawn({"sh", "-c", "kill -ABRT $$"}, current_environment());
    ASSERT_TRUE(process) << process.error();
    auto status = process->wait_exit(10s);
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->exited());
    EXPECT_EQ(status->signal, SIGABRT);
    EXPECT_NE(status->describe().find("signal 6"), std::string::npos);
}

TEST(Process, SeesExactlyTheEnvironmentItIsGiven) {
    // Sets one variable and removes HOME. The value has a space and an `=` in it, so it survives
    // only if the pair is split at the first `=`, and `${HOME-unset}` prints `unset` only for a
    // variable that is absent, not for an empty one.
    Environment env =
        with_overrides(current_environment(), {{"BRELQ_PROBE_VAR", "a b=c"}}, {"HOME"});
    auto process =
        Process::spawn({"sh", "-c", "printf '%s|%s' \"$BRELQ_PROBE_VAR\" \"${HOME-unset}\""}, env);
    ASSERT_TRUE(process) << process.error();
    ASSERT_TRUE(process->wait_exit(10s));
    EXPECT_EQ(process->stdout_text(), "a b=c|unset");
}

TEST(Process, LooksUpTheProgramInTheGivenPath) {
    // The search uses the PATH handed to the child, not the one of the test process.
    auto process = Process::spawn({"true"}, {{"PATH", "/nonexistent"}});
    EXPECT_FALSE(process);
    auto found = Process::spawn({"true"}, {{"PATH", "/nonexistent:/usr/bin:/bin"}});
    ASSERT_TRUE(found) << found.error();
    auto status = found->wait_exit(10s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->success());
}

TEST(Process, FailsToSpawnAMissingProgram) {
    auto process = Process::spawn({"/nonexistent/program"}, current_environment());
    ASSERT_FALSE(process);
    EXPECT_NE(process.error().find("No such file"), std::string::npos) << process.error();
}

TEST(Process, WaitExitTimesOutOnARunningProcess) {
    auto process = Process::spawn({"sleep", "300"}, current_environment());
    ASSERT_TRUE(process) << process.error();
    // A timeout gives no status and leaves the process alone, so it can still be signalled and
    // waited for again.
    EXPECT_FALSE(process->wait_exit(50ms));
    EXPECT_TRUE(process->is_running());
    process->send_signal(SIGTERM);
    auto status = process->wait_exit(10s);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->signal, SIGTERM);
}

TEST(Process, RunsInAGroupOfItsOwn) {
    auto process = Process::spawn({"sleep", "300"}, current_environment());
    ASSERT_TRUE(process) << process.error();
    // A group id equal to the process id makes the child the leader of its group, so ending the
    // group does not touch the test itself.
    EXPECT_EQ(::getpgid(process->pid()), process->pid());
    EXPECT_NE(::getpgid(process->pid()), ::getpgrp());
}

TEST(Process, DestructorEndsEveryProcessOfTheGroup) {
    // Kept outside the block because the process object, and with it `pgid()`, is gone when the
    // group is looked up.
    pid_t pgid = 0;
    {
        auto process =
            Process::spawn({"sh", "-c", "sleep 300 & sleep 300 & wait"}, current_environment());
        ASSERT_TRUE(process) << process.error();
        pgid = process->pgid();
        // The shell and its two sleeps make three. Waiting for all of them keeps the destructor
        // from running before the children exist.
        ASSERT_TRUE(wait_until([&] { return process->group_members().size() == 3; }, 10s))
            << "group members: " << process->group_members().size();
    }
    EXPECT_TRUE(processes_in_group(pgid).empty());
}

TEST(Process, KillGroupEscalatesToSigkill) {
    // The shell and its child both ignore SIGTERM.
    auto process =
        Process::spawn({"sh", "-c", "trap '' TERM; sleep 300 & wait"}, current_environment());
    ASSERT_TRUE(process) << process.error();
    // An ignored signal stays ignored across fork and exec, so the sleep ignores SIGTERM too. The
    // trap is set before the sleep is started, so two members mean that both already ignore it.
    ASSERT_TRUE(wait_until([&] { return process->group_members().size() == 2; }, 10s));
    // The group gets 200 ms to end on its own and then SIGKILL, which cannot be ignored. The
    // status is there afterwards without a call to `wait_exit`.
    process->kill_group(200ms);
    EXPECT_TRUE(process->group_members().empty());
    ASSERT_TRUE(process->exit_status());
    EXPECT_EQ(process->exit_status()->signal, SIGKILL);
}

}  // namespace
}  // namespace brelq::test
