#include "VessoraCore/Import/SQLDumpIgnored.hpp"

#include "VessoraCore/Import/SQLDumpClientText.hpp"
#include "VessoraCore/Import/SQLDumpTokens.hpp"

#include <optional>

namespace vessora::SQLDumpIgnored {

bool skip(std::string_view text, std::size_t& at, bool& executable, SQLDumpRelease release,
          bool& unsure) {
    const std::size_t size = text.size();
    const char c = text[at];
    const char n = at + 1 < size ? text[at + 1] : '\0';
    if (SQLDumpClientText::isBlank(static_cast<unsigned char>(c))) {
        ++at;
    } else if (c == '#' || (c == '-' && SQLDumpTokens::opensDashComment(text, at))) {
        // A line comment with no line feed after it runs to the text's end.
        const std::size_t lineFeed = text.find('\n', at);
        at = lineFeed == std::string_view::npos ? size : lineFeed + 1;
    } else if (c == '/' && n == '*') {
        if (const std::optional<Gate> opened = gate(text, at, release)) {
            // A gate whose running depends on the release, or any gate opened while another is
            // open, sets unsure and stops the caller.
            if (!opened->runs || executable) {
                unsure = true;
                return false;
            }
            // A running gate only passes its opener, so its contents are read as tokens; a gate
            // the release skips falls through and is passed whole like a plain comment.
            if (*opened->runs) {
                executable = true;
                at = opened->content;
                return true;
            }
        }
        const std::size_t close = text.find("*/", at + 2);
        if (close == std::string_view::npos ||
            text.substr(at + 2, close - at - 2).find("/*") != std::string_view::npos) {
            unsure = true;
            return false;
        }
        at = close + 2;
    } else if (c == '*' && n == '/' && executable) {
        executable = false;
        at += 2;
    } else {
        return false;
    }
    return true;
}

std::optional<Gate> gate(std::string_view text, std::size_t at, SQLDumpRelease release) {
    if (text.substr(at, 2) != "/*")
        return std::nullopt;
    std::size_t content = at + 2;
    const bool mariadb = text.substr(content).starts_with("M!");
    if (!mariadb && !text.substr(content).starts_with("!"))
        return std::nullopt;
    content += mariadb ? 2 : 1;
    std::size_t digits = content;
    // At most six digits are read.
    while (digits < text.size() && digits - content < 6 && text[digits] >= '0' &&
           text[digits] <= '9')
        ++digits;
    const std::string_view version = text.substr(content, digits - content);
    if (version.size() < 5)
        return Gate{content, {}, release.runs({}, mariadb)};
    return Gate{digits, version, release.runs(version, mariadb)};
}

} // namespace vessora::SQLDumpIgnored
