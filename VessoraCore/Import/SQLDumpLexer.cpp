/*
 * Splits a statement into word, name, string, user or system variable and punctuation tokens the
 * way the server reads them under a Reading, and offers helpers over texts and tokens. lex drives
 * SQLDumpIgnored::skip for blanks and comments, lets the Reading decide how ' and " read, and
 * stores contents that differ from the raw bytes in the Lexed through own so the token views stay
 * valid. references and assigned collect user variable names from raw text and from tokens;
 * routineKey and variableKey turn names into keys that compare equal where the names match after
 * folding, using ICU case folding and SQLDumpCollation weights. mentions is a quick
 * case-insensitive search for a word.
 */
#include "VessoraCore/Import/SQLDumpLexer.hpp"

#include "VessoraCore/Import/SQLDumpCollation.hpp"
#include "VessoraCore/Import/SQLDumpIgnored.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace vessora::SQLDumpLexer {

namespace {

// Only ASCII capitals count.
bool hasUpper(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// Whether a code point's letter case folds the way the server folds user
// variable names: a simple pair (д/Д, ǅ/ǆ/Ǆ, ａ/Ａ) in the scripts whose
// mapping the server's tables and Unicode's agree on. Others (the Kelvin
// sign, final sigma, long s, dotted I, letters beyond the BMP) the server
// folds its own way.
bool foldsAlike(UChar32 c) {
    // The ranges are Latin letters U+00C0 to U+01FF, Greek U+0386 to U+03CE, Cyrillic U+0400 to
    // U+045F, and the full-width Latin capitals and small letters.
    const bool script = (c >= 0xC0 && c <= 0x1FF) || (c >= 0x386 && c <= 0x3CE) ||
                        (c >= 0x400 && c <= 0x45F) || (c >= 0xFF21 && c <= 0xFF3A) ||
                        (c >= 0xFF41 && c <= 0xFF5A);
    if (!script)
        return false;
    const UChar32 folded = u_foldCase(c, U_FOLD_CASE_DEFAULT);
    // A code point passes when its case fold is its lowercase and both share one uppercase: Д
    // folds to д and both uppercase to Д, while final sigma ς folds to σ rather than to its own
    // lowercase, so it fails.
    return folded == u_tolower(c) && u_toupper(c) == u_toupper(folded);
}

void append(std::string& text, UChar32 c) {
    char encoded[U8_MAX_LENGTH];
    std::int32_t size = 0;
    // U8_APPEND_UNSAFE checks no bounds; U8_MAX_LENGTH bytes hold any code point.
    U8_APPEND_UNSAFE(reinterpret_cast<std::uint8_t*>(encoded), size, c);
    text.append(encoded, static_cast<std::size_t>(size));
}

} // namespace

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = lower(c);
    return out;
}

