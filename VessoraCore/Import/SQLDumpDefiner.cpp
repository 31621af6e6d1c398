/*
 * Finds the DEFINER clause at the head of a CREATE or ALTER statement and records the byte spans
 * of its parts, so that blank can overwrite them. A small Lexer reads the head token by token,
 * using SQLDumpIgnored::skip to pass blanks and comments under the given release, and returns an
 * end token wherever that reading is uncertain. find drives the Lexer through the optional OR
 * REPLACE and ALGORITHM = word, then DEFINER = user [@ host], and accepts the clause only when an
 * object kind follows. The Lexer keeps its position and whether an executable comment is open
 * between calls, so tokens must be read in order.
 */
#include "VessoraCore/Import/SQLDumpDefiner.hpp"

#include "VessoraCore/Import/SQLDumpIgnored.hpp"

namespace vessora::SQLDumpDefiner {

namespace {

// Bytes of 0x80 and up count as word bytes, so a UTF-8 multibyte character continues a word rather
// than ending it.
bool isWordByte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$' || byte >= 0x80;
}

// What the server reads as a host name right after "@".
bool isHostByte(char c) {
    return isWordByte(c) || c == '.';
}

// The end kind also means nothing more can be read for certain: it comes back at the text's end,
// on a backslash, on an unclosed quote or on an uncertain skip.
enum class Kind { word, quoted, punctuation, end };

struct Token {
    Kind kind = Kind::end;
    std::size_t begin = 0;
    std::size_t end = 0;
};

// The head's tokens one by one; none (end) once the reading is not certain.
class Lexer {
public:
    Lexer(std::string_view text, SQLDumpRelease release) : text_(text), release_(release) {}

    Token next() {
        bool unsure = false;
        // skip is called until it finds nothing more to pass; an unsure reading (a
        // release-dependent gate, a nested or open comment) ends the lexing with an end token
        // rather than a guess.
        while (at_ < text_.size() &&
               SQLDumpIgnored::skip(text_, at_, executable_, release_, unsure))
            continue;
        if (unsure || at_ >= text_.size())
            return {};
        const char c = text_[at_];
        // A backslash outside quotes ends the reading.
        if (c == '\\')
            return {};
        if (c == '`' || c == '\'' || c == '"')
            return quoted();
        if (isWordByte(c))
            return run(isWordByte, Kind::word);
        // Any other byte is a one-byte punctuation token, so "=" and "@" each come back alone.
        return {Kind::punctuation, at_, ++at_};
    }

    // The host right after an "@" just read: quoted, a host name, or empty.
    Token host() {
        // Unlike next, host skips no blanks or comments first: a blank right after "@" makes run
        // return an empty token (begin == end), which find reads as the empty host and does not
        // add as a part.
        if (at_ >= text_.size())
            return {};
        const char c = text_[at_];
        if (c == '`' || c == '\'' || c == '"')
            return quoted();
        // A second "@" or a backslash right after "@" leaves the reading uncertain.
        if (c == '@' || c == '\\')
            return {};
        return run(isHostByte, Kind::word);
    }

    // `word` must be lowercase, since only the token's ASCII capitals are folded before the
    // byte-by-byte comparison.
    bool is(const Token& token, std::string_view word) const {
        if (token.kind != Kind::word || token.end - token.begin != word.size())
            return false;
        for (std::size_t i = 0; i < word.size(); ++i) {
            char c = text_[token.begin + i];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            if (c != word[i])
                return false;
        }
        return true;
    }

    bool isPunctuation(const Token& token, char c) const {
        return token.kind == Kind::punctuation && text_[token.begin] == c;
    }

private:
    // A doubled quote stays inside the text, so 'it''s' is one token whose span includes both
    // outer quotes; a backslash anywhere or a missing closing quote gives an end token.
    Token quoted() {
        const char quote = text_[at_];
        for (std::size_t j = at_ + 1; j < text_.size(); ++j) {
            if (text_[j] == '\\')
                return {};
            if (text_[j] != quote)
                continue;
            if (j + 1 < text_.size() && text_[j + 1] == quote) {
                ++j;
                continue;
            }
            const Token token{Kind::quoted, at_, j + 1};
            at_ = j + 1;
            return token;
        }
        return {};
    }

    // The token is empty when the byte at the position is not a member; only host relies on that.
    Token run(bool (*member)(char), Kind kind) {
        std::size_t j = at_;
        while (j < text_.size() && member(text_[j]))
            ++j;
        const Token token{kind, at_, j};
        at_ = j;
        return token;
    }

    std::string_view text_;
    SQLDumpRelease release_;
    std::size_t at_ = 0;
    // Shared with SQLDumpIgnored::skip across calls, so a gate opened before one token is closed
    // by a later skip.
    bool executable_ = false;
};

} // namespace

std::optional<Clause> find(std::string_view head, SQLDumpRelease release) {
    Lexer lexer(head, release);
    Token token = lexer.next();
    // Only CREATE may be followed by OR REPLACE; ALTER goes straight to ALGORITHM or DEFINER.
    const bool alter = lexer.is(token, "alter");
    if (!alter && !lexer.is(token, "create"))
        return std::nullopt;
    token = lexer.next();
    if (!alter && lexer.is(token, "or")) {
        if (!lexer.is(lexer.next(), "replace"))
            return std::nullopt;
        token = lexer.next();
    }
    // ALGORITHM = word is stepped over and does not become part of the clause.
    if (lexer.is(token, "algorithm")) {
        if (!lexer.isPunctuation(lexer.next(), '=') || lexer.next().kind != Kind::word)
            return std::nullopt;
        token = lexer.next();
    }
    if (!lexer.is(token, "definer"))
        return std::nullopt;
    // Five spans is the most add is called for: DEFINER, "=", user, "@" and host.
    Clause clause;
    const auto add = [&clause](const Token& part) {
        clause.parts[clause.count++] = {part.begin, part.end};
    };
    add(token);
    const Token equals = lexer.next();
    if (!lexer.isPunctuation(equals, '='))
        return std::nullopt;
    add(equals);
    const Token user = lexer.next();
    // No clause is found for CURRENT_USER or CURRENT_ROLE, so they stay in the statement; a
    // punctuation or end token as user also ends the search.
    if (lexer.is(user, "current_user") || lexer.is(user, "current_role") ||
        (user.kind != Kind::word && user.kind != Kind::quoted))
        return std::nullopt;
    add(user);
    Token after = lexer.next();
    if (lexer.isPunctuation(after, '@')) {
        add(after);
        const Token host = lexer.host();
        if (host.kind == Kind::end)
            return std::nullopt;
        if (host.end > host.begin)
            add(host);
        after = lexer.next();
    }
    // For example "CREATE DEFINER=`u`@`h` VIEW v" gives five parts, while "DEFINER=`u` TABLE"
    // gives none.
    for (const std::string_view kind :
         {"sql", "view", "trigger", "procedure", "function", "event", "aggregate", "package"})
        if (lexer.is(after, kind))
            return clause;
    return std::nullopt;
}

void blank(char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (bytes[i] != '\n')
            bytes[i] = ' ';
}

} // namespace vessora::SQLDumpDefiner
