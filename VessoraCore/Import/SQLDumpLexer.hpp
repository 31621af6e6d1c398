// A statement's text as the server reads it, as far as following the
// session's sql_mode and the code a dump makes needs: its tokens outside
// comments, with the executable comments the environment's release runs
// opened, quoted texts and names as their contents, user variables named
// as the server tells them apart.
#pragma once

#include "VessoraCore/Import/SQLDumpRelease.hpp"

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vessora::SQLDumpLexer {

enum class Kind { word, string, name, system, user, punctuation };

struct Token {
    Kind kind;
    // A string's or name's contents; lower-cased for variables. It views the
    // statement's text, or a string its Lexed owns.
    std::string_view text;
};

// A statement's tokens, with the texts that are not its bytes as they stand
// (unescaped, lower-cased), each kept where it cannot move.
struct Lexed {
    std::vector<Token> tokens;
    std::vector<std::unique_ptr<std::string>> owned;

    std::string_view own(std::string text) {
        owned.push_back(std::make_unique<std::string>(std::move(text)));
        return *owned.back();
    }
};

// How the server reads the text's quotes by the session's mode.
struct Reading {
    enum class DoubleQuotes { string, name, either };
    DoubleQuotes doubleQuotes = DoubleQuotes::string;
    bool escapes = true; // a backslash escapes the next byte in '...' and "..."
    // The text of one SET: refused (none) where a quoted value holds a
    // backslash, which no mode name does, or an executable comment stays
    // open. Otherwise a piece of a longer text, whose executable comment may
    // go on past it.
    bool strict = false;
    // "..." read either way makes the text unreadable, rather than its
    // quotes punctuation and its contents words.
    bool eitherUnreadable = false;
    // Strings' contents are kept; without, a string token is empty.
    bool contents = true;
    // The text stops at the examined length: a quote or comment open at its
    // end runs to it, so a value cut there stays a value.
    bool cut = false;
};

// None when the reading is not certain: a version gate that depends on the
// release, a quote or comment left open, or as `reading` says.
std::optional<Lexed> lex(std::string_view text, const Reading& reading, SQLDumpRelease release);

// A quoted text opened at `at`: where its closing quote stands, and whether
// its contents hold a backslash escape or a doubled quote. None when it does
// not end within the text.
struct Quoted {
    std::size_t close;
    bool escaped = false;
    bool doubled = false;
};
std::optional<Quoted> quotedAt(std::string_view text, std::size_t at, bool backslashes);
// A quoted text's contents as the server reads them.
std::string unquoted(std::string_view raw, char quote, bool backslashes);

// A user variable's name as the server tells names apart.
std::string variableKey(std::string_view name);

// A routine's name as the server compares routine names
// (SQLDumpCollation): each character as its weight, lower-case in ASCII
// ("pä" is "pa", "pß" is "ps", "日志" itself). None where the name is not
// well-formed UTF-8 of the BMP, which may be any routine's.
std::optional<std::string> routineKey(std::string_view name);
// The same into `key`; false for a name with none.
bool routineKey(std::string_view name, std::string& key);

char lower(char c);
std::string lowered(std::string_view text);
bool isAscii(std::string_view text);
// Whether `text` is `word` (lower-case) in any ASCII letter case.
bool equalsLowered(std::string_view text, std::string_view word);
inline constexpr std::array<bool, 256> wordBytes = [] {
    std::array<bool, 256> is{};
    for (int c = 0; c < 256; ++c)
        is[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '_' || c == '$' || c >= 0x80;
    return is;
}();
inline bool isWordByte(char c) {
    return wordBytes[static_cast<unsigned char>(c)];
}

// `word` is lower-case.
bool isWord(const Token& token, std::string_view word);
bool isPunctuation(const Token* token, std::string_view text);
// A name code may be reached by: a word or a quoted name, in any case.
bool namesCode(const Token& token);

// Whether `text` holds `word` (lower-case, beginning with a letter)
// anywhere, in any letter case.
bool mentions(std::string_view text, std::string_view word);
// Whether `text` may name the session's sql_mode, or its character set:
// NAMES, CHARACTER SET, CHARSET or character_set_client, in any case.
bool mentionsMode(std::string_view text);
bool mentionsCharset(std::string_view text);
// The user variables `text` names: "@" and a name, not "@@" and not the
// host of an account (right after its name). A quoted name, or one the key
// of which may not tell it apart as the server does, counts as any.
void references(std::string_view text, std::set<std::string>& names, bool& any);
// The user variables a statement's tokens may assign, by their keys: one
// before ":=", one after SET or "," before "=", those after INTO, those in
// a CALL's arguments (OUT parameters), and every one in LOAD DATA or GET
// DIAGNOSTICS. Elsewhere a variable is only read.
void assigned(const std::vector<Token>& tokens, std::set<std::string>& names);

} // namespace vessora::SQLDumpLexer
