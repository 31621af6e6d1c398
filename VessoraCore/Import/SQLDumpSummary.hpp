// What preparing a dump found: how many statements hold at least one token
// (white space, comments and DELIMITER lines do not count) and the one
// database the dump selected or created, if it named one. The import copies
// both into its report. The database statements the prepared dump may run
// on the target: the selections (USE) its rewriting writes and the
// alterations (ALTER DATABASE) it leaves where the server may run them,
// which the import holds the server's own counts to. And the defaults the
// dump gives its database, which preparation cannot check against a server
// and the import applies on the environment's own (DatabaseDefaults).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vessora::SQLDump {

struct Summary {
    std::int64_t statementCount = 0;
    std::optional<std::string> sourceDatabase;
    std::int64_t selections = 0;
    std::int64_t alterations = 0;
    // Set once a CREATE of the dump's database that the server may run is
    // read: only the first gives the database its defaults, a later one
    // finds it made.
    bool creationRead = false;
    // The character set and collation that first CREATE certainly gives, as
    // the dump names them (SQLDumpDatabaseStatement::Created).
    std::optional<std::string> characterSet;
    std::optional<std::string> collation;

    bool operator==(const Summary&) const = default;
};

} // namespace vessora::SQLDump
