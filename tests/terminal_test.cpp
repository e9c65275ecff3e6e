// Single keys and the terminal's settings, on a pseudo-terminal.
#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>

#include "support/fixtures.h"

namespace {

using namespace testsupport;

class Terminal : public SceneryFolder {
 protected:
  void SetUp() override {
    SceneryFolder::SetUp();
    dir.write("FIELD_.sc1", sceneryimage::Bytes{1});  // so that the overwrite question comes
  }
  static bool lineModeAndEcho(const termios& t) { return (t.c_lflag & ICANON) && (t.c_lflag & ECHO); }
  // Lets the program switch to raw keys after its question has been shown.
  static void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }
};

TEST_F(Terminal, SingleKeyAnswersWithoutEnterAndOtherKeysAreIgnored) {
  TerminalSession session(dir.path());
  ASSERT_TRUE(session.waitFor("no extension)?"));
  session.type("FIELD\n");
  ASSERT_TRUE(session.waitFor("overwrite (y/n)\r\n"));
  settle();
  session.mark();
  session.type("xq");
  session.drain(300);
  EXPECT_EQ(session.sinceMark(), "");  // neither echoed nor taken as an answer
  session.type("Y");
  ASSERT_TRUE(session.waitFor("y"));
  EXPECT_EQ(session.sinceMark(), "y");  // shown before any Enter
  EXPECT_TRUE(lineModeAndEcho(session.settings()));
  session.type("\n");
  ASSERT_TRUE(session.waitFor("0 to quit)"));
  session.type("0\n");
  ASSERT_TRUE(session.waitFor("FIELD_.sc1 written to disk"));
  session.type("\n");
  int status = session.wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(lineModeAndEcho(session.settings()));
}

TEST_F(Terminal, KeysTypedBeforeTheQuestionAreNoAnswer) {
  TerminalSession session(dir.path());
  ASSERT_TRUE(session.waitFor("no extension)?"));
  session.type("FIELD\ny");  // the "y" comes before the question is shown
  ASSERT_TRUE(session.waitFor("overwrite (y/n)\r\n"));
  session.mark();
  session.drain(500);
  EXPECT_EQ(session.sinceMark().find('y'), std::string::npos);
  session.type("n");
  ASSERT_TRUE(session.waitFor("n"));
  session.type("\n");
  EXPECT_TRUE(session.waitFor("What name for the output file"));
}

TEST_F(Terminal, ScreenIsClearedOnATerminal) {
  TerminalSession session(dir.path());
  ASSERT_TRUE(session.waitFor("no extension)?"));
  EXPECT_EQ(session.screen().rfind("\x1b[H\x1b[2J", 0), 0u);
}

TEST_F(Terminal, BreakAtTheKeyQuestionRestoresTheTerminal) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    TerminalSession session(dir.path());
    ASSERT_TRUE(session.waitFor("no extension)?"));
    session.type("FIELD\n");
    ASSERT_TRUE(session.waitFor("overwrite (y/n)"));
    settle();
    EXPECT_FALSE(lineModeAndEcho(session.settings()));
    if (sig == SIGINT) {
      session.type("\x03");  // Ctrl-C
    } else {
      session.signal(sig);
    }
    int status = session.wait();
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_TRUE(lineModeAndEcho(session.settings()));
  }
}

}  // namespace
