// extras: listing, testing and unpacking the archive the setup executable
// carries, through the engine's processing run. Entry names come from the
// archive: they are printed with control characters escaped.
#include "setup/extras.h"

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/printable.h"
#include "cx.h"
#include "dos/beneath.h"
#include "dos/dos.h"
#include "setup/signals.h"
#include "setup/environment.h"
#include "setup/state.h"
#include "setup/transaction.h"

namespace {

struct Report {
  FILE *out = nullptr;
  bool listOnly = false;
  bool countOnly = false;            // entries are measured, not extracted
  int64_t needed = 0;                // bytes the extraction adds to the drive
  bool overwrite = false;            // existing files are replaced
  std::vector<std::string> kept;     // existing files left as they were
  std::vector<std::string> damaged;  // "name: reason"
  int walkEnd = CX_OK;
  long entries = 0;
  std::string prefix;  // the destination as it stands in front of each target path
};

Report *report = nullptr;

// The entry's stored name: the target path less the destination in front.
const char *EntryName(const char *target) {
  size_t skip = report->prefix.size();
  return strncmp(target, report->prefix.c_str(), skip) == 0 ? target + skip : target;
}

int16_t Notice(CX_ENTRY *entry, int32_t code, int32_t value) {
  if (report == nullptr) return 0;
  // A signal cancels the run at its next step; the engine removes what it made.
  if (QsCaughtSignal() != 0) entry->nStatus = CX_STATUS_ABORT;
  if (code == CX_MSG_EXTRACTING) {
    ++report->entries;
    if (report->listOnly) {
      fprintf(report->out, "%10u  %s\n", entry->lOriginal_Size, PrintableName(EntryName(entry->szName)).c_str());
      return 1;
    }
    if (report->countOnly) {
      // A file that is kept takes no room; one that is replaced gives its own back.
      struct stat existing;
      bool exists = dos_Stat(entry->szName, &existing) == 0 && S_ISREG(existing.st_mode);
      if (!exists || report->overwrite) report->needed += int64_t{entry->lOriginal_Size} - (exists ? existing.st_size : 0);
      return 1;
    }
  } else if (code == CX_MSG_RUN_END) {
    report->walkEnd = value;
  } else if (code < 0 || code == CX_MSG_UNKNOWN_METHOD || code == CX_MSG_RENAME_FAILED ||
             code == CX_MSG_PASSWORD_NEEDED) {
    std::string reason = code < 0 ? cxResultText(code) : code == CX_MSG_UNKNOWN_METHOD ? "unknown method"
                                                       : code == CX_MSG_RENAME_FAILED ? "could not be written"
                                                                                       : "needs a password";
    report->damaged.push_back(PrintableName(EntryName(entry->szName)) + ": " + reason);
  }
  return 0;
}

// Asked for an existing target: replaced only with --overwrite.
int16_t Confirm(CX_ENTRY *entry, int32_t, int32_t) {
  if (report == nullptr || report->overwrite) return 1;
  report->kept.push_back(PrintableName(entry->szName));
  return 0;
}

// One processing run over every entry into directory (with mode's flags
// besides reading only and directory parts); 0 or 2. An entry that fails is
// reported and passed over.
int Run(const char *archive, const char *directory, int32_t mode, Report &result) {
  report = &result;
  size_t length = strlen(directory);
  bool separated = length == 0 || directory[length - 1] == '\\' || directory[length - 1] == '/';
  result.prefix = std::string(directory) + (separated ? "" : "\\");
  cxInit();
  cxRegisterFunction(CX_PROC_PROGRESS, Notice);
  cxRegisterFunction(CX_PROC_CONFIRM, Confirm);
  int status = 0;
  // Entries below folders are listed, tested and extracted with their folders.
  int16_t opened = cxOpenArchive(archive, CX_MODE_READ_ONLY | CX_MODE_SUBDIRS | CX_MODE_GO_ON | mode);
  if (opened != CX_OK) {
    fprintf(stderr, "setup: the archive cannot be read: %s\n", cxResultText(opened));
    status = 2;
  } else {
    int16_t requested = cxExtract("*", directory);
    int16_t processed = requested == CX_OK ? cxProcessArchive() : requested;
    (void)cxCloseArchive();  // read-only: closing changes no file
    if (processed != CX_OK) status = 2;
    // An entry that failed was named by its notice; otherwise say what ended the run.
    if (processed != CX_OK && result.damaged.empty()) fprintf(stderr, "setup: %s\n", cxResultText(processed));
  }
  cxRegisterFunction(CX_PROC_PROGRESS, nullptr);
  cxRegisterFunction(CX_PROC_CONFIRM, nullptr);
  cxCleanup();
  report = nullptr;
  if (QsCaughtSignal() != 0) return 2;  // stopped, not damaged: the status tells the signal
  for (const std::string &line : result.damaged) fprintf(stderr, "setup: %s\n", line.c_str());
  if (!result.damaged.empty()) status = 2;
  if (result.damaged.empty() && result.walkEnd != CX_OK && result.walkEnd != CX_END_OF_ARCHIVE) {
    fprintf(stderr, "setup: the archive is damaged after entry %ld: %s\n", result.entries, cxResultText(result.walkEnd));
    status = 2;
  }
  return status;
}

}  // namespace

