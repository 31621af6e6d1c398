/*
 * Reads the head of a CREATE or ALTER statement from its tokens, stepping past its leading
 * clauses, its name and a routine's signature, to learn what object it makes and where its body
 * begins, and then follows that body's compound blocks token by token. read() fills a Made with
 * the kind, the key (the lower-cased name, or a trigger's table) and the body and schedule
 * positions. A caller gives the body's position to Body::begin, then the tokens of each later
 * piece to Body::piece while open() holds. Body keeps its stack of open blocks from piece to
 * piece, and once lost_ is set it reads nothing more until begin resets it.
 */
#include "VessoraCore/Import/SQLDumpObject.hpp"

#include <array>
#include <string_view>
#include <utility>

namespace vessora::SQLDumpObject {

using namespace SQLDumpLexer;

namespace {

// A word of the characteristics of a routine: the number of tokens it
// takes, none for any other.
std::size_t characteristic(const std::vector<Token>& tokens, std::size_t at) {
    // Each test checks bounds, so a characteristic cut short by the end of the tokens counts as
    // none (0).
    const auto word = [&](std::size_t k, std::string_view w) {
        return at + k < tokens.size() && isWord(tokens[at + k], w);
    };
    if (word(0, "comment") && at + 1 < tokens.size() && tokens[at + 1].kind == Kind::string)
        return 2;
    if (word(0, "language") && word(1, "sql"))
        return 2;
    if (word(0, "deterministic"))
        return 1;
    if (word(0, "not") && word(1, "deterministic"))
        return 2;
    if ((word(0, "contains") || word(0, "no")) && word(1, "sql"))
        return 2;
    if ((word(0, "reads") || word(0, "modifies")) && word(1, "sql") && word(2, "data"))
        return 3;
    if (word(0, "sql") && word(1, "security") && (word(2, "definer") || word(2, "invoker")))
        return 3;
    return 0;
}

// Past a parenthesised group at `at`, counting nesting: for ( a , ( b ) ) c from 0 it returns 7,
// the index of c. It returns `at` unchanged where no "(" stands, and tokens.size() where the group
// never closes.
std::size_t skipGroup(const std::vector<Token>& tokens, std::size_t at) {
    if (at >= tokens.size() || !isPunctuation(&tokens[at], "("))
        return at;
    int open = 0;
    for (; at < tokens.size(); ++at) {
        if (isPunctuation(&tokens[at], "("))
            ++open;
        else if (isPunctuation(&tokens[at], ")") && --open == 0)
            return at + 1;
    }
    return at;
}

// A data type's words: [NATIONAL | LONG] word [PRECISION | VARYING |
// VARCHAR | VARBINARY | CHAR | CHARACTER] ... and its group; where they end,
// or 0 where no type begins.
std::size_t typeWords(const std::vector<Token>& tokens, std::size_t at) {
    const auto word = [&](std::string_view w) {
        return at < tokens.size() && isWord(tokens[at], w);
    };
    if (word("national") || word("long"))
        ++at;
    if (at >= tokens.size() || tokens[at].kind != Kind::word)
        return 0;
    // The type's own word may be any word, so INT, DOUBLE and VARCHAR all pass; NATIONAL CHARACTER
    // VARYING (10) takes three words and then the group.
    ++at;
    // CHARACTER is left in place before SET, so that the caller reads CHARACTER SET as an
    // attribute of the type.
    while (word("precision") || word("varying") || word("varchar") || word("varbinary") ||
           word("char") ||
           (word("character") && !(at + 1 < tokens.size() && isWord(tokens[at + 1], "set"))))
        ++at;
    // The result is at least one past the type word, so it is never the 0 that marks no type.
    return skipGroup(tokens, at);
}

// The clauses before the kind of object a CREATE or ALTER makes, in the
// server's order: [OR REPLACE] [ALGORITHM = word] [DEFINER = account]
// [SQL SECURITY {DEFINER | INVOKER}] [AGGREGATE]. An account is
// CURRENT_USER or CURRENT_ROLE (with or without "()"), or a user or role
// name with or without its "@host". Where the kind's word stands.
std::size_t objectClauses(const std::vector<Token>& tokens, std::size_t at) {
    const auto word = [&](std::size_t k, std::string_view w) {
        return at + k < tokens.size() && isWord(tokens[at + k], w);
    };
    const auto equals = [&] {
        if (at < tokens.size() && isPunctuation(&tokens[at], "="))
            ++at;
    };
    // Each clause is taken at most once and only in this order; a clause out of order stops the
    // scan, and its word is returned as the kind, which read() then refuses.
    if (word(0, "or") && word(1, "replace"))
        at += 2;
    if (word(0, "algorithm")) {
        ++at;
        equals();
        if (at < tokens.size() && tokens[at].kind == Kind::word)
            ++at;
    }
    if (word(0, "definer")) {
        ++at;
        equals();
        if (word(0, "current_user") || word(0, "current_role")) {
            ++at;
            if (at + 1 < tokens.size() && isPunctuation(&tokens[at], "(") &&
                isPunctuation(&tokens[at + 1], ")"))
                at += 2;
        } else if (at < tokens.size() && tokens[at].kind != Kind::punctuation) {
            ++at;
            if (at < tokens.size() && tokens[at].kind == Kind::user)
                ++at;
        }
    }
    if (word(0, "sql") && word(1, "security") && (word(2, "definer") || word(2, "invoker")))
        at += 3;
    if (word(0, "aggregate"))
        ++at;
    return at;
}

} // namespace

std::size_t objectName(const std::vector<Token>& tokens, std::size_t at, std::string& name) {
    // Each part overwrites `name`, so `db`.`P1` leaves "p1"; a trailing "." with no part after it
    // is consumed and leaves `name` as it was.
    while (at < tokens.size() && namesCode(tokens[at])) {
        name = lowered(tokens[at].text);
        ++at;
        if (at < tokens.size() && isPunctuation(&tokens[at], "."))
            ++at;
        else
            break;
    }
    return at;
}

Made read(const std::vector<Token>& tokens) {
    Made made;
    const bool alter = !tokens.empty() && isWord(tokens[0], "alter");
    if (tokens.empty() || (!alter && !isWord(tokens[0], "create")))
        return made;
    std::size_t at = objectClauses(tokens, 1);
    const auto word = [&](std::string_view w) {
        return at < tokens.size() && isWord(tokens[at], w);
    };
    // A kind that is not a word, or not one of the six below, leaves kind empty, so code() is
    // false.
    if (at >= tokens.size() || tokens[at].kind != Kind::word)
        return made;
    const std::string kind = lowered(tokens[at].text);
    if (kind != "trigger" && kind != "procedure" && kind != "function" && kind != "package" &&
        kind != "event" && kind != "view")
        return made;
    // ALTER TRIGGER and ALTER PACKAGE are not read: kind stays empty.
    if (alter && (kind == "trigger" || kind == "package"))
        return made;
    made.kind = kind;
    made.characteristics = alter && (kind == "procedure" || kind == "function");
    ++at;
    // ALTER PROCEDURE or FUNCTION keeps only the name in key and has no body to follow, since only
    // characteristics come after the name.
    if (made.characteristics) {
        objectName(tokens, at, made.key);
        return made;
    }
    made.package = kind == "package";
    if (word("body") && made.package) {
        made.packageBody = true;
        ++at;
    }
    if (word("if") && at + 2 < tokens.size() && isWord(tokens[at + 1], "not") &&
        isWord(tokens[at + 2], "exists")) {
        made.ifNotExists = true;
        at += 3;
    }
    at = objectName(tokens, at, made.key);
    // Kept so that a trigger can take its own name from the last token of its name.
    const std::size_t nameEnd = at;
    if (made.package) {
        // [characteristics] {AS | IS}
        while (const std::size_t taken = characteristic(tokens, at))
            at += taken;
        made.body = at;
    } else if (kind == "procedure" || kind == "function") {
        // An unclosed parameter list leaves `at` at the end, so a function then finds no RETURNS
        // and gets no body.
        at = skipGroup(tokens, at);
        if (kind == "function") {
            // RETURN in ORACLE mode.
            if (!word("returns") && !word("return"))
                return made;
            ++at;
            at = typeWords(tokens, at);
            // A RETURNS or RETURN with no type word after it leaves body unset.
            if (at == 0)
                return made;
            // For RETURNS VARCHAR(20) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin DETERMINISTIC,
            // this loop takes CHARACTER SET utf8mb4 (3 tokens) and COLLATE utf8mb4_bin (2), and
            // the characteristic loop then takes DETERMINISTIC.
            for (;;) {
                if (word("unsigned") || word("signed") || word("zerofill") || word("binary") ||
                    word("ascii") || word("unicode") || word("byte")) {
                    ++at;
                } else if (word("charset") || word("collate")) {
                    at += 2;
                } else if (word("character") && at + 1 < tokens.size() &&
                           isWord(tokens[at + 1], "set")) {
                    at += 3;
                } else {
                    break;
                }
            }
        }
        while (const std::size_t taken = characteristic(tokens, at))
            at += taken;
        made.body = at;
    } else if (kind == "trigger") {
        // Trigger names are told apart as written.
        if (!made.key.empty())
            made.name = tokens[nameEnd - 1].text;
        // From here key holds the trigger's table instead of its name.
        made.key.clear();
        made.events = 0;
        // Event words are gathered until ON. The scan stops one token short of the end, so an ON
        // it matches always has a token after it to read the table from.
        for (; at + 1 < tokens.size(); ++at) {
            if (isWord(tokens[at], "insert"))
                made.events |= inserts;
            else if (isWord(tokens[at], "update"))
                made.events |= updates;
            else if (isWord(tokens[at], "delete"))
                made.events |= deletes;
            if (isWord(tokens[at], "on")) {
                at = objectName(tokens, at + 1, made.key);
                break;
            }
        }
        // When no event word stands before ON, the trigger counts as firing on any event, so
        // events is never left at 0.
        if (made.events == 0)
            made.events = anyEvent;
        // FOR EACH ROW must follow the table, or the trigger gets no body.
        if (!word("for") || at + 2 >= tokens.size() || !isWord(tokens[at + 1], "each") ||
            !isWord(tokens[at + 2], "row"))
            return made;
        at += 3;
        // FOLLOWS or PRECEDES names another trigger; it is read into a scratch string so that key
        // keeps the table.
        if ((word("follows") || word("precedes")) && at + 1 < tokens.size()) {
            std::string other;
            at = objectName(tokens, at + 1, other);
        }
        made.body = at;
    } else if (kind == "event") {
        // A schedule may hold parenthesised expressions, and only a DO outside them ends it.
        // Without a DO, schedule is tokens.size() and body stays unset.
        int open = 0;
        for (; at < tokens.size(); ++at) {
            if (isPunctuation(&tokens[at], "("))
                ++open;
            else if (isPunctuation(&tokens[at], ")"))
                --open;
            else if (open == 0 && isWord(tokens[at], "do"))
                break;
        }
        made.schedule = at;
        if (at < tokens.size())
            made.body = at + 1;
    }
    return made;
}

void Body::begin(const std::vector<Token>& tokens, std::size_t at, Syntax syntax, bool package) {
    // Every field is reset, so one Body can follow statement after statement.
    blocks_.clear();
    member_.clear();
    lost_ = syntax == Syntax::unknown;
    oracle_ = syntax == Syntax::oracle;
    if (lost_)
        return;
    // ORACLE mode: IS or AS, the declarations, then the body's BEGIN; a
    // package's routines.
    if (at < tokens.size() && (isWord(tokens[at], "is") || isWord(tokens[at], "as"))) {
        // IS or AS opens a package's list of routines or a routine's declarations, and the BEGIN
        // that follows later takes that block's place; a package without IS or AS cannot be
        // followed.
        blocks_.push_back({package ? Block::package : Block::declarations});
        ++at;
    } else if (package) {
        lost_ = true;
        return;
    }
    follow(tokens, at, true);
}

void Body::piece(const std::vector<Token>& tokens) {
    // Each piece begins after a ";", so follow restarts where a statement may begin; once the body
    // has closed or is lost, later pieces are ignored.
    if (!lost_ && !blocks_.empty())
        follow(tokens, 0, false);
}

void Body::close(Block block) {
    // An END word that does not match the innermost block means this reading and the server's
    // differ, so the body is lost.
    if (!top(block))
        lost_ = true;
    else
        blocks_.pop_back();
}

namespace {

// The block a compound statement's first word opens, or ends after END.
std::optional<std::uint8_t> compound(const Token& token) {
    // The order must match Block from ifBlock on, because index k+1 is cast straight to Block:
    // "if" gives ifBlock (1) and "for" gives forBlock (6).
    static constexpr std::array<std::string_view, 6> words{"if",    "case",   "loop",
                                                           "while", "repeat", "for"};
    for (std::size_t k = 0; k < words.size(); ++k)
        if (isWord(token, words[k]))
            return static_cast<std::uint8_t>(k + 1);
    return std::nullopt;
}

// Past a handler's conditions: SQLSTATE [VALUE] 'xxxxx', NOT FOUND, a
// word or a number, each after a ",".
std::size_t conditions(const std::vector<Token>& tokens, std::size_t at) {
    // For SQLSTATE VALUE '23000', NOT FOUND, SQLEXCEPTION BEGIN it takes 3, 2 and 1 tokens with
    // their commas and returns the index of BEGIN.
    while (at < tokens.size()) {
        if (isWord(tokens[at], "sqlstate")) {
            ++at;
            if (at < tokens.size() && isWord(tokens[at], "value"))
                ++at;
            ++at;
        } else if (isWord(tokens[at], "not")) {
            at += 2;
        } else {
            ++at;
        }
        if (at >= tokens.size() || !isPunctuation(&tokens[at], ","))
            break;
        ++at;
    }
    return at;
}

} // namespace

void Body::follow(const std::vector<Token>& tokens, std::size_t at, bool first) {
    bool start = true;    // a statement may begin here
    bool operand = true;  // an operand is due: a word here is no END of an expression
    bool handler = false; // a handler's statement begins here, not the body's BEGIN
    int depth = 0;        // within parentheses, where no DO ends a header
    while (at < tokens.size() && !lost_) {
        // Past its end, or past a first statement that opens no block.
        if (blocks_.empty() && !(first && start))
            break;
        // handler holds for one token only: the BEGIN right after a handler's conditions nests its
        // own block instead of replacing the declarations.
        const bool handlerHere = std::exchange(handler, false);
        const Token& token = tokens[at];
        const Token* next = at + 1 < tokens.size() ? &tokens[at + 1] : nullptr;
        const bool expression = top(Block::caseExpression);
        const bool header = !blocks_.empty() && blocks_.back().header;
        if (at > 0 && isPunctuation(&tokens[at - 1], ".") && token.kind == Kind::word) {
            // A qualified name's part, whatever its word.
            start = operand = false;
            ++at;
        } else if (start && !oracle_ && namesCode(token) && isPunctuation(next, ":")) {
            at += 2; // a label
        } else if (start && oracle_ && at + 4 < tokens.size() && isPunctuation(&token, "<") &&
                   isPunctuation(next, "<") && namesCode(tokens[at + 2]) &&
                   isPunctuation(&tokens[at + 3], ">") && isPunctuation(&tokens[at + 4], ">")) {
            at += 5; // <<label>>
        } else if (isWord(token, "end") && !(expression && operand)) {
            // END IF and the like stand where a statement begins, END
            // REPEAT after its condition too; elsewhere END is a name.
            std::optional<std::uint8_t> ends = next ? compound(*next) : std::nullopt;
            // Away from a statement's start, END and a compound word close nothing. The exception
            // is END REPEAT while a REPEAT is innermost, since it comes after UNTIL's condition,
            // where start is false.
            if (ends && !start &&
                !(static_cast<Block>(*ends) == Block::repeat && top(Block::repeat)))
                ends.reset();
            if (ends) {
                // END LOOP also ends an ORACLE WHILE or FOR.
                const auto block = static_cast<Block>(*ends);
                // END LOOP pops a WHILE or FOR whose header has ended; any other END word goes
                // through close(), which loses the body on a mismatch.
                if (block == Block::loop && !blocks_.empty() && !header &&
                    (top(Block::whileBlock) || top(Block::forBlock)))
                    blocks_.pop_back();
                else
                    close(block);
                at += 2;
            } else {
                // A bare END at a statement's start closes a BEGIN or a package, and it loses the
                // body when another block is innermost. Elsewhere it pops a CASE expression, or
                // else it is only a word.
                if (start && (top(Block::begin) || top(Block::package))) {
                    blocks_.pop_back();
                    if (top(Block::package))
                        member_.clear(); // past a package's routine
                } else if (start)
                    lost_ = true;
                else if (expression)
                    blocks_.pop_back();
                ++at;
            }
            start = operand = false;
        } else if (start && isWord(token, "begin")) {
            if (top(Block::package))
                member_.clear(); // the package's initialization
            // BEGIN replaces declarations or a package's routines in place, so its END closes
            // both. After a handler it nests instead. start stays true, since a statement begins
            // right after BEGIN.
            if ((top(Block::declarations) || top(Block::package)) && !handlerHere)
                blocks_.back() = {Block::begin};
            else
                blocks_.push_back({Block::begin});
            ++at;
            if (at + 1 < tokens.size() && isWord(tokens[at], "not") &&
                isWord(tokens[at + 1], "atomic"))
                at += 2;
            operand = true;
        } else if (start && oracle_ && isWord(token, "declare") && !top(Block::declarations)) {
            blocks_.push_back({Block::declarations});
            ++at;
        } else if (const std::optional<std::uint8_t> opens = compound(token); start && opens) {
            const auto block = static_cast<Block>(*opens);
            blocks_.push_back({block, block == Block::whileBlock || block == Block::forBlock});
            start = block == Block::loop || block == Block::repeat;
            operand = true;
            ++at;
        } else if (header && depth == 0 &&
                   (isWord(token, "do") || (oracle_ && isWord(token, "loop")))) {
            blocks_.back().header = false;
            start = operand = true;
            ++at;
        } else if (!start && isWord(token, "case")) {
            blocks_.push_back({Block::caseExpression});
            operand = true;
            ++at;
        } else if (isWord(token, "then") || isWord(token, "else") || isWord(token, "when")) {
            // THEN and ELSE begin a statement in an IF or CASE statement but not in a CASE
            // expression; WHEN never does.
            start = !expression && !isWord(token, "when");
            operand = true;
            ++at;
        } else if (isWord(token, "handler") && next && isWord(*next, "for")) {
            // conditions() already returns the index of the next token, so the loop continues
            // without a further step; handler marks that token.
            at = conditions(tokens, at + 2);
            start = operand = true;
            handler = true;
            continue;
        } else if (start && top(Block::package) && next && namesCode(*next) &&
                   (isWord(token, "procedure") || isWord(token, "function"))) {
            member_ = lowered(next->text);
            start = operand = false;
            at += 2;
        } else if (!start && top(Block::package) && (isWord(token, "as") || isWord(token, "is"))) {
            // A package's routine: its declarations and body.
            blocks_.push_back({Block::declarations});
            start = operand = true;
            ++at;
        } else {
            start = false;
            depth += isPunctuation(&token, "(") ? 1 : isPunctuation(&token, ")") ? -1 : 0;
            // An operand is due after an operator, "(" or ",", or a word
            // such as AND that ends in no operand.
            operand =
                token.kind == Kind::punctuation
                    ? !isPunctuation(&token, ")")
                    : token.kind == Kind::word && (isWord(token, "and") || isWord(token, "or") ||
                                                   isWord(token, "not") || isWord(token, "xor"));
            ++at;
        }
    }
    // A ";" ends every statement: an expression left open is a misreading.
    if (top(Block::caseExpression))
        lost_ = true;
}

} // namespace vessora::SQLDumpObject
