// How fast the start codes of a recording can be found: searched in place through a
// mapping of the file (as it faults in, and populated up front), against read into a
// 1 MiB buffer and searched there, as the scan does. Prints each way's best and median
// seconds over interleaved rounds. Usage: bench_read_vs_map RECORDING [rounds=5]
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The 0x01 of every 00 00 01 (the scan's own search: memchr for the rare byte).
long CountOnes(const unsigned char* p, std::size_t n) {
  long count = 0;
  const unsigned char* end = p + n;
  while (p < end) {
    const auto* one = static_cast<const unsigned char*>(std::memchr(p, 0x01, end - p));
    if (!one) break;
    ++count;
    p = one + 1;
  }
  return count;
}

double Seconds(auto&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s RECORDING [rounds]\n", argv[0]);
    return 2;
  }
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return 1;
  const auto size = static_cast<std::size_t>(st.st_size);
  const char* names[] = {"mmap, faulted in", "mmap, MAP_POPULATE", "read 1 MiB blocks"};
  std::vector<double> times[3];
  long counts[3] = {};
  auto buffer = std::make_unique<unsigned char[]>(1 << 20);
  for (int r = 0; r < rounds; ++r) {
    for (int way = 0; way < 3; ++way) {
      times[way].push_back(Seconds([&] {
        if (way < 2) {
          void* map =
              ::mmap(nullptr, size, PROT_READ, MAP_SHARED | (way ? MAP_POPULATE : 0), fd, 0);
          if (map == MAP_FAILED) std::exit(1);
          ::madvise(map, size, MADV_SEQUENTIAL);
          counts[way] = CountOnes(static_cast<unsigned char*>(map), size);
          ::munmap(map, size);
        } else {
          ::lseek(fd, 0, SEEK_SET);
          long count = 0;
          for (ssize_t got; (got = ::read(fd, buffer.get(), 1 << 20)) > 0;)
            count += CountOnes(buffer.get(), static_cast<std::size_t>(got));
          counts[way] = count;
        }
      }));
    }
  }
  std::printf("%zu bytes, %d interleaved rounds, %ld cores\n", size, rounds,
              ::sysconf(_SC_NPROCESSORS_ONLN));
  for (int way = 0; way < 3; ++way) {
    std::sort(times[way].begin(), times[way].end());
    std::printf("%-22s best %.3f s  median %.3f s  (%ld found)\n", names[way], times[way].front(),
                times[way][times[way].size() / 2], counts[way]);
  }
  ::close(fd);
}
