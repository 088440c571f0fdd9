// misc (internal): names in local form ("\" and ":" separate; "/" too on this
// platform) and stored form ("/"), letter case, extensions, decimal text,
// and the name under which an archive is opened. The public helpers (cxTrim,
// cxFormatLong, cxRatio, cxTwirl, cxIsArchive, cxTempPath) are in cx.h.
#ifndef CX_MISC_H
#define CX_MISC_H

#include <string>

#include "cx.h"

// a..z to A..Z; every other code unchanged.
[[nodiscard]] int cx_toupper(int character);
// Every "\" becomes "/"; returns the name.
char *cx_PathToUnix(char *name);
// Every "/" becomes "\" (and, with cx_bConvert_To_Uppercase, a..z upper-case); returns the name.
char *cx_PathToDOS(char *name);
// Every "/" becomes "\" and, with upperCase, a..z upper-case; returns the name.
char *cx_PathToLocal(char *name, bool upperCase);
// Pointer to the base name inside name: after the last "\" or "/", or after
// the ":" of a leading drive ("C:FILE"); a ":" further on belongs to the name.
// With cx_bConvert_To_Uppercase the whole name is upper-cased in place first.
char *cx_BaseName(char *name);
// Pointer to the base name inside name, which stays as it is.
[[nodiscard]] const char *cx_NameBase(const char *name);
// Cuts the name to its directory part (up to and including the last "\", "/"
// or ":"); returns the name. Upper-cases as cx_BaseName does.
char *cx_PathName(char *name);
// 1 when the name has an extension: a last "." that is not the first
// character and not preceded by "." or a separator.
[[nodiscard]] int16_t cx_FileHasExtension(const char *name);
// Reverses a string in place; returns it.
char *cx_reverse(char *text);
// Writes value in decimal into buffer (12 bytes); returns buffer.
char *cx_ltoa(int32_t value, char *buffer);
// 1 when the name (in local form) could leave the directory it is placed
// under: a drive, a leading separator, or a ".." component.
[[nodiscard]] int16_t cx_NameEscapes(const char *name);

// The default extension of archives.
constexpr char CX_ARCHIVE_EXTENSION[] = ".arq";
// 1 when the name ends in ".arq" (any letter case): a plain archive that
// begins at position 0.
[[nodiscard]] int16_t cx_HasArchiveExtension(const char *name);
// The name an archive is opened under, newly allocated (free() it): the
// given name without trailing blanks, with ".arq" appended when it has no
// extension and either that file exists or the bare name does not. NULL
// when memory runs out or the result would not fit a path.
[[nodiscard]] char *cx_ArchiveFileName(const char *name);
// The part of a request's or a file's name that names the entry: behind a
// leading drive, root separators and "./" or "../" steps. A leading dot of
// a name stays (".profile" stays ".profile").
[[nodiscard]] const char *cx_SkipNamePrefix(const char *name);
// 1 when two names are the same entry name: "\" and "/" alike, letter case
// ignored unless letterCase is set.
[[nodiscard]] int16_t cx_SameName(const char *first, const char *second, bool letterCase = false);
// The key under which an entry name is the same as another: the name with
// "\" and "/" alike. Letter case counts: names that differ in it are
// different files on this host, and one never replaces the other.
[[nodiscard]] std::string cx_StoredNameKey(const char *name);

#endif  // CX_MISC_H
