// A JACK client that plays notes into another client's MIDI input, at the wall-clock times a
// script of arguments gives:
//
//     midi_send PORT on:69 wait:0.6 off:69 wait:1 on:60:0 ...
//
// on:NOTE[:VELOCITY] (velocity 100 unless given; 0 is how some keyboards say note-off),
// off:NOTE, wait:SECONDS. It waits up to ten seconds for PORT to appear and connects to it.
// Exit status 0 once every event was handed to JACK, 1 on any failure.
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Message = std::array<unsigned char, 3>;

jack_port_t* out_port = nullptr;
jack_ringbuffer_t* waiting = nullptr;

int process(jack_nframes_t frames, void*) {
  void* buffer = jack_port_get_buffer(out_port, frames);
  jack_midi_clear_buffer(buffer);
  Message m;
  while (jack_ringbuffer_read_space(waiting) >= m.size()) {
    jack_ringbuffer_read(waiting, reinterpret_cast<char*>(m.data()), m.size());
    jack_midi_event_write(buffer, 0, m.data(), m.size());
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

bool send(const Message& m) {
  if (jack_ringbuffer_write_space(waiting) < m.size()) return false;
  jack_ringbuffer_write(waiting, reinterpret_cast<const char*>(m.data()), m.size());
  return true;
}

bool play(const std::string& step) {
  const std::size_t colon = step.find(':');
  const std::string what = step.substr(0, colon),
                    rest = colon == std::string::npos ? "" : step.substr(colon + 1);
  if (what == "wait") {
    std::this_thread::sleep_for(std::chrono::duration<double>(std::atof(rest.c_str())));
    return true;
  }
  const int note = std::atoi(rest.c_str());
  const std::size_t second = rest.find(':');
  const int velocity = second == std::string::npos ? 100 : std::atoi(rest.c_str() + second + 1);
  if (what == "on")
    return send({0x90, static_cast<unsigned char>(note), static_cast<unsigned char>(velocity)});
  if (what == "off") return send({0x80, static_cast<unsigned char>(note), 0});
  std::fprintf(stderr, "midi_send: no step %s\n", step.c_str());
  return false;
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
  waiting = jack_ringbuffer_create(4096);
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
  for (int i = 2; i < argc && ok; ++i) ok = play(argv[i]);
  // Let the last events leave before the client goes.
  usleep(100000);
  jack_client_close(client);
  jack_ringbuffer_free(waiting);
  return ok ? 0 : 1;
}
