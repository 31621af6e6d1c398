// A statement that brings the client's reading of quotes back in line with
// the server's sql_mode.
//
// Code run from a statement (a routine, a trigger, a function a view calls,
// a compound statement in place) gives the caller its own sql_mode back,
// but the server then still reports the flags of the last mode the code
// set, and the client reads the text it sends next with those. The server
// reports the session's real flags again after a top-level SET of
// sql_mode, so one that sets the mode to itself is put after such a
// statement: the client and the server read what follows alike.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vessora::SQLDumpResync {

// The statement, ended by `delimiter`, spelled so that the client finds the
// delimiter only at its end; none when no spelling avoids it.
std::optional<std::string> statement(std::string_view delimiter);

// A statement that fails the load where the session's ANSI_QUOTES or
// NO_BACKSLASH_ESCAPES is not as given (none: either), saying so: where
// preparation's reading of the mode went wrong, the load stops at that
// line rather than storing rows the dump does not hold. Ended by
// `delimiter`; none when it would hold the delimiter or checks nothing.
std::optional<std::string> check(std::optional<bool> ansiQuotes,
                                 std::optional<bool> noBackslashEscapes,
                                 std::string_view delimiter);

} // namespace vessora::SQLDumpResync
