// uninstall.h: removing an installed product by the manifest its install
// left (see transaction.h), with a confirmation that lists what goes, a
// progress panel and a summary, in whichever front end runs. Removal is safe
// by construction: only paths the manifest names, below its root (and its
// desktop entries and profile keys); a file only when its size and CRC-32
// are still the installed ones; no symbolic link is followed; a directory
// only when the setup created it and it is empty. A manifest whose root (or
// any path) is the file-system root, the home directory or a directory of
// the system is refused as a whole.
#ifndef SETUP_UNINSTALL_H
#define SETUP_UNINSTALL_H

#include <string>
#include <vector>

#include "setup/manifest.h"

// Exit status of an uninstall.
enum : int { QS_REMOVED = 0, QS_SOME_KEPT = 1, QS_REFUSED = 2 };

// What a manifest allows to be removed, in the order it is removed: files,
// then directories deepest first, then desktop entries. False (with the
// reason) when the manifest is refused.
struct QsRemoval {
  std::string root;
  std::vector<QsManifestFile> files;     // below the root
  std::vector<std::string> directories;  // below the root ("." the root itself), deepest first
  std::vector<std::string> objects;      // host paths of desktop entries
  std::vector<std::string> profileKeys;
};
[[nodiscard]] bool QsPlanRemoval(const QsManifest &manifest, QsRemoval *removal, std::string *why);

// What a removal did: the files kept (changed since they were installed, or
// not plain files any more), as host paths, and how many were removed.
struct QsRemovalReport {
  size_t removed = 0;
  std::vector<std::string> kept;
};
// Removes the files and directories of a plan (progress, when given, is told
// each file before it is handled); desktop entries and profile keys only
// when withEntries is set.
[[nodiscard]] QsRemovalReport QsRemove(const QsRemoval &removal, const std::string &product, bool withEntries,
                                       void (*progress)(void *context, size_t done, const std::string &path) = nullptr,
                                       void *context = nullptr);

// --uninstall of a setup file: removes the product named by its script, after
// asking. QS_REMOVED, QS_SOME_KEPT (or declined), QS_REFUSED.
[[nodiscard]] int QsUninstallProduct(const char *product);
// The uninstall program (a setup program that carries no archive): the
// manifest that names this program file as its uninstaller, if any.
[[nodiscard]] bool QsFindOwnManifest(const std::string &program, QsManifest *manifest);
// Runs the uninstall program's removal of that product (front end set).
[[nodiscard]] int QsRunUninstaller(const QsManifest &manifest);
// After an install into another destination than the product's earlier one:
// asks whether to remove the earlier one (its files and directories; the
// desktop entries and the profile record now belong to the new one).
void QsOfferToRemoveEarlier(const QsManifest &earlier);

// The uninstall dialogs, made known to the window core.
void QsRegisterUninstallResources();

#endif  // SETUP_UNINSTALL_H
