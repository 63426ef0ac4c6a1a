// The speaker straight to a PulseAudio server (PipeWire's PulseAudio server too), without SDL in
// between. PulseAudio holds a long buffer and asks for more only a few times a second, while its
// sink keeps just a few milliseconds: a change writes over what the server holds from where it
// lands on, so that a tone starts a few milliseconds after the click all the same. PipeWire's
// server takes what it holds into its graph well ahead of what is heard, so that a change
// written over it would sound later: there the buffer is kept short and asked for every few
// milliseconds. The stream is paused while the speaker is long silent, so that an idle piano
// costs the server nothing.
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
  struct Request {
    int frames = 0;        // new frames wanted, at least; 0 but on the server's request
    int queued = -1;       // frames the server holds ahead of the new ones, -1 when not known
    bool started = false;  // the server has just begun to play what it was given since it
                           // started or resumed, `queued` frames in all
  };
  // Writes `request.frames` new mono float frames or more to `out`, which has room for `room`,
  // and returns how many it wrote in all: the first `*back` of them take the place of the last
  // `*back` frames written before. Runs on the output's own thread.
  using Render = int (*)(void* user, float* out, int room, const Request& request, int* back);

  // What to ask of the server, by what it is.
  struct Ask {
    int request = 0;  // frames at a time, where it takes writes over what it holds
    int buffer = 0;   // else frames to keep queued, asked for a quarter at a time
  };
  struct Format {
    unsigned rate = 0;
    int buffer = 0;            // frames kept queued at the server
    int request = 0;           // frames it asks for at a time
    bool writes_over = false;  // a change between requests writes over what it holds
  };

  PulseOutput() = default;
  ~PulseOutput() { close(std::chrono::milliseconds(0)); }
  PulseOutput(const PulseOutput&) = delete;
  PulseOutput& operator=(const PulseOutput&) = delete;

  // Connects to the server that is there (never starting one) and starts a stream at `rate`.
  // Blocks for up to a second. On failure returns false with the reason in `why`.
  bool open(Render render, void* user, unsigned rate, const Ask& ask, Format& got,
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

  // From inside Render only: the server is asked for `frames` at a time from now on (where it
  // takes writes over what it holds), else to keep `frames`.
  bool grow(int frames);

  // Any thread: Render is called soon, between the server's requests, to write over what the
  // server holds (where it takes that). Costs the caller one system call.
  void nudge();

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
  bool start_stream(unsigned rate, const Ask& ask, Format& got, std::string& why);
  pa_buffer_attr buffer_attr(int frames) const;
  void write(std::size_t bytes);
  bool send(int frames, int back);
  void render(const Request& request);

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  Render render_ = nullptr;
  void* user_ = nullptr;
  unsigned rate_ = 0;
  std::size_t tlength_bytes_ = 0;  // what the server keeps for us
  std::size_t fill_bytes_ = 0;     // what we keep there, no more than that
  std::int64_t since_start_ = 0;   // frames written since the stream started or resumed
  bool answered_ = false;          // the server said what it is
  bool writes_over_ = false;
  bool want_pause_ = false;
  bool started_ = false;  // with the loop's lock held
  bool raised_ = false;   // the loop's thread's priority, once
  std::atomic<bool> paused_{false};
  std::atomic<bool> failed_{false};
  std::atomic<std::uint64_t> underflows_{0};
  bool drained_ = false;
  int nudge_fd_ = -1;  // an eventfd the loop watches
  pa_io_event* nudged_ = nullptr;
  // Room for a request, for what is written ahead of it and for what a change writes over.
  std::array<float, 16384> chunk_{};
};

}  // namespace cgapiano::sdl
