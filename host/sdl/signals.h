// SIGINT, SIGTERM and SIGHUP end the program the way closing the window does: silent at once,
// status 0. A thread of its own takes them and wakes the main loop through SDL's queue, since a
// handler could only set a flag, seen when a wait for events (up to a second) ends. Where the
// main thread cannot answer (inside a call that waits on the display for good), the watcher ends
// the process itself: at once while the window is being made, otherwise after a short grace.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace cgapiano::sdl {

class SignalWatch {
 public:
  // Blocks the three signals in this thread: make it before any other thread starts, so that
  // every thread after it leaves them to the watcher. No other signal is touched.
  SignalWatch();
  // Ends the watcher; signals that come later wait, blocked, until the process ends.
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  // One of the signals has come.
  bool caught() const { return caught_.load(std::memory_order_acquire); }
  // From now on (true) a signal also pushes a quit event onto SDL's queue; false before SDL is
  // shut down.
  void wake_events(bool on);

  // What must still be done when the watcher ends the process itself (a recording written); it
  // gives the exit status.
  void last_words(std::function<int()> words);

  // While one is held, a signal ends the process at once with status 0, without waiting for the
  // main thread: for calls that may never return and while nothing sounds yet.
  class AtOnce {
   public:
    explicit AtOnce(SignalWatch& w) : watch_(w) { watch_.at_once_.store(true); }
    ~AtOnce() { watch_.at_once_.store(false); }
    AtOnce(const AtOnce&) = delete;
    AtOnce& operator=(const AtOnce&) = delete;

   private:
    SignalWatch& watch_;
  };

 private:
  void watch();
  [[noreturn]] void end_now();

  int signals_ = -1;  // a signalfd for the three
  int stop_ = -1;     // an eventfd that ends the watcher
  std::atomic<bool> caught_{false};
  std::atomic<bool> at_once_{false};
  std::mutex queue_lock_;
  bool queue_open_ = false;
  std::mutex words_lock_;
  std::function<int()> last_words_;
  std::thread watcher_;
};

}  // namespace cgapiano::sdl
