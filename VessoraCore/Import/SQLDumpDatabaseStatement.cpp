#include "VessoraCore/Import/SQLDumpDatabaseStatement.hpp"

#include "VessoraCore/Foundation/UnicodeText.hpp"
#include "VessoraCore/Import/SQLDumpIgnored.hpp"
#include "VessoraCore/Import/SQLDumpTokens.hpp"
#include "VessoraCore/Process/LogText.hpp"

#include <initializer_list>
#include <vector>

namespace vessora::SQLDumpDatabaseStatement {

namespace {

enum class Kind { word, name, text, equals, other };

struct Lexeme {
    Kind kind;
    std::string text; // a `name` unquoted, anything else as written
    std::size_t begin;
    std::size_t end;
    // Whether the server reads it: outside executable comments, or inside
    // one whose version gate it runs; none where the release decides.
    std::optional<bool> runs = true;
};

// Whether the server reads both: none when either depends on the release.
std::optional<bool> both(std::optional<bool> a, std::optional<bool> b) {
    if (!a || !b)
        return std::nullopt;
    return *a && *b;
}

std::optional<bool> allRun(std::initializer_list<const Lexeme*> lexemes) {
    std::optional<bool> all = true;
    for (const Lexeme* lexeme : lexemes)
        all = both(all, lexeme->runs);
    return all;
}

bool isBlank(unsigned char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// What the server reads as part of an unquoted name or keyword.
bool isWordByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$' || c >= 0x80;
}

// The statement's lexemes, or nothing when a quote or comment is left open.
// The contents of executable comments are read as if written outside them,
// each lexeme marked with whether the server runs its gate.
std::optional<std::vector<Lexeme>> lexemes(std::string_view bytes, bool quotedNames,
                                           SQLDumpRelease release) {
    std::vector<Lexeme> out;
    bool executable = false;
    std::optional<bool> runs = true;
    // After a gate opened inside another, the server's reading is not sure.
    bool nested = false;
    std::size_t i = 0;
    const std::size_t size = bytes.size();
    while (i < size) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        const char n = i + 1 < size ? bytes[i + 1] : '\0';
        if (isBlank(c)) {
            ++i;
        } else if (c == '#' || SQLDumpTokens::opensDashComment(bytes, i)) {
            const std::size_t lineFeed = bytes.find('\n', i);
            i = lineFeed == std::string_view::npos ? size : lineFeed + 1;
        } else if (c == '/' && n == '*') {
            const std::optional<SQLDumpIgnored::Gate> gate =
                SQLDumpIgnored::gate(bytes, i, release);
            if (gate && gate->version != "999999") {
                nested = nested || executable;
                executable = true;
                runs = nested ? std::nullopt : gate->runs;
                i = gate->content;
                continue;
            }
            const std::size_t close = bytes.find("*/", i + 2);
            if (close == std::string_view::npos)
                return std::nullopt;
            i = close + 2;
        } else if (c == '*' && n == '/' && executable) {
            executable = false;
            runs = nested ? std::nullopt : std::optional<bool>(true);
            i += 2;
        } else if (c == '\'' || (c == '"' && !quotedNames)) {
            std::size_t j = i + 1;
            for (;;) {
                if (j >= size)
                    return std::nullopt;
                if (bytes[j] == '\\') {
                    j += 2;
                } else if (bytes[j] == static_cast<char>(c)) {
                    if (j + 1 < size && bytes[j + 1] == static_cast<char>(c)) {
                        j += 2;
                        continue;
                    }
                    break;
                } else {
                    ++j;
                }
            }
            out.push_back({Kind::text, LogText::replacingInvalidUTF8(bytes.substr(i, j + 1 - i)), i,
                           j + 1, runs});
            i = j + 1;
        } else if (c == '`' || c == '"') {
            std::string name;
            std::size_t j = i + 1;
            for (;;) {
                if (j >= size)
                    return std::nullopt;
                if (bytes[j] == static_cast<char>(c)) {
                    if (j + 1 < size && bytes[j + 1] == static_cast<char>(c)) {
                        name += static_cast<char>(c);
                        j += 2;
                        continue;
                    }
                    break;
                }
                name += bytes[j++];
            }
            out.push_back({Kind::name, LogText::replacingInvalidUTF8(name), i, j + 1, runs});
            i = j + 1;
        } else if (c == '=') {
            out.push_back({Kind::equals, "=", i, i + 1, runs});
            ++i;
        } else if (isWordByte(c)) {
            std::size_t j = i;
            while (j < size && isWordByte(static_cast<unsigned char>(bytes[j])))
                ++j;
            out.push_back(
                {Kind::word, LogText::replacingInvalidUTF8(bytes.substr(i, j - i)), i, j, runs});
            i = j;
        } else {
            out.push_back({Kind::other, std::string(1, static_cast<char>(c)), i, i + 1, runs});
            ++i;
        }
    }
    if (executable)
        return std::nullopt;
    return out;
}

class Reader {
public:
    explicit Reader(std::vector<Lexeme> lexemes) : lexemes_(std::move(lexemes)) {}

