// The cipher's paths against OpenSSL's EVP ChaCha20 held to the same instruction
// set, on a 64 KiB piece and on the 31,000,020-byte image of 1,000,000 records:
// the 4-lane path against OpenSSL without AVX2 and AVX-512, the AVX2 path against
// OpenSSL without AVX-512, the AVX-512 path against OpenSSL unmasked. OpenSSL reads
// its mask (OPENSSL_ia32cap) once, when the library is loaded, before main runs;
// so the benchmark runs itself once per level, with the mask in the environment of
// that run. Each run first checks that the path's bytes equal OpenSSL's, then times
// both and prints their ratio, from the best of the repetitions. Built without
// OpenSSL, it times the cipher's own paths only.
// Usage: devicesieve_cipher_bench [Google Benchmark options]
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tv/chacha20.h"
#include "tv/chacha20_vector.h"
#include "tv/tv.h"

#if defined(DEVICESIEVE_HAVE_OPENSSL)
#include <openssl/evp.h>
#endif

extern char** environ;

namespace devicesieve {
namespace {

constexpr std::string_view kLevelOption = "--cipher-level=";
constexpr std::int64_t kPieceSize = 64 * 1024;
constexpr std::int64_t kImageSize = 20 + 31 * 1'000'000;
constexpr unsigned char kFileKey[8] = {0x6c, 0x3f, 0xa1, 0xd2, 0x08, 0x4e, 0x97, 0xb5};
constexpr ChaCha20Nonce kNonce = {'d', 'e', 'v', 'i', 'c', 'e', 'S', 'i', 'e', 'v', 'e', '1'};

struct Level {
  const char* name;
  ChaCha20Path path;
  const char* opensslMask;  // null: OpenSSL unmasked
};

// The masks clear, in the second word of OpenSSL's capability vector, AVX2
// (0x20), AVX-512F (0x10000) and AVX-512VL (0x80000000).
constexpr Level kLevels[] = {
    {"sse", ChaCha20Path::Lanes4, ":~0x80010020"},
    {"avx2", ChaCha20Path::Avx2, ":~0x80010000"},
    {"avx512", ChaCha20Path::Avx512, nullptr},
};

ChaCha20Key WideKey() {
  ChaCha20Key key{};
  for (std::size_t i = 0; i < key.size(); ++i) {
    key[i] = kFileKey[i % sizeof kFileKey];
  }
  return key;
}

std::vector<std::uint8_t> Pattern(std::size_t length) {
  std::vector<std::uint8_t> bytes(length);
  for (std::size_t i = 0; i < length; ++i) {
    bytes[i] = static_cast<std::uint8_t>(i * 131 + (i >> 9));
  }
  return bytes;
}

void BM_Path(benchmark::State& state, ChaCha20Path path) {
  std::vector<std::uint8_t> data = Pattern(static_cast<std::size_t>(state.range(0)));
  const ChaCha20Key key = WideKey();
  for (auto _ : state) {
    ChaCha20XorAt(path, key, kNonce, 0, data.data(), data.size());
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// What the program calls: the exported function on the fastest path.
void BM_TvDecrypt(benchmark::State& state) {
  std::vector<std::uint8_t> data = Pattern(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    tvDecrypt(data.data(), static_cast<std::uint32_t>(data.size()), kFileKey);
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// Collects the best rate of each benchmark over its repetitions.
class BestRateReporter : public benchmark::ConsoleReporter {
 public:
  BestRateReporter() : ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) {
        continue;
      }
      const auto counter = run.counters.find("bytes_per_second");
      if (counter == run.counters.end()) {
        continue;
      }
      double& best = best_[run.run_name.function_name + "/" + run.run_name.args];
      best = std::max(best, static_cast<double>(counter->second));
    }
  }

  // Best bytes per second, or 0 when the benchmark did not run.
  double Best(const std::string& name, std::int64_t size) const {
    const auto found = best_.find(name + "/" + std::to_string(size));
    return found == best_.end() ? 0 : found->second;
  }

 private:
  std::map<std::string, double> best_;
};

// Prints nothing for a benchmark that a filter left out.
void PrintRate(const BestRateReporter& reporter, const std::string& name, std::int64_t size) {
  if (reporter.Best(name, size) == 0) {
    return;
  }
  std::printf("  %-24s %8lld bytes: %6.2f GB/s\n", name.c_str(), static_cast<long long>(size),
              reporter.Best(name, size) / 1e9);
}

std::string PathRowName(ChaCha20Path path) {
  return std::string("ours ") + ChaCha20PathName(path);
}

void RegisterPath(ChaCha20Path path) {
  benchmark::RegisterBenchmark(PathRowName(path).c_str(), BM_Path, path)
      ->Arg(kPieceSize)
      ->Arg(kImageSize);
}

// Google Benchmark's options, and 5 repetitions unless they say otherwise.
void InitializeBenchmark(std::vector<char*> args) {
  const bool repetitionsGiven = std::any_of(args.begin(), args.end(), [](const char* arg) {
    return std::string_view(arg).starts_with("--benchmark_repetitions");
  });
  std::string repetitions = "--benchmark_repetitions=5";
  if (!repetitionsGiven) {
    args.push_back(repetitions.data());
  }
  int argc = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&argc, args.data());
}

#if defined(DEVICESIEVE_HAVE_OPENSSL)

// ChaCha20 with OpenSSL's 16-byte IV: the 32-bit block counter 0, low byte first,
// then the nonce.
bool OpenSslXor(EVP_CIPHER_CTX* context, const ChaCha20Key& key, std::uint8_t* data,
                std::size_t length) {
  std::uint8_t iv[16] = {};
  std::copy(kNonce.begin(), kNonce.end(), iv + 4);
  int written = 0;
  return EVP_EncryptInit_ex(context, EVP_chacha20(), nullptr, key.data(), iv) == 1 &&
         EVP_EncryptUpdate(context, data, &written, data, static_cast<int>(length)) == 1 &&
         written == static_cast<int>(length);
}

void BM_OpenSsl(benchmark::State& state) {
  std::vector<std::uint8_t> data = Pattern(static_cast<std::size_t>(state.range(0)));
  const ChaCha20Key key = WideKey();
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  for (auto _ : state) {
    if (!OpenSslXor(context, key, data.data(), data.size())) {
      state.SkipWithError("OpenSSL's ChaCha20 failed");
      break;
    }
    benchmark::DoNotOptimize(data.data());
  }
  EVP_CIPHER_CTX_free(context);
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// Our bytes must equal OpenSSL's, or a broken path could look fast. The image size
// ends mid-block and mid-group, and the other lengths try every tail of a block.
bool SameBytesAsOpenSsl(ChaCha20Path path) {
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  bool same = context != nullptr;
  std::vector<std::size_t> lengths = {static_cast<std::size_t>(kImageSize)};
  for (std::size_t length = 0; length <= 1100 && same; length += 13) {
    lengths.push_back(length);
  }
  for (const std::size_t length : lengths) {
    std::vector<std::uint8_t> ours = Pattern(length);
    std::vector<std::uint8_t> theirs = ours;
    ChaCha20XorAt(path, WideKey(), kNonce, 0, ours.data(), ours.size());
    same = same && OpenSslXor(context, WideKey(), theirs.data(), theirs.size()) && ours == theirs;
    if (!same) {
      std::fprintf(stderr, "the %s path differs from OpenSSL at length %zu\n",
                   ChaCha20PathName(path), length);
      break;
    }
  }
  EVP_CIPHER_CTX_free(context);
  return same;
}

// One level, in a run of its own whose environment holds the level's mask.
int RunLevel(const Level& level, std::vector<char*> args) {
  const char* mask = std::getenv("OPENSSL_ia32cap");
  std::printf("== %s path against OpenSSL %s%s\n", ChaCha20PathName(level.path),
              mask != nullptr ? "with OPENSSL_ia32cap=" : "unmasked", mask != nullptr ? mask : "");
  if (!ChaCha20PathSupported(level.path)) {
    std::printf("skipped: this processor cannot run the %s path\n\n", ChaCha20PathName(level.path));
    return 0;
  }
  if (!SameBytesAsOpenSsl(level.path)) {
    return 1;
  }
  const std::string openSslName = std::string("OpenSSL ") + level.name;
  RegisterPath(level.path);
  benchmark::RegisterBenchmark(openSslName.c_str(), BM_OpenSsl)->Arg(kPieceSize)->Arg(kImageSize);
  const bool unmasked = level.opensslMask == nullptr;
  if (unmasked) {
    RegisterPath(ChaCha20Path::Scalar);
    benchmark::RegisterBenchmark("tvDecrypt", BM_TvDecrypt)->Arg(kPieceSize)->Arg(kImageSize);
  }
  InitializeBenchmark(std::move(args));
  BestRateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("best of the repetitions:\n");
  for (const std::int64_t size : {kPieceSize, kImageSize}) {
    PrintRate(reporter, PathRowName(level.path), size);
    PrintRate(reporter, openSslName, size);
    if (unmasked) {
      PrintRate(reporter, PathRowName(ChaCha20Path::Scalar), size);
      PrintRate(reporter, "tvDecrypt", size);
    }
    const double theirs = reporter.Best(openSslName, size);
    if (theirs > 0) {
      std::printf("  ratio %s / OpenSSL %s at %lld bytes: %.2fx\n", ChaCha20PathName(level.path),
                  level.name, static_cast<long long>(size),
                  reporter.Best(PathRowName(level.path), size) / theirs);
    }
  }
  std::printf("\n");
  std::fflush(stdout);
  return 0;
}

// Runs this program once per level, each time with that level's mask set for
// OpenSSL; the level's name tells the run what to do.
int RunAllLevels(const std::vector<char*>& args) {
  int status = 0;
  for (const Level& level : kLevels) {
    if (level.opensslMask != nullptr) {
      setenv("OPENSSL_ia32cap", level.opensslMask, 1);
    } else {
      unsetenv("OPENSSL_ia32cap");
    }
    std::string levelArg = std::string(kLevelOption) + level.name;
    std::vector<char*> childArgs = args;
    childArgs.push_back(levelArg.data());
    childArgs.push_back(nullptr);
    std::fflush(stdout);
    pid_t child = 0;
    if (posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, childArgs.data(), environ) != 0) {
      std::perror("cannot run the benchmark again");
      return 1;
    }
    int childStatus = 0;
    if (waitpid(child, &childStatus, 0) != child || !WIFEXITED(childStatus) ||
        WEXITSTATUS(childStatus) != 0) {
      std::fprintf(stderr, "the %s level failed\n", level.name);
      status = 1;
    }
  }
  return status;
}

int Run(std::vector<char*> args) {
  for (auto arg = args.begin() + 1; arg != args.end(); ++arg) {
    const std::string_view text(*arg);
    if (!text.starts_with(kLevelOption)) {
      continue;
    }
    const std::string_view name = text.substr(kLevelOption.size());
    args.erase(arg);
    for (const Level& level : kLevels) {
      if (name == level.name) {
        return RunLevel(level, std::move(args));
      }
    }
    std::fprintf(stderr, "unknown level %.*s\n", static_cast<int>(name.size()), name.data());
    return 2;
  }
  return RunAllLevels(args);
}

#else

int Run(std::vector<char*> args) {
  std::printf("OpenSSL was not found when this benchmark was built: its rows are skipped.\n");
  for (const ChaCha20Path path : kAllChaCha20Paths) {
    if (!ChaCha20PathSupported(path)) {
      std::printf("skipped: this processor cannot run the %s path\n", ChaCha20PathName(path));
      continue;
    }
    RegisterPath(path);
  }
  benchmark::RegisterBenchmark("tvDecrypt", BM_TvDecrypt)->Arg(kPieceSize)->Arg(kImageSize);
  InitializeBenchmark(std::move(args));
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}

#endif

}  // namespace
}  // namespace devicesieve

int main(int argc, char** argv) {
  return devicesieve::Run(std::vector<char*>(argv, argv + argc));
}
