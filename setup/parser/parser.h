// parser.h: the setup script parser. It takes the script's text (an open
// stream) and makes records from its lines; it knows nothing of the wizard,
// the archive or the profile, so the setup program and mksetup share it.
// The text is untrusted: every field is copied with bounds, a path that does
// not fit fails its field, and nothing is used as a format.
#ifndef SETUP_PARSER_PARSER_H
#define SETUP_PARSER_PARSER_H

#include <stdio.h>

#include "setup/parser/records.h"

// Line buffers of the script, line end and NUL included: a longer line is read
// in pieces, each piece taken as the next line.
constexpr size_t QS_NAME_LINE_SIZE = 256;     // line 1
constexpr size_t QS_VERSION_LINE_SIZE = 16;   // line 2
constexpr size_t QS_RECORD_LINE_SIZE = 8192;  // every later line

// What a line of the record part is; the first rule that matches decides.
enum QsLineKind {
  QS_LINE_COMMENT,    // "#" first
  QS_LINE_END,        // "---": the end of the records
  QS_LINE_COMPONENT,
  QS_LINE_OPTION,
  QS_LINE_DIRECTORY,
  QS_LINE_FILE,
  QS_LINE_OBJECT,
  QS_LINE_EXECUTE,
  QS_LINE_OTHER       // ignored
};
[[nodiscard]] QsLineKind QsClassifyLine(const char *line);

// Make one record from a cleaned line (the record starts zero-filled); true
// when every field was read, false when reading stopped at a field.
[[nodiscard]] bool QsParseComponent(const char *line, CompRecord *record);
[[nodiscard]] bool QsParseOption(const char *line, OptRecord *record);
[[nodiscard]] bool QsParseDirectory(const char *line, DirRecord *record);
[[nodiscard]] bool QsParseFile(const char *line, FileRecord *record);
[[nodiscard]] bool QsParseObject(const char *line, ObjectRecord *record);
[[nodiscard]] bool QsParseExecute(const char *line, ExecRecord *record);

// Reads the record lines of an open script (from its third line on) up to the
// end marker and appends the records to the lists at *components and
// *options, each record to its owner. True, or false when a record could not
// be allocated (the lists then hold what was read before).
[[nodiscard]] bool QsReadRecords(FILE *script, CompRecord **components, OptRecord **options);
// Reads one of the first two lines (line 1 with QS_NAME_LINE_SIZE, line 2
// with QS_VERSION_LINE_SIZE) into a field, cleaned and cut; false when the
// script has no such line.
[[nodiscard]] bool QsReadHeadLine(FILE *script, size_t lineSize, char *field, size_t fieldSize);
// Frees both lists with every record hanging from them; the heads become null.
void QsFreeRecords(CompRecord **components, OptRecord **options);

// Ends text at its first carriage return or line feed (each becomes NUL).
void UtilsCleanLine(char *text);
// Reads one line of at most size - 1 bytes, its line feed included; a carriage
// return right before a line feed is dropped. False at the end of the file.
[[nodiscard]] bool QsReadLine(FILE *file, char *buffer, size_t size);

// Copies text into a field of size bytes, cut to fit (texts that are only shown).
void QsCopyCut(char *field, size_t size, const char *text);
// Copies text into a field only when it fits whole; false (field emptied) when not.
[[nodiscard]] bool QsCopyWhole(char *field, size_t size, const char *text);

// Compares two versions: runs of digits as numbers, the rest byte by byte,
// a text that is a prefix of the other the smaller. <0, 0 or >0.
[[nodiscard]] int QsCompareVersions(const char *a, const char *b);

// True when a FILE record's entry name can only name a file below the
// setup's private directory: one or more parts separated by "/" or "\",
// each a plain name (not empty, not "." or ".."), no drive, no leading
// separator, no "*", "?" or "[".
[[nodiscard]] bool QsSafeEntryName(const char *name);
// The base name of an entry name: the text after its last "/" or "\".
[[nodiscard]] const char *QsEntryBaseName(const char *name);

#endif  // SETUP_PARSER_PARSER_H
