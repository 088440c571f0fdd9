// match (internal): the engine's wildcard patterns. "*" any run of
// characters, "+" one or more, "?" one, "[...]" one of a set ("!" or "^"
// negates, "x-y" a range); there is no escape character in matching and no
// backtracking: after a star the first occurrence of what follows is taken
// (*.GZ does not match X.TAR.GZ). cxBracketCompare and cxMatch (the test of
// a request's pattern) are in cx.h.
#ifndef CX_MATCH_H
#define CX_MATCH_H

#include "cx.h"

// 0 when the name matches the pattern, -1 when not. Letter case is ignored
// in the pattern, and in the name while cx_bConvert_Filename is set ("*.TXT"
// does not match "readme.txt" with it clear); "*.*" matches like "*". Neither
// string is changed. A bracket expression without its "]" matches nothing.
[[nodiscard]] int16_t cx_Match(const char *pattern, const char *name);
// 0 for a well-formed pattern; -1 a "\" at its end, -2 a range without an
// upper end, -3 a bracket expression without its "]". Here "\" takes the next
// character literally.
[[nodiscard]] int16_t cx_ValidPattern(const char *pattern);
// 1 when the pattern holds "*", "?" or "[" (names more than one entry).
[[nodiscard]] int16_t cx_HasWildcard(const char *pattern);

#endif  // CX_MATCH_H
