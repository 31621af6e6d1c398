/*
 * Sets a database's default character set and collation to the ones a dump named, but only when
 * the running server knows them and they fit together. apply() first refuses any name that is not
 * plain, rewrites utf8 alias names to the server's own utf8 name, and asks information_schema once
 * through known(). Only then does it send a single ALTER DATABASE through the caller's runner. A
 * mismatch returns false and leaves the server untouched; a server answer it cannot parse throws.
 */
#include "VessoraCore/Import/DatabaseDefaults.hpp"

#include "VessoraCore/Database/SQLQuoting.hpp"
#include "VessoraCore/Foundation/L10n.hpp"
#include "VessoraCore/Foundation/VessoraError.hpp"

#include <algorithm>
#include <set>
#include <sstream>

namespace vessora::DatabaseDefaults {

namespace {

// The only names that reach the server's text.
bool plain(std::string_view name) {
    // Only names that pass this check are spliced unquoted into the ALTER DATABASE text. An empty
    // name fails it.
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    });
}

std::string lowercased(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

[[noreturn]] void unreadable() {
    throw VessoraError(L10n::text("Could not read the database server's settings."));
}

bool isUtf8Alias(const std::string& name) {
    return name == "utf8" || name.starts_with("utf8_");
}

// The server's own name for utf8: utf8mb3 or utf8mb4, as its old_mode has it.
std::string utf8Alias(const Runner& run) {
    // The server reports the character set it resolves utf8 to. Trailing line ends from the client
    // output are cut off before the name is checked.
    std::string answer = run("SELECT CHARSET(CONVERT('' USING utf8));");
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r'))
        answer.pop_back();
    if (!plain(answer))
        unreadable();
    return answer;
}

struct Known {
    std::optional<std::string> characterSet; // the server's name for it
    std::set<std::string> collationSets;     // the character sets of the collation
};

Known known(const std::optional<std::string>& characterSet,
            const std::optional<std::string>& collation, const Runner& run) {
    // apply() calls this with at least one name set, so the query is never empty. Each row is
    // tagged 'set' or 'collation' to tell the two parts of the UNION ALL apart.
    std::string query;
    if (characterSet)
        query = "SELECT 'set', CHARACTER_SET_NAME FROM information_schema.CHARACTER_SETS WHERE "
                "CHARACTER_SET_NAME = " +
                SQLQuoting::stringLiteral(*characterSet);
    if (collation)
        query += std::string(query.empty() ? "" : " UNION ALL ") +
                 "SELECT 'collation', CHARACTER_SET_NAME FROM information_schema.COLLATIONS "
                 "WHERE COLLATION_NAME = " +
                 SQLQuoting::stringLiteral(*collation);
    Known result;
    std::istringstream lines(run(query + ";"));
    for (std::string line; std::getline(lines, line);) {
        const std::size_t tab = line.find('\t');
        const std::string kind = line.substr(0, tab);
        // A line without a tab gives an empty name, which fails plain() and throws.
        const std::string name = tab == std::string::npos ? "" : line.substr(tab + 1);
        if (!plain(name))
            unreadable();
        if (kind == "set")
            result.characterSet = name;
        else if (kind == "collation")
            result.collationSets.insert(name);
        else
            unreadable();
    }
    return result;
}

} // namespace

bool apply(std::string_view database, const std::optional<std::string>& characterSet,
           const std::optional<std::string>& collation, const Runner& run) {
    // If neither name is given, or either one is not plain, the database keeps its defaults.
    if ((!characterSet && !collation) || (characterSet && !plain(*characterSet)) ||
        (collation && !plain(*collation)))
        return false;
    std::optional<std::string> set =
        characterSet ? std::optional(lowercased(*characterSet)) : std::nullopt;
    std::optional<std::string> order =
        collation ? std::optional(lowercased(*collation)) : std::nullopt;
    if ((set && isUtf8Alias(*set)) || (order && isUtf8Alias(*order))) {
        const std::string utf8 = utf8Alias(run);
        for (std::optional<std::string>* name : {&set, &order}) {
            if (*name && isUtf8Alias(**name))
                **name = utf8 + (*name)->substr(4);
        }
    }
    const Known server = known(set, order, run);
    if (set && !server.characterSet)
        return false;
    // An unknown collation refuses the change. When a character set is also named, the collation
    // must belong to that set.
    if (order && (server.collationSets.empty() ||
                  (set && server.collationSets.count(*server.characterSet) == 0)))
        return false;
    std::string statement = "ALTER DATABASE " + SQLQuoting::identifier(database);
    if (set)
        statement += " CHARACTER SET " + *server.characterSet;
    else
        statement += " CHARACTER SET " + *server.collationSets.begin();
    if (order)
        statement += " COLLATE " + *order;
    run(statement + ";");
    return true;
}

} // namespace vessora::DatabaseDefaults
