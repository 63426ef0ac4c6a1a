#include "tools/sndtool/midi_cli.h"

#include <charconv>
#include <optional>

#include "tools/sndtool/cli.h"
#include "tools/sndtool/midi_export.h"
#include "tools/sndtool/midi_import.h"
#include "tools/sndtool/output.h"
#include "tools/sndtool/snd.h"

namespace cgapiano::sndtool {

namespace {

constexpr int MAX_TRANSPOSE = 127;

struct MidiArgs {
  std::optional<std::string> input, builtin, output;
  ImportOptions options;
  std::string error;
};

bool whole_number(const std::string& s, int low, int high, int& value) {
  const char* end = s.data() + s.size();
  const char* start = s.data() + (!s.empty() && s[0] == '+' ? 1 : 0);
  const auto [p, ec] = std::from_chars(start, end, value);
  return ec == std::errc{} && p == end && start != end && value >= low && value <= high;
}

// The value after an option, checked against its range.
bool number_option(const std::vector<std::string>& args, std::size_t& i, int low, int high,
                   int& value, std::string& error) {
  const std::string& name = args[i];
  if (i + 1 == args.size()) {
    error = name + " wants a number after it";
    return false;
  }
  if (whole_number(args[++i], low, high, value)) return true;
  error = name + " takes a whole number from " + std::to_string(low) + " to " +
          std::to_string(high) + ", not " + args[i];
  return false;
}

MidiArgs parse(const std::vector<std::string>& args, bool importing) {
  MidiArgs a;
  for (std::size_t i = 1; i < args.size() && a.error.empty(); ++i) {
    const std::string& s = args[i];
    int n = 0;
    if ((s == "-o" || s == "--builtin") && i + 1 == args.size()) {
      a.error = s + " wants a name after it";
    } else if (s == "-o") {
      a.output = args[++i];
    } else if (s == "--builtin" && !importing) {
      a.builtin = args[++i];
    } else if (s == "--track" && importing) {
      if (number_option(args, i, 1, 65535, n, a.error)) a.options.track = n;
    } else if (s == "--channel" && importing) {
      if (number_option(args, i, 1, 16, n, a.error)) a.options.channel = n;
    } else if (s == "--transpose" && importing) {
      number_option(args, i, -MAX_TRANSPOSE, MAX_TRANSPOSE, a.options.transpose, a.error);
    } else if (s == "--fold" && importing) {
      a.options.fold = true;
    } else if (s.size() > 1 && s[0] == '-') {
      a.error = "unknown option " + s;
    } else if (a.input) {
      a.error = "name one file";
    } else {
      a.input = s;
    }
  }
  if (a.error.empty() && !a.output)
    a.error = importing ? "import wants -o OUT.SND" : "export wants -o OUT.mid";
  if (a.error.empty() && (a.input.has_value() == a.builtin.has_value()))
    a.error = importing ? "import wants one MIDI file" : "name one tune";
  return a;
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

}  // namespace

int run_import(const std::vector<std::string>& args, std::ostream&, std::ostream& err,
               std::string& usage_error) {
  const MidiArgs a = parse(args, true);
  if (!a.error.empty()) {
    usage_error = a.error;
    return STATUS_USAGE;
  }
  std::string bytes, error;
  if (!read_whole_file(*a.input, bytes, error)) {
    err << "sndtool: " << error << "\n";
    return STATUS_FAILED;
  }
  const Imported imported = import_midi(bytes, a.options);
  if (!imported.error.message.empty()) {
    err << "sndtool: " << *a.input << ": byte " << imported.error.offset << ": "
        << imported.error.message << "\n";
    return STATUS_FAILED;
  }
  if (!save(*a.output, encode_snd(imported.records), err)) return STATUS_FAILED;
  // On standard error, as the output may be standard output.
  err << *a.input << ": " << import_report_text(imported.report);
  return STATUS_OK;
}

int run_export(const std::vector<std::string>& args, std::ostream&, std::ostream& err,
               std::string& usage_error) {
  const MidiArgs a = parse(args, false);
  if (!a.error.empty()) {
    usage_error = a.error;
    return STATUS_USAGE;
  }
  std::vector<Record> records;
  if (a.builtin) {
    auto tune = built_in_tune(*a.builtin);
    if (!tune) {
      err << "sndtool: no built-in tune is called " << *a.builtin << "\n";
      return STATUS_FAILED;
    }
    records = std::move(*tune);
  } else {
    std::string bytes, error;
    if (!read_whole_file(*a.input, bytes, error)) {
      err << "sndtool: " << error << "\n";
      return STATUS_FAILED;
    }
    records = read_snd(bytes).records;
  }
  const Exported exported = export_midi(records);
  if (!save(*a.output, exported.bytes, err)) return STATUS_FAILED;
  err << export_report_text(exported.left_out);
  return STATUS_OK;
}

}  // namespace cgapiano::sndtool
