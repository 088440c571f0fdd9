// uninstall: the removal of an installed product by its manifest, and its
// three panels (confirmation, progress, summary). The manifest is read back
// from the disk and taken as untrusted: it is checked whole before anything
// is removed, every path below its root is reached from the root one part at
// a time without following a symbolic link, and a file goes only when its
// size and CRC-32 are what the install put there.
#include "setup/uninstall.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "cx.h"
#include "dos/beneath.h"
#include "setup/automation.h"
#include "setup/manifest.h"
#include "setup/resources.h"
#include "setup/state.h"
#include "setup/transaction.h"
#include "setup/utils.h"
#include "shell/shell.h"

namespace {

// Each id names one DlgTemplate below. QsRegisterUninstallResources registers the templates, and
// WinDlgBox finds them by these numbers.
enum : ULONG {
  QS_DLG_UNINSTALL_CONFIRM = 20,
  QS_DLG_UNINSTALL_PROGRESS = 21,
  QS_DLG_UNINSTALL_SUMMARY = 22,
  QS_DLG_CONFIRM_REMOVE = 23
};
constexpr ULONG QS_REMOVAL_DONE = WM_USER + 10;  // posted to the progress panel by its thread
constexpr size_t LISTED_FILES = 500;             // named one by one on the confirmation panel
constexpr LONG LAST_INCREMENT = 99;
// The profile keys an uninstall may delete. QsPlanRemoval silently drops any other key that a
// manifest names, so a damaged record cannot reach further settings.
const char *const PROFILE_KEYS[] = {"InstallRoot", "InstallVersion", "InstallType"};

// Items of the uninstall dialogs that the code reaches.
enum : ULONG {
  // Ids need to be unique only within one dialog, which is why ID_DETAILS and ID_BAR can both be
  // 102.
  ID_HEADLINE = 101,  // each dialog's first text
  ID_DETAILS = 102,   // the list of what is removed (confirmation, summary)
  ID_BAR = 102,       // the progress bar (removing)
  ID_STATUS = 103,    // "Removing %s..." (removing)
};

const DlgTemplate confirmDialog{
    QS_DLG_UNINSTALL_CONFIRM, "Uninstall", "%s", 260, 160, "8.Helv", PM_TITLEBAR,
    {
        {PM_STATIC, ID_HEADLINE, "", 8, 118, 244, 36, PM_WORDWRAP, 0},
        {PM_MLE, ID_DETAILS, "", 8, 26, 244, 88, PM_READONLY | PM_BORDER | PM_VSCROLL, 0},
        {PM_PUSHBUTTON, 1, "~Yes", 70, 6, 50, 14, PM_DEFAULT, 0},
        {PM_PUSHBUTTON, 2, "~No", 140, 6, 50, 14, 0, 0},
    }};

// Has no button: it ends only when the worker thread posts QS_REMOVAL_DONE.
const DlgTemplate progressDialog{
    QS_DLG_UNINSTALL_PROGRESS, "Removing", "%s", 240, 80, "8.Helv", PM_TITLEBAR,
    {
        {PM_STATIC, ID_HEADLINE, "Setup is removing %s from your computer.", 8, 56, 224, 18, PM_WORDWRAP, 0},
        {PM_SLIDER, ID_BAR, "", 8, 30, 224, 20, PM_READONLY, 0},
        {PM_STATIC, ID_STATUS, "", 8, 10, 224, 12, PM_TEXT_CENTER, 0},
    }};

// Uses the same item ids as confirmDialog for its text and list, so ListDlgProc can fill either
// one.
const DlgTemplate summaryDialog{
    QS_DLG_UNINSTALL_SUMMARY, "Removed", "%s", 260, 150, "8.Helv", PM_TITLEBAR,
    {
        {PM_STATIC, ID_HEADLINE, "", 8, 112, 244, 32, PM_WORDWRAP, 0},
        {PM_MLE, ID_DETAILS, "", 8, 26, 244, 82, PM_READONLY | PM_BORDER | PM_VSCROLL, 0},
        {PM_PUSHBUTTON, 1, "OK", 105, 6, 50, 14, PM_DEFAULT, 0},
    }};

// No is the default button here, unlike in confirmDialog, so pressing Enter keeps the earlier
// installation.
const DlgTemplate removeEarlierDialog{
    QS_DLG_CONFIRM_REMOVE, "Earlier installation", "%s", 220, 80, "8.Helv", PM_TITLEBAR,
    {
        {PM_STATIC, ID_HEADLINE, "", 8, 30, 204, 42, PM_WORDWRAP, 0},
        {PM_PUSHBUTTON, 1, "~Yes", 50, 6, 50, 14, 0, 0},
        {PM_PUSHBUTTON, 2, "~No", 120, 6, 50, 14, PM_DEFAULT, 0},
    }};

// Counts the parts of a relative path: "." gives 0, "bin" gives 1 and "bin/data" gives 2.
// QsPlanRemoval sorts by it.
size_t Depth(const std::string &relative) {
  return relative == "." ? 0 : static_cast<size_t>(std::count(relative.begin(), relative.end(), '/')) + 1;
}

// Menu entries lie outside the product's root, so they are limited by name instead:
// "/x/veltrane-a.desktop" passes, while "/x/a.desktop" and "/x/veltrane-a.txt" do not.
bool IsObjectPath(const std::string &path) {
  std::string name = path.substr(path.rfind('/') + 1);
  auto endsWith = [&](const char *end) {
    size_t length = strlen(end);
    return name.size() > length && name.compare(name.size() - length, length, end) == 0;
  };
  return QsPlainAbsolutePath(path) && name.rfind("veltrane-", 0) == 0 && (endsWith(".desktop") || endsWith(".directory"));
}

// Directories below the removal's root, reached from the root without
// following a link; the last one opened is kept for the next file.
class Below {
 public:
  // A root that cannot be opened leaves root_ at -1. Parent then answers -1 for every path, and
  // QsRemove deletes no file.
  explicit Below(const std::string &root) : root_(QsOpenPlainDirectory(root)) {}
  ~Below() {
    if (held_ >= 0) close(held_);
    if (root_ >= 0) close(root_);
  }
  // The directory holding relative, with *name set to its last part; -1 when it cannot be reached.
  int Parent(const std::string &relative, std::string *name) {
    // "bin/data/x" splits into the directory "bin/data" and the name "x"; "x" alone has an empty
    // directory and is looked up in the root itself.
    size_t slash = relative.rfind('/');
    *name = slash == std::string::npos ? relative : relative.substr(slash + 1);
    std::string directory = slash == std::string::npos ? "" : relative.substr(0, slash);
    if (directory.empty() || root_ < 0) return root_;
    // Files of one directory that follow each other in the manifest share one open descriptor. A
    // failed open leaves held_ negative, so it is tried again on the next call.
    if (held_ >= 0 && heldPath_ == directory) return held_;
    // The descriptor handed out earlier is closed here. Callers must therefore finish with it
    // before asking for another directory, and must not close it themselves.
    if (held_ >= 0) close(held_);
    held_ = dos_OpenDirBeneath(root_, directory.c_str(), false);
    heldPath_ = directory;
    return held_;
  }

