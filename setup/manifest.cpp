// manifest: the text form of the journal and the manifest. One record a line,
// fields separated by one blank, each field escaped so that no blank, line
// break or control character appears in it. The readers take the files as
// untrusted: every field is checked for its form, numbers for their range.
#include "setup/manifest.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <sstream>

namespace {

// Turns the journal and manifest structures into lines of text and back. The writers pass text
// fields through QsEscapeField, so the readers can cut a line at its blanks and unescape the parts
// before checking them. Both readers start from WholeLines and a fixed first line, but treat
// damage differently: the journal reader keeps the records before the first bad line, while the
// manifest reader refuses the whole text and gives a reason. The path checks at the end look at
// the text alone, apart from the HOME variable, and nothing is kept between calls.
constexpr char JOURNAL_MAGIC[] = "veltrane-journal 1";
constexpr char MANIFEST_MAGIC[] = "veltrane-manifest 1";
constexpr size_t SIZE_DIGITS = 20;  // the most a 64-bit size has

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The result has at least one field, even for an empty line, so callers may read fields[0]
// unchecked. Doubled or trailing blanks give empty fields: "dir " becomes "dir" and "", and
// QsUnescapeField then refuses the empty one.
std::vector<std::string> SplitFields(const std::string &line) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (start <= line.size()) {
    size_t blank = line.find(' ', start);
    if (blank == std::string::npos) blank = line.size();
    fields.push_back(line.substr(start, blank - start));
    start = blank + 1;
  }
  return fields;
}

// Letting only digits through keeps out what strtoull would accept by itself, such as leading
// blanks or a sign ("-1" would wrap to the largest value). *size is written only on success.
bool ParseSize(const std::string &field, uint64_t *size) {
  if (field.empty() || field.size() > SIZE_DIGITS || field.find_first_not_of("0123456789") != std::string::npos)
    return false;
  // strtoull sets errno on overflow but does not clear it on success, so an old error would look
  // like a bad number. The length check alone is not enough: 18446744073709551616 has 20 digits
  // too, yet is one above the largest 64-bit value.
  errno = 0;
  unsigned long long value = strtoull(field.c_str(), nullptr, 10);
  if (errno != 0) return false;
  *size = value;
  return true;
}

bool ParseCrc(const std::string &field, uint32_t *crc) {
  // Exactly eight hex digits fill 32 bits, so the shifts below lose nothing. "0000001f" gives 1 *
  // 16 + 15 = 31. Upper case is read as well, though CrcText writes lower case.
  if (field.size() != 8) return false;
  uint32_t value = 0;
  for (char c : field) {
    int digit = HexValue(c);
    if (digit < 0) return false;
    value = value << 4 | static_cast<uint32_t>(digit);
  }
  *crc = value;
  return true;
}

std::string CrcText(uint32_t crc) {
  // Eight digits and the terminating zero.
  char text[9];
  snprintf(text, sizeof text, "%08x", crc);
  return text;
}

// Fields from index first on, unescaped; false when one does not unescape.
bool Unescaped(const std::vector<std::string> &fields, size_t first, std::vector<std::string> *out) {
  // Results are appended, so (*out)[i] belongs to fields[first + i]. With fewer than first + 1
  // fields the loop does not run and the result is true with nothing added; callers have to check
  // the count themselves.
  for (size_t i = first; i < fields.size(); ++i) {
    std::string text;
    if (!QsUnescapeField(fields[i], &text)) return false;
    out->push_back(text);
  }
  return true;
}

// Lines of text; a last line without its line feed is left out (it was cut
// while being written). complete tells whether there was one.
std::vector<std::string> WholeLines(const std::string &text, bool *complete) {
  // "a\nb" gives the line "a" with complete false, "a\nb\n" gives both lines with complete true.
  // Empty text counts as complete but has no lines, so callers must test for that before reading
  // lines[0].
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  *complete = start == text.size();
  return lines;
}

