// Single keys and the terminal's settings, on a pseudo-terminal.
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "support/fixtures.h"

namespace {

using namespace testsupport;

class Terminal : public SceneryFolder {
 protected:
  void SetUp() override {
    if (testingWindowsProgram()) {
      GTEST_SKIP() << "needs a real console for single keys, signals and stops; Wine on a pseudo-terminal gives none";
    }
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
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(sig);
    TerminalSession session(dir.path());
    ASSERT_TRUE(session.waitFor("no extension)?"));
    session.type("FIELD\n");
    ASSERT_TRUE(session.waitFor("overwrite (y/n)"));
    settle();
    EXPECT_FALSE(lineModeAndEcho(session.settings()));
    if (sig == SIGINT) {
      session.type("\x03");  // Ctrl-C
    } else if (sig == SIGQUIT) {
      session.type("\x1c");  // Ctrl and backslash
    } else {
      session.signal(sig);
    }
    int status = session.wait();
    ASSERT_TRUE(WIFSIGNALED(status)) << session.screen();
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_TRUE(lineModeAndEcho(session.settings()));
  }
}

TEST_F(Terminal, StopAtTheKeyQuestionGivesTheTerminalBackAndContinuingTakesKeysAgain) {
  TerminalSession session(dir.path());
  ASSERT_TRUE(session.waitFor("no extension)?"));
  session.type("FIELD\n");
  ASSERT_TRUE(session.waitFor("overwrite (y/n)\r\n"));
  settle();
  session.type("\x1a");  // Ctrl-Z
  for (int i = 0; i < 50 && !session.stopped(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(session.stopped());
  EXPECT_TRUE(lineModeAndEcho(session.settings()));  // as the shell needs it while we are stopped

  session.signal(SIGCONT);
  settle();
  EXPECT_FALSE(session.stopped());
  EXPECT_FALSE(lineModeAndEcho(session.settings()));
  session.mark();
  session.type("y");
  ASSERT_TRUE(session.waitFor("y"));
  EXPECT_EQ(session.sinceMark(), "y");  // a single key again, not echoed by the terminal
  session.type("\n");
  ASSERT_TRUE(session.waitFor("0 to quit)"));
  session.type("0\n");
  ASSERT_TRUE(session.waitFor("written to disk"));
  session.type("\n");
  int status = session.wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The terminal's end-of-file key ends the input there, as the end of a pipe does.
TEST_F(Terminal, EndOfFileKeyAtTheKeyQuestionEndsTheInput) {
  TerminalSession session(dir.path());
  ASSERT_TRUE(session.waitFor("no extension)?"));
  session.type("FIELD\n");
  ASSERT_TRUE(session.waitFor("overwrite (y/n)\r\n"));
  settle();
  session.type("x\x04");  // Ctrl-D
  int status = session.wait();
  ASSERT_TRUE(WIFEXITED(status)) << session.screen();
  EXPECT_EQ(WEXITSTATUS(status), 1);  // as when a script ends at this question
  EXPECT_TRUE(lineModeAndEcho(session.settings()));
  EXPECT_EQ(dir.read("FIELD_.sc1"), sceneryimage::Bytes{1});
}

// The terminal hands over whole lines: "Hit any key" takes the first character
// of one, and the rest, its Enter included, answers the next question.
TEST_F(Terminal, HitAnyKeyLeavesTheRestOfItsLineForTheNextQuestion) {
  TerminalSession session(dir.path());
  // A yes/no answer once the question is shown and its key is taken raw.
  auto answerYes = [&](const std::string& question) {
    ASSERT_TRUE(session.waitFor(question));
    settle();
    session.mark();
    session.type("y");
    ASSERT_TRUE(session.waitFor("y"));
    session.type("\n");
  };
  ASSERT_TRUE(session.waitFor("no extension)?"));
  session.type("FIELD\n");
  answerYes("overwrite (y/n)\r\n");
  ASSERT_TRUE(session.waitFor("0 to quit)"));
  session.type("9\n3\n");
  answerYes("change? (y/n)\r\n");
  session.type("E\n16\n10\n");
  ASSERT_TRUE(session.waitFor("Hit any key\r\n"));
  session.mark();
  session.type("x\n");  // the empty rest of the line quits at the menu
  ASSERT_TRUE(session.waitFor("FIELD_.sc1 written to disk"));
  EXPECT_EQ(countOf(session.sinceMark(), "0 to quit)"), 1);
  session.type("\n");
  int status = session.wait();
  ASSERT_TRUE(WIFEXITED(status)) << session.screen();
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(dir.read("FIELD_.sc1")[300 + 18], 6);  // building 3 enlarged by 16
}

}  // namespace

// The Windows program meets Wine's own console on the pseudo-terminal, so that
// its single keys go through the Windows console code. Wine's console draws
// each character between escape sequences of its own and moves over blanks
// instead of writing them; only what is drawn is compared.
class WineConsole : public SceneryFolder {
 protected:
  void SetUp() override {
    if (!testingWindowsProgram()) GTEST_SKIP() << "for the Windows program; the Terminal tests cover this build's";
    SceneryFolder::SetUp();
    dir.write("FIELD_.sc1", sceneryimage::Bytes{1});  // so that the overwrite question comes
  }
  // The characters drawn, without escape sequences, blanks or line ends.
  static std::string drawn(const std::string& screen) {
    std::string text;
    for (size_t i = 0; i < screen.size(); ++i) {
      char c = screen[i];
      if (c == '\x1b' && i + 1 < screen.size() && screen[i + 1] == '[') {
        for (i += 2; i < screen.size() && !(screen[i] >= '@' && screen[i] <= '~'); ++i) {
        }
      } else if (c != '\x1b' && c != '\r' && c != '\n' && c != ' ') {
        text += c;
      }
    }
    return text;
  }
  static bool waitForDrawn(TerminalSession& session, const std::string& text, int timeoutSeconds = 10) {
    for (int waited = 0; waited < timeoutSeconds * 1000; waited += 50) {
      if (drawn(session.sinceMark()).find(text) != std::string::npos) return true;
      session.drain(50);
    }
    return false;
  }
  static void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }
  // Wine's console reads keys once it has made the terminal raw; keys typed
  // before would wait in the terminal's own line editing, where Enter is no
  // Enter to it.
  static bool waitForConsole(TerminalSession& session) {
    for (int waited = 0; waited < 10000; waited += 20) {
      if (!(session.settings().c_lflag & ICANON)) return true;
      session.drain(20);
    }
    return false;
  }
};

TEST_F(WineConsole, SingleKeyAnswersWithoutEnterAndOtherKeysAreIgnored) {
  TerminalSession session(dir.path());
  ASSERT_TRUE(waitForDrawn(session, "(noextension)?")) << session.screen();
  ASSERT_TRUE(waitForConsole(session));
  session.type("FIELD\r");
  ASSERT_TRUE(waitForDrawn(session, "overwrite(y/n)")) << drawn(session.screen());
  settle();
  session.mark();
  session.type("xq");
  session.drain(500);
  EXPECT_EQ(drawn(session.sinceMark()), "");  // neither echoed nor taken as an answer
  session.type("Y");
  ASSERT_TRUE(waitForDrawn(session, "y"));
  EXPECT_EQ(drawn(session.sinceMark()), "y");  // shown before any Enter
  session.type("\r");
  ASSERT_TRUE(waitForDrawn(session, "0toquit)"));
  session.type("0\r");
  ASSERT_TRUE(waitForDrawn(session, "writtentodisk"));
  session.type("\r");
  int status = session.wait(20);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(dir.read("FIELD_.sc1"), dir.read("FIELD.sc1"));
}

// Ctrl-C reaches the program's handler through Wine's console, which ends it
// with the status Windows gives a program ended so, at a key question as in a
// line: before the copy, the earlier copy is as it was; after it, the copy
// stays. Nothing being made is left.
TEST_F(WineConsole, ABreakEndsTheProgramAndLeavesWhatWasThere) {
  constexpr int BREAK_STATUS = 0xC000013A & 0xFF;  // STATUS_CONTROL_C_EXIT, as a Linux parent sees it
  for (bool atTheMenu : {false, true}) {
    SCOPED_TRACE(atTheMenu ? "at the menu, the copy made" : "at the overwrite question");
    dir.write("FIELD_.sc1", sceneryimage::Bytes{1});
    TerminalSession session(dir.path());
    ASSERT_TRUE(waitForDrawn(session, "(noextension)?"));
    ASSERT_TRUE(waitForConsole(session));
    session.type("FIELD\r");
    ASSERT_TRUE(waitForDrawn(session, "overwrite(y/n)")) << drawn(session.screen());
    settle();
    if (atTheMenu) {
      session.type("y");
      ASSERT_TRUE(waitForDrawn(session, "y"));
      session.type("\r");
      ASSERT_TRUE(waitForDrawn(session, "0toquit)"));
      settle();
    }
    session.mark();
    session.type("\x03");
    int status = session.wait(20);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), BREAK_STATUS);
    EXPECT_EQ(drawn(session.sinceMark()).find("written"), std::string::npos);
    EXPECT_EQ(dir.read("FIELD_.sc1"), atTheMenu ? dir.read("FIELD.sc1") : sceneryimage::Bytes{1});
    EXPECT_FALSE(dir.exists(".FIELD_.sc1.part"));
  }
}

TEST_F(WineConsole, KeysTypedBeforeTheQuestionAreNoAnswer) {
  TerminalSession session(dir.path());
  ASSERT_TRUE(waitForDrawn(session, "(noextension)?"));
  ASSERT_TRUE(waitForConsole(session));
  session.type("FIELD\ry");  // the "y" comes before the question is shown
  ASSERT_TRUE(waitForDrawn(session, "overwrite(y/n)")) << drawn(session.screen());
  session.mark();
  session.drain(500);
  EXPECT_EQ(drawn(session.sinceMark()), "");
  session.type("n");
  ASSERT_TRUE(waitForDrawn(session, "n"));
  session.type("\r");
  EXPECT_TRUE(waitForDrawn(session, "Whatnamefortheoutputfile"));
  EXPECT_EQ(dir.read("FIELD_.sc1"), sceneryimage::Bytes{1});
}
