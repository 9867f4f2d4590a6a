// The child-process helper against real children run through /bin/sh.
#include "testkit/ChildProcess.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// A file that cannot be opened gives an empty string, so missing output shows up as a failed
// comparison.
std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Shell(const std::string& command) { return {"/bin/sh", "-c", command}; }

TEST(ChildProcess, ReportsHowTheChildEnded) {
  struct Case {
    const char* command;
    int signal;  // sent once the child runs; 0 for none
    int exitCode;
    int codeOrSignal;
  };
  // With exec, sleep takes over the shell's process, so the signal ends the very process that was
  // started: ExitCode() is -1 and CodeOrSignal() is 128 + 15 = 143 for SIGTERM, 128 + 9 = 137 for
  // SIGKILL. The trap turns SIGTERM into an ordinary exit, so both give 7.
  const Case cases[] = {
      {"exit 0", 0, 0, 0},
      {"exit 3", 0, 3, 3},
      {"exec sleep 30", SIGTERM, -1, 128 + SIGTERM},
      {"exec sleep 30", SIGKILL, -1, 128 + SIGKILL},
      {"trap 'exit 7' TERM; while :; do sleep 0.01; done", SIGTERM, 7, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    ChildProcess child;
    ASSERT_TRUE(child.Start(Shell(c.command)));
    if (c.signal != 0) {
      // Give a trap time to be set before the signal comes.
      EXPECT_FALSE(child.WaitFor(std::chrono::milliseconds(200)));
      EXPECT_TRUE(child.Signal(c.signal));
    }
    // Shorter than the 30 s sleep, so a signal that had no effect fails the test instead of
    // passing as a normal end.
    const std::optional<ChildExit> exit = child.WaitFor(std::chrono::seconds(20));
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->ExitCode(), c.exitCode);
    EXPECT_EQ(exit->CodeOrSignal(), c.codeOrSignal);
    EXPECT_FALSE(child.Running());
    EXPECT_FALSE(child.Signal(SIGTERM)) << "a reaped child is not signalled again";
  }
}

TEST(ChildProcess, SendsOutputWhereItIsAsked) {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array.
  char pattern[] = "/tmp/orvessa-child-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path dir = pattern;

  ChildProcess separate;
  ASSERT_TRUE(separate.Start(Shell("echo out; echo err >&2"),
                             OutputToFiles((dir / "out").string(), (dir / "err").string())));
  EXPECT_EQ(separate.Wait().ExitCode(), 0);
  EXPECT_EQ(ReadWhole(dir / "out"), "out\n");
  EXPECT_EQ(ReadWhole(dir / "err"), "err\n");

  ChildProcess together;
  // One path for both streams must keep both lines in order. Two separate opens, each with its own
  // offset, could write "two" over "one".
  const std::string both = (dir / "both").string();
  ChildSetup inDir = OutputToFiles(both, both);
  inDir.workingDirectory = dir.string();
  ASSERT_TRUE(together.Start(Shell("echo one; echo two >&2; pwd"), inDir));
  EXPECT_EQ(together.Wait().ExitCode(), 0);
  EXPECT_EQ(ReadWhole(both), "one\ntwo\n" + std::filesystem::canonical(dir).string() + "\n");

  ChildProcess reading;
  // At end of input, read leaves line empty and returns 1, which gives "read::1".
  ASSERT_TRUE(reading.Start(Shell("read line; echo \"read:$line:$?\""), CollectedOutput()));
  EXPECT_EQ(reading.Wait().ExitCode(), 0);
  EXPECT_EQ(reading.Output(), "read::1\n") << "standard input is empty";

  ChildProcess collectingOnlyOutput;
  ChildSetup errorsApart = CollectedOutput();
  // A file set for one stream takes only that stream out of the collected output.
  errorsApart.stderrFile = (dir / "errors").string();
  ASSERT_TRUE(collectingOnlyOutput.Start(Shell("echo out; echo err >&2"), errorsApart));
  EXPECT_EQ(collectingOnlyOutput.Wait().ExitCode(), 0);
  EXPECT_EQ(collectingOnlyOutput.Output(), "out\n");
  EXPECT_EQ(ReadWhole(dir / "errors"), "err\n");
  std::filesystem::remove_all(dir);
}

