// match: wildcard matching of names against the patterns of requests and
// directory searches, the bracket test and the pattern validator. Patterns
// come from callers and names from archives and directories: nothing is
// read past either terminator, whatever the pattern holds.
#include "match.h"

#include <string.h>
#include <strings.h>

#include "common.h"
#include "misc.h"

namespace {

unsigned char Fold(unsigned char c) { return static_cast<unsigned char>(cx_toupper(c)); }

// The "]" that ends the bracket expression opened at pattern[0], or NULL
// when the pattern ends first.
const char *BracketEnd(const char *pattern) {
  const char *p = pattern + 1;
  if (*p == '!' || *p == '^') ++p;
  return strchr(p, ']');
}

// 0 when c belongs to the expression from "[" to end, 1 when not; members
// are folded to upper case when fold is set.
int16_t InBracket(const char *pattern, const char *end, unsigned char c, bool fold) {
  const char *p = pattern + 1;
  bool negated = *p == '!' || *p == '^';
  if (negated) ++p;
  bool member = false;
  while (p < end && !member) {
    unsigned char low = static_cast<unsigned char>(*p);
    unsigned char high = low;
    if (p + 2 < end && p[1] == '-') {
      high = static_cast<unsigned char>(p[2]);
      p += 3;
    } else {
      p += 1;
    }
    if (fold) {
      low = Fold(low);
      high = Fold(high);
    }
    member = c >= low && c <= high;
  }
  return member != negated ? 0 : 1;
}

struct MatchState {
  const char *pattern;
  const char *name;
  int pendingStars;
  bool foldName;
};

unsigned char NameChar(const MatchState &s) {
  unsigned char c = static_cast<unsigned char>(*s.name);
  return s.foldName ? Fold(c) : c;
}

// Consumes one name character that satisfies accept: the current one, or
// with a pending star the first one that does. False when there is none.
template <typename Accept>
bool ConsumeOne(MatchState *s, Accept accept) {
  if (s->pendingStars > 0) {
    while (*s->name != '\0' && !accept(NameChar(*s))) ++s->name;
  } else if (!accept(NameChar(*s))) {
    return false;
  }
  if (*s->name == '\0') return false;
  ++s->name;
  s->pendingStars = 0;
  return true;
}

// One pattern element; false when the match has failed.
bool MatchElement(MatchState *s) {
  char c = *s->pattern;
  switch (c) {
    case '*':
      ++s->pendingStars;
      ++s->pattern;
      return true;
    case '+':
      ++s->pendingStars;
      ++s->name;
      ++s->pattern;
      return true;
    case '?':
      ++s->name;
      if (s->pendingStars > 0) --s->pendingStars;
      ++s->pattern;
      return true;
    case '[': {
      const char *end = BracketEnd(s->pattern);
      if (end == nullptr) return false;
      const char *open = s->pattern;
      s->pattern = end + 1;
      return ConsumeOne(s, [open, end](unsigned char n) { return InBracket(open, end, n, true) == 0; });
    }
    default: {
      unsigned char literal = Fold(static_cast<unsigned char>(c));
      ++s->pattern;
      return ConsumeOne(s, [literal](unsigned char n) { return n == literal; });
    }
  }
}

}  // namespace

int16_t cx_Match(const char *pattern, const char *name) {
  if (pattern == nullptr || name == nullptr) return -1;
  if (strcmp(pattern, "*.*") == 0) pattern = "*";
  MatchState s{pattern, name, 0, cx_State.settings.cx_bConvert_Filename != 0};
  while (*s.pattern != '\0' && *s.name != '\0')
    if (!MatchElement(&s)) return -1;
  if (s.pendingStars > 0) s.name += strlen(s.name);
  while (*s.pattern == '*') ++s.pattern;
  return *s.pattern == '\0' && *s.name == '\0' ? 0 : -1;
}

int16_t cxBracketCompare(const char *pattern, int character) {
  if (pattern == nullptr || pattern[0] != '[') return 1;
  const char *end = BracketEnd(pattern);
  if (end == nullptr) return 1;
  return InBracket(pattern, end, static_cast<unsigned char>(character), false);
}

int16_t cx_ValidPattern(const char *pattern) {
  if (pattern == nullptr) return -1;
  const char *p = pattern;
  // One member of a bracket expression, optionally escaped; false at the end.
  auto member = [&p]() {
    if (*p == '\\') ++p;
    if (*p == '\0') return false;
    ++p;
    return true;
  };
  while (*p != '\0') {
    if (*p == '\\') {
      if (p[1] == '\0') return -1;
      p += 2;
      continue;
    }
    if (*p != '[') {
      ++p;
      continue;
    }
    ++p;
    if (*p == ']') {
      ++p;
      continue;
    }
    while (*p != ']') {
      if (!member()) return -3;
      if (*p == '-') {
        ++p;
        if (*p == ']' || *p == '\0') return -2;
        if (!member()) return -2;
      }
    }
    ++p;
  }
  return 0;
}

int16_t cx_HasWildcard(const char *pattern) {
  return pattern != nullptr && strpbrk(pattern, "*?[") != nullptr ? 1 : 0;
}

int16_t cxMatch(const char *pattern, const char *name) {
  if (pattern == nullptr || name == nullptr) return -1;
  if (cx_HasWildcard(pattern)) return cx_Match(pattern, name);
  return strcasecmp(pattern, name) == 0 ? 0 : -1;
}
