// arqbench: compresses files through the engine's public interface, for the
// side-by-side compression benchmark (bench/compress.sh). Every file becomes
// one entry's data (compressed, or stored when that is not smaller) in the
// output file, one after the other; the summary line gives the bytes in and
// out and what entry headers would add.
//
//   arqbench OUTPUT FILE...
#include <stdio.h>
#include <string.h>

#include <memory>
#include <string>

#include "cx.h"

namespace {

// The fixed part of an entry header; the name comes on top.
constexpr unsigned long HEADER_BYTES = 41;

std::string BaseName(const std::string &path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    fputs("usage: arqbench OUTPUT FILE...\n", stderr);
    return 2;
  }
  cxInit();
  int32_t out = cxOpenFile(argv[1], CX_OPEN_CREATE | CX_OPEN_WRITE);
  if (out < 0) {
    fprintf(stderr, "arqbench: %s: %s\n", argv[1], cxResultText(out));
    return 2;
  }
  unsigned long bytesIn = 0;
  unsigned long bytesOut = 0;
  unsigned long headers = 0;
  int status = 0;
  for (int i = 2; i < argc; ++i) {
    auto entry = std::make_unique<CX_ENTRY>();
    entry->hIn = cxOpenFile(argv[i], CX_OPEN_READ);
    entry->hOut = out;
    std::string name = BaseName(argv[i]);
    snprintf(entry->szName, sizeof entry->szName, "%s", name.c_str());
    int16_t result = entry->hIn < 0 ? static_cast<int16_t>(entry->hIn) : cxCompressFile(entry.get());
    if (entry->hIn >= 0) cxCloseFile(entry->hIn);
    if (result != CX_OK) {
      fprintf(stderr, "arqbench: %s: %s\n", argv[i], cxResultText(result));
      status = 1;
      continue;
    }
    bytesIn += entry->lOriginal_Size;
    bytesOut += entry->lCompressed_Size;
    headers += HEADER_BYTES + name.size();
  }
  cxCloseFile(out);
  cxCleanup();
  printf("files %d, bytes in %lu, bytes out %lu, with entry headers %lu\n", argc - 2, bytesIn, bytesOut,
         bytesOut + headers);
  return status;
}