 private:
  int root_;
  int held_ = -1;
  std::string heldPath_;
};

// Removes the root directory when it is empty, reached without following a link.
void RemoveRoot(const std::string &root) {
  size_t slash = root.rfind('/');
  // For "/app" the last slash is at 0 and the part before it would be empty, so the parent is
  // given as "/".
  int parent = QsOpenPlainDirectory(slash == 0 ? "/" : root.substr(0, slash));
  if (parent < 0) return;
  // AT_REMOVEDIR fails on a directory that still holds something. The result is ignored because a
  // root with kept or foreign files is meant to stay.
  unlinkat(parent, root.substr(slash + 1).c_str(), AT_REMOVEDIR);
  close(parent);
}

std::string Joined(const std::string &root, const std::string &relative) {
  if (relative == ".") return root;
  // A root of "/" already ends in the separator; "/opt/a" and "bin/x" give "/opt/a/bin/x".
  return root == "/" ? "/" + relative : root + "/" + relative;
}

// The list the confirmation panel shows.
std::string RemovalList(const QsRemoval &removal) {
  std::string text = QsFillText("In %s:\n", {removal.root.c_str()});
  size_t listed = 0;
  for (const QsManifestFile &file : removal.files) {
    // With 502 files, the first 500 are named and the line after the loop adds "... and 2 more
    // files". Menu entries are all listed.
    if (++listed > LISTED_FILES) break;
    text += "  " + file.path + "\n";
  }
  if (removal.files.size() > LISTED_FILES)
    text += "  ... and " + std::to_string(removal.files.size() - LISTED_FILES) + " more files\n";
  for (const std::string &object : removal.objects) text += object + "\n";
  return text;
}

// ---------------------------------------------------------------------------
// The panels
// ---------------------------------------------------------------------------
struct ProgressRun {
  // Shared by RunRemoval, the progress panel and the worker thread. The removal it points to must
  // stay alive and unchanged until the worker has been joined.
  const QsRemoval *removal = nullptr;
  std::string product;
  HWND panel = nullptr;
  // Written by the worker; RunRemoval reads it only after the join.
  QsRemovalReport report;
  std::thread worker;
};

// Called by QsRemove on the worker thread, before the file at path is handled, so done counts the
// files already dealt with.
void TellProgress(void *context, size_t done, const std::string &path) {
  auto *run = static_cast<ProgressRun *>(context);
  size_t total = run->removal->files.size();
  // With 4 files the positions are 0, 25, 50 and 75. An empty list is answered with 0 to avoid
  // dividing by zero.
  LONG position = total == 0 ? 0 : static_cast<LONG>(std::min<size_t>(done * 100 / total, LAST_INCREMENT));
  WinSetWindowText(WinWindowFromID(run->panel, ID_STATUS), QsFillText("Removing %s...", {path.c_str()}).c_str());
  WinSendMsg(WinWindowFromID(run->panel, ID_BAR), SLM_SETSLIDERINFO, MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE),
             MPFROMLONG(position));
}

