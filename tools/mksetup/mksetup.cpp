// mksetup: builds a setup executable: the setup stub with an archive appended
// that holds setup.ins and the product's files. The script is checked against
// the files with the setup's own parser (every problem named with its line),
// entries are written in the order the setup asks for them, with a fixed
// time, so the same input gives the same bytes, a digest trailer (signed on
// request) closes the file, and the result is written under a temporary name
// and renamed into place with mode 0755. The parts: inputs (the files and
// their names), tree (TREE lines), check (the script against the files).
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "check.h"
#include "cx.h"
#include "inputs.h"
#include "mksetup.h"
#include "setup/keys.h"
#include "setup/parser/entries.h"
#include "setup/trailer.h"
#include "tree.h"

namespace {

constexpr char USAGE[] =
    "usage: mksetup -o OUT.run --script setup.ins [--stub FILE] [--sign KEY] [-T N] [FILE...|DIR...]\n"
    "       mksetup --print-script --script setup.ins [FILE...|DIR...]\n"
    "       mksetup --new-key KEY\n"
    "Packs the script and the product's files behind the setup program, compressed.\n"
    "  -o OUT            the setup executable to write (mode 0755)\n"
    "  --script FILE     the setup script, stored as setup.ins\n"
    "  --stub FILE       the setup program to use, an ELF executable (default: the one\n"
    "                    installed or built with mksetup)\n"
    "  --sign KEY        sign the file with the secret key in KEY (its runs can then be\n"
    "                    checked with --verify-key KEY.pub)\n"
    "  --new-key KEY     make a key pair: the secret key KEY (mode 0600) and the public KEY.pub\n"
    "  --print-script    print the script as it is stored (TREE lines expanded), write nothing\n"
    "  -T, --threads N   compress on N threads (default: one per processor); the output is\n"
    "                    the same for every N (-j N, the older spelling, does the same)\n"
    "  FILE, DIR         the files to pack: a file under its base name, the files below a\n"
    "                    directory under their paths below it (doc/README)\n"
    "A FILE record names an entry by that name; a bare base name finds the one entry with that\n"
    "base name. A line TREE;SOURCE-FOLDER;TARGET in a COMPONENT stands for the folder's\n"
    "content: a DIRECTORY record per folder and a FILE record per file below TARGET, the entries\n"
    "named behind the folder's name, and the component's size filled in. Symbolic links to files\n"
    "inside a folder are packed as copies; links to folders or leaving the folder are refused.\n"
    "Entry times are SOURCE_DATE_EPOCH (default 2000-01-01), so the same input gives the same bytes.\n"
    "Exit status: 0 written (warnings may be printed), 1 problems in the input, 2 failure.\n";

constexpr uint32_t DEFAULT_ENTRY_TIME = 946684800;  // 2000-01-01 00:00:00 UTC

struct Options {
  std::string output, script, stub, signKey;  // stub empty: the default
  std::vector<std::string> inputs;
  bool printScript = false;
  int threads = 0;  // 0: one per online processor
};

bool ParseArguments(int argc, char **argv, Options *options) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if ((arg == "-o" || arg == "--script" || arg == "--stub" || arg == "--sign") && i + 1 < argc) {
      std::string &into = arg == "-o"       ? options->output
                          : arg == "--script" ? options->script
                          : arg == "--sign"   ? options->signKey
                                              : options->stub;
      into = argv[++i];
    } else if (arg == "--print-script") {
      options->printScript = true;
    } else if ((arg == "-T" || arg == "--threads" || arg == "-j") && i + 1 < argc) {
      char *end = nullptr;
      long threads = strtol(argv[++i], &end, 10);
      if (*argv[i] == '\0' || *end != '\0' || threads < 1 || threads > 256) return false;
      options->threads = static_cast<int>(threads);
    } else if (arg == "--help" || arg == "-h" || (arg.size() > 1 && arg[0] == '-')) {
      return false;
    } else {
      options->inputs.push_back(arg);
    }
  }
  return (options->printScript || !options->output.empty()) && !options->script.empty();
}

// The entries in the order the setup's copy worker asks for them, so that it
// reads the archive once, forward: setup.ins first, then each entry where a
// FILE record first names it (components, then options), then the entries no
// record names, in name order. An entry named twice is stored once.
std::vector<Packed> InAskedOrder(const std::vector<Packed> &files, const AskedOrder &asked) {
  std::vector<Packed> ordered{files.front()};
  std::vector<bool> placed(files.size(), false);
  placed[0] = true;
  std::unordered_map<std::string, size_t> indexOf;
  for (size_t i = 0; i < files.size(); ++i) indexOf.emplace(QsFoldEntryName(files[i].entry), i);
  for (const std::vector<std::string> *names : {&asked.byComponents, &asked.byOptions})
    for (const std::string &name : *names) {
      auto found = indexOf.find(QsFoldEntryName(name));
      if (found == indexOf.end()) continue;
      size_t index = found->second;
      if (placed[index]) continue;
      placed[index] = true;
      ordered.push_back(files[index]);
    }
  for (size_t i = 1; i < files.size(); ++i)
    if (!placed[i]) ordered.push_back(files[i]);
  return ordered;
}

