#include "host/sim/sim.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "frame/startup.h"
#include "host/input/input_feed.h"
#include "host/sim/virtual_host.h"
#include "pc/host.h"
#include "pc/timer.h"

namespace cgapiano::sim {

namespace {

std::string stamp(pc::Nanos t) {
  char s[40];
  std::snprintf(s, sizeof s, "%llu.%06llu", static_cast<unsigned long long>(t / 1000000000ull),
                static_cast<unsigned long long>(t % 1000000000ull / 1000ull));
  return s;
}

std::string escape(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\n')
      out += "\\n";
    else if (c == '"')
      out += "\\\"";
    else if (c == '\\')
      out += "\\\\";
    else if (u < 0x20 || u >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", u);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

class SimHost final : public VirtualHost {
 public:
  SimHost(const Script& script, std::ostream& trace, std::map<std::string, std::string>* snaps,
          record::Recorder* recorder)
      : script_(script), trace_(trace), snaps_(snaps), recorder_(recorder) {
    if (!script.has_end) {
      const pc::Nanos last = script.events.empty() ? 0 : script.events.back().at;
      implicit_end_ = last + IMPLICIT_END_AFTER;
    }
  }

  void service() override {
    VirtualHost::service();
    deliver();
  }

  // Nothing but the script's next line can end a wait for input, so the clock goes straight there.
  void idle_for_input(pc::Nanos limit) override {
    const bool more = next_ < script_.events.size() || implicit_end_;
    idle(more ? ~pc::Nanos(0) : limit);
  }

  void idle(pc::Nanos until) override {
    // Input held behind a press the program has since seen goes in without waiting.
    if (script_.queued_input && feed_.ready()) {
      deliver();
      return;
    }
    pc::Nanos target = until;
    if (next_ < script_.events.size()) target = std::min(target, script_.events[next_].at);
    if (implicit_end_) target = std::min(target, implicit_end_);
    VirtualHost::idle(target);
    deliver();
  }

  void speaker(pc::Nanos at, std::uint32_t divisor) override {
    if (recorder_) recorder_->speaker(at, divisor, record::played_by_user_now());
    if (divisor == 0) {
      line(at) << "speaker off\n";
      return;
    }
    const unsigned long long centi = (pc::TIMER_HZ * 200 / divisor + 1) / 2;
    line(at) << "speaker on " << divisor << ' ' << centi / 100 << '.'
             << (centi % 100 < 10 ? "0" : "") << centi % 100 << '\n';
  }

  void console(std::string_view bytes) override {
    line(clock) << "stdout \"" << escape(bytes) << "\"\n";
  }

  void video_mode(int mode) override { line(clock) << "mode " << mode << '\n'; }

  void mouse_polled() override { feed_.buttons_read(); }

  std::ostream& line(pc::Nanos at) { return trace_ << stamp(at) << ' '; }

 private:
  void deliver() {
    while (next_ < script_.events.size() && script_.events[next_].at <= clock)
      apply(script_.events[next_++]);
    if (script_.queued_input) feed_.deliver();
    if (implicit_end_ && clock >= implicit_end_) pc::request_stop();
  }

  // An input line on the desktop's road: into the press queue, mickeys aside (no host gives them).
  bool queue_input(const Event& e) {
    using Kind = HostInput::Kind;
    switch (e.command) {
      case Command::Move:
        feed_.mouse({Kind::Position, std::clamp(e.a, -100000, 100000) * 2, e.b});
        return true;
      case Command::Down:
      case Command::Up:
        feed_.mouse({Kind::Button, e.a, e.command == Command::Down ? 1 : 0});
        return true;
      case Command::Type:
        for (const char c : e.text) feed_.key(static_cast<std::uint8_t>(c), 0);
        return true;
      case Command::Key:
        feed_.key(e.a, e.b);
        return true;
      case Command::Midi:
        feed_.midi(reinterpret_cast<const std::uint8_t*>(e.text.data()), e.text.size());
        return true;
      default:
        return false;
    }
  }

  void apply(const Event& e) {
    if ((script_.queued_input && queue_input(e)) || apply_input(e)) return;
    switch (e.command) {
      case Command::Pointer: {
        const pc::PointerState p = pc::pointer_state();
        line(clock) << "pointer " << p.x_units / 2 << ' ' << p.y << ' '
                    << (p.shown ? "shown" : "hidden") << '\n';
        break;
      }
      case Command::Snap: {
        pc::Frame frame;
        pc::compose_frame(frame);
        const std::string pgm = frame_pgm(frame);
        if (snaps_) {
          (*snaps_)[e.text] = pgm;
        } else {
          std::ofstream out(e.text, std::ios::binary);
          out << pgm;
        }
        break;
      }
      case Command::End:
        pc::request_stop();
        break;
      default:
        break;
    }
  }

  const Script& script_;
  std::ostream& trace_;
  std::map<std::string, std::string>* snaps_;
  record::Recorder* recorder_;
  std::size_t next_ = 0;
  pc::Nanos implicit_end_ = 0;
  InputFeed feed_;
};

}  // namespace

bool apply_input(const Event& e) {
  switch (e.command) {
    case Command::Move:
      // Pixels to driver units without overflow; the driver clamps what is left.
      pc::input_mouse_position(std::clamp(e.a, -100000, 100000) * 2, e.b);
      return true;
    case Command::Mickeys:
      pc::input_mickeys(e.a, e.b);
      return true;
    case Command::Down:
    case Command::Up:
      pc::input_button(static_cast<std::uint16_t>(e.a), e.command == Command::Down);
      return true;
    case Command::Type:
      for (const char c : e.text) pc::input_key(static_cast<std::uint8_t>(c), 0);
      return true;
    case Command::Key:
      pc::input_key(static_cast<std::uint8_t>(e.a), static_cast<std::uint8_t>(e.b));
      return true;
    default:
      return false;
  }
}

std::string frame_pgm(const pc::Frame& frame) {
  std::string pgm =
      "P5\n" + std::to_string(frame.width) + " " + std::to_string(frame.height) + "\n255\n";
  pgm.append(reinterpret_cast<const char*>(frame.grey.data()),
             static_cast<std::size_t>(frame.width * frame.height));
  return pgm;
}

pc::Outcome run_script(const Script& script, std::ostream& trace,
                       std::map<std::string, std::string>* snaps, record::Recorder* recorder) {
  SimHost host(script, trace, snaps, script.record.empty() ? nullptr : recorder);
  host.line(0) << "start\n";
  const pc::Outcome outcome = pc::run(host, script.config, piano_main);
  if (outcome.stopped)
    host.line(host.now()) << "stopped\n";
  else
    host.line(host.now()) << "exit " << outcome.status << '\n';
  return outcome;
}

SimResult simulate(std::string_view script_text) {
  Script script;
  std::string error;
  if (!parse_script(script_text, script, error)) throw std::invalid_argument(error);
  SimResult result;
  std::ostringstream trace;
  result.outcome = run_script(script, trace, &result.snaps, &result.recording);
  result.trace = trace.str();
  return result;
}

}  // namespace cgapiano::sim
