/*
 * Decides from a version gate's digits whether the server runs an executable comment, by comparing
 * the gate with the release range it holds.
 */
#include "VessoraCore/Import/SQLDumpRelease.hpp"

namespace vessora {

std::optional<bool> SQLDumpRelease::runs(std::string_view digits, bool mariadb) const {
    if (digits.size() < 5)
        return true;
    long version = 0;
    // Only the first six digits count, so 1104001 reads as 110400, which is equal to lowest and
    // runs.
    for (const char digit : digits.substr(0, 6))
        version = version * 10 + (digit - '0');
    if (!mariadb && version >= 50700 && version <= 99999)
        return false;
    if (version <= lowest)
        return true;
    if (version > highest)
        return false;
    return std::nullopt;
}

} // namespace vessora
