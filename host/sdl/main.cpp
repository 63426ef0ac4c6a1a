// cgapiano on the desktop: the piano on the stand-in PC, in a window, started in the folder the
// command line names.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

#include "frame/startup.h"
#include "host/audio/outputs.h"
#include "host/audio/quiet.h"
#include "host/sdl/main_options.h"
#include "host/sdl/recording.h"
#include "host/sdl/sdl_host.h"

namespace {

// Writes `text` whole and flushed; false when it cannot be (a full disk, a closed descriptor).
bool say(std::FILE* out, const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0;
}

int output_failed(int err) {
  say(stderr,
      std::string("cgapiano: standard output cannot be written (") + std::strerror(err) + ")\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using cgapiano::sdl::CommandLine;
  const std::span<const char* const> args(argv + (argc > 0 ? 1 : 0),
                                          argc > 0 ? static_cast<std::size_t>(argc - 1) : 0);
  const CommandLine line = cgapiano::sdl::parse_command_line(args);
  switch (line.action) {
    case CommandLine::Action::Help:
      return say(stdout, cgapiano::sdl::help_text()) ? 0 : output_failed(errno);
    case CommandLine::Action::Version:
      return say(stdout, cgapiano::sdl::version_text()) ? 0 : output_failed(errno);
    case CommandLine::Action::Fail:
      say(stderr, line.error);
      return 2;
    case CommandLine::Action::Run:
      break;
  }
  // Before any thread starts: the sound libraries print nothing of their own.
  cgapiano::out::quiet_alsa();
  cgapiano::out::quiet_outputs();
  // Named from where the program was started, before it starts in another folder.
  cgapiano::sdl::Recording recording;
  if (!line.record.empty()) {
    std::string why;
    if (!recording.open(line.record, why)) {
      say(stderr, "cgapiano: " + why + "\n");
      return 2;
    }
  }
  if (!line.start.empty()) {
    const std::string why = cgapiano::sdl::enter_start_folder(line.start);
    if (!why.empty()) {
      say(stderr, why);
      return 2;
    }
  }
  cgapiano::sdl::SdlHost host(recording.on() ? &recording : nullptr);
  const int status = cgapiano::pc::run(host, host.config(), cgapiano::piano_main).status;
  const bool recorded = recording.save();
  if (host.console_error() != 0) return output_failed(host.console_error());
  return recorded ? status : 1;
}
