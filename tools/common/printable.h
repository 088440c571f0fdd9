// printable: names from archives and setup scripts made safe to print.
#ifndef TOOLS_COMMON_PRINTABLE_H
#define TOOLS_COMMON_PRINTABLE_H

#include <string>

// The name with control characters and bytes that are not UTF-8 escaped
// ("\n", "\t", "\xHH", "\uHHHH" for C1 controls) and "\" shown as "/".
std::string PrintableName(const std::string &name);

#endif  // TOOLS_COMMON_PRINTABLE_H