    bool atEnd() const { return at_ >= lexemes_.size(); }

    const Lexeme* peek() const { return atEnd() ? nullptr : &lexemes_[at_]; }

    // The lexeme taken last.
    const Lexeme& last() const { return lexemes_[at_ - 1]; }

    // Takes the next lexemes when they are the keywords `words`.
    bool take(std::initializer_list<std::string_view> words) {
        std::size_t next = at_;
        for (const std::string_view word : words) {
            if (next >= lexemes_.size() || !isKeyword(lexemes_[next], word))
                return false;
            ++next;
        }
        at_ = next;
        return true;
    }

    bool takeEquals() {
        if (atEnd() || lexemes_[at_].kind != Kind::equals)
            return false;
        ++at_;
        return true;
    }

    // A name or value: a word, a `name` or a quoted text.
    const Lexeme* takeValue(bool textOnly = false) {
        if (atEnd())
            return nullptr;
        const Lexeme& next = lexemes_[at_];
        if (next.kind != Kind::text &&
            (textOnly || (next.kind != Kind::word && next.kind != Kind::name)))
            return nullptr;
        ++at_;
        return &next;
    }

    // Whether the server reads every lexeme taken since `from`.
    std::optional<bool> runSince(std::size_t from) const {
        std::optional<bool> all = true;
        for (std::size_t k = from; k < at_; ++k)
            all = both(all, lexemes_[k].runs);
        return all;
    }

    std::size_t position() const { return at_; }

