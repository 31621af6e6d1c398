// What the server skips between the tokens of a statement: blanks, "#" and
// "--" comments, "/* */" comments, and the opener and closer of an
// executable comment whose version gate it runs (a gate it skips is a
// comment like any other).
#pragma once

#include "VessoraCore/Import/SQLDumpRelease.hpp"

#include <cstddef>
#include <optional>
#include <string_view>

namespace vessora::SQLDumpIgnored {

// Steps `at` over one such thing in `text`; `executable` holds whether an
// executable comment is open. False when there is none at `at`, with
// `unsure` set where the server's reading is not certain: a gate that
// depends on the release, an executable comment opened inside another, a
// comment left open or nested.
bool skip(std::string_view text, std::size_t& at, bool& executable, SQLDumpRelease release,
          bool& unsure);

// The opener of an executable comment ("/*!" or "/*M!") at `at`, read as
// the server reads it: five or six digits after it are its version, fewer
// are part of its contents.
struct Gate {
    std::size_t content = 0;  // where its contents begin
    std::string_view version; // empty when it names none
    std::optional<bool> runs; // SQLDumpRelease::runs
};

std::optional<Gate> gate(std::string_view text, std::size_t at, SQLDumpRelease release);

} // namespace vessora::SQLDumpIgnored
