// sndtool's readers on arbitrary bytes. An even first byte makes the rest notation text: a text it
// accepts must make a file that reads back to the same notes, and one it refuses must say so in a
// short message with no control byte. An odd first byte makes the rest an SND file: info read
// record by record must say exactly what it says of the bytes held whole, and the dump of the file
// must read back as what the player plays.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/sndtool/info.h"
#include "tools/sndtool/notation.h"
#include "tools/sndtool/snd.h"
#include "tools/sndtool/snd_stream.h"
#include "tools/sndtool/timeline.h"

namespace {

using namespace cgapiano::sndtool;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

bool same_records(const std::vector<Record>& a, const std::vector<Record>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].frequency != b[i].frequency || std::max(a[i].duration, 0) != b[i].duration)
      return false;
  return true;
}

void check_notation(const std::string& text) {
  const Parsed p = parse_notation(text, "t.txt");
  if (!p.error.empty()) {
    if (!p.records.empty()) fail("an error that keeps records");
    if (p.error.rfind("t.txt:", 0) != 0) fail("an error that names no place");
    // Name, two numbers and the longest message, with a cut token of 40 shown bytes at most.
    if (p.error.size() > 300) fail("an error message that is not cut");
    for (const char c : p.error)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) fail("a control byte in a message");
    return;
  }
  const Reading r = read_snd(encode_snd(p.records));
  if (!same_records(p.records, r.records)) fail("a made file reads back other notes");
}

void check_snd(const std::string& bytes) {
  const Reading whole = read_snd(bytes);
  const int fd = memfd_create("snd", 0);
  if (fd < 0) return;
  if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
      lseek(fd, 0, SEEK_SET) != 0) {
    close(fd);
    return;
  }
  SndStream stream(fd);
  const std::string streamed = info_json({summarize_stream(stream, "T.SND")});
  close(fd);
  if (stream.error() != 0) fail("a read error from memory");
  const Summary summary = summarize(whole, "T.SND");
  if (streamed != info_json({summary}))
    fail("info read record by record differs from info of the whole bytes");
  // The length info works out must be the one the piano's tone routine plays; a short tune is
  // played to see.
  long ticks = 0;
  for (const Record& r : whole.records) ticks += std::max(r.duration, 0);
  if (ticks <= 600 && summary.seconds != static_cast<double>(play_records(whole.records).end) / 1e9)
    fail("info's length differs from the tune's as played");
  const Parsed again = parse_notation(dump_notation(whole), "dump");
  if (!again.error.empty()) fail("a dump that does not read back");
  if (!same_records(whole.records, again.records)) fail("a dump that reads back other notes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0)
    check_notation(rest);
  else
    check_snd(rest);
  return 0;
}
