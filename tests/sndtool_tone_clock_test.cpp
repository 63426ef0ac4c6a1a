// The clock info works out record by record stands, after every record, where the stand-in PC's
// clock stands when the piano's own tone routine plays the same records on it.
#include <gtest/gtest.h>

#include <random>

#include "data/tunes.h"
#include "host/sim/virtual_host.h"
#include "sound/tone.h"
#include "tools/sndtool/snd.h"
#include "tools/sndtool/tone_clock.h"

namespace cgapiano::sndtool {
namespace {

// The machine's clock after each record, as play_tone leaves it.
std::vector<pc::Nanos> played(const std::vector<Record>& records, std::uint32_t start) {
  sim::VirtualHost host;
  pc::Config config;
  config.start_hundredths = start;
  std::vector<pc::Nanos> times;
  pc::run(host, config, [&] {
    for (const Record& r : records) {
      play_tone(r.frequency, static_cast<std::int16_t>(r.duration));
      host.speaker_log.clear();
      times.push_back(host.now());
    }
  });
  return times;
}

std::vector<pc::Nanos> worked_out(const std::vector<Record>& records, std::uint32_t start) {
  ToneClock clock(start);
  std::vector<pc::Nanos> times;
  for (const Record& r : records) {
    clock.play(r.frequency, static_cast<std::int16_t>(r.duration));
    times.push_back(clock.now());
  }
  return times;
}

struct ClockCase {
  const char* name;
  std::vector<Record> records;
  std::uint32_t start_hundredths;
};

std::vector<Record> every_length() {
  std::vector<Record> r;
  for (int d = 0; d <= 255; ++d) r.push_back({static_cast<std::int16_t>(d % 3 ? 440 : 0), d});
  return r;
}

std::vector<Record> many_instant_notes() {
  // Each costs six services and no wait, so thousands of them carry the clock over ticks, and
  // the next wait starts at every point of a tick.
  std::vector<Record> r;
  for (int i = 0; i < 30; ++i) {
    for (int k = 0; k < 997 * (i % 11); ++k) r.push_back({262, 0});
    r.push_back({static_cast<std::int16_t>(i % 2 ? 0 : 330), 1 + i % 4});
  }
  return r;
}

// After a note or a rest, enough instant notes to bring the next wait to each of the last
// microseconds of a tick (`ticks` after the note's own), where its first polls run into the next
// tick: the clock was last read in that tick, or for more than one tick in one before.
std::vector<Record> to_the_end_of_a_tick(int ticks, bool after_a_rest = false) {
  constexpr int PER_TICK = 54925493 / 6000;  // six services an instant note
  std::vector<Record> r;
  for (int n = ticks * PER_TICK - 12; n <= ticks * PER_TICK + 6; ++n) {
    r.push_back({static_cast<std::int16_t>(after_a_rest ? 0 : 440), 1});
    r.insert(r.end(), static_cast<std::size_t>(n), Record{262, 0});
    // One tick is 5 or 6 hundredths: a wait of one ends at the first tick it sees.
    r.push_back({440, 1});
    r.push_back({0, 2});
  }
  return r;
}

std::vector<Record> random_records(unsigned seed) {
  std::mt19937 random(seed);
  std::vector<Record> r;
  for (int i = 0; i < 2000; ++i) {
    const int kind = static_cast<int>(random() % 8);
    const auto f =
        static_cast<std::int16_t>(kind == 0 ? 0 : static_cast<int>(random() % 65535) - 32768);
    const int d = kind == 1 ? NO_DURATION : static_cast<int>(random() % 12);
    r.push_back({f == TUNE_END ? std::int16_t{0} : f, d});
  }
  return r;
}

std::vector<ClockCase> clock_cases() {
  return {
      {"EveryLengthFromMidnight", every_length(), 0},
      {"EveryLengthFromAnOddTime", every_length(), 1234567},
      {"AcrossMidnight", {{440, 255}, {0, 255}, {262, 200}, {440, 3}}, 8639000},
      {"ThousandsOfInstantNotes", many_instant_notes(), 0},
      {"InstantNotesBeforeMidnight", many_instant_notes(), 8639990},
      {"WaitsAtTheEndOfATick", to_the_end_of_a_tick(1), 0},
      {"WaitsAtTheEndOfTheTickAfter", to_the_end_of_a_tick(2), 0},
      {"WaitsAtTheEndOfTicksLater", to_the_end_of_a_tick(3), 0},
      {"WaitsAtTheEndOfTicksLaterStill", to_the_end_of_a_tick(5), 0},
      {"WaitsAtTheEndOfTicksLaterStillAfterARest", to_the_end_of_a_tick(5, true), 0},
      {"OddBytesAndNoDurations", {{-200, NO_DURATION}, {440, 1}, {0, NO_DURATION}, {5, 2}}, 0},
      {"RandomRecords", random_records(1), 0},
      {"RandomRecordsLater", random_records(2), 4321000},
  };
}

class ToneClockTime : public ::testing::TestWithParam<ClockCase> {};

TEST_P(ToneClockTime, AgreesWithThePlayedMachineAfterEveryRecord) {
  const ClockCase& c = GetParam();
  const std::vector<pc::Nanos> want = played(c.records, c.start_hundredths);
  const std::vector<pc::Nanos> got = worked_out(c.records, c.start_hundredths);
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i)
    ASSERT_EQ(got[i], want[i]) << "after record " << i + 1 << " of " << want.size() << " ("
                               << c.records[i].frequency << "/" << c.records[i].duration << ")";
}

INSTANTIATE_TEST_SUITE_P(Tunes, ToneClockTime, ::testing::ValuesIn(clock_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace cgapiano::sndtool
