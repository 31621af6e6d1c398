// The character set and collation a dump's CREATE DATABASE gave its own
// database, given to the environment's database on its running server, and
// only where that server has them. Preparation cannot tell which it has: it
// runs before the server is installed or started.
//
// The server is asked through information_schema (CHARACTER_SETS,
// COLLATIONS), with "utf8" and the "utf8_" collations read as the server
// reads that alias. A name it lacks (MySQL 8's utf8mb4_0900_ai_ci on
// MariaDB), a collation of another character set, or a name that is not
// plain letters, digits and underscores leaves the database as it is: the
// import goes on with its own defaults, and the dump's tables keep theirs.
// A collation alone brings its character set; a character set alone takes
// the server's default collation for it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vessora::DatabaseDefaults {

// Runs one SQL text on the server and returns its batch output, without
// column names.
using Runner = std::function<std::string(const std::string&)>;

// Whether it altered `database`. Throws the runner's error, or "Could not
// read the database server's settings." for an answer it cannot read.
bool apply(std::string_view database, const std::optional<std::string>& characterSet,
           const std::optional<std::string>& collation, const Runner& run);

} // namespace vessora::DatabaseDefaults