// On failure the record may already be partly filled, so the caller has to drop it.
bool ParseJournalRecord(const std::string &line, QsJournalRecord *record) {
  std::vector<std::string> fields = SplitFields(line);
  const std::string &kind = fields[0];
  std::vector<std::string> values;
  if (!Unescaped(fields, 1, &values)) return false;
  // Exactly one value is accepted: a surplus field makes the line invalid instead of being
  // ignored.
  auto onePath = [&](QsJournalKind which) {
    if (values.size() != 1 || !QsPlainAbsolutePath(values[0])) return false;
    record->kind = which;
    record->path = values[0];
    return true;
  };
  if (kind == "dir") return onePath(QsJournalKind::Directory);
  if (kind == "use") return onePath(QsJournalKind::Used);
  if (kind == "object") return onePath(QsJournalKind::Object);
  if (kind == "new" || kind == "replace") {
    bool replace = kind == "replace";
    // values leaves out the kind, so values[2] is fields[3], the path. The count is tested first
    // because the later operands index into both lists. Size and CRC are read from the raw fields,
    // so an escaped digit such as "%31" is refused.
    if (values.size() != (replace ? 4u : 3u) || !ParseSize(fields[1], &record->size) ||
        !ParseCrc(fields[2], &record->crc) || !QsPlainAbsolutePath(values[2]))
      return false;
    record->kind = replace ? QsJournalKind::Replace : QsJournalKind::New;
    record->path = values[2];
    if (replace) {
      // The backup is a name in the directory of the replaced file, not a path, hence no slash.
      record->second = values[3];
      if (record->second.empty() || record->second.find('/') != std::string::npos) return false;
    }
    return true;
  }
  if (kind == "profile") {
    // One value means the key did not exist before, two give its old value. An old value that was
    // empty is written as "%", so "profile key %" and "profile key" stay distinct. The key is no
    // path and gets no path check.
    if (values.empty() || values.size() > 2) return false;
    record->kind = QsJournalKind::Profile;
    record->path = values[0];
    record->hasValue = values.size() == 2;
    if (record->hasValue) record->second = values[1];
    return true;
  }
  return false;
}

}  // namespace

std::string QsEscapeField(const std::string &text) {
  // An empty field would leave two blanks in a row, which the reader refuses. A lone "%" is free
  // to stand for it because a real percent sign is written "%25".
  if (text.empty()) return "%";
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and would give a wrong index into hex.
    // As unsigned, 0xE9 splits into 14 and 9 and is written "%E9".
    unsigned char u = static_cast<unsigned char>(c);
    if (u > ' ' && u < 0x7F && c != '%') {
      out += c;
    } else {
      out += '%';
      out += hex[u >> 4];
      out += hex[u & 15];
    }
  }
  return out;
}

