// The tables a statement writes rows of, and the trigger events each
// write fires, read from the statement's tokens as the server's grammar
// orders them: INSERT and REPLACE their one table (REPLACE may delete
// rows, ON DUPLICATE KEY UPDATE update them), UPDATE the tables before its
// SET, DELETE those before its WHERE, LOAD DATA its table; ANALYZE runs
// the statement it analyzes, SET STATEMENT the one after its FOR. A form
// not read here writes any table it names, firing any event.
#pragma once

#include "VessoraCore/Import/SQLDumpLexer.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vessora::SQLDumpWrites {

enum Event : std::uint8_t { inserts = 1, updates = 2, deletes = 4, anyEvent = 7 };

// A table by its name (lower-case, without its database) and the events.
using Written = std::vector<std::pair<std::string, std::uint8_t>>;

// None when the statement writes no rows.
Written of(const std::vector<SQLDumpLexer::Token>& tokens);

// Every name among `words`, with any event: where the form is not read.
Written anyOf(const std::vector<std::string>& words);

} // namespace vessora::SQLDumpWrites
