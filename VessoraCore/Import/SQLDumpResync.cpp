/*
 * Builds statements for a dump that check or restore the session's sql_mode. check() writes an
 * EXECUTE IMMEDIATE that runs a harmless DO 0 when ANSI_QUOTES and NO_BACKSLASH_ESCAPES are as
 * expected and raises SQLSTATE 45000 with a message otherwise. statement() writes a SET of
 * sql_mode to itself. Each text is accepted only where its delimiter is first found at its end.
 */
#include "VessoraCore/Import/SQLDumpResync.hpp"

#include "VessoraCore/Foundation/L10n.hpp"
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
    // npos where there is no match; an empty needle matches at 0.
    return at == text.end() ? std::string_view::npos : static_cast<std::size_t>(at - text.begin());
}

// Text as a hexadecimal literal: read alike in every sql_mode.
std::string hexadecimal(std::string_view text) {
    // Each byte becomes two lower-case digits after "0x", so "DO 0" becomes 0x444f2030.
    static constexpr char digits[] = "0123456789abcdef";
    std::string out = "0x";
    for (const char c : text) {
        out += digits[static_cast<unsigned char>(c) >> 4];
        out += digits[static_cast<unsigned char>(c) & 0xF];
    }
    return out;
}

} // namespace

std::optional<std::string> check(std::optional<bool> ansiQuotes,
                                 std::optional<bool> noBackslashEscapes,
                                 std::string_view delimiter) {
    // Mode names are given in hexadecimal because a quoted string literal would itself depend on
    // the quote reading being checked.
    static const std::string ansi = hexadecimal("ANSI_QUOTES");
    static const std::string escapes = hexadecimal("NO_BACKSLASH_ESCAPES");
    static const std::string passes = hexadecimal("DO 0");
    std::string condition;
    const auto flag = [&](const std::string& name, std::optional<bool> on) {
        if (!on)
            return;
        // A flag given as none adds no test, and two given flags are joined with AND.
        condition += condition.empty() ? "" : " AND ";
        condition += "FIND_IN_SET(" + name + ", @@sql_mode) " + (*on ? "> 0" : "= 0");
    };
    flag(ansi, ansiQuotes);
    flag(escapes, noBackslashEscapes);
    if (condition.empty() || delimiter.empty())
        return std::nullopt;
    // The client prints the message after the line's number.
    std::string message = L10n::text("The sql_mode this line sets is not the one preparing the "
                                     "dump read. Export the dump again.");
    // Doubles each single quote so the message stays inside SIGNAL's quoted string: "isn't"
    // becomes "isn''t", and the search resumes past both quotes.
    for (std::size_t at = message.find('\''); at != std::string::npos;
         at = message.find('\'', at + 2))
        message.insert(at, 1, '\'');
    std::string text = "EXECUTE IMMEDIATE IF(" + condition + ", " + passes + ", " +
                       hexadecimal("SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = '" + message + "'") +
                       ")";
    const std::size_t end = text.size();
    text += delimiter;
    // Its bytes are letters, digits and ( ) , > = @ _ and blanks.
    if (delimiter.find_first_of(";'\"`") == std::string_view::npos &&
        findLowered(text, delimiter) != end)
        return std::nullopt;
    return text;
}

std::optional<std::string> statement(std::string_view delimiter) {
    // The second runs the first as its text in hexadecimal, for delimiters
    // the first holds.
    for (const std::string_view spelling :
         {"SET sql_mode=@@sql_mode",
          "EXECUTE IMMEDIATE 0x5345542073716c5f6d6f64653d404073716c5f6d6f6465"}) {
        std::string text(spelling);
        text += delimiter;
        // A delimiter found earlier, such as "sql" inside the first spelling, falls through to the
        // hexadecimal spelling; an empty delimiter yields none.
        if (!delimiter.empty() && findLowered(text, delimiter) == spelling.size())
            return text;
    }
    return std::nullopt;
}

} // namespace vessora::SQLDumpResync
