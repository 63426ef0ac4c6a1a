// The headless runner from outside: its script errors and exit statuses.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "host/sim/script.h"
#include "tests/temp_dir.h"

namespace cgapiano {
namespace {

struct SimRun {
  int status;
  std::string out, err;
};

SimRun run_piano_sim(const std::string& script) {
  testing::TempDir dir;
  testing::TempDir::write("script.txt", script);
  const std::string command = std::string(PIANO_SIM) + " script.txt >out.txt 2>err.txt";
  const int raw = std::system(command.c_str());
  SimRun r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::ifstream out("out.txt"), err("err.txt");
  r.out.assign(std::istreambuf_iterator<char>(out), {});
  r.err.assign(std::istreambuf_iterator<char>(err), {});
  return r;
}

TEST(PianoSim, AnUnreadableLineStopsEverythingWithStatusTwo) {
  const SimRun r = run_piano_sim("adapter cga\n# fine\nat 1 dance\nat 2 end\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.out.empty());
  EXPECT_NE(r.err.find("line 3"), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
}

TEST(PianoSim, StatusIsTheProgramsOwnOrThreeWhenStopped) {
  EXPECT_EQ(run_piano_sim("adapter mono\n").status, 0);
  const SimRun stopped = run_piano_sim("at 0.5 end\n");
  EXPECT_EQ(stopped.status, 3);
  EXPECT_NE(stopped.out.find("0.500000 stopped\n"), std::string::npos) << stopped.out;
}

TEST(Script, ErrorsNameTheLine) {
  struct Case {
    const char* script;
    int line;
  };
  const Case cases[] = {
      {"adapter vga\n", 1},
      {"mouse maybe\n", 1},
      {"clock 25:00:00.00\n", 1},
      {"clock 1:00\n", 1},
      {"\n\nat x move 1 2\n", 3},
      {"at 1 move 1\n", 1},
      {"at 1 move 1 2 3\n", 1},
      {"at 1 mickeys a b\n", 1},
      {"at 1 down sideways\n", 1},
      {"at 1 key banana\n", 1},
      {"at 1 key 0xZZ\n", 1},
      {"at 1 type\n", 1},
      {"at 1 snap\n", 1},
      {"at 1 end now\n", 1},
      {"at 2 pointer\nat 1 pointer\n", 2},
      {"at 1 pointer\nmouse ok\n", 2},
      {"at -1 pointer\n", 1},
      {"at 1. pointer\n", 1},
      {"input later\n", 1},
      {"at 1 midi 90 3C 64\n", 1},  // MIDI goes only on the hosts' road
      {"input queued\nat 1 midi\n", 2},
      {"input queued\nat 1 midi 9\n", 2},
      {"input queued\nat 1 midi 90 3C 64 00\n", 2},
      {"input queued\nat 1 midi 9G\n", 2},
      {"record\n", 1},
      {"record A.SND\nrecord B.SND\n", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    sim::Script script;
    std::string error;
    EXPECT_FALSE(sim::parse_script(c.script, script, error)) << c.script;
    EXPECT_EQ(error.rfind("line " + std::to_string(c.line) + ":", 0), 0u) << c.script << error;
  }
}

TEST(Script, ReadsSetupTimesKeysAndText) {
  sim::Script script;
  std::string error;
  ASSERT_TRUE(sim::parse_script(
      "# a comment\nadapter own  \nmouse silent\nclock 12:34:56.78\nrecord my take.snd # to\n\n"
      "at 0.000001 move 10 20 # trailing\nat 1.5 key f10\nat 1.5 key 0x1b\nat 2 type a # b\n"
      "at 3 up\nat 3 down middle\n",
      script, error))
      << error;
  EXPECT_EQ(script.config.equipment, 0);
  EXPECT_EQ(script.config.mouse, pc::MouseKind::Silent);
  EXPECT_EQ(script.config.start_hundredths, 4529678u);
  EXPECT_EQ(script.record, "my take.snd");
  ASSERT_EQ(script.events.size(), 6u);
  EXPECT_EQ(script.events[0].at, 1000u);
  EXPECT_EQ(script.events[0].a, 10);
  EXPECT_EQ(script.events[1].b, 0x44);
  EXPECT_EQ(script.events[2].a, 27);
  EXPECT_EQ(script.events[3].text, "a # b");  // typed text keeps spaces and "#"
  EXPECT_EQ(script.events[4].a, 7);           // up with no button releases all
  EXPECT_EQ(script.events[5].a, 4);
  EXPECT_FALSE(script.has_end);
  EXPECT_FALSE(script.queued_input);
}

TEST(Script, ReadsQueuedInputAndMidiBytes) {
  sim::Script script;
  std::string error;
  ASSERT_TRUE(sim::parse_script("input queued\nat 1 midi 90 3c 64 # note on\nat 2 midi fe\n",
                                script, error))
      << error;
  EXPECT_TRUE(script.queued_input);
  ASSERT_EQ(script.events.size(), 2u);
  EXPECT_EQ(script.events[0].command, sim::Command::Midi);
  EXPECT_EQ(script.events[0].text, "\x90\x3c\x64");
  EXPECT_EQ(script.events[1].text, "\xfe");
}

}  // namespace
}  // namespace cgapiano
