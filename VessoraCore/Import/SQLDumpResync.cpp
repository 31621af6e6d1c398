#include "VessoraCore/Import/SQLDumpResync.hpp"

#include "VessoraCore/Import/SQLDumpLexer.hpp"

#include <algorithm>

namespace vessora::SQLDumpResync {

namespace {

// Where `needle` first occurs in `text`, in any letter case.
std::size_t findLowered(std::string_view text, std::string_view needle) {
    const auto at =
        std::search(text.begin(), text.end(), needle.begin(), needle.end(), [](char a, char b) {
            return SQLDumpLexer::lower(a) == SQLDumpLexer::lower(b);
        });
    return at == text.end() ? std::string_view::npos : static_cast<std::size_t>(at - text.begin());
}

} // namespace

std::optional<std::string> statement(std::string_view delimiter) {
    // The second runs the first as its text in hexadecimal, for delimiters
    // the first holds.
    for (const std::string_view spelling :
         {"SET sql_mode=@@sql_mode",
          "EXECUTE IMMEDIATE 0x5345542073716c5f6d6f64653d404073716c5f6d6f6465"}) {
        std::string text(spelling);
        text += delimiter;
        if (!delimiter.empty() && findLowered(text, delimiter) == spelling.size())
            return text;
    }
    return std::nullopt;
}

} // namespace vessora::SQLDumpResync
