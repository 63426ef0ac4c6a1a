// Writes standard input to DATA as it comes, and for every chunk a line "ARRIVAL_NS TOTAL_BYTES"
// to INDEX (wall clock), so that a recording can be placed in wall time sample by sample.
//
//     parec ... | stamp DATA INDEX
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: stamp DATA INDEX\n");
    return 2;
  }
  FILE* data = std::fopen(argv[1], "wb");
  FILE* index = std::fopen(argv[2], "w");
  if (!data || !index) return 1;
  static char buffer[65536];
  unsigned long long total = 0;
  for (;;) {
    const ssize_t n = read(0, buffer, sizeof buffer);
    if (n <= 0) break;
    timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    total += static_cast<unsigned long long>(n);
    std::fwrite(buffer, 1, static_cast<std::size_t>(n), data);
    std::fprintf(index, "%lld %llu\n", static_cast<long long>(t.tv_sec) * 1'000'000'000 + t.tv_nsec,
                 total);
    // Each chunk reaches the files at once, so that a recorder ended by a signal loses none.
    std::fflush(data);
    std::fflush(index);
  }
  return 0;
}
