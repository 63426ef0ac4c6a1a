// sndtool's MIDI import: the input's first byte picks the options, the rest is the file. A file
// that imports gives a tune the piano can play, and exporting that tune imports back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "data/tunes.h"
#include "tools/sndtool/midi_export.h"
#include "tools/sndtool/midi_import.h"
#include "tools/sndtool/midi_pitch.h"
#include "tools/sndtool/snd.h"
#include "tools/sndtool/tempo_map.h"

namespace {

using namespace cgapiano;
using namespace cgapiano::sndtool;

void fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

ImportOptions options_from(std::uint8_t b) {
  ImportOptions o;
  if (b & 0x01) o.track = 1 + ((b >> 1) & 3);
  if (b & 0x08) o.channel = 1 + ((b >> 4) & 1) * 9;
  o.keep_silence = !(b & 0x08) && (b & 0x10);
  o.fold = b & 0x20;
  o.transpose = (b & 0x40) ? ((b & 0x80) ? -30 : 30) : 0;
  return o;
}

void check_tune(const std::vector<Record>& records, bool silence_kept) {
  if (!silence_kept && !records.empty() &&
      (records.front().frequency == REST_FREQUENCY || records.back().frequency == REST_FREQUENCY))
    fail("silence left at an end of the tune");
  bool sounds = false;
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const Record& r = records[i];
    if (r.duration < 1 || r.duration > 255) fail("a duration outside 1..255");
    if (r.frequency < 1) fail("a frequency below 1");
    if (r.frequency == REST_FREQUENCY && i > 0 && records[i - 1].frequency == REST_FREQUENCY &&
        records[i - 1].duration < 255)
      fail("two rests side by side");
    sounds = sounds || r.frequency != REST_FREQUENCY;
    total += static_cast<std::uint64_t>(r.duration);
  }
  if (!sounds) fail("a tune with no note");
  if (total > MAX_TUNE_CLOCK_TICKS) fail("a tune longer than a day");
}

bool exportable(const std::vector<Record>& records) {
  for (const Record& r : records)
    if (r.frequency != REST_FREQUENCY && !midi_pitch(r.frequency)) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view file(reinterpret_cast<const char*>(data + 1), size - 1);
  const ImportOptions options = options_from(data[0]);
  const Imported got = import_midi(file, options);
  if (!got.error.message.empty()) {
    if (!got.records.empty()) fail("records from a file that failed");
    if (got.error.offset > file.size() && got.error.offset != NO_OFFSET)
      fail("an error offset past the file's end");
    return 0;
  }
  check_tune(got.records, options.keep_silence);
  if (exportable(got.records)) {
    ImportOptions again;
    again.keep_silence = true;
    const Imported back = import_midi(export_midi(got.records).bytes, again);
    if (!back.error.message.empty()) fail("an exported tune does not import");
    if (encode_snd(back.records) != encode_snd(got.records)) fail("the round trip changed a tune");
  }
  return 0;
}
