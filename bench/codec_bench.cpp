// codec_bench: microbenchmarks of the codec through the engine's public
// interface, without process start-up, so that two builds can be compared on
// the decoder or the compressor alone:
//   Expand    every entry of bench.arq, expanded into a scratch file
//   Compress  each file of the corpus, compressed into a scratch file
// Data: ARQ_BENCH_DATA (default: the shared bench folder beside the source
// tree) must hold bench.arq; the corpus files are the ones it holds, extracted
// first into a scratch directory under TMPDIR (/dev/shm keeps the file system
// out of the figures).
//
//   codec_bench [--benchmark_filter=Expand] [--benchmark_repetitions=N]
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cx.h"

namespace {

namespace fs = std::filesystem;

fs::path DataDirectory() {
  const char *data = getenv("ARQ_BENCH_DATA");
  return data != nullptr ? fs::path(data) : fs::path(ARQ_SOURCE_DIR) / ".." / "shared" / "bench";
}

// Expands every entry of the archive into handles made by openOutput; the
// original bytes produced, or -1 on a failure.
template <typename OpenOutput>
int64_t ExpandAll(const fs::path &archive, OpenOutput openOutput) {
  int32_t in = cxOpenFile(archive.c_str(), CX_OPEN_READ);
  if (in < 0) return -1;
  int64_t produced = 0;
  CX_ENTRY entry{};
  entry.hIn = in;
  for (int16_t status = cxFirst(&entry); status == CX_OK; status = cxReadHeader(&entry)) {
    entry.hOut = openOutput(entry.szName);
    const int16_t result = entry.hOut < 0 ? static_cast<int16_t>(CX_ERR_BAD_HANDLE) : cxExpandFile(&entry);
    if (entry.hOut >= 0) cxCloseFile(entry.hOut);
    if (result != CX_OK) {
      produced = -1;
      break;
    }
    produced += entry.lOriginal_Size;
  }
  cxCloseFile(in);
  return produced;
}

// A scratch directory with the corpus: the entries of bench.arq, extracted once.
struct Scratch {
  fs::path directory;
  std::vector<fs::path> files;
  Scratch() {
    const char *temporary = getenv("TMPDIR");
    std::string pattern = std::string(temporary != nullptr ? temporary : "/tmp") + "/codec_bench.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return;
    directory = pattern;
    ExpandAll(DataDirectory() / "bench.arq", [this](const char *name) {
      files.push_back(directory / name);
      return cxOpenFile(files.back().c_str(), CX_OPEN_CREATE | CX_OPEN_WRITE);
    });
  }
  ~Scratch() {
    std::error_code ignored;
    if (!directory.empty()) fs::remove_all(directory, ignored);
  }
};

const Scratch &TheScratch() {
  static const Scratch scratch;
  return scratch;
}

void Expand(benchmark::State &state) {
  const fs::path archive = DataDirectory() / "bench.arq";
  const fs::path output = TheScratch().directory / "expanded";
  int64_t produced = 0;
  for (auto _ : state) {
    produced = ExpandAll(archive, [&](const char *) { return cxOpenFile(output.c_str(), CX_OPEN_CREATE | CX_OPEN_WRITE); });
    if (produced < 0) {
      state.SkipWithError("cannot expand bench.arq (set ARQ_BENCH_DATA)");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * produced);
}

void Compress(benchmark::State &state) {
  const Scratch &corpus = TheScratch();
  if (corpus.files.empty()) {
    state.SkipWithError("no corpus (set ARQ_BENCH_DATA)");
    return;
  }
  const fs::path output = corpus.directory / "out.arqs";
  int64_t consumed = 0;
  for (auto _ : state) {
    consumed = 0;
    int32_t out = cxOpenFile(output.c_str(), CX_OPEN_CREATE | CX_OPEN_WRITE);
    for (const fs::path &file : corpus.files) {
      CX_ENTRY entry{};
      entry.hIn = cxOpenFile(file.c_str(), CX_OPEN_READ);
      entry.hOut = out;
      snprintf(entry.szName, sizeof entry.szName, "%s", file.filename().c_str());
      const int16_t result = cxCompressFile(&entry);
      cxCloseFile(entry.hIn);
      if (result != CX_OK) {
        state.SkipWithError("compression failed");
        break;
      }
      consumed += entry.lOriginal_Size;
    }
    cxCloseFile(out);
  }
  state.SetBytesProcessed(state.iterations() * consumed);
}

BENCHMARK(Expand)->Unit(benchmark::kMillisecond);
BENCHMARK(Compress)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  cxInit();
  benchmark::RunSpecifiedBenchmarks();
  cxCleanup();
  benchmark::Shutdown();
  return 0;
}
