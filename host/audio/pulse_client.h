// The PulseAudio output's own class, shared by its files: pulse_output.cpp runs the stream,
// pulse_connect.cpp connects to the server and opens it.
#pragma once

#include <pulse/pulseaudio.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "host/audio/output.h"

namespace cgapiano::out::pulse {

// Room for the largest request a grown server makes (its whole buffer: twice 4096 frames and the
// sink's part), with as much again for what a change writes over.
constexpr std::size_t CHUNK_FRAMES = 16384;

class PulseOutput final : public Output {
 public:
  ~PulseOutput() override { close(std::chrono::milliseconds(0)); }

  Opened open(const Want& want, Feed& feed, Got& got, std::string& why) override;
  void start() override;
  bool lost() override { return failed_.load(std::memory_order_acquire); }
  void resume() override;
  void nudge() override;
  int grow(int frames) override;
  void close(std::chrono::milliseconds drain) override;

 private:
  static void on_context(pa_context* c, void* self);
  static void on_stream(pa_stream* s, void* self);
  static void on_write(pa_stream* s, std::size_t bytes, void* self);
  static void on_underflow(pa_stream* s, void* self);
  static void on_started(pa_stream* s, void* self);
  static void on_server(pa_context* c, const pa_server_info* info, void* self);
  static void on_attr(pa_stream* s, int ok, void* self);
  static void on_drained(pa_stream* s, int ok, void* self);
  static void on_nudge(pa_mainloop_api* api, pa_io_event* e, int fd, pa_io_event_flags_t f,
                       void* self);
  Opened connect(std::string& why);
  bool start_stream(const Want& want, Got& got, std::string& why);
  pa_buffer_attr buffer_attr(int frames) const;
  void write(std::size_t bytes);
  void render(const audio::Pull& pull);

  // The loop's lock guards all but the atomics; the loop's thread runs every callback.
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  Feed* feed_ = nullptr;
  unsigned rate_ = 0;
  std::size_t tlength_bytes_ = 0;  // what the server keeps for us
  std::size_t fill_bytes_ = 0;     // what we keep there, no more than that
  std::int64_t since_start_ = 0;   // frames written since the stream started or resumed
  bool answered_ = false;          // the server said what it is
  bool writes_over_ = false;
  bool want_cork_ = false;
  bool started_ = false;
  bool raised_ = false;  // the loop's thread's priority, once
  bool drained_ = false;
  std::atomic<bool> corked_{false};  // resting, at the stream's word
  std::atomic<bool> failed_{false};
  std::atomic<std::uint64_t> underflows_{0};
  int nudge_fd_ = -1;  // an eventfd the loop watches
  pa_io_event* nudged_ = nullptr;
  std::array<float, CHUNK_FRAMES> chunk_{};
};

}  // namespace cgapiano::out::pulse