int QsListArchive(const char *archive, FILE *out) {
  Report result;
  result.out = out;
  result.listOnly = true;
  return Run(archive, "", 0, result);
}

int QsCheckArchive(const char *archive, FILE *out) {
  Report result;
  result.out = out;
  // Every entry is expanded into a sink: nothing is written, no room needed.
  int status = Run(archive, "", CX_MODE_TEST, result);
  if (status == 0) fprintf(out, "%ld files checked: no damage\n", result.entries);
  return status;
}

int QsExtractArchive(const char *archive, const char *directory, bool overwrite, FILE *out) {
  // Nothing is written when the whole does not fit: the drive is not filled
  // on the way to the entry that fails.
  Report measured;
  measured.countOnly = true;
  measured.overwrite = overwrite;
  int64_t room = dos_FreeSpaceForName(directory);
  if (room >= 0 && Run(archive, directory, 0, measured) == 0 && measured.needed > room) {
    fprintf(stderr, "setup: the files need %lld bytes, %s has %lld free: nothing was extracted\n",
            static_cast<long long>(measured.needed), PrintableText(directory).c_str(), static_cast<long long>(room));
    return 2;
  }
  Report result;
  result.out = out;
  result.overwrite = overwrite;
  // Files are made below the directory through its descriptor, so that a
  // directory in it swapped for a link cannot lead them elsewhere.
  int hold = dos_HoldDirectory(directory);
  int status = Run(archive, directory, 0, result);
  dos_ReleaseDirectory(hold);
  for (const std::string &name : result.kept)
    fprintf(stderr, "setup: %s exists and was kept (--overwrite replaces existing files)\n", name.c_str());
  long extracted = result.entries - static_cast<long>(result.kept.size());
  if (status == 0) fprintf(out, "%ld files extracted into %s\n", extracted, directory);
  return status == 0 && !result.kept.empty() ? 1 : status;
}

namespace {

// Collects the first line of an entry (the product name of setup.ins).
int16_t FirstLine(void *context, const uint8_t *bytes, uint32_t count) {
  auto *line = static_cast<std::string *>(context);
  line->append(reinterpret_cast<const char *>(bytes), count);
  return line->find_first_of("\r\n") == std::string::npos && line->size() < QS_NAME_SIZE ? 0 : 1;
}

}  // namespace

void QsTellPendingRecovery(const char *archive, FILE *out) {
  std::string line;
  cxInit();
  if (cxOpenArchive(archive, CX_MODE_READ_ONLY) == CX_OK) {
    CX_ENTRY entry{};
    // FirstLine stops the expansion after the first line (CX_ERR_WRITE): the
    // line collected so far is the answer, whatever the expansion gives.
    if (cxFindEntry("setup.ins", &entry) == CX_OK) (void)cxExpandEntry(&entry, FirstLine, &line);
    (void)cxCloseArchive();  // read-only: closing changes no file
  }
  cxCleanup();
  line = line.substr(0, line.find_first_of("\r\n"));
  if (!line.empty() && QsRecoveryPending(line.c_str()))
    fprintf(out, "setup: an installation of %s did not finish; the next run of a setup for it undoes it\n",
            PrintableName(line.c_str()).c_str());
}
