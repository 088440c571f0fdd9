// mksetup: builds a setup executable: the setup stub with an archive appended
// that holds setup.ins and the product's files. The script is checked against
// the files with the setup's own parser (every problem named with its line),
// entries are written in the order the setup asks for them, with a fixed
// time, so the same input gives the same bytes, a digest trailer (signed on
// request) closes the file, and the result is written under a temporary name
// and renamed into place with mode 0755.
#include <dirent.h>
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
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cx.h"
#include "setup/keys.h"
#include "setup/parser/parser.h"
#include "setup/trailer.h"

namespace {

constexpr char USAGE[] =
    "usage: mksetup -o OUT.run --script setup.ins [--stub FILE] [--sign KEY] FILE...|DIR...\n"
    "       mksetup --new-key KEY\n"
    "Packs the script and the product's files behind the setup program, compressed.\n"
    "  -o OUT            the setup executable to write (mode 0755)\n"
    "  --script FILE     the setup script, stored as setup.ins\n"
    "  --stub FILE       the setup program to use (default: the one installed or built with mksetup)\n"
    "  --sign KEY        sign the file with the secret key in KEY (its runs can then be\n"
    "                    checked with --verify-key KEY.pub)\n"
    "  --new-key KEY     make a key pair: the secret key KEY (mode 0600) and the public KEY.pub\n"
    "  FILE, DIR         the files to pack; a directory gives every file below it\n"
    "Entries are named by the files' base names, as FILE records name them. Entry times are\n"
    "SOURCE_DATE_EPOCH (default 2000-01-01), so the same input gives the same bytes.\n"
    "Exit status: 0 written (warnings may be printed), 1 problems in the input, 2 failure.\n";

constexpr uint32_t DEFAULT_ENTRY_TIME = 946684800;  // 2000-01-01 00:00:00 UTC

struct Packed {
  std::string entry;  // stored name
  std::string path;   // host file
  uint64_t size;
  mode_t mode;
};

struct Options {
  std::string output, script, stub, signKey;  // stub empty: the default
  std::vector<std::string> inputs;
};

int problems = 0;

void Problem(const std::string &where, const std::string &text) {
  fprintf(stderr, "%s: error: %s\n", where.c_str(), text.c_str());
  ++problems;
}

void Warning(const std::string &where, const std::string &text) {
  fprintf(stderr, "%s: warning: %s\n", where.c_str(), text.c_str());
}

bool ParseArguments(int argc, char **argv, Options *options) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if ((arg == "-o" || arg == "--script" || arg == "--stub" || arg == "--sign") && i + 1 < argc) {
      std::string &into = arg == "-o"       ? options->output
                          : arg == "--script" ? options->script
                          : arg == "--sign"   ? options->signKey
                                              : options->stub;
      into = argv[++i];
    } else if (arg == "--help" || arg == "-h" || (arg.size() > 1 && arg[0] == '-')) {
      return false;
    } else {
      options->inputs.push_back(arg);
    }
  }
  return !options->output.empty() && !options->script.empty() && !options->inputs.empty();
}

const char *BaseName(const std::string &path) {
  size_t slash = path.find_last_of('/');
  return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

void Collect(const std::string &path, std::vector<Packed> *files) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) {
    Problem(path, strerror(errno));
    return;
  }
  if (S_ISDIR(status.st_mode)) {
    DIR *directory = opendir(path.c_str());
    if (directory == nullptr) {
      Problem(path, strerror(errno));
      return;
    }
    std::vector<std::string> names;
    while (dirent *entry = readdir(directory))
      if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) names.push_back(entry->d_name);
    closedir(directory);
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) Collect(path + "/" + name, files);
    return;
  }
  if (!S_ISREG(status.st_mode)) {
    Problem(path, "not a regular file");
    return;
  }
  if (static_cast<uint64_t>(status.st_size) > 0xFFFFFFFFull) {
    Problem(path, "larger than 4 GiB: an entry cannot hold it");
    return;
  }
  files->push_back(Packed{BaseName(path), path, static_cast<uint64_t>(status.st_size), status.st_mode});
}

// Sorts the entries for the lookups (setup.ins first, then by name without regard to
// case); names that differ only in case are refused.
void SortAndCheckNames(std::vector<Packed> *files) {
  std::stable_sort(files->begin() + 1, files->end(), [](const Packed &a, const Packed &b) {
    int order = strcasecmp(a.entry.c_str(), b.entry.c_str());
    return order != 0 ? order < 0 : a.entry < b.entry;
  });
  for (size_t i = 1; i < files->size(); ++i) {
    const Packed &file = (*files)[i];
    if (file.entry.size() > CX_STORED_NAME_MAX) Problem(file.path, "the name is longer than 254 characters");
    if (!QsSafeEntryName(file.entry.c_str())) Problem(file.path, "the name cannot be an entry name");
    if (strcasecmp(file.entry.c_str(), (*files)[i - 1].entry.c_str()) == 0)
      Problem(file.path, "the name " + file.entry + " differs from " + (*files)[i - 1].path + " only in case");
  }
}

