// manifest.h: the two files an install keeps with the product's data, as text:
// the journal of a run that has not finished (what it created, placed and
// replaced, so that it can be undone) and the manifest of a finished install
// (what an uninstall may remove). Both are read back from the disk, where
// anyone with the user's rights may have changed them, so the readers take
// them as untrusted: a line that does not parse is refused (the manifest) or
// ends the journal there, and paths are checked before anything acts on them
// (see QsPathToRemove).
#ifndef SETUP_MANIFEST_H
#define SETUP_MANIFEST_H

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

// A field of a line: bytes outside "!" to "~", and "%", are written as "%XX".
[[nodiscard]] std::string QsEscapeField(const std::string &text);
// The text of a field; false when it holds a "%" that is not followed by two hex digits.
[[nodiscard]] bool QsUnescapeField(const std::string &field, std::string *text);

// ---------------------------------------------------------------------------
// Journal
// ---------------------------------------------------------------------------
enum class QsJournalKind {
  Directory,  // path: a directory this run created
  Used,       // path: a directory this run makes temporary files in
  New,        // path, size, crc: a file placed where there was none
  Replace,    // path, size, crc, backup: an existing file moved aside to backup (a name in its directory)
  Object,     // path: a desktop entry this run created
  Profile     // key, old value (hasValue false: the key was missing)
};

struct QsJournalRecord {
  explicit QsJournalRecord(QsJournalKind kind = QsJournalKind::Directory, std::string path = {}, std::string second = {})
      : kind(kind), path(std::move(path)), second(std::move(second)) {}
  QsJournalKind kind;
  std::string path;    // host path (Profile: the key)
  std::string second;  // Replace: the backup's name; Profile: the old value
  uint64_t size = 0;
  uint32_t crc = 0;
  bool hasValue = false;
};

struct QsJournal {
  std::string run;      // the run's name: temporary and backup files begin with "." + run
  long pid = 0;         // the process that wrote it
  std::string product;  // the product name
  std::vector<QsJournalRecord> records;
};

// The first lines of a journal.
[[nodiscard]] std::string QsJournalHead(const QsJournal &journal);
// The line of one record, with its line feed.
[[nodiscard]] std::string QsJournalLine(const QsJournalRecord &record);
// Reads a journal. False when the text is no journal (its head is missing or
// damaged); otherwise the records up to the first line that does not parse
// (a run killed while it wrote a line leaves a partial last line).
[[nodiscard]] bool QsParseJournal(const std::string &text, QsJournal *journal);

// ---------------------------------------------------------------------------
// Manifest
// ---------------------------------------------------------------------------
struct QsManifestFile {
  std::string path;  // below the root, "/" between parts
  uint64_t size = 0;
  uint32_t crc = 0;  // CRC-32 of the file's bytes
};

struct QsManifest {
  std::string product;                // the product name
  std::string version;
  std::string root;                   // the destination as a canonical host path
  std::string uninstaller;            // the uninstall program, below the root; empty when none
  std::vector<QsManifestFile> files;  // below the root
  std::vector<std::string> directories;  // created by the setup, below the root, parents first
  std::vector<std::string> objects;   // desktop entries, host paths
  std::vector<std::string> profileKeys;  // keys of the product's profile record
};

[[nodiscard]] std::string QsManifestText(const QsManifest &manifest);
// Reads a manifest; false (with the reason) when any line does not parse or a
// field is missing. Whether its paths are safe to remove is not judged here.
[[nodiscard]] bool QsParseManifest(const std::string &text, QsManifest *manifest, std::string *error);

// True when a path below a root is one to act on: relative, parts separated
// by one "/", none of them empty, "." or "..", and no "\" anywhere.
[[nodiscard]] bool QsPlainRelativePath(const std::string &path);
// True when a path is "/" or absolute with plain parts below it (the form
// the journal and the manifest use; no way to name one place twice).
[[nodiscard]] bool QsPlainAbsolutePath(const std::string &path);
// True when an absolute host path must never be removed nor be the root of
// an uninstall: "/", the home directory, a directory of the system (/usr,
// /etc, /usr/share, /var/lib, ...) or one directly below /home.
[[nodiscard]] bool QsProtectedPath(const std::string &path);

#endif  // SETUP_MANIFEST_H
