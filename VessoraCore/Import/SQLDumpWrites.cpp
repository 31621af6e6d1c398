/*
 * Works out which tables a statement writes and which trigger events each write fires, from its
 * lexer tokens. of() picks a rule by the statement's first word, after unwrapping SET STATEMENT
 * ... FOR by recursion and skipping ANALYZE's options. It uses inserted() for INSERT and REPLACE
 * and SQLDumpObject::objectName for LOAD's table. Forms it cannot read fall back to
 * anyOf(words(...)), pairing every code-naming token with anyEvent.
 */
#include "VessoraCore/Import/SQLDumpWrites.hpp"

#include "VessoraCore/Import/SQLDumpObject.hpp"

#include <string_view>

namespace vessora::SQLDumpWrites {

using namespace SQLDumpLexer;

namespace {

// Scans the whole statement rather than one clause, so the word counts wherever it stands.
bool any(const std::vector<Token>& tokens, std::string_view word) {
    for (const Token& token : tokens)
        if (isWord(token, word))
            return true;
    return false;
}

// Lower-cased text of each token namesCode accepts, in statement order, duplicates kept.
std::vector<std::string> words(const std::vector<Token>& tokens) {
    std::vector<std::string> named;
    for (const Token& token : tokens)
        if (namesCode(token))
            named.push_back(lowered(token.text));
    return named;
}

} // namespace

Written anyOf(const std::vector<std::string>& words) {
    Written written;
    for (const std::string& word : words)
        written.emplace_back(word, anyEvent);
    return written;
}

bool analyzesTables(std::string_view word) {
    return word == "table" || word == "tables" || word == "local" || word == "no_write_to_binlog";
}

std::size_t inserted(const std::vector<Token>& tokens, std::size_t at, std::string& table) {
    // Repeats until a pass skips nothing, so modifiers in any order and number are passed over:
    // for INSERT LOW_PRIORITY IGNORE INTO t, `at` goes from 1 to 4, where t is read.
    for (bool skipped = true; skipped && at < tokens.size();) {
        skipped = false;
        for (const std::string_view modifier :
             {"low_priority", "delayed", "high_priority", "ignore", "into"}) {
            if (isWord(tokens[at], modifier)) {
                ++at;
                skipped = true;
                break;
            }
        }
    }
    return SQLDumpObject::objectName(tokens, at, table);
}

Written of(const std::vector<Token>& tokens) {
    // SET STATEMENT ... FOR runs the statement after its FOR.
    if (tokens.size() > 2 && isWord(tokens[0], "set") && isWord(tokens[1], "statement")) {
        // Counts parentheses so that only a FOR outside them ends the settings; with no such FOR,
        // every name is taken as written with any event.
        int depth = 0;
        for (std::size_t at = 2; at < tokens.size(); ++at) {
            if (isPunctuation(&tokens[at], "("))
                ++depth;
            else if (isPunctuation(&tokens[at], ")"))
                --depth;
            else if (depth == 0 && isWord(tokens[at], "for"))
                return of(std::vector<Token>(tokens.begin() + at + 1, tokens.end()));
        }
        return anyOf(words(tokens));
    }
    std::size_t at = 0;
    const bool analyze = !tokens.empty() && isWord(tokens[0], "analyze");
    const auto runs = [&](std::size_t k) {
        for (const std::string_view statement :
             {"insert", "replace", "update", "delete", "load", "with", "select"})
            if (isWord(tokens[k], statement))
                return true;
        return false;
    };
    // ANALYZE TABLE and its kin write no rows; otherwise `at` moves to the first keyword of a
    // statement that may run, and if none follows, any name may be written.
    if (analyze) {
        if (tokens.size() > 1 && tokens[1].kind == Kind::word &&
            analyzesTables(lowered(tokens[1].text)))
            return {};
        // Its options (FORMAT=JSON) come before the statement it runs.
        for (at = 1; at < tokens.size() && !runs(at); ++at) {
        }
        if (at == tokens.size())
            return anyOf(words(tokens));
    }
    // Without ANALYZE, `at` is still 0, so an empty statement or one starting with a non-word
    // writes nothing.
    if (at >= tokens.size() || tokens[at].kind != Kind::word)
        return {};
    const std::string first = lowered(tokens[at].text);
    ++at;
    if (first == "insert" || first == "replace") {
        std::string table;
        inserted(tokens, at, table);
        if (table.empty())
            return anyOf(words(tokens));
        // Events are bit flags: a REPLACE with ON DUPLICATE KEY UPDATE yields inserts | deletes |
        // updates.
        std::uint8_t events = inserts;
        if (first == "replace")
            events |= deletes;
        if (any(tokens, "duplicate"))
            events |= updates;
        return {{table, events}};
    }
    if (first == "update" || first == "delete") {
        // The table references up to SET, or up to DELETE's conditions.
        Written written;
        // Depth keeps a WHERE, ORDER, LIMIT or SET inside parentheses from ending the table list.
        int depth = 0;
        for (; at < tokens.size(); ++at) {
            const Token& token = tokens[at];
            if (isPunctuation(&token, "("))
                ++depth;
            else if (isPunctuation(&token, ")"))
                --depth;
            if (depth == 0 &&
                (first == "update" ? isWord(token, "set")
                                   : isWord(token, "where") || isWord(token, "order") ||
                                         isWord(token, "limit") || isWord(token, "returning")))
                break;
            if (namesCode(token))
                written.emplace_back(lowered(token.text), first == "update" ? updates : deletes);
        }
        return written;
    }
    if (first == "load") {
        // Stops one short of the end so that a name can follow TABLE; with no name there, any
        // event is assumed.
        for (; at + 1 < tokens.size(); ++at) {
            if (isWord(tokens[at], "table")) {
                std::string table;
                SQLDumpObject::objectName(tokens, at + 1, table);
                if (table.empty())
                    break;
                return {{table, static_cast<std::uint8_t>(inserts |
                                                          (any(tokens, "replace") ? deletes : 0))}};
            }
        }
        return anyOf(words(tokens));
    }
    // WITH's target table is not located, so every name it mentions counts.
    if (first == "with")
        return anyOf(words(tokens));
    return {};
}

} // namespace vessora::SQLDumpWrites