    static bool isKeyword(const Lexeme& lexeme, std::string_view word) {
        return lexeme.kind == Kind::word && UnicodeText::uppercased(lexeme.text) == word;
    }

private:
    std::vector<Lexeme> lexemes_;
    std::size_t at_ = 0;
};

// 'Y' or 'N' in either quotes and letter case.
bool isEncryptionValue(const Lexeme& value) {
    if (value.text.size() != 3)
        return false;
    const char c = static_cast<char>(value.text[1] & ~0x20);
    return c == 'Y' || c == 'N';
}

// A character set or collation clause as the server reads it.
struct Default {
    bool collation = false;
    std::optional<std::string> value; // none for DEFAULT: the server's own
    std::optional<bool> runs;
};

// A value without its quotes.
std::optional<std::string> named(const Lexeme& value) {
    if (value.kind == Kind::word && Reader::isKeyword(value, "DEFAULT"))
        return std::nullopt;
    if (value.kind == Kind::text)
        return value.text.substr(1, value.text.size() - 2);
    return value.text;
}

// One clause after the name; a character set or collation added to
// `defaults`.
bool takeClause(Reader& reader, std::vector<Default>& defaults) {
    const std::size_t from = reader.position();
    const bool defaulted = reader.take({"DEFAULT"});
    std::optional<bool> collation;
    if (reader.take({"CHARACTER", "SET"}) || reader.take({"CHAR", "SET"}) ||
        reader.take({"CHARSET"}))
        collation = false;
    else if (reader.take({"COLLATE"}))
        collation = true;
    if (collation) {
        reader.takeEquals();
        const Lexeme* value = reader.takeValue();
        if (!value)
            return false;
        defaults.push_back({*collation, named(*value), reader.runSince(from)});
        return true;
    }
    if (reader.take({"ENCRYPTION"})) {
        reader.takeEquals();
        const Lexeme* value = reader.takeValue(true);
        return value && isEncryptionValue(*value);
    }
    if (!defaulted && reader.take({"COMMENT"})) {
        reader.takeEquals();
        return reader.takeValue(true) != nullptr;
    }
    return false;
}

bool takeDatabaseWord(Reader& reader) {
    return reader.take({"DATABASE"}) || reader.take({"SCHEMA"});
}

// A character set or collation name as the server compares it: in any
// letter case, and "utf8" for utf8mb3 as every server reads it by default.
std::string compared(std::string name) {
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    if (name == "utf8" || name.starts_with("utf8_"))
        name.insert(4, "mb3");
    return name;
}

// What the clauses the server certainly reads give the database: nothing
// when one of them depends on the release, or when two name different
// character sets or collations (the server refuses the statement).
void give(const std::vector<Default>& defaults, Created& created) {
    std::optional<std::string> characterSet;
    std::optional<std::string> collation;
    for (const Default& clause : defaults) {
        if (!clause.runs)
            return;
        if (!*clause.runs || !clause.value)
            continue;
        std::optional<std::string>& given = clause.collation ? collation : characterSet;
        if (!given)
            given = clause.value;
        else if (compared(*given) != compared(*clause.value))
            return;
    }
    created.characterSet = std::move(characterSet);
    created.collation = std::move(collation);
}

} // namespace

std::optional<Created> created(std::string_view statement, bool quotedNames,
                               SQLDumpRelease release) {
    std::optional<std::vector<Lexeme>> all = lexemes(statement, quotedNames, release);
    if (!all)
        return std::nullopt;
    Reader reader(std::move(*all));
    if (!reader.take({"CREATE"}))
        return std::nullopt;
    const Lexeme& create = reader.last();
    reader.take({"OR", "REPLACE"});
    if (!takeDatabaseWord(reader))
        return std::nullopt;
    const Lexeme& database = reader.last();
    // A database may be called "if".
    reader.take({"IF", "NOT", "EXISTS"});
    const Lexeme* name = reader.takeValue();
    if (!name)
        return std::nullopt;
    Created result;
    result.name = name->text;
    result.runs = allRun({&create, &database, name});
    std::vector<Default> defaults;
    while (!reader.atEnd()) {
        if (!takeClause(reader, defaults))
            return std::nullopt;
    }
    give(defaults, result);
    return result;
}

Altered altered(std::string_view statement, bool quotedNames, SQLDumpRelease release) {
    std::optional<std::vector<Lexeme>> all = lexemes(statement, quotedNames, release);
    if (!all)
        return {};
    Reader reader(std::move(*all));
    if (!reader.take({"ALTER"}))
        return {};
    const Lexeme& alter = reader.last();
    if (!takeDatabaseWord(reader))
        return {};
    Altered result;
    result.readable = true;
    result.runs = allRun({&alter, &reader.last()});
    const Lexeme* next = reader.peek();
    if (!next)
        return result;
    for (const std::string_view clause : {"CHARACTER", "CHAR", "DEFAULT", "COLLATE", "COMMENT"}) {
        if (Reader::isKeyword(*next, clause))
            return result;
    }
    if (const Lexeme* name = reader.takeValue())
        result.named = Named{name->text, name->begin, name->end};
    return result;
}

} // namespace vessora::SQLDumpDatabaseStatement