bool QsUnescapeField(const std::string &field, std::string *text) {
  // The output is cleared before the field is read, so text must not be the same string as field.
  // After a failure it holds whatever was decoded up to the bad character.
  text->clear();
  if (field == "%") return true;
  if (field.empty()) return false;
  for (size_t i = 0; i < field.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(field[i]);
    if (c <= ' ' || c >= 0x7F) return false;
    if (c != '%') {
      *text += field[i];
      continue;
    }
    // Both digits must lie inside the field: in "a%4" the percent sign is at 1 and 1 + 2 reaches
    // the size 3, so it is refused. "%41" passes and gives 4 * 16 + 1 = 65, the letter A.
    if (i + 2 >= field.size()) return false;
    int high = HexValue(field[i + 1]), low = HexValue(field[i + 2]);
    if (high < 0 || low < 0) return false;
    *text += static_cast<char>(high * 16 + low);
    // Skips the two digits; the loop's own step then moves past the second one.
    i += 2;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Journal
// ---------------------------------------------------------------------------
std::string QsJournalHead(const QsJournal &journal) {
  // QsParseJournal expects these three lines in this order, each ended by its line feed.
  return std::string(JOURNAL_MAGIC) + "\nrun " + QsEscapeField(journal.run) + " " + std::to_string(journal.pid) +
         "\nproduct " + QsEscapeField(journal.product) + "\n";
}

std::string QsJournalLine(const QsJournalRecord &record) {
  std::string path = QsEscapeField(record.path);
  std::string sized = std::to_string(record.size) + " " + CrcText(record.crc) + " " + path;
  // The order of the fields in each line has to match what ParseJournalRecord reads: size, CRC,
  // path, then the backup name.
  switch (record.kind) {
    case QsJournalKind::Directory: return "dir " + path + "\n";
    case QsJournalKind::Used: return "use " + path + "\n";
    case QsJournalKind::New: return "new " + sized + "\n";
    case QsJournalKind::Replace: return "replace " + sized + " " + QsEscapeField(record.second) + "\n";
    case QsJournalKind::Object: return "object " + path + "\n";
    case QsJournalKind::Profile:
      return "profile " + path + (record.hasValue ? " " + QsEscapeField(record.second) : std::string()) + "\n";
  }
  return "";
}

bool QsParseJournal(const std::string &text, QsJournal *journal) {
  *journal = QsJournal{};
  bool complete = false;
  std::vector<std::string> lines = WholeLines(text, &complete);
  // complete is not examined: a last line cut off in writing is already missing from lines, and
  // the records before it still count. The three head lines must be whole, though.
  if (lines.size() < 3 || lines[0] != JOURNAL_MAGIC) return false;
  std::vector<std::string> run = SplitFields(lines[1]), product = SplitFields(lines[2]);
  uint64_t pid = 0;
  // The run's name becomes the beginning of file names, so it may be neither empty nor hold a
  // slash. The limit on the process number is the largest signed 32-bit value, which fits a long
  // on every platform.
  if (run.size() != 3 || run[0] != "run" || !QsUnescapeField(run[1], &journal->run) || journal->run.empty() ||
      journal->run.find('/') != std::string::npos || !ParseSize(run[2], &pid) || pid > 0x7FFFFFFF)
    return false;
  journal->pid = static_cast<long>(pid);
  if (product.size() != 2 || product[0] != "product" || !QsUnescapeField(product[1], &journal->product)) return false;
  for (size_t i = 3; i < lines.size(); ++i) {
    QsJournalRecord record;
    // Stops at the first bad record without failing. Later lines are dropped even if they would
    // parse, so the result is an unbroken run of records from the start.
    if (!ParseJournalRecord(lines[i], &record)) break;
    journal->records.push_back(record);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Manifest
// ---------------------------------------------------------------------------
std::string QsManifestText(const QsManifest &manifest) {
  std::string text = std::string(MANIFEST_MAGIC) + "\n";
  text += "product " + QsEscapeField(manifest.product) + "\n";
  text += "version " + QsEscapeField(manifest.version) + "\n";
  text += "root " + QsEscapeField(manifest.root) + "\n";
  // An empty name would be written as "%", and QsParseManifest would refuse it as no plain path.
  // Leaving the line out is how "none" is stored.
  if (!manifest.uninstaller.empty()) text += "uninstaller " + QsEscapeField(manifest.uninstaller) + "\n";
  // Written in list order and read back in the same order, which keeps parents ahead of their
  // children.
  for (const std::string &directory : manifest.directories) text += "dir " + QsEscapeField(directory) + "\n";
  for (const QsManifestFile &file : manifest.files)
    text += "file " + std::to_string(file.size) + " " + CrcText(file.crc) + " " + QsEscapeField(file.path) + "\n";
  for (const std::string &object : manifest.objects) text += "object " + QsEscapeField(object) + "\n";
  for (const std::string &key : manifest.profileKeys) text += "profile " + QsEscapeField(key) + "\n";
  return text;
}

bool QsParseManifest(const std::string &text, QsManifest *manifest, std::string *error) {
  *manifest = QsManifest{};
  bool complete = false;
  std::vector<std::string> lines = WholeLines(text, &complete);
  auto fail = [&](size_t line, const char *why) {
    *error = "line " + std::to_string(line + 1) + ": " + why;
    return false;
  };
  if (!complete) return fail(lines.size(), "the last line is cut off");
  if (lines.empty() || lines[0] != MANIFEST_MAGIC) return fail(0, "not a manifest");
  bool haveProduct = false, haveRoot = false, haveVersion = false;
  for (size_t i = 1; i < lines.size(); ++i) {
    std::vector<std::string> fields = SplitFields(lines[i]);
    const std::string &kind = fields[0];
    std::vector<std::string> values;
    // A file line has its size and CRC before the path, so unescaping starts at field 3. For every
    // kind, exactly one value must then remain.
    if (!Unescaped(fields, kind == "file" ? 3 : 1, &values)) return fail(i, "a field is not escaped");
    if (values.size() != 1) return fail(i, "wrong number of fields");
    const std::string &value = values[0];
    // The flag is part of the condition, so a second product line matches no branch and ends as
    // "unknown or repeated record". Testing for an empty text would not do, since "%" is a valid
    // empty product.
    if (kind == "product" && !haveProduct) {
      manifest->product = value;
      haveProduct = true;
    } else if (kind == "version" && !haveVersion) {
      manifest->version = value;
      haveVersion = true;
    } else if (kind == "root" && !haveRoot) {
      if (!QsPlainAbsolutePath(value)) return fail(i, "the root is not an absolute path");
      manifest->root = value;
      haveRoot = true;
    } else if (kind == "uninstaller" && manifest->uninstaller.empty()) {
      if (!QsPlainRelativePath(value)) return fail(i, "not a plain path below the root");
      // No flag is needed here: the path check refuses an empty value, so a non-empty field means
      // the line was seen.
      manifest->uninstaller = value;
    } else if (kind == "dir") {
      // "." stands for the root itself, which the path check would otherwise refuse.
      if (value != "." && !QsPlainRelativePath(value)) return fail(i, "not a plain path below the root");
      manifest->directories.push_back(value);
    } else if (kind == "file") {
      QsManifestFile file;
      if (fields.size() != 4 || !ParseSize(fields[1], &file.size) || !ParseCrc(fields[2], &file.crc))
        return fail(i, "a file needs its size and CRC-32");
      if (!QsPlainRelativePath(value)) return fail(i, "not a plain path below the root");
      file.path = value;
      manifest->files.push_back(file);
    } else if (kind == "object") {
      if (!QsPlainAbsolutePath(value)) return fail(i, "a desktop entry is not an absolute path");
      manifest->objects.push_back(value);
    } else if (kind == "profile") {
      manifest->profileKeys.push_back(value);
    } else {
      return fail(i, "unknown or repeated record");
    }
  }
  // haveVersion only guards against repeats; a manifest without a version line is accepted and
  // leaves version empty.
  if (!haveProduct || !haveRoot) return fail(lines.size(), "the product or the root is missing");
  return true;
}

bool QsPlainRelativePath(const std::string &path) {
  // The layer that walks below a held directory takes "\" for a separator
  // too: a part holding one would name another place than the text says.
  if (path.empty() || path[0] == '/' || path.find('\\') != std::string::npos) return false;
  std::stringstream parts(path);
  size_t count = 0;
  for (std::string part; std::getline(parts, part, '/'); ++count)
    if (part.empty() || part == "." || part == "..") return false;
  // getline yields no empty part after a final slash: "a/" gives just "a". The last character
  // therefore needs its own test, while "a//b" is caught in the loop.
  return count > 0 && path.back() != '/';
}

bool QsPlainAbsolutePath(const std::string &path) {
  // Only one leading slash is taken off, so "//a" leaves "/a" and is refused.
  return path == "/" || (path.size() > 1 && path[0] == '/' && QsPlainRelativePath(path.substr(1)));
}

// Compares text once trailing slashes are cut; links and ".." are not resolved, so callers must
// pass a canonical path. Below /home only the first level matches: "/home/x" is protected,
// "/home/x/app" has a further slash and is not.
bool QsProtectedPath(const std::string &path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  // An empty path counts as protected, so a missing value leads to refusal.
  if (trimmed.empty() || trimmed == "/") return true;
  // With HOME unset or empty only this comparison is skipped; the fixed list and the /home rule
  // still apply.
  const char *home = getenv("HOME");
  if (home != nullptr && *home != '\0') {
    std::string homeTrimmed = home;
    while (homeTrimmed.size() > 1 && homeTrimmed.back() == '/') homeTrimmed.pop_back();
    if (trimmed == homeTrimmed) return true;
  }
  // Matched whole, not as prefixes: "/opt" is protected but "/opt/app" is not. A directory that
  // needs protection below a listed one must have its own entry.
  static const char *const system[] = {
      "/bin", "/boot", "/dev", "/etc", "/home", "/lib", "/lib32", "/lib64", "/libx32", "/media", "/mnt", "/opt",
      "/proc", "/root", "/run", "/sbin", "/srv", "/sys", "/tmp", "/usr", "/var", "/snap",
      // What the system keeps below /usr, /usr/local and /var.
      "/usr/bin", "/usr/sbin", "/usr/lib", "/usr/lib32", "/usr/lib64", "/usr/libx32", "/usr/libexec", "/usr/include",
      "/usr/share", "/usr/src", "/usr/games", "/usr/local", "/usr/local/bin", "/usr/local/sbin", "/usr/local/lib",
      "/usr/local/lib64", "/usr/local/include", "/usr/local/share", "/usr/local/src", "/usr/local/etc",
      "/usr/local/games", "/usr/local/man", "/var/lib", "/var/log", "/var/cache", "/var/spool", "/var/tmp",
      "/var/mail", "/var/opt", "/var/run", "/var/lock", "/var/backups", "/var/local", "/var/www"};
  for (const char *directory : system)
    if (trimmed == directory) return true;
  // A directory right below /home is someone's home.
  return trimmed.compare(0, 6, "/home/") == 0 && trimmed.find('/', 6) == std::string::npos;
}