bool equalsLowered(std::string_view text, std::string_view word) {
    if (text.size() != word.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (lower(text[i]) != word[i])
            return false;
    return true;
}

bool isWord(const Token& token, std::string_view word) {
    return token.kind == Kind::word && equalsLowered(token.text, word);
}

bool isPunctuation(const Token* token, std::string_view text) {
    return token && token->kind == Kind::punctuation && token->text == text;
}

bool namesCode(const Token& token) {
    return token.kind == Kind::word || token.kind == Kind::name;
}

// `word` must be lowercase and begin with a letter, since its capital is formed from word[0];
// `end` stops each search where the whole word still fits, so at[k] stays inside the text.
bool mentions(std::string_view text, std::string_view word) {
    if (text.size() < word.size())
        return false;
    // Its first letter in either case, each found by memchr.
    const char* const end = text.data() + text.size() - (word.size() - 1);
    const auto next = [end](const char* from, char c) {
        return static_cast<const char*>(std::memchr(from, c, static_cast<std::size_t>(end - from)));
    };
    const char* small = next(text.data(), word[0]);
    const char* capital = next(text.data(), static_cast<char>(word[0] - 'a' + 'A'));
    while (small || capital) {
        // The earlier of the two candidates is checked, and only that letter's search moves on.
        const bool isSmall = !capital || (small && small < capital);
        const char* at = isSmall ? small : capital;
        std::size_t k = 1;
        while (k < word.size() && lower(at[k]) == word[k])
            ++k;
        if (k == word.size())
            return true;
        if (isSmall)
            small = next(at + 1, word[0]);
        else
            capital = next(at + 1, static_cast<char>(word[0] - 'a' + 'A'));
    }
    return false;
}

bool mentionsMode(std::string_view text) {
    return mentions(text, "sql_mode");
}

bool mentionsCharset(std::string_view text) {
    return mentions(text, "names") || mentions(text, "charset") || mentions(text, "character");
}

namespace {

// Whether the word that ends right before `at` is one the server reserves,
// so that no account's name is.
bool afterReserved(std::string_view text, std::size_t at) {
    std::size_t from = at;
    while (from > 0 && isWordByte(text[from - 1]))
        --from;
    const std::string_view word = text.substr(from, at - from);
    for (const std::string_view reserved :
         {"select", "into", "where", "then",    "else",     "elseif", "elsif",  "when",   "and",
          "or",     "xor",  "not",   "return",  "set",      "do",     "values", "by",     "on",
          "having", "like", "in",    "is",      "div",      "mod",    "limit",  "case",   "until",
          "while",  "if",   "as",    "between", "distinct", "from",   "using",  "regexp", "rlike",
          "sounds", "all",  "any",   "exists",  "interval", "binary", "default"})
        if (equalsLowered(word, reserved))
            return true;
    return false;
}

} // namespace

// Scans raw text for "@" and adds lowered unquoted user variable names to `names`; a quoted or
// non-ASCII name sets `any` and returns at once, leaving `names` incomplete.
void references(std::string_view text, std::set<std::string>& names, bool& any) {
    for (std::size_t at = text.find('@'); at != std::string_view::npos;
         at = text.find('@', at + 1)) {
        // "@@" begins a system variable, so its second "@" is stepped over and not read as a user
        // variable.
        if (at + 1 < text.size() && text[at + 1] == '@') {
            ++at;
            continue;
        }
        // An "@" right after a closing quote is an account's host, as in 'u'@'h'.
        if (at > 0 && (text[at - 1] == '`' || text[at - 1] == '\'' || text[at - 1] == '"'))
            continue;
        // Right after a word the "@" begins a variable where the word is
        // one the server reserves ("INTO@v", "SELECT@v:=1"); after an
        // account's name, its host. An unquoted host counted as a variable
        // only forgets one more.
        if (at > 0 && isWordByte(text[at - 1]) && at + 1 < text.size() &&
            (text[at + 1] == '`' || text[at + 1] == '\'' || text[at + 1] == '"') &&
            !afterReserved(text, at))
            continue;
        if (at + 1 < text.size() &&
            (text[at + 1] == '`' || text[at + 1] == '\'' || text[at + 1] == '"')) {
            any = true;
            return;
        }
        // The name runs over word bytes and ".", so "@a.b" names "a.b"; a lone "@" adds an empty
        // name.
        std::size_t end = at + 1;
        while (end < text.size() && (isWordByte(text[end]) || text[end] == '.'))
            ++end;
        const std::string_view name = text.substr(at + 1, end - at - 1);
        for (const char c : name) {
            if (static_cast<unsigned char>(c) >= 0x80) {
                any = true;
                return;
            }
        }
        names.insert(lowered(name));
    }
}

// Adds the user variables the tokens assign: every one under LOAD DATA, LOAD XML or DIAGNOSTICS,
// otherwise those in an INTO list, inside CALL's arguments, before ":=", or before "=" right after
// SET or a comma. Nothing is scanned when no user token is present.
void assigned(const std::vector<Token>& tokens, std::set<std::string>& names) {
    if (std::none_of(tokens.begin(), tokens.end(),
                     [](const Token& token) { return token.kind == Kind::user; }))
        return;
    bool all = false;
    for (std::size_t at = 0; at + 1 < tokens.size(); ++at)
        if ((isWord(tokens[at], "load") &&
             (isWord(tokens[at + 1], "data") || isWord(tokens[at + 1], "xml"))) ||
            isWord(tokens[at], "diagnostics"))
            all = true;
    bool into = false; // a list after INTO
    int call = 0;      // -1 after CALL, then the depth within its arguments
    for (std::size_t at = 0; at < tokens.size(); ++at) {
        const Token& token = tokens[at];
        const Token* next = at + 1 < tokens.size() ? &tokens[at + 1] : nullptr;
        // For "CALL p(@a, f(@b))" call goes to -1, then 1 at the first "(", 2 and back to 1 around
        // f's arguments, and 0 at the last ")", so @a and @b both count.
        if (isWord(token, "call"))
            call = -1;
        else if (call == -1 && isPunctuation(&token, "("))
            call = 1;
        else if (call > 0 && isPunctuation(&token, "("))
            ++call;
        else if (call > 0 && isPunctuation(&token, ")"))
            --call;
        if (token.kind != Kind::user) {
            // User tokens do not reset `into`, so "INTO @a, @b" keeps it true across the comma;
            // any other token ends the list.
            into = isWord(token, "into") || (into && isPunctuation(&token, ","));
            continue;
        }
        const Token* before = at > 0 ? &tokens[at - 1] : nullptr;
        // "SET @a = 1, @b = 2" adds both names, while "WHERE @a = 1" adds none.
        if (all || into || call > 0 || isPunctuation(next, ":=") ||
            (isPunctuation(next, "=") && before &&
             (isWord(*before, "set") || isPunctuation(before, ","))))
            names.insert(std::string(token.text));
    }
}

// ASCII bytes are lowered; other characters are replaced by their SQLDumpCollation weight, lowered
// when below 0x80 and otherwise appended as UTF-8. Invalid UTF-8 (U8_NEXT gives a negative value)
// or a code point beyond the BMP returns false with `key` partly filled.
bool routineKey(std::string_view name, std::string& key) {
    key.clear();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
    const auto length = static_cast<std::int32_t>(name.size());
    for (std::int32_t at = 0; at < length;) {
        if (bytes[at] < 0x80) {
            key += lower(static_cast<char>(bytes[at++]));
            continue;
        }
        UChar32 c = 0;
        U8_NEXT(bytes, at, length, c);
        // The server's names hold characters of the BMP alone.
        if (c < 0 || c > 0xFFFF)
            return false;
        const char16_t weight = SQLDumpCollation::weight(static_cast<char16_t>(c));
        if (weight < 0x80)
            key += lower(static_cast<char>(weight));
        else
            append(key, weight);
    }
    return true;
}

std::optional<std::string> routineKey(std::string_view name) {
    std::string key;
    if (!routineKey(name, key))
        return std::nullopt;
    return key;
}

// ASCII names are only lowered. Others are case-folded by ICU when every code point passes
// foldsAlike; otherwise, or on invalid UTF-8, the key is the name's own bytes behind another
// prefix. Both prefixes start with byte 0xFF, which no ASCII key holds, and they differ from each
// other, so the three kinds of key never equal one another.
std::string variableKey(std::string_view name) {
    if (isAscii(name))
        return lowered(name);
    std::string key = "\xff\x02";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
    const auto length = static_cast<std::int32_t>(name.size());
    for (std::int32_t at = 0; at < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, at, length, c);
        if (c < 0 || (c >= 0x80 && !foldsAlike(c)))
            return "\xff\x01" + std::string(name); // only the same bytes are surely the same
        append(key, u_foldCase(c, U_FOLD_CASE_DEFAULT));
    }
    return key;
}

