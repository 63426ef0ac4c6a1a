// MIDI messages from the library's thread to the host's, which takes them when it services the
// machine. Small and bounded: a flood beyond it is dropped rather than held.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace cgapiano::midi {

struct Message {
  std::array<std::uint8_t, 3> bytes{};
  std::size_t size = 0;
};

class MidiQueue {
 public:
  static constexpr std::size_t CAPACITY = 1024;

  // False when the queue was full and the message dropped.
  bool push(const std::uint8_t* bytes, std::size_t size) {
    Message m;
    m.size = size < m.bytes.size() ? size : m.bytes.size();
    for (std::size_t i = 0; i < m.size; ++i) m.bytes[i] = bytes[i];
    const std::lock_guard<std::mutex> lock(mutex_);
    if (waiting_.size() >= CAPACITY) return false;
    waiting_.push_back(m);
    return true;
  }

  // Everything that has come, oldest first.
  std::vector<Message> take() {
    std::vector<Message> out;
    const std::lock_guard<std::mutex> lock(mutex_);
    out.swap(waiting_);
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<Message> waiting_;
};

}  // namespace cgapiano::midi