// The packed file of an entry name, letter case ignored: the script first,
// then a binary search of the others, which SortAndCheckNames ordered.
const Packed *FindEntry(const std::vector<Packed> &files, const char *name) {
  if (strcasecmp(files.front().entry.c_str(), name) == 0) return &files.front();
  auto found = std::lower_bound(files.begin() + 1, files.end(), name, [](const Packed &file, const char *key) {
    return strcasecmp(file.entry.c_str(), key) < 0;
  });
  return found != files.end() && strcasecmp(found->entry.c_str(), name) == 0 ? &*found : nullptr;
}

struct ComponentSum {
  std::string where, name;
  uint64_t declared = 0, files = 0;
};

// The entry names the FILE records ask for, in the order the setup asks:
// every component's files in script order, then the options' files.
struct AskedOrder {
  std::vector<std::string> byComponents, byOptions;
};

// Checks a record line that the setup reads; the FILE record's entry must be packed.
void CheckRecord(const std::string &where, const char *line, QsLineKind kind, const std::vector<Packed> &files,
                 ComponentSum *component, std::vector<std::string> *asked) {
  bool complete = true;
  if (kind == QS_LINE_FILE) {
    FileRecord record{};
    complete = QsParseFile(line, &record);
    asked->push_back(record.name);
    if (record.name[0] != '\0' && FindEntry(files, record.name) == nullptr)
      Problem(where, std::string("FILE entry ") + record.name + " is not packed");
    if (component != nullptr) component->files += record.size;
    const Packed *packed = FindEntry(files, record.name);
    if (packed != nullptr && packed->size != record.size)
      Warning(where, std::string("FILE ") + record.name + " says " + std::to_string(record.size) + " bytes, the file has " +
                         std::to_string(packed->size));
  } else if (kind == QS_LINE_DIRECTORY) {
    DirRecord record{};
    complete = QsParseDirectory(line, &record);
  } else if (kind == QS_LINE_OBJECT) {
    ObjectRecord record{};
    complete = QsParseObject(line, &record);
  } else if (kind == QS_LINE_EXECUTE) {
    ExecRecord record{};
    complete = QsParseExecute(line, &record);
  }
  if (!complete) Warning(where, "the setup reads this record only in part (a field is empty, missing or not a number)");
}

void CheckSum(const ComponentSum &component) {
  if (!component.where.empty() && component.declared != component.files)
    Warning(component.where, "component " + component.name + " has size " + std::to_string(component.declared) +
                                 ", its files add up to " + std::to_string(component.files));
}

void CheckScript(const std::string &path, const std::vector<Packed> &files, AskedOrder *asked) {
  FILE *script = fopen(path.c_str(), "rb");
  if (script == nullptr) {
    Problem(path, strerror(errno));
    return;
  }
  std::vector<char> line(QS_RECORD_LINE_SIZE);
  int number = 0;
  auto where = [&] { return path + ":" + std::to_string(number); };
  ++number;
  if (!QsReadLine(script, line.data(), QS_NAME_LINE_SIZE)) Problem(where(), "the script has no product name");
  else if (!strchr(line.data(), '\n') && !feof(script)) Warning(where(), "the product name is longer than 254 characters");
  ++number;
  if (!QsReadLine(script, line.data(), QS_VERSION_LINE_SIZE)) Problem(where(), "the script has no version line");
  else if (!strchr(line.data(), '\n') && !feof(script)) Warning(where(), "the version is longer than 14 characters");
  ComponentSum component;
  bool owner = false;
  std::vector<std::string> *askedHere = &asked->byComponents;
  while (QsReadLine(script, line.data(), QS_RECORD_LINE_SIZE)) {
    ++number;
    QsLineKind kind = QsClassifyLine(line.data());
    if (kind == QS_LINE_END) break;
    UtilsCleanLine(line.data());
    if (kind == QS_LINE_COMPONENT) {
      CheckSum(component);
      CompRecord record{};
      if (!QsParseComponent(line.data(), &record))
        Warning(where(), "the setup reads this component only in part");
      component = ComponentSum{where(), record.name, record.size, 0};
      owner = true;
      askedHere = &asked->byComponents;
    } else if (kind == QS_LINE_OPTION) {
      CheckSum(component);
      component = ComponentSum{};
      owner = true;
      askedHere = &asked->byOptions;
    } else if (kind == QS_LINE_OTHER && line[0] != '\0') {
      Warning(where(), "the setup ignores this line");
    } else if (kind != QS_LINE_COMMENT && kind != QS_LINE_OTHER) {
      if (!owner) Warning(where(), "the setup ignores this record: no COMPONENT or OPTION line above it");
      else CheckRecord(where(), line.data(), kind, files, component.where.empty() ? nullptr : &component, askedHere);
    }
  }
  CheckSum(component);
  fclose(script);
}

