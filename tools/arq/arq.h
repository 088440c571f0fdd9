// arq: the archiver command line over the archive engine. Each verb is one
// archive job (cxOpenArchive, requests, cxProcessArchive, cxCloseArchive);
// what happens to each entry is learnt from the engine's notifications.
// The command line chooses how the engine's modes are used: paths are kept
// by default (-j junks them), names select entries by arq's own rule.
#ifndef ARQ_ARQ_H
#define ARQ_ARQ_H

#include <string>
#include <vector>

namespace arq {

// Exit statuses.
enum { EXIT_DONE = 0, EXIT_SOME_FAILED = 1, EXIT_USAGE = 2 };

enum class Overwrite { Ask, All, Never };

struct Options {
  std::string verb;                // a, d, l, p, t, x
  std::string archive;
  std::vector<std::string> names;  // files to add, or names and patterns of entries
  std::string directory;           // x: -d DIR
  bool recurse = false;            // a: -r, folders with what lies below them
  bool junkPaths = false;          // -j: base names only (a: stored, x: written)
  bool newerOnly = false;          // a: -u, only files newer than their entry
  Overwrite overwrite = Overwrite::Ask;
  bool store = false;              // a: -s, --store
  int threads = 0;                 // a: -T N, --threads N; 0: one per online processor
  bool json = false;               // l: --json
  bool passwordPrompt = false;     // a: --password-prompt
  std::string passwordFile;        // --password-file F
  std::string volumes;             // --volumes DIR: volume directories DIR/1, DIR/2, ...
};

// Reads the command line into options. -1 when a verb is to run, else the
// exit status at once (after --help, --version, or a usage error reported).
[[nodiscard]] int ParseCommandLine(int argc, char **argv, Options *options);

[[nodiscard]] int List(const Options &options);
[[nodiscard]] int Test(const Options &options);
[[nodiscard]] int Extract(const Options &options);  // x, and p of an archive on a diskette drive
[[nodiscard]] int Print(const Options &options);    // p: entries to standard output
[[nodiscard]] int Add(const Options &options);
[[nodiscard]] int Delete(const Options &options);

}  // namespace arq

#endif  // ARQ_ARQ_H