MRESULT ProgressDlgProc(HWND panel, ULONG message, MPARAM mp1, MPARAM mp2) {
  if (message == WM_INITDLG) {
    auto *run = static_cast<ProgressRun *>(PVOIDFROMMP(mp2));
    WinSetWindowPtr(panel, QWL_USER, run);
    QsFillWindowText(panel, {prodname});
    QsFillWindowText(WinWindowFromID(panel, ID_HEADLINE), {prodname});
    CenterDialog(panel);
    // Must be set before the thread starts, since both TellProgress and the closing message use
    // it.
    run->panel = panel;
    run->worker = std::thread([run] {
      // Passing true also removes the menu entries and profile keys, as this is a full uninstall.
      run->report = QsRemove(*run->removal, run->product, true, TellProgress, run);
      // Posted after the report is stored. The message lets the panel's own thread dismiss the
      // dialog instead of the worker.
      WinPostMsg(run->panel, QS_REMOVAL_DONE, 0, 0);
    });
    return 0;
  }
  if (message == QS_REMOVAL_DONE) {
    WinDismissDlg(panel, 1);
    return 0;
  }
  // Nothing stops a removal half way: closing waits for its end.
  if (message == WM_CLOSE) return 0;
  return WinDefDlgProc(panel, message, mp1, mp2);
}

MRESULT ListDlgProc(HWND dialog, ULONG message, MPARAM mp1, MPARAM mp2) {
  if (message == WM_INITDLG) {
    // ShowList passes this pair: first is the headline text, second the list.
    const auto *texts = static_cast<const std::pair<std::string, std::string> *>(PVOIDFROMMP(mp2));
    QsFillWindowText(dialog, {prodname});
    WinSetWindowText(WinWindowFromID(dialog, ID_HEADLINE), texts->first.c_str());
    WinSetWindowText(WinWindowFromID(dialog, ID_DETAILS), texts->second.c_str());
    // When nothing was kept the summary has no list, so the empty box is hidden.
    if (texts->second.empty()) WinShowWindow(WinWindowFromID(dialog, ID_DETAILS), false);
    CenterDialog(dialog);
    return 0;
  }
  return WinDefDlgProc(dialog, message, mp1, mp2);
}

// A dialog with a text and a list; its result (1 for Yes or OK).
[[nodiscard]] ULONG ShowList(ULONG dialog, const std::string &text, const std::string &list, const char *yes, const char *no) {
  // Can live on the stack because WinDlgBox returns only after the dialog has ended.
  std::pair<std::string, std::string> texts{text, list};
  QsReportMessage(title, text.c_str());
  ULONG result = WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, ListDlgProc, 0, dialog, &texts);
  // Any result other than 1 is recorded as the second label, including a dialog closed without a
  // button.
  QsRecordPress(result == 1 ? yes : no);
  return result;
}

