#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <set>
#include <utility>
#include <vector>

#include "data/keys.h"
#include "data/tunes.h"

namespace cgapiano {
namespace {

constexpr std::size_t MAX_NOTES = 1000;  // far past any tune; stops a walk off a missing TUNE_END

// A note as (frequency, duration), which gtest compares and prints as it is.
using Step = std::pair<int, int>;

std::vector<Step> notes_of(Tune tune) {
  std::vector<Step> notes;
  for (const std::int16_t* word = tune; *word != TUNE_END; word += 2) {
    notes.push_back({word[0], word[1]});
    if (notes.size() > MAX_NOTES) break;
  }
  return notes;
}

bool is_rest(const Step& note) {
  return note.first == REST_FREQUENCY;
}

struct TuneShape {
  const char* name;
  Tune tune;
  int notes;
  int rests;
  int lowest_hz;
  int highest_hz;
  int distinct_hz;
  std::set<int> durations;
  int total_ticks;
};

const TuneShape Shapes[] = {
    {"DANUBE", BuiltInTunes[0], 150, 48, 278, 1178, 15, {2, 4, 6, 8, 14, 16}, 588},
    {"TAVINO", BuiltInTunes[1], 70, 22, 393, 882, 8, {1, 2, 3, 6, 18, 24}, 186},
    {"FERILA", BuiltInTunes[2], 93, 21, 147, 661, 15, {1, 2, 3, 5, 6, 9}, 283},
    {"MEXICO", BuiltInTunes[3], 76, 11, 441, 1178, 15, {2, 4, 6, 8}, 184},
    {"QUELIS", BuiltInTunes[4], 88, 8, 371, 1178, 15, {2, 4, 6, 8}, 296},
    {"STARS", BuiltInTunes[5], 82, 9, 294, 786, 12, {1, 2, 3, 5, 6, 9, 12, 15, 16}, 382},
    {"LUP", BuiltInTunes[6], 56, 28, 392, 698, 7, {1, 2, 3, 6}, 127},
    {"BUG", BuiltInTunes[7], 73, 33, 147, 661, 12, {1, 2, 3, 5, 8}, 126},
    {"WEASEL", BuiltInTunes[8], 80, 24, 294, 882, 10, {2, 4, 6}, 188},
    {"StartupTune", StartupTune, 178, 101, 587, 1318, 11, {1, 2, 5, 8}, 375},
    {"ExitTune", ExitTune, 104, 23, 294, 623, 9, {1, 2, 3, 4, 8, 9}, 250},
};

TEST(TunesData, EveryTuneHasItsShape) {
  for (const TuneShape& shape : Shapes) {
    SCOPED_TRACE(shape.name);
    const std::vector<Step> notes = notes_of(shape.tune);
    ASSERT_LE(notes.size(), MAX_NOTES) << "no TUNE_END";

    int rests = 0;
    int ticks = 0;
    std::set<int> sounding;
    std::set<int> durations;
    for (const Step& note : notes) {
      EXPECT_GE(note.second, 1);
      EXPECT_LE(note.second, 24);
      ticks += note.second;
      durations.insert(note.second);
      if (is_rest(note)) {
        ++rests;
      } else {
        sounding.insert(note.first);
      }
    }
    EXPECT_EQ(static_cast<int>(notes.size()), shape.notes);
    EXPECT_EQ(rests, shape.rests);
    ASSERT_FALSE(sounding.empty());
    EXPECT_EQ(*sounding.begin(), shape.lowest_hz);
    EXPECT_EQ(*sounding.rbegin(), shape.highest_hz);
    EXPECT_EQ(static_cast<int>(sounding.size()), shape.distinct_hz);
    EXPECT_EQ(durations, shape.durations);
    EXPECT_EQ(ticks, shape.total_ticks);
  }
}

TEST(TunesData, EverySoundingPitchIsNearAKey) {
  for (const TuneShape& shape : Shapes) {
    SCOPED_TRACE(shape.name);
    for (const Step& note : notes_of(shape.tune)) {
      if (is_rest(note)) continue;
      const bool near_key =
          std::any_of(std::begin(FrequencyTable), std::end(FrequencyTable),
                      [&](std::int16_t key) { return std::abs(key - note.first) <= 6; });
      EXPECT_TRUE(near_key) << note.first << " Hz";
    }
  }
}

constexpr std::int16_t R = REST_FREQUENCY;

struct TuneEnds {
  const char* name;
  Tune tune;
  std::vector<Step> opening;
  std::vector<Step> ending;
};

const TuneEnds Ends[] = {
    {"DANUBE",
     BuiltInTunes[0],
     {{294, 4}, {371, 4}, {441, 4}, {441, 4}, {R, 4}, {882, 2}, {R, 2}, {882, 2}, {R, 6}},
     {{R, 8}}},
    {"QUELIS", BuiltInTunes[4], {{624, 2}, {589, 2}, {589, 4}, {624, 2}, {589, 2}, {589, 4}}, {}},
    {"LUP", BuiltInTunes[6], {{523, 3}, {R, 1}, {523, 3}, {R, 1}, {587, 3}}, {}},
    {"BUG",
     BuiltInTunes[7],
     {{294, 1}, {R, 1}, {294, 1}, {R, 1}, {294, 1}, {R, 1}, {393, 1}, {R, 5}},
     {}},
    {"StartupTune",
     StartupTune,
     {{587, 2}, {R, 1}, {623, 2}, {R, 1}, {659, 2}, {R, 1}, {1046, 5}, {R, 1}},
     {{1046, 5}, {R, 1}}},
    {"ExitTune",
     ExitTune,
     {{392, 1}, {R, 1}, {467, 1}, {R, 1}, {312, 1}, {R, 1}},
     {{312, 2}, {349, 4}, {312, 4}}},
};

TEST(TunesData, OpeningsAndEndings) {
  for (const TuneEnds& ends : Ends) {
    SCOPED_TRACE(ends.name);
    const std::vector<Step> notes = notes_of(ends.tune);
    ASSERT_GE(notes.size(), ends.opening.size());
    ASSERT_GE(notes.size(), ends.ending.size());
    EXPECT_EQ(std::vector<Step>(notes.begin(), notes.begin() + ends.opening.size()), ends.opening);
    EXPECT_EQ(std::vector<Step>(notes.end() - ends.ending.size(), notes.end()), ends.ending);
  }
}

TEST(TunesData, StartupTuneRestsOneTickAfterEveryStep) {
  const std::vector<Step> notes = notes_of(StartupTune);
  ASSERT_EQ(notes.size() % 2, 0u);
  std::vector<int> step_rests;
  for (std::size_t i = 0; i < notes.size(); i += 2) {
    EXPECT_EQ(notes[i + 1], (Step{R, 1})) << "after step " << i / 2;
    if (is_rest(notes[i])) step_rests.push_back(notes[i].second);
  }
  EXPECT_EQ(std::count(step_rests.begin(), step_rests.end(), 5), 11);
  EXPECT_EQ(std::count(step_rests.begin(), step_rests.end(), 2), 1);
  EXPECT_EQ(step_rests.size(), 12u);
}

// The detached opening is 22 one-tick notes, each with its one-tick rest; the legato rest of the
// tune breathes exactly once, for four ticks.
TEST(TunesData, ExitTuneIsDetachedThenLegato) {
  constexpr std::size_t DETACHED = 44;
  const std::vector<Step> notes = notes_of(ExitTune);
  ASSERT_GT(notes.size(), DETACHED);
  for (std::size_t i = 0; i < DETACHED; i += 2) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(is_rest(notes[i]));
    EXPECT_EQ(notes[i].second, 1);
    EXPECT_EQ(notes[i + 1], (Step{R, 1}));
  }
  std::vector<Step> legato_rests;
  std::copy_if(notes.begin() + DETACHED, notes.end(), std::back_inserter(legato_rests), is_rest);
  EXPECT_EQ(legato_rests, (std::vector<Step>{{R, 4}}));
}

}  // namespace
}  // namespace cgapiano
