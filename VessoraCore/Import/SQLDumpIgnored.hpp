// What the server skips between the tokens of a statement: blanks, "#" and
// "--" comments, "/* */" comments, and the opener and closer of an
// executable comment whose version gate it runs (a gate it skips is a
// comment like any other).
#pragma once

#include "VessoraCore/Import/SQLDumpRelease.hpp"

#include <cstddef>
#include <string_view>

namespace vessora::SQLDumpIgnored {

// Steps `at` over one such thing in `text`; `executable` holds whether an
// executable comment is open. False when there is none at `at`, with
// `unsure` set where the server's reading is not certain: a gate that
// depends on the release, an executable comment opened inside another, a
// comment left open or nested.
bool skip(std::string_view text, std::size_t& at, bool& executable, SQLDumpRelease release,
          bool& unsure);

} // namespace vessora::SQLDumpIgnored
