#include "tools/sndtool/cli.h"

#include <algorithm>

#include "host/sim/shown_text.h"
#include "tools/sndtool/command_line.h"
#include "tools/sndtool/commands.h"
#include "tools/sndtool/info.h"
#include "tools/sndtool/notation.h"
#include "tools/sndtool/output.h"
#include "tools/sndtool/render.h"
#include "tools/sndtool/snd.h"
#include "tools/sndtool/timeline.h"
#include "tools/sndtool/wav.h"

namespace cgapiano::sndtool {

namespace {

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
    err << "sndtool: no built-in tune is called " << shown_name(name) << "\n";
    return false;
  }
  source.name = name;
  source.reading = Reading{};
  source.reading.records = std::move(*records);
  source.reading.file_bytes = source.reading.records.size() * 3;
  return true;
}

// Exactly one tune, a file or a built-in one; false with the status in `status`.
bool load_one(const Invocation& inv, Source& source, std::ostream& err, int& status) {
  if (inv.operands.size() + inv.builtins.size() != 1) {
    status = misuse(err, inv.command, "name one tune, a file or --builtin NAME");
    return false;
  }
  status = STATUS_FAILED;
  return inv.operands.empty() ? load_built_in(inv.builtins[0], source, err)
                              : load_file(inv.operands[0], source, err);
}

}  // namespace

int run_info(const Invocation& inv, std::ostream& out, std::ostream& err) {
  if (inv.operands.empty() && inv.builtins.empty())
    return misuse(err, inv.command, "name a file or --builtin NAME");
  const bool json = inv.has(Opt::Json);
  std::vector<Summary> summaries;
  bool failed = false;
  const auto add = [&](Summary s) {
    summaries.push_back(std::move(s));
    if (!json) out << info_text(summaries.back());
  };
  for (const std::string& f : inv.operands) {
    // Read record by record, so a file of any size takes little memory.
    Summary summary;
    std::string error;
    if (summarize_file(f, summary, error)) {
      add(std::move(summary));
    } else {
      err << "sndtool: " << error << "\n";
      failed = true;
    }
  }
  for (const std::string& b : inv.builtins) {
    Source s;
    if (load_built_in(b, s, err))
      add(summarize(s.reading, s.name));
    else
      failed = true;
  }
  if (json) out << info_json(summaries);
  return failed ? STATUS_FAILED : STATUS_OK;
}

int run_render(const Invocation& inv, std::ostream&, std::ostream& err) {
  const std::optional<std::string>& output = inv.value(Opt::Output);
  if (!output) return misuse(err, inv.command, "name the output with -o OUT.wav");
  Source s;
  int status = STATUS_OK;
  if (!load_one(inv, s, err, status)) return status;
  const Timeline timeline = play_records(s.reading.records);
  const std::uint64_t samples = rendered_length(timeline, WAV_SAMPLE_RATE);
  if (samples > WAV_MAX_SAMPLES) {
    err << "sndtool: " << shown_name(s.name) << " plays for " << timeline.end / 3600000000000ull
        << " hours, longer than a WAV file can hold\n";
    return STATUS_FAILED;
  }
  AtomicFile file;
  std::string bytes;
  const bool written = file.open(*output) && file.write(wav_header(samples)) &&
                       render_timeline(timeline, WAV_SAMPLE_RATE,
                                       [&](std::span<const std::int16_t> block) {
                                         bytes.clear();
                                         append_samples(bytes, block.data(), block.size());
                                         return file.write(bytes);
                                       }) &&
                       file.commit();
  if (written) {
    if (!file.notice().empty()) err << "sndtool: " << file.notice() << "\n";
    return STATUS_OK;
  }
  err << "sndtool: " << file.error() << "\n";
  return STATUS_FAILED;
}

int run_make(const Invocation& inv, std::ostream&, std::ostream& err) {
  const std::optional<std::string>& output = inv.value(Opt::Output);
  if (!output) return misuse(err, inv.command, "name the output with -o OUT.SND");
  if (inv.operands.size() != 1) return misuse(err, inv.command, "name one text file");
  std::string text, error;
  if (!read_whole_file(inv.operands[0], text, error)) {
    err << "sndtool: " << error << "\n";
    return STATUS_FAILED;
  }
  const Parsed p = parse_notation(text, shown_name(inv.operands[0]));
  if (!p.error.empty()) {
    err << p.error << "\n";
    return STATUS_FAILED;
  }
  return save_file(*output, encode_snd(p.records), err) ? STATUS_OK : STATUS_FAILED;
}

int run_dump(const Invocation& inv, std::ostream& out, std::ostream& err) {
  Source s;
  int status = STATUS_OK;
  if (!load_one(inv, s, err, status)) return status;
  const std::string text = dump_notation(s.reading);
  const std::optional<std::string>& output = inv.value(Opt::Output);
  if (!output) {
    out << text;
    return STATUS_OK;
  }
  return save_file(*output, text, err) ? STATUS_OK : STATUS_FAILED;
}

int run_sndtool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) return misuse(err, nullptr, "name a command");
  const std::string& first = args[0];
  if (first == "--help") {
    out << program_help();
    return STATUS_OK;
  }
  if (first == "--version") {
    out << version_text();
    return STATUS_OK;
  }
  if (first.starts_with("-")) return misuse(err, nullptr, "unknown option " + shown_text(first));
  const CommandSpec* command = find_command(first);
  if (!command) return misuse(err, nullptr, "unknown command " + shown_text(first));
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  Invocation inv;
  std::string error;
  const bool read = parse_command_line(*command, rest, inv, error);
  // --help asks for the help whatever else the line holds, even a mistake.
  const auto options_end = std::find(rest.begin(), rest.end(), "--");
  const bool help_asked =
      read ? inv.has(Opt::Help) : std::find(rest.begin(), options_end, "--help") != options_end;
  if (help_asked) {
    out << command_help(*command);
    return STATUS_OK;
  }
  if (!read) return misuse(err, command, error);
  return command->run(inv, out, err);
}

}  // namespace cgapiano::sndtool