// `close` ends at the closing quote's offset. A backslash (when enabled) or a doubled quote passes
// two bytes and sets escaped or doubled; with no closing quote the result is nothing. For 'a''b'
// doubled is set and close is the last quote.
std::optional<Quoted> quotedAt(std::string_view text, std::size_t at, bool backslashes) {
    const char quote = text[at];
    Quoted quoted{at + 1};
    for (std::size_t& j = quoted.close;;) {
        if (j >= text.size())
            return std::nullopt;
        if (text[j] == '\\' && backslashes) {
            quoted.escaped = true;
            j += 2;
        } else if (text[j] == quote && j + 1 < text.size() && text[j + 1] == quote) {
            quoted.doubled = true;
            j += 2;
        } else if (text[j] == quote) {
            return quoted;
        } else {
            ++j;
        }
    }
}

// A quoted text's contents as the server reads them.
std::string unquoted(std::string_view raw, char quote, bool backslashes) {
    // A backslash (when enabled) or a quote keeps only the byte after it, as it is: 'it''s' gives
    // it's, and \n gives n.
    std::string content;
    for (std::size_t k = 0; k < raw.size(); ++k) {
        if (((raw[k] == '\\' && backslashes) || raw[k] == quote) && k + 1 < raw.size())
            ++k;
        content += raw[k];
    }
    return content;
}

