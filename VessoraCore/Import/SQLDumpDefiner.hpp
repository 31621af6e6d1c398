// The DEFINER clause of a statement that makes or alters a view, trigger,
// routine or event, found in the statement's own bytes as the server reads
// them: executable comments count as the environment's release runs them,
// other comments as blanks. The environment's application account loads
// the dump and may not name another account as an object's definer;
// without the clause the object belongs to the account that makes it.
// DEFINER = CURRENT_USER, which is already that account, and CURRENT_ROLE,
// which the server refuses the same way whoever loads the dump, stay.
//
// Found only where the reading is certain: the statement begins with
// CREATE [OR REPLACE] [ALGORITHM = word] or ALTER [ALGORITHM = word], the
// clause follows and names
//   - a user or role quoted with `...`, '...' or "..." (doubled quotes
//     allowed, no backslash) or as a plain word,
//   - then, after blanks or comments, perhaps "@" and right after it the
//     host: quoted, or a plain run of letters, digits and "_", "$", "."
//     (the server's reading of a host name; a blank or comment right after
//     "@" is an empty host, the server's "%"),
// and SQL, VIEW, TRIGGER, PROCEDURE, FUNCTION, EVENT, AGGREGATE or PACKAGE
// comes next. Its parts are the words, signs, user and host alone: the
// blanks and comments between them stay, so that the statement reads as
// before but for the clause.
#pragma once

#include "VessoraCore/Import/SQLDumpRelease.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace vessora::SQLDumpDefiner {

struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
};

struct Clause {
    // DEFINER, "=", the user, and "@" and the host where it names one.
    std::array<Span, 5> parts{};
    std::size_t count = 0;
};

// The clause in `head`, a statement's first bytes from its first
// significant one.
std::optional<Clause> find(std::string_view head, SQLDumpRelease release = {});

// A part's bytes as the server skips them: blanks, line feeds kept so that
// lines keep their numbers.
void blank(char* bytes, std::size_t count);

} // namespace vessora::SQLDumpDefiner