std::string KeptList(const QsRemovalReport &report) {
  std::string list;
  for (const std::string &path : report.kept) list += path + "\n";
  return list;
}

// Removes what the manifest names, after asking; the exit status.
int RunRemoval(const QsManifest &manifest) {
  QsRemoval removal;
  std::string why;
  // The whole manifest is checked before the question is asked, so a refusal comes before any
  // change.
  if (!QsPlanRemoval(manifest, &removal, &why)) {
    Inform(title, QsFillText("Setup will not remove %s: its record names %s.  Nothing has been removed.",
                             {prodname, why.c_str()})
                      .c_str());
    return QS_REFUSED;
  }
  std::string question = QsFillText(
      "This will remove %s from your computer: the files and directories listed below, its menu entries and its "
      "record.  Files that were changed after they were installed are kept.  Do you want to continue?",
      {prodname});
  // Declining gives the same status as a removal that left files behind.
  if (ShowList(QS_DLG_UNINSTALL_CONFIRM, question, RemovalList(removal), "Yes", "No") != 1) return QS_SOME_KEPT;
  // A dry run still asks the question, then reports the files and menu entries and returns before
  // the worker, the manifest or the data folder is touched.
  if (qsDryRun) {
    for (const QsManifestFile &file : removal.files) QsReportDryRun("remove", Joined(removal.root, file.path));
    for (const std::string &object : removal.objects) QsReportDryRun("remove", object);
    return QS_REMOVED;
  }
  ProgressRun run;
  run.removal = &removal;
  run.product = prodname;
  // The progress dialog ends itself when the removal is done; its result says nothing more.
  (void)WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, ProgressDlgProc, 0, QS_DLG_UNINSTALL_PROGRESS, &run);
  // The join must come before run.report is read and before run goes out of scope, because
  // destroying a std::thread that is still joinable ends the program.
  if (run.worker.joinable()) run.worker.join();
  // The manifest goes last, so a removal cut short can still be repeated from it. It goes even
  // when files were kept; the summary is then what names them.
  unlink(QsManifestPath(prodname).c_str());
  // Succeeds only when the folder is empty, so anything else stored for the product stays.
  rmdir(QsProductDataDirectory(prodname).c_str());
  std::string text = run.report.kept.empty()
                         ? QsFillText("%s has been removed from your computer.", {prodname})
                         : QsFillText("%s has been removed from your computer, except for the files below, which were "
                                      "changed after they were installed.",
                                      {prodname});
  (void)ShowList(QS_DLG_UNINSTALL_SUMMARY, text, KeptList(run.report), "OK", "OK");  // both buttons are OK
  return run.report.kept.empty() ? QS_REMOVED : QS_SOME_KEPT;
}

MRESULT RemoveEarlierDlgProc(HWND dialog, ULONG message, MPARAM mp1, MPARAM mp2) {
  if (message == WM_INITDLG) {
    const auto *root = static_cast<const std::string *>(PVOIDFROMMP(mp2));
    QsFillWindowText(dialog, {prodname});
    WinSetWindowText(WinWindowFromID(dialog, ID_HEADLINE),
                     QsFillText("An earlier installation of %s is in %s.  Do you want Setup to remove it?",
                                {prodname, root->c_str()})
                         .c_str());
    CenterDialog(dialog);
    return 0;
  }
  return WinDefDlgProc(dialog, message, mp1, mp2);
}

}  // namespace

