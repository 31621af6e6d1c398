// The releases of MariaDB a dump may load into, as its version gates name
// them ("/*!NNNNN", "/*M!NNNNNN": 110400 for 11.4.0): the environment's
// server, exactly once it is known, else the whole series it is held to.
#pragma once

#include <optional>
#include <string_view>

namespace vessora {

struct SQLDumpRelease {
    long lowest = 110400;
    long highest = 110499;

    // What the server does with an executable comment whose digits follow
    // its opener ("/*M!" when `mariadb`): runs its contents (true), skips
    // them (false), or depends on the release (none). MariaDB skips the
    // MySQL 5.7 and later gates of "/*!"; fewer than five digits are no
    // version, and the comment always runs.
    std::optional<bool> runs(std::string_view digits, bool mariadb) const;
};

} // namespace vessora