bool ReadWhole(const std::string &path, std::string *content) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  *content = text.str();
  return !in.bad();
}

uint32_t EntryTime() {
  const char *epoch = getenv("SOURCE_DATE_EPOCH");
  if (epoch == nullptr || *epoch == '\0') return DEFAULT_ENTRY_TIME;
  char *end = nullptr;
  unsigned long long value = strtoull(epoch, &end, 10);
  return (*end == '\0' && value <= 0xFFFFFFFFull) ? static_cast<uint32_t>(value) : DEFAULT_ENTRY_TIME;
}

// One entry: its header, then its data compressed (or stored when that is not
// smaller); the header is written again once sizes and CRC are known. The
// time is the fixed entry time, so the same files give the same bytes.
bool WriteEntry(int32_t handle, const Packed &file, uint32_t time) {
  CX_ENTRY entry{};
  entry.hOut = handle;
  snprintf(entry.szName, sizeof entry.szName, "%s", file.entry.c_str());
  entry.nVersion_Needed = 0x12;
  entry.nHost = 17;
  int16_t type = cxIsBinary(file.path.c_str());
  entry.nFlags = type == 0 ? CX_FLAG_BINARY : type == -1 ? CX_FLAG_TEXT : 0;
  int64_t start = cxTell(handle);
  if (start < 0 || cxWriteHeader(&entry) != CX_OK) return false;
  entry.hIn = cxOpenFile(file.path.c_str(), CX_OPEN_READ);
  if (entry.hIn < 0) return false;
  int16_t compressed = cxCompressFile(&entry);
  cxCloseFile(entry.hIn);
  if (compressed != CX_OK || entry.lOriginal_Size != file.size) return false;
  entry.lTime = time;
  entry.nOwner = entry.nGroup = 0;
  snprintf(entry.szName, sizeof entry.szName, "%s", file.entry.c_str());
  return cxWriteHeaderAt(&entry, start) == CX_OK;
}

bool WriteEndRecord(int32_t handle) {
  CX_ENTRY end{};
  end.hOut = handle;
  return cxWriteHeader(&end) == CX_OK;
}

// Appends the trailer: the digest of program and archive, signed with a key given.
bool Seal(const std::string &path, uint64_t payloadLength, const std::string &signKey) {
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  std::string error;
  bool sealed = fd >= 0 && QsAppendTrailer(fd, payloadLength, signKey, &error);
  if (fd >= 0 && close(fd) != 0 && sealed) {
    error = strerror(errno);
    sealed = false;
  }
  if (!sealed) fprintf(stderr, "mksetup: %s\n", error.empty() ? strerror(errno) : error.c_str());
  return sealed;
}

// The setup program installed beside mksetup (PREFIX/lib/veltrane/quillset
// for PREFIX/bin/mksetup), else the one of the build that made mksetup; a
// note says when it is not the portable one.
std::string DefaultStub() {
  char self[4096];
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string installed = length > 0 ? std::string(self, static_cast<size_t>(length)) : std::string();
  installed = installed.substr(0, installed.find_last_of('/') + 1) + "../lib/veltrane/quillset";
  struct stat status;
  std::string stub = length > 0 && stat(installed.c_str(), &status) == 0 ? installed : MKSETUP_DEFAULT_STUB;
  if (!MKSETUP_STUB_PORTABLE)
    fprintf(stderr, "mksetup: note: the setup program embedded was built for this system and needs its C library "
                    "(no portable one was built)\n");
  return stub;
}

// Makes a key pair for --sign; the secret key is written, never printed.
int NewKey(const std::string &path) {
  QsPublicKey publicKey;
  std::string error;
  if (!QsMakeKeyPair(path, &publicKey, &error)) {
    fprintf(stderr, "mksetup: %s\n", error.c_str());
    return 2;
  }
  printf("mksetup: secret key %s (keep it private), public key %s.pub, fingerprint %s\n", path.c_str(), path.c_str(),
         QsKeyFingerprint(publicKey).c_str());
  return 0;
}