// Only checks and copies; nothing on the disk changes. One bad path refuses the whole manifest,
// with *why saying what was wrong. After false, *removal may be partly filled and must not be
// used.
bool QsPlanRemoval(const QsManifest &manifest, QsRemoval *removal, std::string *why) {
  *removal = QsRemoval{};
  if (!QsPlainAbsolutePath(manifest.root)) {
    *why = "a destination that is not a plain absolute path";
    return false;
  }
  if (QsProtectedPath(manifest.root)) {
    *why = manifest.root;
    return false;
  }
  removal->root = manifest.root;
  for (const QsManifestFile &file : manifest.files) {
    if (!QsPlainRelativePath(file.path)) {
      *why = file.path;
      return false;
    }
    removal->files.push_back(file);
  }
  for (const std::string &directory : manifest.directories) {
    // "." stands for the root itself and is the one entry allowed that need not be a plain
    // relative path.
    if (directory != "." && !QsPlainRelativePath(directory)) {
      *why = directory;
      return false;
    }
    removal->directories.push_back(directory);
  }
  // Deepest first, so a directory's subdirectories are gone before its own turn: ".", "a", "a/b",
  // "c" becomes "a/b", "c", "a", ".". Comparing names at equal depth also puts duplicates side by
  // side, which std::unique needs.
  std::sort(removal->directories.begin(), removal->directories.end(), [](const std::string &a, const std::string &b) {
    return Depth(a) != Depth(b) ? Depth(a) > Depth(b) : a > b;
  });
  removal->directories.erase(std::unique(removal->directories.begin(), removal->directories.end()),
                             removal->directories.end());
  for (const std::string &object : manifest.objects) {
    if (!IsObjectPath(object) || QsProtectedPath(object)) {
      *why = object;
      return false;
    }
    removal->objects.push_back(object);
  }
  // An unknown key is skipped rather than refused, unlike a bad path.
  for (const std::string &key : manifest.profileKeys)
    if (std::find(std::begin(PROFILE_KEYS), std::end(PROFILE_KEYS), key) != std::end(PROFILE_KEYS))
      removal->profileKeys.push_back(key);
  return true;
}