TEST(ChildProcess, SetsTheEnvironmentItIsGivenOverTheCallersOwn) {
  ASSERT_EQ(setenv("ORVESSA_CHILD_TEST_KEPT", "kept", 1), 0);
  ASSERT_EQ(setenv("ORVESSA_CHILD_TEST_REPLACED", "old", 1), 0);
  ChildSetup setup = CollectedOutput();
  // Only the first '=' separates name from value, so ADDED gets "a=b". The grep in the child
  // counts entries for the replaced name; passing on both old and new would print 2.
  setup.environment = {"ORVESSA_CHILD_TEST_REPLACED=new", "ORVESSA_CHILD_TEST_ADDED=a=b"};
  ChildProcess child;
  ASSERT_TRUE(child.Start(
      Shell("echo $ORVESSA_CHILD_TEST_KEPT $ORVESSA_CHILD_TEST_REPLACED $ORVESSA_CHILD_TEST_ADDED;"
            "env | grep -c '^ORVESSA_CHILD_TEST_REPLACED='"),
      setup));
  EXPECT_EQ(child.Wait().ExitCode(), 0);
  EXPECT_EQ(child.Output(), "kept new a=b\n1\n") << "a replaced name appears once";
  EXPECT_STREQ(getenv("ORVESSA_CHILD_TEST_REPLACED"), "old") << "the caller's own is untouched";
  // The variables belong to the whole test process and would reach later tests and their children.
  unsetenv("ORVESSA_CHILD_TEST_KEPT");
  unsetenv("ORVESSA_CHILD_TEST_REPLACED");
}

TEST(ChildProcess, CollectsOutputWhileTheChildRuns) {
  ChildProcess child;
  ASSERT_TRUE(child.Start(Shell("echo ready >&2; exec sleep 30"), CollectedOutput()));
  // The child writes this to standard error, so a match shows that both streams are collected.
  EXPECT_TRUE(child.WaitForOutput("ready", std::chrono::seconds(20)));
  EXPECT_GT(child.Pid(), 0);
  // Signal 0 delivers nothing; kill only checks that the process exists.
  EXPECT_EQ(kill(child.Pid(), 0), 0) << "Pid() names the running child";
  EXPECT_FALSE(child.WaitForOutput("never", std::chrono::milliseconds(50)));
  EXPECT_EQ(child.Stop(SIGTERM).CodeOrSignal(), 128 + SIGTERM);
  EXPECT_EQ(child.Output(), "ready\n");
}

TEST(ChildProcess, KillsWhatOutstaysItsPatienceAndWhatIsLeftBehind) {
  // Declared outside the block so that the process can still be checked after the destructor has
  // run.
  pid_t pid = -1;
  {
    ChildProcess child;
    // The shell's own child keeps the output pipe open after the shell is killed.
    ASSERT_TRUE(child.Start(Shell("echo $$; sleep 30; :"), CollectedOutput()));
    // $$ is the shell's own pid. Waiting for the newline makes sure that all its digits have
    // arrived before they are parsed.
    ASSERT_TRUE(child.WaitForOutput("\n", std::chrono::seconds(20)));
    pid = std::stoi(child.Output());
    // The ":" after sleep gives the shell more to do, so it runs sleep as a separate process. The
    // pipe does not reach end of file while that sleep holds it.
    EXPECT_FALSE(child.WaitOrKill(std::chrono::milliseconds(100)));
    EXPECT_FALSE(child.Running());
    // A killed child that was not reaped would remain as a zombie, and kill(pid, 0) would still
    // succeed on it.
    EXPECT_NE(kill(pid, 0), 0) << "killed and reaped";

    // The same object can start another child once the first has been reaped. This one is left
    // running at the end of the block.
    ASSERT_TRUE(child.Start(Shell("echo $$; exec sleep 30"), CollectedOutput()));
    ASSERT_TRUE(child.WaitForOutput("\n", std::chrono::seconds(20)));
    pid = std::stoi(child.Output());
  }
  EXPECT_NE(kill(pid, 0), 0) << "the destructor kills and reaps a running child";
}

TEST(ChildProcess, FailsToStartAMissingProgram) {
  ChildProcess child;
  // A program that cannot be executed is reported by Start itself, not as a later exit code, and
  // an empty argument list is refused the same way.
  EXPECT_FALSE(child.Start({"/nonexistent/orvessa-no-such-program"}));
  EXPECT_FALSE(child.Running());
  EXPECT_FALSE(child.Start({}));
}

}  // namespace
