#include "host/web/web_host.h"

#include <emscripten.h>

#include <algorithm>
#include <cstring>

#include "host/web/web_recording.h"

namespace cgapiano::web {

namespace {

// The page (piano.js) does the work; these only hand it the machine's requests.
EM_JS(void, page_clock_start, (double start_ms), { Module.piano.clockStart(start_ms); });
EM_JS(void, page_speaker, (double at_ms, int divisor), { Module.piano.speaker(at_ms, divisor); });
EM_JS(void, page_console, (const char* bytes, int length),
      { Module.piano.console(HEAPU8.slice(bytes, bytes + length)); });
EM_JS(void, page_video_mode, (int mode), { Module.piano.videoMode(mode); });
EM_JS(void, page_want_frame, (), { Module.piano.wantFrame(); });
EM_JS(void, page_show, (const std::uint8_t* grey, int width, int height, int mode),
      { Module.piano.show(HEAPU8.subarray(grey, grey + width * height), width, height, mode); });
// What the screen shows (numbered as Screen is); `text` is the tune's name, or the menu's names
// one a line.
EM_JS(void, page_screen, (int screen, int page, int area, const char* text, int length), {
  Module.piano.screen(screen, page, area,
                      String.fromCharCode(... HEAPU8.subarray(text, text + length)));
});
// Resolves after `ms`, or at once when the page has queued input.
EM_ASYNC_JS(void, page_wait, (double ms), { await Module.piano.wait(ms); });

// Services between two looks at the clock, so that a service stays a few instructions.
constexpr unsigned SERVICES_PER_CHECK = 1024;
// Longer than this without a wait and the page gets a turn, so it never freezes.
constexpr double LONGEST_BUSY_MS = 50;

}  // namespace

WebHost::WebHost() : start_ms_(emscripten_get_now()) {
  last_wait_ms_ = start_ms_;
  page_clock_start(start_ms_);
}

pc::Nanos WebHost::now() {
  const double ms = emscripten_get_now() - start_ms_;
  return ms > 0 ? static_cast<pc::Nanos>(ms * 1e6) : 0;
}

void WebHost::service() {
  // The clock is a call into the page: looked at only when input is waiting.
  input_.deliver();
  serviced_ = true;
  if (++services_since_check_ < SERVICES_PER_CHECK) return;
  services_since_check_ = 0;
  const double t = emscripten_get_now();
  if (t - last_wait_ms_ > LONGEST_BUSY_MS) {
    look_at_picture();
    page_wait(0);
    last_wait_ms_ = emscripten_get_now();
  }
}

void WebHost::idle(pc::Nanos until) {
  look_at_picture();
  // Input held behind a press the program has already seen goes in at once.
  if (!input_.ready()) {
    const pc::Nanos t = now();
    if (until > t) page_wait(static_cast<double>(until - t) / 1e6);
    last_wait_ms_ = emscripten_get_now();
    services_since_check_ = 0;
  }
  input_.deliver();
}

void WebHost::speaker(pc::Nanos at, std::uint32_t divisor) {
  record_speaker(at, divisor);
  page_speaker(static_cast<double>(at) / 1e6, static_cast<int>(divisor));
}

void WebHost::console(std::string_view bytes) {
  page_console(bytes.data(), static_cast<int>(bytes.size()));
}

void WebHost::video_mode(int mode) {
  page_video_mode(mode);
  want_frame();
}

void WebHost::mouse(const HostInput& e) {
  if (running_) input_.push(e);
}

void WebHost::key(int ascii, int scan) {
  if (running_) input_.push({HostInput::Kind::Key, ascii, scan});
}

void WebHost::midi(const std::uint8_t* bytes, std::size_t size) {
  if (running_) input_.midi(bytes, size);
}

bool WebHost::click(int place) {
  return running_ && input_.click(place);
}

int WebHost::menu_step(int dx, int dy) {
  return running_ ? input_.menu_step(dx, dy) : -1;
}

// Composing the whole frame costs far more than comparing video memory, and a waiting piano wakes
// at every clock tick: the frame is composed only when memory, mode or pointer have changed.
void WebHost::look_at_picture() {
  if (!serviced_) return;
  serviced_ = false;
  if (pc::picture_changed()) want_frame();
}

void WebHost::want_frame() {
  if (frame_wanted_) return;
  frame_wanted_ = true;
  page_want_frame();
}

void WebHost::present() {
  frame_wanted_ = false;
  const int next = 1 - shown_;
  pc::Frame& f = frames_[next];
  pc::compose_frame(f);
  input_.look(f);
  tell_screen();
  const pc::Frame& old = frames_[shown_];
  const std::size_t bytes = static_cast<std::size_t>(f.width * f.height);
  if (any_shown_ && f.mode == old.mode && f.width == old.width &&
      std::memcmp(f.grey.data(), old.grey.data(), bytes) == 0)
    return;
  page_show(f.grey.data(), f.width, f.height, f.mode);
  shown_ = next;
  any_shown_ = true;
}

void WebHost::tell_screen() {
  const ScreenNow& now = input_.screen();
  if (now == told_) return;
  told_ = now;
  char text[MENU_CELLS * TUNE_NAME_BYTES];
  std::size_t length = 0;
  const auto add = [&](const ShownName& name) {
    for (std::size_t i = 0; i < name.size() && name[i]; ++i) text[length++] = name[i];
  };
  if (now.screen == Screen::Menu) {
    for (const ShownName& name : now.names) {
      add(name);
      text[length++] = '\n';
    }
  } else {
    add(now.tune);
  }
  page_screen(static_cast<int>(now.screen), now.page, now.area, text, static_cast<int>(length));
}

void WebHost::finish() {
  running_ = false;
  present();
}

}  // namespace cgapiano::web
