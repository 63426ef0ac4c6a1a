// MIDI messages from the MIDI system's thread (JACK's real-time one among them) to the host's,
// which takes them when it services the machine: one writer, one reader, no lock and no
// allocation on the writer's side.
//
// Only what the piano acts on is queued (notes, the pedal, the all-off controllers), and a pedal
// message that does not change the pedal is left out, so a flood of controllers takes no room
// from the notes. A message that finds no room is dropped, and the reader is told at the very
// place in the stream where it went missing, so it can let every note go there: an overflow
// never leaves a note on whose note-off was lost.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "host/midi/midi_press.h"

namespace cgapiano::midi {

struct Message {
  std::array<std::uint8_t, 3> bytes{};
  std::uint8_t size = 0;
};

class MidiQueue {
 public:
  // Some 4 seconds of a MIDI cable's fastest stream; a cycle of JACK holds far fewer.
  static constexpr std::size_t CAPACITY = 4096;

  // Writer side. True when the reader has something new: the message, or the loss of it.
  bool push(const std::uint8_t* bytes, std::size_t size) {
    const MessageKind kind = kind_of(bytes, size);
    if (kind == MessageKind::Other) return false;
    const int channel = bytes[0] & 0x0F;
    std::uint8_t pedal = PEDAL_UNKNOWN;
    if (kind == MessageKind::Pedal) {
      pedal = (bytes[2] & 0x7F) >= 64 ? PEDAL_DOWN : PEDAL_UP;
      if (pedal_sent_[channel] == pedal) return false;
    }
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) == CAPACITY) {
      lose();
      return true;
    }
    Slot& s = slots_[tail % CAPACITY];
    s.message.size = 3;
    for (std::size_t i = 0; i < 3; ++i) s.message.bytes[i] = bytes[i];
    s.losses = losses_.load(std::memory_order_relaxed);
    tail_.store(tail + 1, std::memory_order_release);
    if (kind == MessageKind::Pedal) pedal_sent_[channel] = pedal;
    if (kind == MessageKind::ResetControllers) pedal_sent_[channel] = PEDAL_UP;
    return true;
  }

  // Writer side: the stream is broken here (messages dropped, or the MIDI system gone).
  void lose() {
    pedal_sent_.fill(PEDAL_UNKNOWN);
    losses_.store(losses_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  }

  // Reader side: `message(const Message&)` for each message in order, and `lost()` at each place
  // where the stream broke. True when anything was handed on.
  template <typename OnMessage, typename OnLost>
  bool take(OnMessage message, OnLost lost) {
    // Read before the messages: every message older than these losses is then in view.
    const std::uint32_t losses = losses_.load(std::memory_order_acquire);
    const std::size_t tail = tail_.load(std::memory_order_acquire);
    std::size_t head = head_.load(std::memory_order_relaxed);
    bool any = false;
    for (; head != tail; ++head) {
      const Slot& s = slots_[head % CAPACITY];
      if (s.losses != losses_seen_) {
        losses_seen_ = s.losses;
        lost();
      }
      message(s.message);
      any = true;
      head_.store(head + 1, std::memory_order_release);
    }
    if (losses != losses_seen_) {
      losses_seen_ = losses;
      lost();
      any = true;
    }
    return any;
  }

  // Reader side: nothing to take.
  bool empty() const {
    return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_acquire) &&
           losses_.load(std::memory_order_acquire) == losses_seen_;
  }

 private:
  static constexpr std::uint8_t PEDAL_UNKNOWN = 0, PEDAL_UP = 1, PEDAL_DOWN = 2;
  struct Slot {
    Message message;
    std::uint32_t losses = 0;  // how many breaks came before it
  };

  std::array<Slot, CAPACITY> slots_{};
  alignas(64) std::atomic<std::size_t> tail_{0};  // written by the writer
  std::atomic<std::uint32_t> losses_{0};          // written by the writer
  std::array<std::uint8_t, 16> pedal_sent_{};     // the writer's: the pedal as last queued
  alignas(64) std::atomic<std::size_t> head_{0};  // written by the reader
  std::uint32_t losses_seen_ = 0;                 // the reader's
};

}  // namespace cgapiano::midi
