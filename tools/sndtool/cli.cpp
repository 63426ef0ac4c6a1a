#include "tools/sndtool/cli.h"

#include <optional>

#include "tools/sndtool/info.h"
#include "tools/sndtool/midi_cli.h"
#include "tools/sndtool/notation.h"
#include "tools/sndtool/output.h"
#include "tools/sndtool/render.h"
#include "tools/sndtool/snd.h"
#include "tools/sndtool/timeline.h"
#include "tools/sndtool/wav.h"

namespace cgapiano::sndtool {

namespace {

constexpr const char* USAGE =
    "usage: sndtool info [--json] FILE...\n"
    "       sndtool render FILE -o OUT.wav\n"
    "       sndtool render --builtin NAME -o OUT.wav\n"
    "       sndtool make TEXT -o OUT.SND\n"
    "       sndtool dump FILE\n"
    "       sndtool import SONG.mid [--track N] [--channel N] [--transpose SEMITONES] [--fold]\n"
    "                      -o OUT.SND\n"
    "       sndtool export FILE -o OUT.mid\n"
    "FILE may also be --builtin NAME, NAME one of STARTUP EXIT and the menu's tunes:\n"
    "      ";

struct Args {
  std::vector<std::string> files;
  std::vector<std::string> builtins;
  std::optional<std::string> output;
  bool json = false;
  std::string error;
};

Args parse_args(const std::vector<std::string>& args, bool json_allowed) {
  Args a;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& s = args[i];
    if ((s == "-o" || s == "--builtin") && i + 1 == args.size()) {
      a.error = s + " wants a name after it";
    } else if (s == "-o") {
      a.output = args[++i];
    } else if (s == "--builtin") {
      a.builtins.push_back(args[++i]);
    } else if (s == "--json" && json_allowed) {
      a.json = true;
    } else if (s.size() > 1 && s[0] == '-') {
      a.error = "unknown option " + s;
    } else {
      a.files.push_back(s);
    }
    if (!a.error.empty()) break;
  }
  return a;
}

int usage(std::ostream& err, const std::string& why) {
  if (!why.empty()) err << "sndtool: " << why << "\n";
  err << USAGE;
  for (const std::string& n : built_in_names()) err << " " << n;
  err << "\n";
  return STATUS_USAGE;
}

// A tune to work on: a file's reading, or a built-in tune as the piano plays it.
struct Source {
  std::string name;
  Reading reading;
};

bool load_file(const std::string& path, Source& source, std::ostream& err) {
  std::string bytes, error;
  if (!read_whole_file(path, bytes, error)) {
    err << "sndtool: " << error << "\n";
    return false;
  }
  source = {path, read_snd(bytes)};
  return true;
}

bool load_built_in(const std::string& name, Source& source, std::ostream& err) {
  auto records = built_in_tune(name);
  if (!records) {
    err << "sndtool: no built-in tune is called " << name << "\n";
    return false;
  }
  source.name = name;
  source.reading = Reading{};
  source.reading.records = std::move(*records);
  source.reading.file_bytes = source.reading.records.size() * 3;
  return true;
}

// Exactly one tune, a file or a built-in one.
bool load_one(const Args& a, Source& source, std::ostream& err) {
  if (a.files.size() + a.builtins.size() != 1) {
    usage(err, "name one tune");
    return false;
  }
  return a.files.empty() ? load_built_in(a.builtins[0], source, err)
                         : load_file(a.files[0], source, err);
}

bool save(const std::string& path, std::string_view bytes, std::ostream& err) {
  std::string error, notice;
  if (write_whole_file(path, bytes, error, notice)) {
    if (!notice.empty()) err << "sndtool: " << notice << "\n";
    return true;
  }
  err << "sndtool: " << error << "\n";
  return false;
}

int info(const Args& a, std::ostream& out, std::ostream& err) {
  if (a.files.empty() && a.builtins.empty()) return usage(err, "info wants a file");
  if (a.output) return usage(err, "info writes to standard output");
  std::vector<Summary> summaries;
  bool failed = false;
  const auto add = [&](bool loaded, const Source& s) {
    if (!loaded) {
      failed = true;
      return;
    }
    summaries.push_back(summarize(s.reading, s.name));
    if (!a.json) out << info_text(summaries.back());
  };
  for (const std::string& f : a.files) {
    // Read record by record, so a file of any size takes little memory.
    Summary summary;
    std::string error;
    if (!summarize_file(f, summary, error)) {
      err << "sndtool: " << error << "\n";
      failed = true;
      continue;
    }
    summaries.push_back(std::move(summary));
    if (!a.json) out << info_text(summaries.back());
  }
  Source s;
  for (const std::string& b : a.builtins) add(load_built_in(b, s, err), s);
  if (a.json) out << info_json(summaries);
  return failed ? STATUS_FAILED : STATUS_OK;
}

int render(const Args& a, std::ostream&, std::ostream& err) {
  if (!a.output) return usage(err, "render wants -o OUT.wav");
  Source s;
  if (!load_one(a, s, err)) return STATUS_FAILED;
  const Timeline timeline = play_records(s.reading.records);
  const std::uint64_t samples = rendered_length(timeline, WAV_SAMPLE_RATE);
  if (samples > WAV_MAX_SAMPLES) {
    err << "sndtool: " << s.name << " plays for " << timeline.end / 3600000000000ull
        << " hours, longer than a WAV file can hold\n";
    return STATUS_FAILED;
  }
  AtomicFile out;
  std::string bytes;
  const bool written = out.open(*a.output) && out.write(wav_header(samples)) &&
                       render_timeline(timeline, WAV_SAMPLE_RATE,
                                       [&](std::span<const std::int16_t> block) {
                                         bytes.clear();
                                         append_samples(bytes, block.data(), block.size());
                                         return out.write(bytes);
                                       }) &&
                       out.commit();
  if (written) {
    if (!out.notice().empty()) err << "sndtool: " << out.notice() << "\n";
    return STATUS_OK;
  }
  err << "sndtool: " << out.error() << "\n";
  return STATUS_FAILED;
}

int make(const Args& a, std::ostream&, std::ostream& err) {
  if (!a.output) return usage(err, "make wants -o OUT.SND");
  if (a.files.size() != 1 || !a.builtins.empty()) return usage(err, "make wants one text file");
  std::string text, error;
  if (!read_whole_file(a.files[0], text, error)) {
    err << "sndtool: " << error << "\n";
    return STATUS_FAILED;
  }
  const Parsed p = parse_notation(text, a.files[0]);
  if (!p.error.empty()) {
    err << p.error << "\n";
    return STATUS_FAILED;
  }
  return save(*a.output, encode_snd(p.records), err) ? STATUS_OK : STATUS_FAILED;
}

int dump(const Args& a, std::ostream& out, std::ostream& err) {
  Source s;
  if (!load_one(a, s, err)) return STATUS_FAILED;
  const std::string text = dump_notation(s.reading);
  if (!a.output) {
    out << text;
    return STATUS_OK;
  }
  return save(*a.output, text, err) ? STATUS_OK : STATUS_FAILED;
}

}  // namespace

int run_sndtool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) return usage(err, "");
  const std::string& command = args[0];
  if (command == "import" || command == "export") {
    std::string why;
    const int status =
        command == "import" ? run_import(args, out, err, why) : run_export(args, out, err, why);
    return why.empty() ? status : usage(err, why);
  }
  const Args a = parse_args(args, command == "info");
  if (!a.error.empty()) return usage(err, a.error);
  if (command == "info") return info(a, out, err);
  if (command == "render") return render(a, out, err);
  if (command == "make") return make(a, out, err);
  if (command == "dump") return dump(a, out, err);
  return usage(err, "unknown command " + command);
}

}  // namespace cgapiano::sndtool
