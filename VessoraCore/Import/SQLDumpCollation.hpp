// The server compares routine names (and the names of other code) by the
// collation utf8mb3_general_ci: two names are one where their characters
// have equal weights one by one. Each character of the BMP has one weight,
// itself a character whose own weight it is: its class's representative.
#pragma once

namespace vessora::SQLDumpCollation {

// The weight of `c` (below 0x10000).
char16_t weight(char16_t c);

} // namespace vessora::SQLDumpCollation
