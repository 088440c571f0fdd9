// printable: names from archives and setup scripts, and text from the
// command line or from files, made safe to print.
#ifndef TOOLS_COMMON_PRINTABLE_H
#define TOOLS_COMMON_PRINTABLE_H

#include <string>

// The name with control characters and bytes that are not UTF-8 escaped
// ("\n", "\t", "\xHH"), invisible Unicode format and separator characters
// and C1 controls escaped ("\uHHHH", "\UHHHHHHHH"), and "\" shown as "/".
[[nodiscard]] std::string PrintableName(const std::string &name);
// The same escapes for any other text echoed in a message (an argument, a
// line of a file); "\" stays as it is.
[[nodiscard]] std::string PrintableText(const std::string &text);

#endif  // TOOLS_COMMON_PRINTABLE_H
