// arq: the archiver command line over the archive engine. Each verb is one
// archive job (cxOpenArchive, requests, cxProcessArchive, cxCloseArchive);
// what happens to each entry is learnt from the engine's notifications.
#ifndef ARQ_ARQ_H
#define ARQ_ARQ_H

#include <string>
#include <vector>

namespace arq {

// Exit statuses.
enum { EXIT_DONE = 0, EXIT_SOME_FAILED = 1, EXIT_USAGE = 2 };

enum class Overwrite { Ask, All, Never };

struct Options {
  std::string verb;                   // l, t, x, a, d
  std::string archive;
  std::vector<std::string> patterns;  // names or patterns of entries or files
  std::string directory;              // x: -d DIR
  bool recurse = false;               // -r: directory parts take part
  Overwrite overwrite = Overwrite::Ask;
  bool store = false;                 // a: -s, --store
  int threads = 0;                    // a: -j N, --threads N; 0: one per online processor
  bool passwordPrompt = false;        // a: --password-prompt
  std::string passwordFile;           // --password-file F
  std::string volumes;                // --volumes DIR: volume directories DIR/1, DIR/2, ...
};

int List(const Options &options);
int Test(const Options &options);
int Extract(const Options &options);
int Add(const Options &options);
int Delete(const Options &options);

}  // namespace arq

#endif  // ARQ_ARQ_H
