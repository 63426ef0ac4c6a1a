// The SND player as the tune menu drives it: the input's first byte says whether and when Esc, a
// button or another key comes; the rest is the file, played through the whole player.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_host.h"
#include "fuzz/scratch_dir.h"
#include "gfx/gfx.h"
#include "pc/dos.h"
#include "pc/host.h"
#include "sound/players.h"

namespace {

using namespace cgapiano;
using fuzzing::FuzzHost;
using fuzzing::SECOND;

constexpr const char* NAME = "FUZZ.SND";
// A long file is cut short by a click here. The player looks at the buttons only between notes
// and a note lasts up to 255 ticks (14 s), so the button stays down longer than that.
constexpr pc::Nanos CLICK_AT = 60 * SECOND;
constexpr pc::Nanos RELEASE_AFTER = 15 * SECOND;
// By now the click must have stopped any file.
constexpr pc::Nanos HARD_LIMIT = CLICK_AT + 2 * RELEASE_AFTER;

enum class Interrupt { None, Esc, Button, OtherKey };

void write_file(const std::uint8_t* data, std::size_t size) {
  const int fd = open(NAME, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) std::abort();
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n <= 0) std::abort();
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzzing::enter_scratch_dir();
  const auto interrupt = static_cast<Interrupt>(data[0] >> 6);
  const long at_note = data[0] & 0x3F;
  write_file(data + 1, size - 1);

  FuzzHost host;
  bool interrupted = false, clicked = false;
  pc::Nanos release_at = 0;
  const auto press = [&] {
    pc::input_button(pc::BUTTON_LEFT, true);
    release_at = host.clock + RELEASE_AFTER;
  };
  host.on_service = [&] {
    if (!interrupted && interrupt != Interrupt::None && host.notes >= at_note) {
      interrupted = true;
      if (interrupt == Interrupt::Esc) pc::input_key(ESC, 0x01);
      if (interrupt == Interrupt::OtherKey) pc::input_key('q', 0x10);
      if (interrupt == Interrupt::Button) press();
    }
    if (!clicked && host.clock >= CLICK_AT) {
      clicked = true;
      press();
    }
    if (release_at && host.clock >= release_at) {
      pc::input_button(pc::BUTTON_LEFT, false);
      release_at = 0;
    }
    if (host.clock >= HARD_LIMIT) FuzzHost::fail("the player did not stop for a click");
  };

  std::int16_t result = PLAY_OPEN_FAILED;
  const pc::Outcome outcome = pc::run(host, {}, [&] {
    gfx_set_video_mode(5);
    const int handle = pc::dos_open_read(NAME);
    pc::dos_close(handle);
    result = play_tune_file(NAME);
    if (host.sounding != 0) FuzzHost::fail("the speaker sounds after the tune");
    // The player closed its file, so the same handle is free again.
    const int again = pc::dos_open_read(NAME);
    if (again != handle) FuzzHost::fail("the player left its file open");
    pc::dos_close(again);
  });
  if (outcome.stopped || outcome.status != 0) FuzzHost::fail("the program did not end by itself");
  if (result != PLAY_DONE && result != PLAY_STOPPED) FuzzHost::fail("unexpected result");
  return 0;
}
