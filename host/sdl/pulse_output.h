// The speaker straight to a PulseAudio server (PipeWire's PulseAudio server too), without SDL in
// between: the server is asked to keep a buffer of our size and to wake us for a few
// milliseconds at a time, so that a tone starts about that buffer after the click. The stream
// is paused while the speaker is long silent, so that an idle piano costs the server nothing.
#pragma once

#include <pulse/pulseaudio.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace cgapiano::sdl {

class PulseOutput {
 public:
  // Writes `frames` mono float frames to `out`. `queued` is how many frames the server still
  // holds ahead of these, not yet played. Runs on the output's own thread.
  using Render = void (*)(void* user, float* out, int frames, int queued);

  struct Format {
    unsigned rate = 0;
    int buffer = 0;   // frames kept queued at the server
    int request = 0;  // frames it asks for at a time
  };

  PulseOutput() = default;
  ~PulseOutput() { close(std::chrono::milliseconds(0)); }
  PulseOutput(const PulseOutput&) = delete;
  PulseOutput& operator=(const PulseOutput&) = delete;

  // Connects to the server that is there (never starting one) and starts a stream keeping about
  // `buffer_frames` at `rate`. Blocks for up to a second. On failure returns false with the
  // reason in `why`.
  bool open(Render render, void* user, unsigned rate, int buffer_frames, Format& got,
            std::string& why);
  // Plays out what the server holds, for up to `drain`, then lets it go.
  void close(std::chrono::milliseconds drain);

  // Render is called from now on, first for all the server asked for meanwhile.
  void start();

  // The server or the stream went away.
  bool failed() const { return failed_.load(std::memory_order_acquire); }
  // Times the server had nothing left to play while it was playing.
  std::uint64_t underflows() const { return underflows_.load(std::memory_order_relaxed); }

  // From inside Render only: the stream pauses after this buffer, or not after all. A thread
  // that gives the renderer something new and then finds paused() true calls resume(); with
  // the renderer looking for news after pause_after_this(), one of them always sees the other.
  void pause_after_this();
  void stay_playing();
  bool paused() const { return paused_.load(std::memory_order_seq_cst); }
  // Any thread but the output's own: plays again at once, what the server still held of the
  // silence before dropped.
  void resume();

  // From inside Render only: the server is asked to keep `buffer_frames` from now on.
  bool grow(int buffer_frames);

 private:
  static void on_context(pa_context* c, void* self);
  static void on_stream(pa_stream* s, void* self);
  static void on_write(pa_stream* s, std::size_t bytes, void* self);
  static void on_underflow(pa_stream* s, void* self);
  static void on_attr(pa_stream* s, int ok, void* self);
  static void on_drained(pa_stream* s, int ok, void* self);
  bool start_stream(unsigned rate, int buffer_frames, Format& got, std::string& why);
  void write(std::size_t bytes);

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  Render render_ = nullptr;
  void* user_ = nullptr;
  std::size_t tlength_bytes_ = 0;  // what the server keeps for us
  std::size_t fill_bytes_ = 0;     // what we keep there, no more than that
  bool want_pause_ = false;
  bool started_ = false;  // with the loop's lock held
  bool raised_ = false;   // the loop's thread's priority, once
  std::atomic<bool> paused_{false};
  std::atomic<bool> failed_{false};
  std::atomic<std::uint64_t> underflows_{0};
  bool drained_ = false;
  std::array<float, 2048> chunk_{};
};

}  // namespace cgapiano::sdl