// Writes stub and archive to a new file beside output and renames it into place.
bool WriteSetup(const Options &options, const std::vector<Packed> &files) {
  std::string stub;
  if (!ReadWhole(options.stub, &stub)) {
    fprintf(stderr, "mksetup: cannot read the stub %s\n", options.stub.c_str());
    return false;
  }
  std::string temporary = options.output + ".XXXXXX";
  int fd = mkstemp(temporary.data());
  if (fd < 0) {
    fprintf(stderr, "mksetup: cannot create a file beside %s: %s\n", options.output.c_str(), strerror(errno));
    return false;
  }
  bool written = write(fd, stub.data(), stub.size()) == static_cast<ssize_t>(stub.size());
  written = fchmod(fd, 0755) == 0 && close(fd) == 0 && written;
  int32_t handle = written ? cxOpenFile(temporary.c_str(), CX_OPEN_READ | CX_OPEN_WRITE) : -1;
  written = handle >= 0 && cxLseek(handle, 0, CX_SEEK_END) == static_cast<int64_t>(stub.size());
  uint32_t time = EntryTime();
  // Worker threads compress the files ahead while the entries are written in order.
  for (size_t i = 0; written && i < files.size(); ++i) written = cxCompressAhead(files[i].path.c_str()) == CX_OK;
  for (size_t i = 0; written && i < files.size(); ++i) written = WriteEntry(handle, files[i], time);
  written = written && WriteEndRecord(handle);
  // Data of a try at compressing that was then stored may lie past the end record.
  int64_t size = written ? cxTell(handle) : -1;
  if (handle >= 0) written = cxCloseFile(handle) == CX_OK && written;
  written = written && size > 0 && truncate(temporary.c_str(), size) == 0;
  written = written && Seal(temporary, static_cast<uint64_t>(size) - stub.size(), options.signKey);
  written = written && cxIsArchive(temporary.c_str()) == CX_OK;
  if (written && rename(temporary.c_str(), options.output.c_str()) == 0) return true;
  fprintf(stderr, "mksetup: writing %s failed\n", options.output.c_str());
  unlink(temporary.c_str());
  return false;
}

// The stored script when TREE lines were expanded: a file beside the output,
// removed once the output is written.
class ExpandedScriptFile {
 public:
  ~ExpandedScriptFile() {
    if (!path_.empty()) unlink(path_.c_str());
  }
  bool Write(const std::string &beside, const std::string &text) {
    std::string pattern = beside + ".script.XXXXXX";
    int fd = mkstemp(pattern.data());
    if (fd < 0) return false;
    path_ = pattern;
    bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return close(fd) == 0 && written;
  }
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

// The files to pack (setup.ins first) with the script as stored; problems reported.
ExpandedScript CollectProduct(const Options &options, const std::string &text, std::vector<Packed> *files) {
  for (const std::string &input : options.inputs) CollectInput(input, files);
  ExpandedScript script = ExpandTrees(options.script, text, files);
  // The script given inside a directory is the one already stored as setup.ins.
  files->erase(std::remove_if(files->begin() + 1, files->end(),
                              [&](const Packed &file) { return strcasecmp(file.entry.c_str(), "setup.ins") == 0; }),
               files->end());
  SortAndCheckNames(files);
  return script;
}

// Checks the stub and the output before anything is written. 0, or the exit status.
int CheckOutput(const Options &options, const std::vector<Packed> &files) {
  CheckOutputIsNoInput(options.output, {options.script, options.stub}, files);
  if (ProblemCount() > 0) {
    fprintf(stderr, "mksetup: %s not written\n", options.output.c_str());
    return 1;
  }
  std::string why;
  if (!IsElfExecutable(options.stub, &why)) {
    fprintf(stderr, "mksetup: the stub %s is not an ELF executable: %s\n", options.stub.c_str(), why.c_str());
    return 2;
  }
  if (cxIsArchive(options.stub.c_str()) == CX_OK) {
    fprintf(stderr, "mksetup: the stub %s already carries an archive\n", options.stub.c_str());
    return 2;
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 3 && strcmp(argv[1], "--new-key") == 0) return NewKey(argv[2]);
  Options options;
  if (!ParseArguments(argc, argv, &options)) {
    bool help = argc > 1 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0);
    fputs(USAGE, help ? stdout : stderr);
    return help ? 0 : 2;
  }
  if (options.stub.empty()) options.stub = DefaultStub();
  cxInit();
  (void)cxSetThreads(options.threads);  // checked by ParseArguments: cannot be refused
  struct stat status;
  std::string text;
  if (stat(options.script.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || !ReadWhole(options.script, &text)) {
    fprintf(stderr, "mksetup: cannot read the script %s\n", options.script.c_str());
    return 2;
  }
  std::vector<Packed> files{Packed{"setup.ins", options.script, static_cast<uint64_t>(status.st_size),
                                   status.st_mode, status.st_dev, status.st_ino}};
  ExpandedScript script = CollectProduct(options, text, &files);
  AskedOrder asked = CheckScript(options.script, script, files);
  if (options.printScript) {
    fwrite(script.text.data(), 1, script.text.size(), stdout);
    return ProblemCount() > 0 ? 1 : 0;
  }
  if (ProblemCount() > 0) {
    fprintf(stderr, "mksetup: %d problem%s: %s not written\n", ProblemCount(), ProblemCount() == 1 ? "" : "s",
            options.output.c_str());
    return 1;
  }
  if (int failed = CheckOutput(options, files); failed != 0) return failed;
  ExpandedScriptFile stored;
  if (script.expanded) {
    if (!stored.Write(options.output, script.text)) {
      fprintf(stderr, "mksetup: cannot write the expanded script beside %s: %s\n", options.output.c_str(),
              strerror(errno));
      return 2;
    }
    files.front().path = stored.path();
    files.front().size = script.text.size();
  }
  bool written = WriteSetup(options, InAskedOrder(files, asked));
  cxCleanup();
  if (!written) return 2;
  printf("mksetup: %s: %zu files\n", options.output.c_str(), files.size());
  return 0;
}