// The entries in the order the setup's copy worker asks for them, so that it
// reads the archive once, forward: setup.ins first, then each entry where a
// FILE record first names it (components, then options), then the entries no
// record names, in name order. An entry named twice is stored once.
std::vector<Packed> InAskedOrder(const std::vector<Packed> &files, const AskedOrder &asked) {
  std::vector<Packed> ordered{files.front()};
  std::vector<bool> placed(files.size(), false);
  placed[0] = true;
  for (const std::vector<std::string> *names : {&asked.byComponents, &asked.byOptions})
    for (const std::string &name : *names) {
      const Packed *packed = FindEntry(files, name.c_str());
      if (packed == nullptr) continue;
      size_t index = static_cast<size_t>(packed - files.data());
      if (placed[index]) continue;
      placed[index] = true;
      ordered.push_back(*packed);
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
  int32_t start = cxTell(handle);
  if (start < 0 || cxWriteHeader(&entry) != CX_OK) return false;
  entry.hIn = cxOpenFile(file.path.c_str(), CX_OPEN_READ);
  if (entry.hIn < 0) return false;
  int16_t compressed = cxCompressFile(&entry);
  cxCloseFile(entry.hIn);
  if (compressed != CX_OK || entry.lOriginal_Size != file.size) return false;
  int32_t end = cxTell(handle);
  entry.lTime = time;
  entry.nOwner = entry.nGroup = 0;
  snprintf(entry.szName, sizeof entry.szName, "%s", file.entry.c_str());
  return end >= 0 && cxLseek(handle, start, 0) == start && cxWriteHeader(&entry) == CX_OK &&
         cxLseek(handle, end, 0) == end;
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
  written = handle >= 0 && cxLseek(handle, 0, 2) == static_cast<int32_t>(stub.size());
  uint32_t time = EntryTime();
  for (size_t i = 0; written && i < files.size(); ++i) written = WriteEntry(handle, files[i], time);
  written = written && WriteEndRecord(handle);
  // Data of a try at compressing that was then stored may lie past the end record.
  int32_t size = written ? cxTell(handle) : -1;
  if (handle >= 0) written = cxCloseFile(handle) == CX_OK && written;
  written = written && size > 0 && truncate(temporary.c_str(), size) == 0;
  written = written && Seal(temporary, static_cast<uint64_t>(size) - stub.size(), options.signKey);
  written = written && cxIsArchive(temporary.c_str()) == CX_OK;
  if (written && rename(temporary.c_str(), options.output.c_str()) == 0) return true;
  fprintf(stderr, "mksetup: writing %s failed\n", options.output.c_str());
  unlink(temporary.c_str());
  return false;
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
  std::vector<Packed> files;
  struct stat status;
  if (stat(options.script.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    fprintf(stderr, "mksetup: cannot read the script %s\n", options.script.c_str());
    return 2;
  }
  files.push_back(Packed{"setup.ins", options.script, static_cast<uint64_t>(status.st_size), status.st_mode});
  for (const std::string &input : options.inputs) Collect(input, &files);
  // The script given inside a directory is the one already stored as setup.ins.
  files.erase(std::remove_if(files.begin() + 1, files.end(),
                             [&](const Packed &file) { return strcasecmp(file.entry.c_str(), "setup.ins") == 0; }),
              files.end());
  SortAndCheckNames(&files);
  AskedOrder asked;
  CheckScript(options.script, files, &asked);
  if (problems > 0) {
    fprintf(stderr, "mksetup: %d problem%s: %s not written\n", problems, problems == 1 ? "" : "s",
            options.output.c_str());
    return 1;
  }
  if (cxIsArchive(options.stub.c_str()) == CX_OK) {
    fprintf(stderr, "mksetup: the stub %s already carries an archive\n", options.stub.c_str());
    return 2;
  }
  bool written = WriteSetup(options, InAskedOrder(files, asked));
  cxCleanup();
  if (!written) return 2;
  printf("mksetup: %s: %zu files\n", options.output.c_str(), files.size());
  return 0;
}
