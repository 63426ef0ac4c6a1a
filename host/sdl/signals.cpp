#include "host/sdl/signals.h"

#include <SDL.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>

namespace cgapiano::sdl {

namespace {

// How long the main thread has, once a signal came, to end the program itself before the
// watcher ends the process: it notices within a millisecond and is gone in a few tens of them,
// unless a call into the display waits for a server that no longer answers.
constexpr int GRACE_MS = 300;

sigset_t watched() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

SignalWatch::SignalWatch() {
  const sigset_t set = watched();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signals_ = signalfd(-1, &set, SFD_CLOEXEC);
  stop_ = eventfd(0, EFD_CLOEXEC);
  if (signals_ < 0 || stop_ < 0) {
    // Unwatched, they would only wait: let them act as they would without us.
    std::perror("cgapiano: signals");
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    return;
  }
  watcher_ = std::thread([this] { watch(); });
}

SignalWatch::~SignalWatch() {
  if (watcher_.joinable()) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(stop_, &one, sizeof one);
    watcher_.join();
  }
  if (signals_ >= 0) close(signals_);
  if (stop_ >= 0) close(stop_);
}

void SignalWatch::wake_events(bool on) {
  const std::lock_guard<std::mutex> hold(queue_lock_);
  queue_open_ = on;
}

void SignalWatch::last_words(std::function<int()> words) {
  const std::lock_guard<std::mutex> hold(words_lock_);
  last_words_ = std::move(words);
}

void SignalWatch::end_now() {
  std::function<int()> words;
  {
    const std::lock_guard<std::mutex> hold(words_lock_);
    words = last_words_;
  }
  const int status = words ? words() : 0;
  // The process's end closes the audio device, and with it whatever still sounds.
  _exit(status);
}

void SignalWatch::watch() {
  for (;;) {
    pollfd fds[2] = {{signals_, POLLIN, 0}, {stop_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if (fds[0].revents == 0) continue;
    signalfd_siginfo info;
    if (read(signals_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
    if (at_once_.load()) end_now();
    caught_.store(true, std::memory_order_release);
    {
      const std::lock_guard<std::mutex> hold(queue_lock_);
      if (queue_open_) {
        SDL_Event e{};
        e.type = SDL_QUIT;
        SDL_PushEvent(&e);
      }
    }
    // Only the end of the watch (the program's own end) stops the grace.
    pollfd stop = {stop_, POLLIN, 0};
    int ready;
    while ((ready = poll(&stop, 1, GRACE_MS)) < 0 && errno == EINTR) {
    }
    if (ready == 0) end_now();
    return;
  }
}

}  // namespace cgapiano::sdl
