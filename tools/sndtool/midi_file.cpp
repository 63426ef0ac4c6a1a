#include "tools/sndtool/midi_file.h"

#include <algorithm>

namespace cgapiano::sndtool {

namespace {

constexpr std::size_t CHUNK_HEADER = 8;
constexpr std::uint64_t MAX_DELTA = 0x0FFFFFFF;  // four bytes of seven bits

std::string hex(unsigned v) {
  constexpr const char* DIGITS = "0123456789ABCDEF";
  return std::string{DIGITS[(v >> 4) & 15], DIGITS[v & 15]} + "h";
}

// Reads within [at, end) of the file; every read checks that its bytes are there.
class Reader {
 public:
  Reader(std::string_view bytes, std::size_t at, std::size_t end)
      : bytes_(bytes), at_(at), end_(end) {}
  std::size_t at() const { return at_; }
  bool done() const { return at_ >= end_; }
  bool has(std::size_t n) const { return end_ - at_ >= n; }
  std::uint8_t peek() const { return static_cast<std::uint8_t>(bytes_[at_]); }
  std::uint8_t byte() { return static_cast<std::uint8_t>(bytes_[at_++]); }
  std::uint32_t big_endian(int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | byte();
    return v;
  }
  void skip(std::size_t n) { at_ += n; }
  // A variable-length quantity of up to four bytes; false when cut off or longer.
  bool quantity(std::uint64_t& v) {
    v = 0;
    for (int i = 0; i < 4; ++i) {
      if (done()) return false;
      const std::uint8_t b = byte();
      v = (v << 7) | (b & 0x7F);
      if (!(b & 0x80)) return true;
    }
    return false;
  }

