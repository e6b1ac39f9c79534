// Replays saved inputs through a fuzz target without libFuzzer: the target's source built with the normal
// compiler (and the sanitizers in the sanitizer build), so that every input that ever crashed a target stays
// a regression test of `make test`.
//
//   fuzz_replay_<target> <file or directory>...
//
// A directory is replayed file by file in name order; names starting with "." are skipped (the .gitkeep of
// an empty folder). A crash, an abort or a broken check ends the process, which fails the test.
#include <sys/resource.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

// The address space of a replay built without the address sanitizer: 1.5 GiB, so that a request of
// gigabytes fails as it fails under the fuzzer (run_fuzzers.sh caps single allocations there; with the
// sanitizer, the replay tests pass the same cap in ASAN_OPTIONS, and its shadow memory rules out this
// limit). Some inputs are damaged netCDF headers that make the netCDF library ask for gigabytes; where the
// memory is there, the library fills it before it finds the file too short, which takes seconds.
#if defined(__SANITIZE_ADDRESS__)
#define TAVRO_REPLAY_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVRO_REPLAY_ASAN 1
#endif
#endif

void LimitAddressSpace() {
#ifndef TAVRO_REPLAY_ASAN
  constexpr rlim_t kLimit = rlim_t{3} << 29;
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > kLimit)) {
    limit.rlim_cur = kLimit;
    setrlimit(RLIMIT_AS, &limit);
  }
#endif
}

std::vector<std::filesystem::path> InputsOf(const std::filesystem::path& path) {
  std::vector<std::filesystem::path> inputs;
  if (!std::filesystem::is_directory(path)) {
    inputs.push_back(path);
    return inputs;
  }
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    if (entry.is_regular_file() && entry.path().filename().string().front() != '.')
      inputs.push_back(entry.path());
  }
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

}  // namespace

int main(int argc, char** argv) {
  LimitAddressSpace();
  if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <file or directory>...\n", argv[0]);
    return 2;
  }
  std::size_t replayed = 0;
  for (int a = 1; a < argc; ++a) {
    const std::filesystem::path path(argv[a]);
    if (!std::filesystem::exists(path)) {
      std::fprintf(stderr, "%s: no such file or directory\n", argv[a]);
      return 2;
    }
    for (const auto& input : InputsOf(path)) {
      std::ifstream in(input, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (!in.eof() && in.fail()) {
        std::fprintf(stderr, "%s: cannot be read\n", input.c_str());
        return 2;
      }
      std::printf("replaying %s\n", input.c_str());
      std::fflush(stdout);
      // A copy of exactly the input's size, so that a read past the end is caught by the address sanitizer.
      std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
      LLVMFuzzerTestOneInput(data.data(), data.size());
      ++replayed;
    }
  }
  std::printf("%zu inputs replayed without a failure\n", replayed);
  return 0;
}
