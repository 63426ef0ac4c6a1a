// A JACK client that plays MIDI into another client's input, at the wall-clock times a script of
// arguments gives:
//
//     midi_send PORT on:69 wait:0.6 off:69 wait:1 on:60:0 cc:64:127 flood:1023 ...
//
// on:NOTE[:VELOCITY] (velocity 100 unless given; 0 is how some keyboards say note-off),
// off:NOTE, cc:CONTROLLER:VALUE, flood:COUNT (that many modulation-wheel messages), all on
// channel 1, and wait:SECONDS. The messages between two waits go to JACK in one cycle. It waits
// up to ten seconds for PORT to appear and connects to it. Exit status 0 once every message went
// out in the cycle it was meant for, 1 on any failure (a cycle's MIDI buffer that refused one).
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Message = std::array<unsigned char, 3>;

// The script, read before anything plays: batches of messages, each one cycle's, and the waits
// after them. The real-time callback is handed a batch's index and reads it where it lies.
struct Step {
  std::vector<Message> batch;
  double wait = 0;
};
std::vector<Step> steps;

jack_port_t* out_port = nullptr;
jack_ringbuffer_t* waiting = nullptr;  // indexes into `steps`
std::atomic<long> refused{0};

int process(jack_nframes_t frames, void*) {
  void* buffer = jack_port_get_buffer(out_port, frames);
  jack_midi_clear_buffer(buffer);
  std::uint32_t index = 0;
  while (jack_ringbuffer_read_space(waiting) >= sizeof index) {
    jack_ringbuffer_read(waiting, reinterpret_cast<char*>(&index), sizeof index);
    for (const Message& m : steps[index].batch)
      if (jack_midi_event_write(buffer, 0, m.data(), m.size()) != 0) ++refused;
  }
  return 0;
}

bool connect_when_there(jack_client_t* client, const char* target) {
  for (int i = 0; i < 1000; ++i) {
    if (jack_port_by_name(client, target) &&
        jack_connect(client, jack_port_name(out_port), target) == 0)
      return true;
    usleep(10000);
  }
  return false;
}

void add(unsigned char status, int data, int value) {
  steps.back().batch.push_back(
      {status, static_cast<unsigned char>(data & 0x7F), static_cast<unsigned char>(value & 0x7F)});
}

bool read_step(const std::string& step) {
  const std::size_t colon = step.find(':');
  const std::string what = step.substr(0, colon),
                    rest = colon == std::string::npos ? "" : step.substr(colon + 1);
  const int first = std::atoi(rest.c_str());
  const std::size_t second = rest.find(':');
  const bool has_second = second != std::string::npos;
  const int then = has_second ? std::atoi(rest.c_str() + second + 1) : 0;
  if (what == "wait") {
    steps.back().wait = std::atof(rest.c_str());
    steps.emplace_back();
  } else if (what == "on") {
    add(0x90, first, has_second ? then : 100);
  } else if (what == "off") {
    add(0x80, first, 0);
  } else if (what == "cc" && has_second) {
    add(0xB0, first, then);
  } else if (what == "flood") {
    for (int i = 0; i < first; ++i) add(0xB0, 1, i);
  } else {
    std::fprintf(stderr, "midi_send: no step %s\n", step.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: midi_send PORT STEP...\n");
    return 1;
  }
  jack_status_t status{};
  jack_client_t* client = jack_client_open("midi_send", JackNoStartServer, &status);
  if (!client) {
    std::fprintf(stderr, "midi_send: no JACK server (status %#x)\n", static_cast<unsigned>(status));
    return 1;
  }
  steps.emplace_back();
  for (int i = 2; i < argc; ++i)
    if (!read_step(argv[i])) return 1;
  waiting = jack_ringbuffer_create(1 << 16);
  out_port = jack_port_register(client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  if (!waiting || !out_port || jack_set_process_callback(client, process, nullptr) != 0 ||
      jack_activate(client) != 0) {
    std::fprintf(stderr, "midi_send: cannot start the client\n");
    return 1;
  }
  if (!connect_when_there(client, argv[1])) {
    std::fprintf(stderr, "midi_send: %s never appeared\n", argv[1]);
    return 1;
  }
  bool ok = true;
  for (std::uint32_t i = 0; i < steps.size(); ++i) {
    if (!steps[i].batch.empty()) {
      if (jack_ringbuffer_write_space(waiting) < sizeof i) {
        std::fprintf(stderr, "midi_send: the callback fell behind\n");
        ok = false;
        break;
      }
      jack_ringbuffer_write(waiting, reinterpret_cast<const char*>(&i), sizeof i);
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(steps[i].wait));
  }
  // Let the last events leave before the client goes.
  usleep(100000);
  jack_client_close(client);
  jack_ringbuffer_free(waiting);
  if (refused > 0) {
    std::fprintf(stderr, "midi_send: JACK's MIDI buffer refused %ld messages\n", refused.load());
    ok = false;
  }
  return ok ? 0 : 1;
}