std::optional<Lexed> lex(std::string_view text, const Reading& reading, SQLDumpRelease release) {
    Lexed lexed;
    std::vector<Token>& out = lexed.tokens;
    out.reserve(16);
    bool executable = false;
    std::size_t i = 0;
    const std::size_t size = text.size();
    const bool escapes = reading.escapes;
    const bool strict = reading.strict;
    using DoubleQuotes = Reading::DoubleQuotes;
    // A quote the text's end cuts closes there.
    const auto closed = [&](std::size_t at, bool backslashes) -> std::optional<Quoted> {
        std::optional<Quoted> found = quotedAt(text, at, backslashes);
        if (!found && reading.cut)
            found = Quoted{size, true, true};
        return found;
    };
    const auto quoted = [&](char quote, bool backslashes) -> std::optional<std::string_view> {
        const std::optional<Quoted> found = closed(i, backslashes);
        if (!found || (strict && found->escaped))
            return std::nullopt;
        const std::string_view raw = text.substr(i + 1, found->close - i - 1);
        // For a cut quote close is the text's size, so the minimum keeps i within the text.
        i = std::min(found->close + 1, size);
        if (!found->escaped && !found->doubled)
            return raw;
        // Rebuilt contents are stored in lexed through own so that the view outlives this call;
        // contents without escapes or doubled quotes stay views of the raw bytes.
        return lexed.own(unquoted(raw, quote, backslashes));
    };
    while (i < size) {
        const char c = text[i];
        const char n = i + 1 < size ? text[i + 1] : '\0';
        bool unsure = false;
        if (SQLDumpIgnored::skip(text, i, executable, release, unsure)) {
            continue;
        } else if (unsure && reading.cut && c == '/' &&
                   text.find("*/", i) == std::string_view::npos &&
                   !SQLDumpIgnored::gate(text, i, release)) {
            break; // a comment the end cuts
        } else if (unsure) {
            return std::nullopt;
        } else if (c == '"' && reading.doubleQuotes == DoubleQuotes::either &&
                   reading.eitherUnreadable) {
            // With either reading possible for '"' and neither certain, the statement cannot be
            // read.
            return std::nullopt;
        } else if (c == '\'' || (c == '"' && reading.doubleQuotes == DoubleQuotes::string)) {
            // Without contents a string is only passed over and pushed with empty text; just its
            // kind is kept.
            if (!reading.contents) {
                const std::optional<Quoted> found = closed(i, escapes);
                if (!found || (strict && found->escaped))
                    return std::nullopt;
                i = std::min(found->close + 1, size);
                out.push_back({Kind::string, {}});
                continue;
            }
            const std::optional<std::string_view> content = quoted(c, escapes);
            if (!content)
                return std::nullopt;
            out.push_back({Kind::string, *content});
        } else if (c == '`' || (c == '"' && reading.doubleQuotes == DoubleQuotes::name)) {
            const std::optional<std::string_view> content = quoted(c, false);
            if (!content)
                return std::nullopt;
            out.push_back({Kind::name, *content});
        } else if (c == '@') {
            const bool system = n == '@';
            i += system ? 2 : 1;
            std::string_view name;
            // A quoted user variable such as @'a b' or @`x`; backticks never take backslash
            // escapes.
            if (!system && i < size && (text[i] == '\'' || text[i] == '"' || text[i] == '`')) {
                const std::optional<std::string_view> content =
                    quoted(text[i], text[i] != '`' && escapes);
                if (!content)
                    return std::nullopt;
                name = *content;
            } else {
                const std::size_t from = i;
                while (i < size && (isWordByte(text[i]) || text[i] == '.'))
                    ++i;
                name = text.substr(from, i - from);
            }
            // Names that need no folding are kept as views; otherwise system names are lowered and
            // user names go through variableKey, so "@Ab" gives "ab" and "@@SESSION.x" gives
            // "session.x".
            const bool asIs = (system || isAscii(name)) && !hasUpper(name);
            out.push_back({system ? Kind::system : Kind::user,
                           asIs ? name : lexed.own(system ? lowered(name) : variableKey(name))});
        } else if (isWordByte(c)) {
            std::size_t j = i;
            while (j < size && isWordByte(text[j]))
                ++j;
            out.push_back({Kind::word, text.substr(i, j - i)});
            i = j;
        } else {
            // ":=" is the only two-byte punctuation; every other byte stands alone.
            const std::size_t length = c == ':' && n == '=' ? 2 : 1;
            out.push_back({Kind::punctuation, text.substr(i, length)});
            i += length;
        }
    }
    // A strict reading fails when an executable comment is still open at the end.
    if (executable && strict)
        return std::nullopt;
    return lexed;
}

} // namespace vessora::SQLDumpLexer
