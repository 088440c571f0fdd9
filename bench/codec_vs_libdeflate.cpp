// codec_vs_libdeflate: the decoder against libdeflate in one process, on the
// same data: the original bytes of every entry of an archive, compressed as
// gzip at level 6 by libdeflate. Two pairs, each run in turn RUNS times:
//   into memory   our block decoder (the stored bytes read from the archive
//                 file, with their CRC) against libdeflate_gzip_decompress
//                 (with the CRC-32 of its output), both into memory;
//   into a file   the engine's public cxExpandFile against libdeflate and an
//                 fwrite, both into a scratch file in /dev/shm.
// The medians of the process's CPU time (every thread's: the engine writes a
// large entry on a thread of its own) and of the wall time are printed with
// their ratio (ours / libdeflate's: below 1 is faster).
//
//   codec_vs_libdeflate ARCHIVE [RUNS]     (bench/codec.sh runs it on bench.arq)
#include <libdeflate.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cx.h"
#include "decode.h"
#include "expand.h"

namespace {

struct Member {
  std::string name;
  std::vector<unsigned char> original;
  std::vector<unsigned char> gzip;
};

double Seconds(clockid_t clock) {
  timespec now;
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Timing {
  double cpu;
  double wall;
};

template <typename Work>
Timing Time(Work work) {
  const double cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID);
  const double wall = Seconds(CLOCK_MONOTONIC);
  work();
  return Timing{Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu, Seconds(CLOCK_MONOTONIC) - wall};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

constexpr const char *SINK = "/dev/shm/codec_vs_libdeflate.out";

// Expands every entry of the archive into the sink (made empty first); the
// bytes produced, or -1 on a failure.
int64_t ExpandAll(const char *archive) {
  int32_t in = cxOpenFile(archive, CX_OPEN_READ);
  int32_t hOut = cxOpenFile(SINK, CX_OPEN_CREATE | CX_OPEN_WRITE);
  if (in < 0 || hOut < 0) return -1;
  int64_t produced = 0;
  CX_ENTRY entry{};
  entry.hIn = in;
  for (int16_t status = cxFirst(&entry); status == CX_OK; status = cxReadHeader(&entry)) {
    entry.hOut = hOut;
    snprintf(entry.szName, sizeof entry.szName, "%s", SINK);  // for the free-space test only
    const int16_t result = cxExpandFile(&entry);
    if (result != CX_OK) {
      fprintf(stderr, "%s: %s\n", entry.szName, cxResultText(result));
      produced = -1;
      break;
    }
    produced += entry.lOriginal_Size;
  }
  cxCloseFile(hOut);
  cxCloseFile(in);
  return produced;
}

// Decodes every compressed entry of the archive into the decoder's buffer,
// with the CRC of its stored bytes compared; the bytes produced, or -1.
int64_t DecodeAll(const char *archive) {
  int32_t in = cxOpenFile(archive, CX_OPEN_READ);
  if (in < 0) return -1;
  int64_t produced = 0;
  CX_ENTRY entry{};
  entry.hIn = in;
  for (int16_t status = cxFirst(&entry); status == CX_OK && produced >= 0; status = cxReadHeader(&entry)) {
    if (entry.nMethod != CX_METHOD_COMPRESSED || decode_start(&cx_Decoder, in, entry.lCompressed_Size, nullptr) != CX_OK) {
      produced = -1;
      break;
    }
    for (uint32_t remaining = entry.lOriginal_Size; remaining != 0;) {
      const uint32_t count = std::min(remaining, CX_DECODE_CHUNK);
      const uint8_t *bytes = nullptr;
      if (decode(&cx_Decoder, count, &bytes) < 0) {
        produced = -1;
        break;
      }
      remaining -= count;
    }
    if (!cx_EndReader(&cx_Decoder.reader) || ~cx_Decoder.reader.lCRC != entry.lCRC) produced = -1;
    if (produced >= 0) produced += entry.lOriginal_Size;
  }
  cxCloseFile(in);
  return produced;
}

// The archive's entries, extracted once, each with its gzip form.
std::vector<Member> LoadMembers(const char *archive) {
  std::vector<Member> members;
  int32_t in = cxOpenFile(archive, CX_OPEN_READ);
  if (in < 0) return members;
  libdeflate_compressor *compressor = libdeflate_alloc_compressor(6);
  CX_ENTRY entry{};
  entry.hIn = in;
  for (int16_t status = cxFirst(&entry); status == CX_OK; status = cxReadHeader(&entry)) {
    char scratch[] = "/dev/shm/codec_vs.XXXXXX";
    const int fd = mkstemp(scratch);
    if (fd < 0) break;
    entry.hOut = cxOpenFile(scratch, CX_OPEN_CREATE | CX_OPEN_WRITE);
    Member member;
    member.name = entry.szName;
    snprintf(entry.szName, sizeof entry.szName, "%s", scratch);
    const bool expanded = entry.hOut >= 0 && cxExpandFile(&entry) == CX_OK;
    if (entry.hOut >= 0) cxCloseFile(entry.hOut);
    FILE *file = fdopen(fd, "rb");
    member.original.resize(entry.lOriginal_Size);
    const bool read = file != nullptr && fread(member.original.data(), 1, member.original.size(), file) == member.original.size();
    if (file != nullptr) fclose(file);
    remove(scratch);
    if (!expanded || !read) break;
    member.gzip.resize(libdeflate_gzip_compress_bound(compressor, member.original.size()));
    member.gzip.resize(libdeflate_gzip_compress(compressor, member.original.data(), member.original.size(),
                                                member.gzip.data(), member.gzip.size()));
    members.push_back(std::move(member));
  }
  libdeflate_free_compressor(compressor);
  cxCloseFile(in);
  return members;
}

bool InflateIntoMemory(libdeflate_decompressor *decompressor, const std::vector<Member> &members,
                       std::vector<unsigned char> &out) {
  for (const Member &member : members) {
    size_t produced = 0;
    if (libdeflate_gzip_decompress(decompressor, member.gzip.data(), member.gzip.size(), out.data(), out.size(),
                                   &produced) != LIBDEFLATE_SUCCESS)
      return false;
  }
  return true;
}

bool Inflate(libdeflate_decompressor *decompressor, const std::vector<Member> &members, std::vector<unsigned char> &out) {
  FILE *sink = fopen(SINK, "wb");
  if (sink == nullptr) return false;
  bool ok = true;
  for (const Member &member : members) {
    size_t produced = 0;
    if (libdeflate_gzip_decompress(decompressor, member.gzip.data(), member.gzip.size(), out.data(), out.size(),
                                   &produced) != LIBDEFLATE_SUCCESS)
      ok = false;
    if (ok && fwrite(out.data(), 1, produced, sink) != produced) ok = false;
  }
  return fclose(sink) == 0 && ok;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    fputs("usage: codec_vs_libdeflate ARCHIVE [RUNS]\n", stderr);
    return 2;
  }
  const int runs = argc > 2 ? atoi(argv[2]) : 15;
  cxInit();
  const std::vector<Member> members = LoadMembers(argv[1]);
  if (members.empty()) {
    fprintf(stderr, "codec_vs_libdeflate: cannot read the entries of %s\n", argv[1]);
    return 2;
  }
  size_t total = 0;
  size_t largest = 0;
  for (const Member &member : members) {
    total += member.original.size();
    largest = std::max(largest, member.original.size());
    printf("%-12s %10zu bytes, gzip -6 (libdeflate) %10zu bytes\n", member.name.c_str(), member.original.size(),
           member.gzip.size());
  }
  std::vector<unsigned char> out(largest);
  libdeflate_decompressor *decompressor = libdeflate_alloc_decompressor();
  const double mb = static_cast<double>(total) / 1e6;
  bool ok = true;
  auto pair = [&](const char *title, auto ours, auto theirs) {
    std::vector<double> ourCpu, ourWall, theirCpu, theirWall;
    for (int run = 0; ok && run <= runs; ++run) {  // run 0 warms up
      int64_t produced = 0;
      const Timing our = Time([&] { produced = ours(); });
      bool inflated = false;
      const Timing their = Time([&] { inflated = theirs(); });
      ok = produced == static_cast<int64_t>(total) && inflated;
      if (run == 0) continue;
      ourCpu.push_back(our.cpu);
      ourWall.push_back(our.wall);
      theirCpu.push_back(their.cpu);
      theirWall.push_back(their.wall);
    }
    if (!ok) return;
    printf("%s, medians of %d runs each, in turn:\n", title, runs);
    printf("  %-22s cpu %7.1f ms (%6.1f MB/s)   wall %7.1f ms\n", "arq codec", 1e3 * Median(ourCpu),
           mb / Median(ourCpu), 1e3 * Median(ourWall));
    printf("  %-22s cpu %7.1f ms (%6.1f MB/s)   wall %7.1f ms\n", "libdeflate gunzip", 1e3 * Median(theirCpu),
           mb / Median(theirCpu), 1e3 * Median(theirWall));
    printf("  ratio arq / libdeflate: cpu %.3f, wall %.3f (below 1: arq is faster)\n",
           Median(ourCpu) / Median(theirCpu), Median(ourWall) / Median(theirWall));
  };
  pair("into memory", [&] { return DecodeAll(argv[1]); }, [&] { return InflateIntoMemory(decompressor, members, out); });
  pair("into a file", [&] { return ExpandAll(argv[1]); }, [&] { return Inflate(decompressor, members, out); });
  if (!ok) {
    fputs("codec_vs_libdeflate: a decoder failed\n", stderr);
    return 1;
  }
  remove(SINK);
  libdeflate_free_decompressor(decompressor);
  cxCleanup();
  return 0;
}
