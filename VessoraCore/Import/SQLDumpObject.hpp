// What a CREATE or ALTER statement makes, read from its tokens as the
// server's grammar orders them, and the blocks of the body it makes
// followed through the pieces of a DELIMITER text (the texts between the
// ";" that end statements for the server).
#pragma once

#include "VessoraCore/Import/SQLDumpLexer.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vessora::SQLDumpObject {

// The events that fire a trigger, as bits.
enum Event : std::uint8_t { inserts = 1, updates = 2, deletes = 4, anyEvent = 7 };

struct Made {
    std::string kind; // trigger, procedure, function, package, event, view; empty if none
    std::string key;  // its name, or the table of a trigger
    std::optional<std::size_t> body; // where a body to follow begins; none if not found
    bool package = false;            // a package's or package body's, after its name
    bool packageBody = false;        // CREATE PACKAGE BODY, not the package's declarations
    std::string name;                // a trigger's own name, as written
    std::uint8_t events = anyEvent;  // the events that fire a trigger
    bool ifNotExists = false;        // an object of its name may be kept instead
    std::size_t schedule = 0;        // an event's tokens evaluated now end here
    bool characteristics = false;    // ALTER PROCEDURE or FUNCTION: its code stays
    bool code() const { return !kind.empty() && kind != "view" && !characteristics; }
};

// A name at `at`, perhaps qualified by its database: its last part,
// lower-cased, into `name` (left as it was where none stands there); where
// it ends.
std::size_t objectName(const std::vector<SQLDumpLexer::Token>& tokens, std::size_t at,
                       std::string& name);

// CREATE [OR REPLACE] [ALGORITHM = word] [DEFINER = account]
// [SQL SECURITY {DEFINER | INVOKER}] [AGGREGATE] kind ..., and ALTER with
// the same clauses but OR REPLACE: altering a view or an event makes it
// anew, altering a routine changes only its characteristics.
Made read(const std::vector<SQLDumpLexer::Token>& tokens);

// The compound statements open in a body. Where a statement may begin (the
// body's start, after a ";", after BEGIN, THEN, ELSE, LOOP, REPEAT, a label
// or a handler's conditions, after the DO or LOOP that ends a WHILE's or
// FOR's header) BEGIN, IF, CASE, LOOP, WHILE, REPEAT and FOR open one; END
// closes BEGIN there, END IF and the like close their own anywhere; a CASE
// elsewhere is an expression, closed by END where no operand is due. A word
// after "." is a name. In ORACLE mode a label is "<<name>>", a DECLARE
// opens declarations that its BEGIN ends, and a package's routines each
// have their own declarations and body. The body ends with the END that
// closes its first block, or with its first statement when that opens
// none. Where this reading and the text part (an END that closes another
// block, a text that cannot be read), the body is lost: its end is not
// known.
class Body {
public:
    enum class Syntax : std::uint8_t { standard, oracle, unknown };

    // The body begins at `at` in the first piece's tokens; `package`: it is
    // a package's, after its name.
    void begin(const std::vector<SQLDumpLexer::Token>& tokens, std::size_t at, Syntax syntax,
               bool package = false);
    // The tokens of the next piece.
    void piece(const std::vector<SQLDumpLexer::Token>& tokens);
    void lose() { lost_ = true; }

    bool open() const { return lost_ || !blocks_.empty(); }
    bool lost() const { return lost_; }
    // In a package's body: the routine read last (lower-case), or none in
    // its declarations and initialization.
    const std::string& member() const { return member_; }

private:
    enum class Block : std::uint8_t {
        begin,
        ifBlock,
        caseBlock,
        loop,
        whileBlock,
        repeat,
        forBlock,
        caseExpression,
        declarations, // after IS, AS or DECLARE, before the BEGIN of a body in ORACLE mode
        package,      // a package's routines and declarations
    };
    struct Open {
        Block block;
        bool header = false; // a WHILE's or FOR's condition, before its DO or LOOP
    };
    void follow(const std::vector<SQLDumpLexer::Token>& tokens, std::size_t at, bool first);
    void close(Block block);
    bool top(Block block) const { return !blocks_.empty() && blocks_.back().block == block; }

    std::vector<Open> blocks_;
    std::string member_;
    bool oracle_ = false;
    bool lost_ = false;
};

} // namespace vessora::SQLDumpObject
