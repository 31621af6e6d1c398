// The code a dump makes (triggers, routines, views) and what a statement
// that runs some of it may do. Making code runs none of it: it is kept by
// name (a routine's or view's, a trigger's table) with what it may do once
// it runs: set sql_mode (which the caller gets back, though the server
// reports the flags the code set), assign user variables, run dynamic SQL,
// and reach other code by the names it holds.
//
// A statement reaches the code its words name, and what that code names
// in turn: an object is reached when the names held so far set both bits
// of its name's hash (a little more than each one alone reaches, found in
// one pass over the bits). Code whose name could not be read is reached by
// every statement. At most 4096 objects are kept apart; the rest fold into
// one that every statement reaches, so memory stays bounded.
#pragma once

#include "VessoraCore/Import/SQLDumpLexer.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vessora {

class SQLDumpCode {
public:
    // What code may do once it runs.
    struct Effects {
        bool setsMode = false;
        bool setsCharset = false;
        bool anyVariable = false;
        std::set<std::string> variables;
        std::vector<std::string> words; // names it may reach other code by, read
        // Those names hashed, as kept for code made: it may reach code of a
        // name whose bits are set.
        std::array<std::uint64_t, 4> names{};
        void add(const Effects& other);
        void name(std::string_view lowered);
    };

    // The key of code whose name could not be read.
    static const std::string unnamed;

    // What the code in `text` may do, from its tokens (`lexed`; none where
    // they cannot be read, and then from its words). `cut`: the text goes
    // on past what was read, and may do anything. `hashed`: its names kept
    // as code made keeps them. Without `namesVariables` the whole text,
    // past what was read too, holds no "@" outside quotes and comments: it
    // names no user variable of its own.
    static Effects of(std::string_view text, bool cut,
                      const std::optional<SQLDumpLexer::Lexed>& lexed, bool hashed,
                      bool namesVariables = true);
    // What an event's schedule, evaluated when the event is made, may run:
    // the names in its first `end` tokens and the variables its text names.
    static Effects schedule(const std::vector<SQLDumpLexer::Token>& tokens, std::size_t end,
                            std::string_view text);

    // Code made: `kind` is trigger, procedure, function, package, event or
    // view; `key` its name, or a trigger's table. An event's body runs in
    // the scheduler's own session, and a view only reaches other code.
    void made(const std::string& kind, const std::string& key, const Effects& code);

    // What running the code `words` name may do: routines and views, and
    // with `writes` (a statement that writes rows) the triggers of the
    // tables named; with `allRoutines`, any routine too (a statement cut
    // before its end). What that code names is reached whatever its kind.
    Effects reach(const std::vector<std::string>& words, bool allRoutines, bool writes) const;

    // Table `from` renamed `to`: its triggers fire on rows of `to`. Those
    // of `from` stay too, as the rename may fail.
    void renamed(const std::string& from, const std::string& to);

    // Changes whenever code is made.
    std::uint64_t version() const { return version_; }

    // Whether any code made may set sql_mode.
    bool anySetsMode() const { return all_.setsMode; }
    // Whether any code made may assign a user variable; the one of `key`
    // (SQLDumpLexer::variableKey()).
    bool mayAssignAny() const { return all_.anyVariable || !all_.variables.empty(); }
    bool mayAssign(const std::string& key) const;

private:
    struct Object {
        Effects code;
        std::uint8_t first = 0; // the two bits its name sets
        std::uint8_t second = 0;
    };
    std::vector<Object> objects_;
    std::unordered_map<std::string, std::uint32_t> routines_; // and views
    std::unordered_map<std::string, std::uint32_t> triggers_;
    std::array<std::vector<std::uint32_t>, 256> byBit_;
    Effects all_; // what all code made may do
    std::uint64_t version_ = 0;
    // What code reached from each set of objects may do, until more is made.
    mutable std::map<std::vector<std::uint32_t>, Effects> reached_;
};

} // namespace vessora
