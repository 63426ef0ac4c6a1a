// The PipeWire and JACK outputs on a real server that graph_live_test.sh starts (skipped without
// one): the speaker's stream pulled on the server's real-time thread with nothing allocated there,
// its pulls saying what the graph holds, the rest after a silence and the wake at the next change,
// and the server's end seen as a lost device.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>

#include "audio/speaker_stream.h"
#include "host/audio/machine_clock.h"
#include "host/audio/outputs.h"
#include "host/audio/speaker.h"

namespace {

// Allocations made with new on the thread the first pull came on.
std::atomic<pthread_t> pulling{};
std::atomic<bool> watching{false};
std::atomic<int> allocations{0};

void note_allocation() {
  if (watching.load(std::memory_order_relaxed) && pthread_equal(pthread_self(), pulling.load()))
    allocations.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

// Not inlined, so that the compiler does not pair the library's news with these frees.
[[gnu::noinline]] void* operator new(std::size_t size) {
  note_allocation();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
  std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace cgapiano::out {
namespace {

using namespace std::chrono_literals;
constexpr std::uint32_t A4 = 3025;

// The speaker as the program has it: the stream, pulled at the machine's time.
class StreamFeed final : public Feed {
 public:
  audio::Pulled pull(const audio::Pull& pull, float* out, int room) override {
    if (pulls_.fetch_add(1) == 0) {
      pulling.store(pthread_self());
      watching.store(true);
    }
    if (pull.held >= 0) held_.store(pull.held);
    if (pull.began) began_.fetch_add(1);
    const audio::Pulled got = stream.pull(clock.now(), pull, out, room);
    if (got.rest) rests_.fetch_add(1);
    return got;
  }
  audio::SpeakerStream stream;
  MachineClock clock;
  std::atomic<int> pulls_{0}, began_{0}, rests_{0}, held_{-1};
};

const OutputRow* row(std::string_view name) {
  for (const OutputRow* r : outputs())
    if (r->name == name) return r;
  return nullptr;
}

audio::SpeakerStream::Format format_of(const Got& got) {
  audio::SpeakerStream::Format f = stream_format(got);
  f.rest_after_s = 0.5;  // the test waits less than the program does
  return f;
}

template <typename Done>
bool within(std::chrono::milliseconds limit, Done done) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// An output of the named server's kind opened at 48 kHz on the stream's feed, not yet started;
// the feed outlives the output, whose thread pulls from it.
struct Live {
  StreamFeed feed;
  Got got;
  std::unique_ptr<Output> out;
};

void open_live(std::string_view name, Live& live) {
  const OutputRow* r = row(name);
  ASSERT_NE(r, nullptr) << name << " is not built here";
  live.out = r->make();
  std::string why;
  Want want;
  want.rate = 48000;
  ASSERT_EQ(live.out->open(want, live.feed, live.got, why), Opened::OK) << why;
}

class LiveOutput : public testing::TestWithParam<const char*> {};

TEST_P(LiveOutput, PullsOnTheServersThreadAllocateNothingRestAndWake) {
  const std::string name = GetParam();
  const char* server = std::getenv("CGAPIANO_LIVE_SERVER");
  if (!server || name != server) GTEST_SKIP() << "no " << name << " server started for the test";
  Live live;
  ASSERT_NO_FATAL_FAILURE(open_live(name, live));
  StreamFeed& feed = live.feed;
  const Got& got = live.got;
  Output* out = live.out.get();
  EXPECT_TRUE(got.says_held && got.can_rest);
  EXPECT_GT(got.period, 0);
  EXPECT_GE(got.latency, 2 * got.period) << "a period to wait and one more said held";
  EXPECT_GE(got.jitter, 0);
  feed.stream.start(format_of(got), audio::SpeakerStream::Start::FIRST);
  out->start();

  // A note while it plays: pulls come at the server's pace, each saying what the graph holds.
  const pc::Nanos on = feed.clock.now() + 100'000'000;
  feed.stream.give(on, A4);
  feed.stream.give(on + 200'000'000, 0);
  std::this_thread::sleep_for(600ms);
  EXPECT_GT(feed.pulls_.load(), 100);
  EXPECT_GT(feed.held_.load(), 0);
  EXPECT_LE(feed.held_.load(), got.latency) << "held more than a change waits for";
  EXPECT_TRUE(feed.stream.played_all());
  EXPECT_EQ(feed.stream.late_changes(), 0u);

  // Silent for half a second: it rests, and is pulled no more until a change wakes it.
  ASSERT_TRUE(within(3000ms, [&] { return feed.rests_.load() > 0; })) << "it never rested";
  std::this_thread::sleep_for(100ms);
  const int resting = feed.pulls_.load();
  std::this_thread::sleep_for(300ms);
  EXPECT_LE(feed.pulls_.load() - resting, 2) << "pulled while resting";
  ASSERT_EQ(feed.stream.give(feed.clock.now(), A4), audio::SpeakerStream::Given::WAKE);
  out->resume();
  feed.stream.give(feed.clock.now() + 100'000'000, 0);
  EXPECT_TRUE(within(1000ms, [&] { return feed.pulls_.load() > resting + 20; }));
  EXPECT_GE(feed.began_.load(), 1) << "the first pull after the rest ties the clocks at once";
  EXPECT_TRUE(within(1000ms, [&] { return feed.stream.played_all(); }));
  EXPECT_FALSE(out->lost());

  watching.store(false);
  EXPECT_EQ(allocations.load(), 0) << "allocated on the server's real-time thread";
  out->close(std::chrono::milliseconds(300));
}

INSTANTIATE_TEST_SUITE_P(Servers, LiveOutput, testing::Values("pipewire", "jack"),
                         [](const testing::TestParamInfo<const char*>& i) {
                           return std::string(i.param);
                         });

// The server ends under the open output: it says so within about a second.
TEST(LiveOutput, TheServersEndIsALostDevice) {
  const char* server = std::getenv("CGAPIANO_LIVE_SERVER");
  const char* stop = std::getenv("CGAPIANO_LIVE_STOP");
  if (!server || !stop) GTEST_SKIP() << "no server started for the test";
  Live live;
  ASSERT_NO_FATAL_FAILURE(open_live(server, live));
  StreamFeed& feed = live.feed;
  const Got& got = live.got;
  Output* out = live.out.get();
  feed.stream.start(format_of(got), audio::SpeakerStream::Start::FIRST);
  out->start();
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(out->lost());
  ASSERT_EQ(std::system(stop), 0);
  EXPECT_TRUE(within(2000ms, [&] { return out->lost(); })) << "the server's end went unseen";
  out->close(std::chrono::milliseconds(300));
}

}  // namespace
}  // namespace cgapiano::out
