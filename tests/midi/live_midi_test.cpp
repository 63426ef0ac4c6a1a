// Opening live MIDI where no MIDI system runs: it says no, and neither JACK's library nor ALSA's
// prints a word (ALSA's kept quiet as the program's main does it).
#include "host/midi/live_midi.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/audio/quiet.h"

namespace cgapiano::midi {
namespace {

// What the code under test writes to standard error.
class StderrCapture {
 public:
  StderrCapture() {
    std::fflush(stderr);
    saved_ = dup(2);
    file_ = std::tmpfile();
    dup2(fileno(file_), 2);
  }
  std::string text() {
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    std::rewind(file_);
    std::string out;
    for (int c; (c = std::fgetc(file_)) != EOF;) out.push_back(static_cast<char>(c));
    std::fclose(file_);
    return out;
  }

 private:
  int saved_ = -1;
  std::FILE* file_ = nullptr;
};

TEST(LiveMidi, WithNoJackServerAndNoSequencerOpeningFailsSilently) {
  if (access("/dev/snd/seq", F_OK) == 0) GTEST_SKIP() << "this machine has an ALSA sequencer";
  const std::string absent = "cgapiano-absent-" + std::to_string(getpid());
  setenv("JACK_DEFAULT_SERVER", absent.c_str(), 1);
  out::quiet_alsa();
  MidiQueue queue;
  LiveMidi live(queue);
  StderrCapture capture;
  const bool opened = live.open();
  const std::string noise = capture.text();
  EXPECT_FALSE(opened);
  EXPECT_EQ(live.system(), "");
  EXPECT_EQ(noise, "");
}

}  // namespace
}  // namespace cgapiano::midi
