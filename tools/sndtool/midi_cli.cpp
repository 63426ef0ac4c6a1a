#include "tools/sndtool/cli.h"
#include "tools/sndtool/commands.h"
#include "tools/sndtool/midi_export.h"
#include "tools/sndtool/midi_import.h"
#include "tools/sndtool/output.h"
#include "tools/sndtool/snd.h"

namespace cgapiano::sndtool {

namespace {}  // namespace

namespace {

std::string where(const std::string& input, const MidiError& e) {
  std::string s = shown_name(input) + ": ";
  if (e.offset != NO_OFFSET) s += "byte " + std::to_string(e.offset) + ": ";
  return s + e.message;
}

}  // namespace

int run_import(const Invocation& inv, std::ostream& out, std::ostream& err) {
  if (inv.operands.size() != 1) return misuse(err, inv.command, "name one MIDI file");
  const std::optional<std::string>& output = inv.value(Opt::Output);
  const bool listing = inv.has(Opt::List);
  if (listing && output) return misuse(err, inv.command, "--list writes nothing, so no -o");
  if (!listing && !output) return misuse(err, inv.command, "name the output with -o OUT.SND");
  ImportOptions options;
  options.track = inv.number(Opt::Track);
  options.channel = inv.number(Opt::Channel);
  options.transpose = inv.number(Opt::Transpose).value_or(0);
  options.fold = inv.has(Opt::Fold);
  options.keep_silence = inv.has(Opt::KeepSilence);
  const std::string& input = inv.operands[0];
  std::string bytes, error;
  if (!read_whole_file(input, bytes, error)) {
    err << "sndtool: " << error << "\n";
    return STATUS_FAILED;
  }
  if (listing) {
    std::string text;
    MidiError e;
    if (!list_midi(bytes, options, text, e)) {
      err << "sndtool: " << where(input, e) << "\n";
      return STATUS_FAILED;
    }
    out << shown_name(input) << ": " << text;
    return STATUS_OK;
  }
  const Imported imported = import_midi(bytes, options);
  if (!imported.error.message.empty()) {
    err << "sndtool: " << where(input, imported.error) << "\n";
    return STATUS_FAILED;
  }
  if (!save_file(*output, encode_snd(imported.records), err)) return STATUS_FAILED;
  // On standard error, as the output may be standard output.
  err << shown_name(input) << ": " << import_report_text(imported.report);
  return STATUS_OK;
}

int run_export(const Invocation& inv, std::ostream&, std::ostream& err) {
  const std::optional<std::string>& output = inv.value(Opt::Output);
  if (!output) return misuse(err, inv.command, "name the output with -o OUT.mid");
  if (inv.operands.size() + inv.builtins.size() != 1)
    return misuse(err, inv.command, "name one tune, a file or --builtin NAME");
  std::vector<Record> records;
  if (!inv.builtins.empty()) {
    auto tune = built_in_tune(inv.builtins[0]);
    if (!tune) {
      err << "sndtool: no built-in tune is called " << shown_name(inv.builtins[0]) << "\n";
      return STATUS_FAILED;
    }
    records = std::move(*tune);
  } else {
    std::string bytes, error;
    if (!read_whole_file(inv.operands[0], bytes, error)) {
      err << "sndtool: " << error << "\n";
      return STATUS_FAILED;
    }
    records = read_snd(bytes).records;
  }
  const Exported exported = export_midi(records);
  if (!save_file(*output, exported.bytes, err)) return STATUS_FAILED;
  err << export_report_text(exported.left_out);
  return STATUS_OK;
}

}  // namespace cgapiano::sndtool
