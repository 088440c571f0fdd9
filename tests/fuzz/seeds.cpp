// fuzz_seeds: writes the starting corpora of the fuzz targets into
// OUT/<target>/: the reference archives of the independent writer, archives
// that this engine writes (compressed, stored, enciphered, with directory
// parts, behind a small ELF host), a few hand-built hostile entries, the
// compressed streams of all of these for the decoder, and setup scripts.
//
//   fuzz_seeds OUT REFERENCE_DIR SAMPLE_SCRIPT
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "arqbuild.h"
#include "cx.h"
#include "fuzz_support.h"
#include "setup/keys.h"
#include "setup/trailer.h"

namespace {

using testing_support::ArchiveBytes;
using testing_support::EntryFields;
using testing_support::Stored;

constexpr char PASSWORD[] = "Secret-42";   // the reference archives' password, used by the targets too
constexpr size_t LARGEST_ARCHIVE_SEED = 64 * 1024;
constexpr size_t LARGEST_HOST_SEED = 400 * 1024;
constexpr uint32_t LARGEST_DECODED = (1u << 20) - 1;  // what the decoder targets declare at most

std::string ReadWhole(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void Put(const std::string &directory, const std::string &name, const std::string &bytes) {
  mkdir(directory.c_str(), 0755);
  fuzz::WriteBytes(directory + "/" + name, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

std::string Little(uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
  return bytes;
}

// Files to pack: text, repetitive and random bytes, and one in a subdirectory.
void MakeSources(const std::string &directory) {
  std::mt19937 random(7);
  std::string text, runs, noise;
  for (int line = 0; line < 300; ++line) text += "line " + std::to_string(line) + " of a text file to pack\r\n";
  for (int i = 0; i < 20000; ++i) runs += static_cast<char>("abcab"[i % 5] + (i / 4096));
  for (int i = 0; i < 3000; ++i) noise += static_cast<char>(random());
  Put(directory, "text.txt", text);
  Put(directory, "runs.bin", runs);
  Put(directory, "noise.bin", noise);
  Put(directory, "empty.dat", "");
  Put(directory + "/sub", "deep.txt", text.substr(0, 700));
}

// An archive of the sources written by the engine; empty when that failed.
std::string EngineArchive(const std::string &sources, const std::string &name, int32_t mode, bool encipher) {
  std::string archive = sources + "/../" + name;
  char previous[4096];
  if (getcwd(previous, sizeof previous) == nullptr || chdir(sources.c_str()) != 0) return {};
  cxInit();
  bool written = (!encipher || cxSetPassword(PASSWORD) == CX_OK) && cxOpenArchive(archive.c_str(), mode) == CX_OK;
  if (written) {
    written = cxAdd((mode & CX_MODE_SUBDIRS) ? "*" : "*.*") == CX_OK && cxProcessArchive() == CX_OK;
    written = cxCloseArchive() == CX_OK && written;
  }
  cxCleanup();
  if (chdir(previous) != 0) return {};
  return written ? ReadWhole(archive) : std::string();
}

// A 64-bit ELF header whose one program header covers the first imageSize
// bytes, a signature among its "constants", and the archive behind it.
std::string ElfHost(const std::string &archive, size_t imageSize) {
  std::string image(imageSize, '\0');
  auto put = [&](size_t at, uint64_t value, int width) {
    for (int i = 0; i < width; ++i) image[at + i] = static_cast<char>(value >> (8 * i));
  };
  image.replace(0, 4, "\x7f" "ELF");
  image[4] = 2;  // 64-bit
  image[5] = 1;  // little-endian
  put(32, 64, 8);   // program headers at 64
  put(52, 64, 2);   // header size
  put(54, 56, 2);   // program header size
  put(56, 1, 2);    // one program header
  put(64 + 8, 0, 8);            // its file offset
  put(64 + 32, imageSize, 8);   // its size in the file
  image.replace(imageSize / 2, 4, "\x67\x57\x04\x01");
  return image + archive;
}

// Entries that the reader must refuse or survive.
std::vector<std::pair<std::string, std::string>> HostileArchives() {
  EntryFields dotdot = Stored("../escape.txt", "out");
  EntryFields absolute = Stored("/etc/absolute", "abs");
  EntryFields drive = Stored("C:\\drive.txt", "drv");
  EntryFields control = Stored("bell\x07name\n.txt", "ctl");
  EntryFields huge = Stored("huge.bin", "tiny");
  huge.originalSize = huge.compressedSize = 0xFFFFFFFFu;
  EntryFields hugeCompressed = Stored("huge2.bin", "\x12\x34\x56\x78");
  hugeCompressed.method = 2;
  hugeCompressed.originalSize = 0xFFFFFFF0u;
  EntryFields extra = Stored("extra.txt", "with an extra field");
  extra.extra = std::string(40, 'x');
  EntryFields spanned = Stored("span.bin", "piece");
  spanned.flags = 0x0A;
  spanned.needed = 0x30;
  return {{"escapes.arq", ArchiveBytes({dotdot, absolute, drive, Stored("ok.txt", "fine")})},
          {"control.arq", ArchiveBytes({control})},
          {"huge.arq", ArchiveBytes({huge, hugeCompressed})},
          {"extra.arq", ArchiveBytes({extra, spanned})}};
}

// The decoder targets' inputs for every compressed entry of an archive:
// original size, CRC, flag byte (1 for text), the stored bytes.
// Journals, manifests and response files. The journal's and manifest's
// paths name the fuzz targets' installed tree (installed_tree.h), with the
// sizes and CRC-32 of some of its files, right and wrong.
std::vector<std::pair<std::string, std::string>> TransactionTexts() {
  auto sized = [](const std::string &bytes) {
    char crc[16];
    snprintf(crc, sizeof crc, "%08x", cxUpdateCRC32(0, bytes.data(), static_cast<int32_t>(bytes.size())));
    return std::to_string(bytes.size()) + " " + crc;
  };
  const std::string head = "veltrane-journal 1\nrun veltrane-0badc0de 12345\nproduct Fuzz%20Product\n";
  const std::string manifestHead = "veltrane-manifest 1\nproduct Fuzz\nversion 1.0\nroot @ROOT@\n";
  return {
      {"journal-undo", head + "dir @ROOT@/empty\nuse @ROOT@/doc\nnew " + sized("alpha\n") + " @ROOT@/a.txt\nnew " +
                           sized("wrong\n") + " @ROOT@/doc/b.txt\nreplace " + sized("charlie\n") +
                           " @ROOT@/doc/c.txt .veltrane-0badc0de-3.old\nobject @ROOT@/veltrane-x.desktop\n"
                           "profile InstallRoot C:%5COld\nprofile InstallType\nnew " +
                           sized("delta\n") + " @ROOT@/link/d.txt\n"},
      {"journal-cut", head + "dir @ROOT@/doc\nnew 6 0"},
      {"manifest-whole", manifestHead + "uninstaller a.txt\ndir .\ndir doc\ndir empty\nfile " + sized("alpha\n") +
                             " a.txt\nfile " + sized("bravo\n") + " doc/b.txt\nfile " + sized("delta\n") +
                             " link/d.txt\nobject @ROOT@/veltrane-x.desktop\nprofile InstallRoot\n"},
      {"manifest-hostile", manifestHead + "file " + sized("echo\n") + " ../outside/e.txt\ndir ..\n"},
      {"manifest-outside", "veltrane-manifest 1\nproduct Fuzz\nroot @OUTSIDE@\nfile " + sized("delta\n") + " d.txt\n"},
      {"response-readme", "# answers\npress Yes              # a button by its label\npress Next\ntype C:\\Apps\\Alpha\n\n"
                          "untick Samples\nshow\n"},
      {"response-bad", "press Next\njump somewhere\n"},
  };
}

void PutStreams(const std::string &directory, const std::string &name, const std::string &archiveBytes) {
  std::string path = fuzz::Scratch() + "/archive.tmp";
  Put(fuzz::Scratch(), "archive.tmp", archiveBytes);
  int32_t handle = cxOpenFile(path.c_str(), CX_OPEN_READ);
  if (handle < 0) return;
  CX_ENTRY entry{};
  entry.hIn = handle;
  int count = 0;
  for (int16_t result = cxFirst(&entry); result == CX_OK; result = cxNext(&entry)) {
    if (entry.nMethod != CX_METHOD_COMPRESSED || entry.lCompressed_Size > LARGEST_ARCHIVE_SEED ||
        entry.lOriginal_Size > LARGEST_DECODED)
      continue;
    int64_t data = cxTell(handle);
    std::string stored(entry.lCompressed_Size, '\0');
    int32_t got = cxRead(handle, stored.data(), static_cast<int32_t>(stored.size()));
    if (cxLseek(handle, data, CX_SEEK_SET) != data) break;
    if (got != static_cast<int32_t>(stored.size())) continue;
    std::string seed = Little(entry.lOriginal_Size) + Little(entry.lCRC) + std::string(1, (entry.nFlags & 1) ? 1 : 0);
    Put(directory, name + "." + std::to_string(count++), seed + stored);
  }
  cxCloseFile(handle);
  unlink(path.c_str());
}

std::vector<std::string> Scripts(const std::string &sample) {
  return {
      ReadWhole(sample),
      "P\r\n1.0\r\nCOMPONENT;1;7;10;C;desc; with ;\r\nFILE;1;a.txt;<INSTALLDEST>\\a.txt;10\r\n---\r\n",
      "P\n2.10\nOPTION;opt\nEXECUTE;E.EXE;a;b\nOBJECT;WPFolder;T;\"A=1;B=<INSTALLDEST>\";<WP_DESKTOP>\n"
      "DIRECTORY;<INSTALLDEST><INSTALLDEST>\\x\nFILEX;\nFILE;0;;X;5\n---\nBEGINREADME\nr\nENDREADME\n",
      std::string(300, 'N') + "\n" + std::string(20, '9') + "\n# c\n  COMPONENT;1;1;1;x;y\nCOMPONENT;-1;99999999999;0;;\n",
  };
}

// Setup files for the trailer's reader: a host with its archive, sealed
// unsigned and signed, and the signed one's public key file.
std::vector<std::pair<std::string, std::string>> SealedFiles(const std::string &host, const std::string &work) {
  std::vector<std::pair<std::string, std::string>> sealed;
  std::string keyPath = work + "/seed-key", error;
  QsPublicKey publicKey;
  if (!QsMakeKeyPair(keyPath, &publicKey, &error)) keyPath.clear();
  for (const std::string &key : {std::string(), keyPath}) {
    const std::string path = work + "/sealed.run";
    fuzz::WriteBytes(path, reinterpret_cast<const uint8_t *>(host.data()), host.size());
    int fd = open(path.c_str(), O_RDWR);
    if (fd >= 0 && QsAppendTrailer(fd, host.size() / 2, key, &error))
      sealed.push_back({key.empty() ? "sealed-unsigned.run" : "sealed-signed.run", ReadWhole(path)});
    if (fd >= 0) close(fd);
    unlink(path.c_str());
  }
  if (!keyPath.empty()) sealed.push_back({"public-key", ReadWhole(keyPath + ".pub")});
  return sealed;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: fuzz_seeds OUT REFERENCE_DIR SAMPLE_SCRIPT\n");
    return 2;
  }
  const std::string out = argv[1], reference = argv[2];
  mkdir(out.c_str(), 0755);
  const std::string work = fuzz::Scratch() + "/sources";
  MakeSources(work);

  std::vector<std::pair<std::string, std::string>> archives;  // name, bytes
  for (const std::string &name : fuzz::List(reference)) {
    bool archive = name.size() > 4 && (name.substr(name.size() - 4) == ".arq" || name.substr(name.size() - 4) == ".exe");
    if (archive) archives.push_back({"reference-" + name, ReadWhole(reference + "/" + name)});
  }
  for (const char *disk : {"disk1", "disk2", "disk3"})
    archives.push_back({std::string("spanned-") + disk, ReadWhole(reference + "/spanned/" + disk + "/SPAN.ARQ")});
  const struct {
    const char *name;
    int32_t mode;
    bool encipher;
  } written[] = {{"own-compressed.arq", 0, false},
                 {"own-stored.arq", CX_MODE_STORE, false},
                 {"own-enciphered.arq", 0, true},
                 {"own-subdirs.arq", CX_MODE_SUBDIRS, false}};
  std::string ownArchive;
  for (const auto &form : written) {
    std::string bytes = EngineArchive(work, form.name, form.mode, form.encipher);
    if (bytes.empty()) {
      fprintf(stderr, "fuzz_seeds: the engine could not write %s\n", form.name);
      return 1;
    }
    if (ownArchive.empty()) ownArchive = bytes;
    archives.push_back({form.name, bytes});
  }
  archives.push_back({"own-elf-host.exe", ElfHost(ownArchive, 8192)});
  for (const auto &hostile : HostileArchives()) archives.push_back(hostile);

  cxInit();
  for (const auto &[name, bytes] : archives) {
    bool host = name.find(".exe") != std::string::npos;
    if (bytes.size() <= LARGEST_ARCHIVE_SEED) {
      Put(out + "/header", name, bytes);
      Put(out + "/extract", name, bytes);
    }
    if ((host || name.find("prefixed") != std::string::npos || name.rfind("own-", 0) == 0) &&
        bytes.size() <= LARGEST_HOST_SEED)
      Put(out + "/locate", name, bytes);
    PutStreams(out + "/decode", name, bytes);
    if (name.find("enciphered") != std::string::npos || name.find("encrypted") != std::string::npos)
      PutStreams(out + "/decode_password", name, bytes);
  }
  cxCleanup();
  for (const auto &[name, bytes] : SealedFiles(ElfHost(ownArchive, 8192), work)) Put(out + "/trailer", name, bytes);
  std::vector<std::string> scripts = Scripts(argv[3]);
  for (size_t i = 0; i < scripts.size(); ++i) Put(out + "/script", "script" + std::to_string(i), scripts[i]);
  for (const auto &[name, text] : TransactionTexts()) Put(out + "/" + name.substr(0, name.find('-')), name, text);
  return 0;
}