 private:
  std::string_view bytes_;
  std::size_t at_, end_;
};

MidiError fail(std::size_t offset, std::string message) {
  return {offset, std::move(message)};
}

int data_bytes(std::uint8_t status) {
  const std::uint8_t high = status & 0xF0;
  return high == 0xC0 || high == 0xD0 ? 1 : 2;
}

}  // namespace

MidiError read_header(std::string_view bytes, MidiHeader& header) {
  header = MidiHeader{};
  if (bytes.size() < 4 || bytes.substr(0, 4) != "MThd") return fail(0, "not a MIDI file");
  Reader r(bytes, 4, bytes.size());
  if (!r.has(4)) return fail(4, "the header chunk is cut off");
  const std::uint32_t length = r.big_endian(4);
  if (length < 6) return fail(4, "a header chunk of " + std::to_string(length) + " bytes");
  if (!r.has(length)) return fail(4, "the header chunk is cut off");
  header.format = static_cast<int>(r.big_endian(2));
  r.skip(2);  // the track count: the chunks that follow are what counts
  const std::uint32_t division = r.big_endian(2);
  if (header.format > 1) return fail(8, "format " + std::to_string(header.format) + " is not read");
  if (division & 0x8000) {
    // SMPTE: frames a second as a negative byte, then ticks a frame.
    const int frames = 256 - static_cast<int>(division >> 8);
    const std::uint64_t per_frame = division & 0xFF;
    if ((frames != 24 && frames != 25 && frames != 29 && frames != 30) || per_frame == 0)
      return fail(12, "an SMPTE time division of " + std::to_string(frames) + " frames and " +
                          std::to_string(per_frame) + " ticks");
    // 29 stands for 29.97 frames a second, that is 30000/1001.
    header.timing.smpte_micros = frames == 29 ? 1001000 : 1000000;
    header.timing.smpte_ticks = per_frame * (frames == 29 ? 30 : frames);
  } else {
    if (division == 0) return fail(12, "0 ticks a quarter note");
    header.timing.ticks_per_quarter = static_cast<int>(division);
  }
  header.chunks = 8 + length;
  return {};
}

bool ChunkReader::next(MidiChunk& chunk, MidiError& error) {
  if (at_ >= bytes_.size()) return false;
  const std::size_t left = bytes_.size() - at_;
  if (left < CHUNK_HEADER) {
    error = fail(at_, "a chunk header is cut off");
    return false;
  }
  Reader r(bytes_, at_ + 4, bytes_.size());
  const std::uint32_t length = r.big_endian(4);
  if (length > left - CHUNK_HEADER) {
    error = fail(at_, "a chunk of " + std::to_string(length) + " bytes is cut off after " +
                          std::to_string(left - CHUNK_HEADER));
    return false;
  }
  chunk = {at_, at_ + CHUNK_HEADER + length, bytes_.substr(at_, 4) == "MTrk"};
  at_ = chunk.end;
  return true;
}

TrackReader::TrackReader(std::string_view bytes, const MidiChunk& chunk)
    : bytes_(bytes), at_(chunk.offset + CHUNK_HEADER), end_(chunk.end) {}

bool TrackReader::fail(std::size_t offset, std::string message) {
  error_ = {offset, std::move(message)};
  ended_ = true;
  return false;
}

bool TrackReader::next(MidiEvent& e) {
  Reader r(bytes_, at_, end_);
  while (!ended_ && !r.done()) {
    std::uint64_t delta = 0;
    const std::size_t delta_at = r.at();
    if (!r.quantity(delta)) return fail(delta_at, "a delta time is cut off or too long");
    tick_ += delta;
    if (r.done()) return fail(r.at(), "the track ends inside an event");
    e = MidiEvent{};
    e.offset = r.at();
    e.tick = tick_;
    std::uint8_t status = r.peek();
    if (status & 0x80) {
      r.skip(1);
    } else if (running_) {
      status = running_;
    } else {
      return fail(e.offset, "a data byte with no status before it");
    }
    bool wanted = false;
    if (status < 0xF0) {
      running_ = status;
      const int count = data_bytes(status);
      int data[2] = {0, 0};
      for (int i = 0; i < count; ++i) {
        if (r.done()) return fail(r.at(), "the track ends inside an event");
        if (r.peek() & 0x80)
          return fail(r.at(), "status byte " + hex(r.peek()) + " where data was due");
        data[i] = r.byte();
      }
      e.channel = status & 0x0F;
      e.a = data[0];
      e.b = data[1];
      wanted = true;
      switch (status & 0xF0) {
        case 0x80:
          e.kind = MidiKind::NoteOff;
          break;
        case 0x90:
          e.kind = data[1] == 0 ? MidiKind::NoteOff : MidiKind::NoteOn;
          break;
        case 0xB0:
          e.kind = MidiKind::Controller;
          break;
        case 0xC0:
          e.kind = MidiKind::Program;
          break;
        case 0xE0:
          e.kind = MidiKind::PitchBend;
          e.a = (data[0] | (data[1] << 7)) - 8192;
          e.b = 0;
          break;
        default:
          wanted = false;
      }
    } else if (status == 0xFF) {
      if (r.done()) return fail(r.at(), "the track ends inside an event");
      const std::uint8_t type = r.byte();
      std::uint64_t length = 0;
      const std::size_t length_at = r.at();
      if (!r.quantity(length))
        return fail(length_at, "a meta event's length is cut off or too long");
      if (!r.has(length)) return fail(length_at, "a meta event runs past the end of its track");
      if (type == 0x51) {
        if (length != 3)
          return fail(e.offset, "a tempo event of " + std::to_string(length) + " bytes");
        e.kind = MidiKind::Tempo;
        e.tempo = r.big_endian(3);
        if (e.tempo == 0) return fail(e.offset, "a tempo of 0 microseconds a quarter note");
        wanted = true;
      } else {
        if (type == 0x03) {
          e.kind = MidiKind::TrackName;
          e.text = bytes_.substr(r.at(), length);
          wanted = true;
        }
        r.skip(length);
      }
      ended_ = type == 0x2F;
    } else if (status == 0xF0 || status == 0xF7) {
      running_ = 0;
      std::uint64_t length = 0;
      if (!r.quantity(length) || !r.has(length))
        return fail(e.offset, "a system exclusive message runs past the end of its track");
      r.skip(length);
    } else {
      return fail(e.offset, "status byte " + hex(status) + " has no place in a file");
    }
    at_ = r.at();
    if (wanted) return true;
  }
  ended_ = true;
  return false;
}

void MidiWriter::delta(std::uint64_t tick) {
  std::uint64_t d = std::min(tick - std::min(tick, last_), MAX_DELTA);
  last_ = tick;
  char groups[4];
  int n = 0;
  do {
    groups[n++] = static_cast<char>(d & 0x7F);
    d >>= 7;
  } while (d);
  while (n > 1) track_.push_back(static_cast<char>(groups[--n] | 0x80));
  track_.push_back(groups[0]);
}

void MidiWriter::tempo(std::uint64_t tick, std::uint32_t micros) {
  delta(tick);
  track_ += "\xFF\x51\x03";
  for (int shift = 16; shift >= 0; shift -= 8) track_.push_back(static_cast<char>(micros >> shift));
}

void MidiWriter::note_on(std::uint64_t tick, int channel, int note, int velocity) {
  delta(tick);
  track_ +=
      {static_cast<char>(0x90 | channel), static_cast<char>(note), static_cast<char>(velocity)};
}

void MidiWriter::note_off(std::uint64_t tick, int channel, int note) {
  delta(tick);
  track_ += {static_cast<char>(0x80 | channel), static_cast<char>(note), 0};
}

void MidiWriter::pitch_bend(std::uint64_t tick, int channel, int value) {
  delta(tick);
  const int raw = value + 8192;
  track_ += {static_cast<char>(0xE0 | channel), static_cast<char>(raw & 0x7F),
             static_cast<char>(raw >> 7)};
}

void MidiWriter::controller(std::uint64_t tick, int channel, int number, int value) {
  delta(tick);
  track_ +=
      {static_cast<char>(0xB0 | channel), static_cast<char>(number), static_cast<char>(value)};
}

std::string MidiWriter::finish(std::uint64_t tick) {
  delta(tick);
  track_ += std::string("\xFF\x2F\x00", 3);
  const auto word32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  std::string out = "MThd" + word32(6);
  out += {0,
          0,
          0,
          1,
          static_cast<char>(ticks_per_quarter_ >> 8),
          static_cast<char>(ticks_per_quarter_)};
  out += "MTrk" + word32(static_cast<std::uint32_t>(track_.size())) + track_;
  return out;
}

}  // namespace cgapiano::sndtool