// Expects a removal that QsPlanRemoval has accepted, since paths are not checked again here. Files
// go first, then directories, then, if withEntries is set, menu entries and profile keys.
QsRemovalReport QsRemove(const QsRemoval &removal, const std::string &product, bool withEntries,
                         void (*progress)(void *context, size_t done, const std::string &path), void *context) {
  QsRemovalReport report;
  Below below(removal.root);
  size_t done = 0;
  for (const QsManifestFile &file : removal.files) {
    std::string path = Joined(removal.root, file.path), name;
    if (progress != nullptr) progress(context, done++, path);
    int directory = below.Parent(file.path, &name);
    struct stat status;
    if (directory < 0) {
      // Not reachable without following a link: kept when something stands there.
      if (lstat(path.c_str(), &status) == 0) report.kept.push_back(path);
      continue;
    }
    // A missing file counts neither as removed nor as kept, so a removal can be repeated over a
    // partly removed product.
    if (fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone already
    // A file that matches but cannot be unlinked is reported as kept too, just like one whose
    // contents changed.
    if (QsFileIs(directory, name.c_str(), file.size, file.crc) && unlinkat(directory, name.c_str(), 0) == 0) ++report.removed;
    else report.kept.push_back(path);
  }
  for (const std::string &relative : removal.directories) {
    std::string name;
    // The root has no parent inside Below, so it is removed through its own parent directory. The
    // sort puts it last.
    if (relative == ".") {
      RemoveRoot(removal.root);
      continue;
    }
    int directory = below.Parent(relative, &name);
    // Fails on a directory that is not empty, which preserves kept files and files the user added.
    // Such directories are not reported.
    if (directory >= 0) unlinkat(directory, name.c_str(), AT_REMOVEDIR);
  }
  if (!withEntries) return report;
  for (const std::string &object : removal.objects) {
    struct stat status;
    // Only a regular file is deleted; a link or directory under an entry's name is left alone.
    if (lstat(object.c_str(), &status) == 0 && S_ISREG(status.st_mode)) unlink(object.c_str());
  }
  // A key that cannot be removed only makes a later setup offer an upgrade; the files are gone either way.
  for (const std::string &key : removal.profileKeys)
    (void)PrfWriteProfileString(HINI_USERPROFILE, product.c_str(), key.c_str(), nullptr);
  return report;
}

// RunRemoval works with the global prodname, for its texts as well as for the manifest it deletes,
// so prodname must already name the same product.
int QsUninstallProduct(const char *product) {
  QsManifest manifest;
  if (!QsReadManifest(product, &manifest)) {
    Inform(title, QsFillText("Setup cannot find an installation of %s to remove.", {product}).c_str());
    return QS_REFUSED;
  }
  return RunRemoval(manifest);
}

bool QsFindOwnManifest(const std::string &program, QsManifest *manifest) {
  char canonical[QS_PATH_SIZE];
  // Resolves links, so the uninstaller is recognised when it is started through a symbolic link.
  if (realpath(program.c_str(), canonical) == nullptr) return false;
  std::string directory = QsDataDirectory();
  DIR *listing = opendir(directory.c_str());
  if (listing == nullptr) return false;
  std::vector<std::string> products;
  // Names are collected first so that the listing is closed before any manifest is opened.
  // Skipping names with a leading dot also drops "." and "..".
  while (dirent *entry = readdir(listing))
    if (entry->d_name[0] != '.') products.push_back(entry->d_name);
  closedir(listing);
  for (const std::string &folder : products) {
    QsManifest candidate;
    if (!QsReadManifestFile(directory + "/" + folder + "/manifest", &candidate) || candidate.uninstaller.empty() ||
        Joined(candidate.root, candidate.uninstaller) != canonical)
      continue;
    // The program must be the very file the install put there.
    for (const QsManifestFile &file : candidate.files) {
      std::string name;
      Below below(candidate.root);
      // Only the manifest entry for the uninstaller gets a directory; other entries get -1 and
      // fail the next test.
      int parent = file.path == candidate.uninstaller ? below.Parent(file.path, &name) : -1;
      if (parent >= 0 && QsFileIs(parent, name.c_str(), file.size, file.crc)) {
        *manifest = candidate;
        return true;
      }
    }
  }
  return false;
}

// Runs the uninstaller as a program of its own. It sets the product globals that RunRemoval reads
// and opens the window session before any panel is shown.
int QsRunUninstaller(const QsManifest &manifest) {
  QsResetState();
  QsCopyCut(prodname, sizeof prodname, manifest.product.c_str());
  QsCopyCut(prodversion, sizeof prodversion, manifest.version.c_str());
  // Built from prodname, so it must follow the copy above.
  QsCopyCut(title, sizeof title, QsFillText("%s Setup", {prodname}).c_str());
  Hab = WinInitialize(0);
  Hmq = WinCreateMsgQueue(Hab, 0);
  QsRegisterResources();
  int status = RunRemoval(manifest);
  // A quit request during the run turns complete success into QS_SOME_KEPT; other results pass
  // through unchanged.
  if (PmQuitRequested() && status == QS_REMOVED) status = QS_SOME_KEPT;
  QsReportEnd(status);
  PmShutdown();
  WinDestroyMsgQueue(Hmq);
  WinTerminate(Hab);
  QsResetState();
  return status;
}

void QsOfferToRemoveEarlier(const QsManifest &earlier) {
  QsManifest now;
  // The new installation's manifest must already be written when this is called. If both roots are
  // equal, the new files stand where the old ones were, and removing the earlier installation
  // would delete them.
  if (!QsReadManifest(prodname, &now) || now.root == earlier.root) return;
  // The cast only satisfies the parameter type of WinDlgBox; RemoveEarlierDlgProc reads the string
  // as const.
  ULONG answer = WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, RemoveEarlierDlgProc, 0, QS_DLG_CONFIRM_REMOVE,
                           const_cast<std::string *>(&earlier.root));
  QsRecordPress(answer == 1 ? "Yes" : "No");
  if (answer != 1) return;
  QsRemoval removal;
  std::string why;
  if (!QsPlanRemoval(earlier, &removal, &why)) {
    Inform(title, QsFillText("Setup will not remove %s: its record names %s.  Nothing has been removed.",
                             {prodname, why.c_str()})
                      .c_str());
    return;
  }
  // Passing false leaves menu entries and profile keys alone, because the new installation uses
  // the same product name and they now serve it.
  QsRemovalReport report = QsRemove(removal, prodname, false);
  // When every file went, no summary is shown.
  if (!report.kept.empty())  // a summary: both buttons are OK
    (void)ShowList(QS_DLG_UNINSTALL_SUMMARY,
                   QsFillText("The earlier installation of %s has been removed, except for the files below, which "
                              "were changed after they were installed.",
                              {prodname}),
                   KeptList(report), "OK", "OK");
}

// Must run before any dialog of this file is opened. The templates are registered by pointer, and
// as namespace constants they last for the whole run.
void QsRegisterUninstallResources() {
  for (const DlgTemplate *dialog : {&confirmDialog, &progressDialog, &summaryDialog, &removeEarlierDialog})
    PmRegisterDialog(dialog);
}
