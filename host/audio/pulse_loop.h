// PulseAudio's threaded main loop, for the PulseAudio output: waiting on it, and its thread's
// priority.
#pragma once

#include <pthread.h>
#include <pulse/pulseaudio.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace cgapiano::out::pulse {

// A server that is there answers at once; one that hangs is not waited for longer than this.
inline constexpr auto CONNECT_LIMIT = std::chrono::milliseconds(1000);
inline constexpr auto LOOK_AGAIN = std::chrono::milliseconds(1);

inline void forget(pa_operation* o) {
  if (o) pa_operation_unref(o);
}

// Until `done` says so or the limit passes, with the loop's lock held and let go meanwhile.
template <typename Done>
bool wait_locked(pa_threaded_mainloop* loop, std::chrono::milliseconds limit, Done done) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= give_up) return false;
    pa_threaded_mainloop_unlock(loop);
    std::this_thread::sleep_for(LOOK_AGAIN);
    pa_threaded_mainloop_lock(loop);
  }
  return true;
}

// Until `state()` is `ready`, or no longer `good` for getting there, within the connect limit:
// whether it got there. With the loop's lock held.
template <typename State, typename Good>
bool reached(pa_threaded_mainloop* loop, State state, decltype(state()) ready, Good good) {
  wait_locked(loop, CONNECT_LIMIT, [&] {
    const auto s = state();
    return s == ready || !good(s);
  });
  return state() == ready;
}

// The loop's thread must answer the server within a few milliseconds or the sound drops out: a
// real-time priority where the system grants one (5, low among the 1..99 that sound servers
// take theirs from), else nice -11, the priority PulseAudio itself asks for when it cannot have
// real time, keeps a busy machine from holding it up. Neither is needed.
inline void raise_priority() {
  sched_param p{};
  p.sched_priority = 5;
  if (pthread_setschedparam(pthread_self(), SCHED_FIFO | SCHED_RESET_ON_FORK, &p) == 0) return;
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -11);
}

inline bool is_pipewire(const char* name) {
  return name && std::strstr(name, "PipeWire");
}

inline std::string reason(pa_context* c) {
  return std::string("PulseAudio: ") + pa_strerror(pa_context_errno(c));
}

}  // namespace cgapiano::out::pulse
