// The tables a statement writes rows of, and the trigger events each
// write fires, read from the statement's tokens as the server's grammar
// orders them: INSERT and REPLACE their one table (REPLACE may delete
// rows, ON DUPLICATE KEY UPDATE update them), UPDATE the tables before its
// SET, DELETE those before its WHERE, LOAD DATA its table; ANALYZE runs
// the statement it analyzes, SET STATEMENT the one after its FOR. A form
// not read here (ANALYZE with options among them) writes any table it
// names, firing any event.
#pragma once

#include "VessoraCore/Import/SQLDumpLexer.hpp"
#include "VessoraCore/Import/SQLDumpObject.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vessora::SQLDumpWrites {

using SQLDumpObject::Event;
using enum SQLDumpObject::Event;

// A table by its name (lower-case, without its database) and the events.
using Written = std::vector<std::pair<std::string, std::uint8_t>>;

// None when the statement writes no rows.
Written of(const std::vector<SQLDumpLexer::Token>& tokens);

// The table an INSERT or REPLACE writes, its name at `at` past the
// statement's first word, into `table` (left empty where none is named
// there); returns the index after the name.
std::size_t inserted(const std::vector<SQLDumpLexer::Token>& tokens, std::size_t at,
                     std::string& table);

// Every name among `words`, with any event: where the form is not read.
Written anyOf(const std::vector<std::string>& words);

// Whether ANALYZE followed by this word (lower-case) analyzes tables, which
// writes no rows, rather than running a statement.
bool analyzesTables(std::string_view word);

} // namespace vessora::SQLDumpWrites
