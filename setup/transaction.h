// transaction.h: the install as one transaction. Before its first change the
// setup opens a journal with the product's data ($XDG_DATA_HOME/veltrane/,
// one folder per product): every directory it creates, every file it places,
// every existing file it replaces (moved aside to a backup name in the same
// directory, not copied), every desktop entry it writes and the old value of
// every profile key it sets is written there before the change is made. Exit,
// a failed file or a signal undoes the changes (QsRollBack); Finish keeps
// them, writes the manifest that an uninstall follows and removes the
// backups and the journal (QsCommit); a journal left by a run that was killed
// is undone by the next start of any setup for the product (QsRecover).
#ifndef SETUP_TRANSACTION_H
#define SETUP_TRANSACTION_H

#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "setup/manifest.h"

// The products' data: $XDG_DATA_HOME/veltrane (default ~/.local/share/...),
// and in it one folder per product, named from its name as one safe file name.
[[nodiscard]] std::string QsDataDirectory();
[[nodiscard]] std::string QsProductDataDirectory(const char *product);
[[nodiscard]] std::string QsJournalPath(const char *product);
[[nodiscard]] std::string QsManifestPath(const char *product);
// The journal of a run once it has committed: the backups it still has to remove.
[[nodiscard]] std::string QsCommittedPath(const char *product);

// Opens the journal of this run for prodname, once (later calls answer
// whether it is open). False when it cannot be written, or another setup of
// the product is running; nothing has been changed then.
[[nodiscard]] bool QsBeginTransaction();
[[nodiscard]] bool QsInTransaction();
// The run's name, which its temporary and backup files carry.
[[nodiscard]] const std::string &QsTransactionRun();
// A number for the next temporary or backup name of this run.
[[nodiscard]] uint64_t QsNextSerial();
// Appends a record to the journal (a no-op outside a transaction). Records
// that must be on the disk before a step are written at once; the journal
// is forced to the disk at the checkpoints.
void QsJournalAdd(const QsJournalRecord &record);
// Appends a record that is written with the next one (or QsJournalWriteHeld),
// for steps that are all made after that write (files handed on in a batch).
void QsJournalHold(const QsJournalRecord &record);
void QsJournalWriteHeld();
void QsJournalCheckpoint();
// False once a record could not be written: the journal on the disk no longer
// covers the run, so the run must not finish (it is undone from the records
// held in memory). True outside a transaction.
[[nodiscard]] bool QsJournalWritten();
// What this run placed (for the manifest): a file at a host path with its size and CRC-32.
void QsNotePlacedFile(const std::string &path, uint64_t size, uint32_t crc);

// Creates one directory as DosCreateDir does (the same results); a
// directory made in a transaction is journaled first.
[[nodiscard]] uint32_t QsCreateDirectory(const char *name);
// True when this run created the directory at the host path.
[[nodiscard]] bool QsCreatedDirectory(const std::string &hostpath);

// Writes a profile key of prodname, journaling its old value first; NULL text
// removes the key.
[[nodiscard]] bool QsWriteProfileString(const char *key, const char *text);
// Creates a desktop object as WinCreateObject does, from a setup string in
// which "<INSTALLDEST>" is still to be filled in: it is split into its pairs
// first, so the destination adds none. The entries it writes are journaled first. An entry that an earlier installation of the product
// wrote (its manifest names it) is moved aside and written anew, so that it
// points at this installation.
[[nodiscard]] uintptr_t QsCreateObject(const char *classname, const char *title, const char *setup,
                                       const char *location);

// Finish: writes the manifest (merged with an earlier one for the same
// destination) and removes the backups and the journal.
void QsCommit(const std::string &uninstaller);
// Undoes every change journaled in this run and removes the journal.
void QsRollBack();

// The start of a setup for the product: a journal left by a run that is gone
// is undone. 1 when one was undone, 0 when there was none, -1 when another
// setup of the product is running now.
[[nodiscard]] int QsRecover(const char *product);
// True when a journal of the product waits to be undone (--list, --check).
[[nodiscard]] bool QsRecoveryPending(const char *product);

// Undoes the records of a journal (in reverse order), for a journal read
// from the disk as well as for this run's; only what the records say this
// run made is removed (a file only when its size and CRC-32 still match).
void QsUndoJournal(const QsJournal &journal);

// Opens the directory at an absolute path from the root of the file system
// without following a link anywhere on the way; -1 with errno when it cannot.
[[nodiscard]] int QsOpenPlainDirectory(const std::string &path);
// An absolute path with every link in its part that exists resolved (what the
// journal and the manifest record, so that their names are reached without links).
[[nodiscard]] std::string QsCanonicalPath(const std::string &path);

// True when name (in directory, AT_FDCWD for the current one) is a regular
// file, not a link, of that size whose bytes have that CRC-32.
[[nodiscard]] bool QsFileIs(int directory, const char *name, uint64_t size, uint32_t crc);

// The manifest of the product's last finished install; false when there is
// none, it does not parse, or it is another product's.
[[nodiscard]] bool QsReadManifest(const char *product, QsManifest *manifest);
// A manifest file read and parsed; false when it cannot be.
[[nodiscard]] bool QsReadManifestFile(const std::string &path, QsManifest *manifest);

#endif  // SETUP_TRANSACTION_H
