// The code a dump makes (triggers, routines, views) and what a statement
// that runs some of it may do. Making code runs none of it: it is kept by
// name (a routine's or view's, a trigger's table) with what it may do once
// it runs: set sql_mode (which the caller gets back, though the server
// reports the flags the code set), assign user variables, run dynamic SQL,
// and reach other code by the names it holds.
//
// A statement reaches the code its words name, and what that code names
// in turn, by the 64-bit hashes of the names. Code whose name could not be
// read is reached by every statement. At most 4096 objects are kept apart;
// the rest fold into one that every statement reaches, and an object that
// names more than mostNames may reach all code, so memory stays bounded.
#pragma once

#include "VessoraCore/Import/SQLDumpLexer.hpp"
#include "VessoraCore/Import/SQLDumpObject.hpp"
#include "VessoraCore/Import/SQLDumpWrites.hpp"

#include <array>
#include <cstdint>
#include <functional>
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
    // The names one object keeps to reach other code by.
    static constexpr std::size_t mostNames = 1 << 16;
    // The names all objects keep together.
    static constexpr std::size_t mostNamesKept = 1 << 20;
    // The objects kept apart, and the trigger names kept to drop by; past
    // them code folds into one object every statement reaches.
    static constexpr std::size_t mostObjects = 4096;

    // What code may do once it runs.
    struct Effects {
        bool setsMode = false;
        bool setsCharset = false;
        bool anyVariable = false;
        std::set<std::string> variables;
        std::vector<std::string> words; // names it may reach other code by, read
        // Those names hashed, as kept for code made (sorted once kept);
        // past mostNames, any name.
        std::vector<std::uint64_t> names;
        bool anyName = false;
        // May rename a table in a way not followed: its triggers move.
        bool renames = false;
        // A statement at the top level: the words past what was read
        // rename nothing either.
        bool plain = false;
        void add(const Effects& other);
        // The names sorted, each once; past mostNames, any name.
        void sortNames();
        // Kept by its routine key (SQLDumpLexer::routineKey); a name with
        // none may be any routine's and reaches all code.
        void name(std::string_view lowered);
        // Whether it may assign the user variable of `key`
        // (SQLDumpLexer::variableKey()).
        bool mayAssign(const std::string& key) const;
    };

    // The key of code whose name could not be read.
    static const std::string unnamed;

    // What a text is: code made, whose names are kept hashed; text that
    // runs now, taken by its words (EXECUTE or PREPARE among them runs
    // dynamic SQL, RENAME renames); or a plain statement at the top level,
    // which does neither whatever its later words (one that begins with
    // EXECUTE, RENAME or ALTER is read apart).
    enum class Text { code, words, statement };

    // What the code in `text` may do, from its tokens (`lexed`; none where
    // they cannot be read, and then from its words). `cut`: the text goes
    // on past what was read, and may do anything. Without `namesVariables`
    // the whole text, past what was read too, holds no "@" outside quotes
    // and comments: it names no user variable of its own.
    // `within`: a package whose body the text is, whose routines it calls by
    // their names alone. `from`: the token its body begins at, before which
    // the names (its own, a trigger's table) reach no code.
    static Effects of(std::string_view text, bool cut,
                      const std::optional<SQLDumpLexer::Lexed>& lexed, Text kind,
                      bool namesVariables = true, const std::string& within = {},
                      std::size_t from = 0);
    // What an event's schedule, evaluated when the event is made, may run:
    // the names in its first `end` tokens and the variables its text names.
    static Effects schedule(const std::vector<SQLDumpLexer::Token>& tokens, std::size_t end,
                            std::string_view text);

    // Code made (SQLDumpObject::read): a trigger by its table and events,
    // other code by its routine key (`unnamed` where it could not be read
    // or has none: SQLDumpLexer::routineKey). An event's
    // body runs in the scheduler's own session, and a view only reaches
    // other code. A routine or view made again under its name replaces the
    // one before: had the statement failed, the load would have stopped
    // there. Made IF NOT EXISTS, either may be the one kept.
    void made(const SQLDumpObject::Made& what, const Effects& code);
    // A routine `name` of `package`'s body, called as package.name.
    void member(const SQLDumpObject::Made& package, const std::string& name, const Effects& code);
    // A qualified name "a.b" ending at `at` in `tokens`, lower-cased; empty
    // where none ends there.
    static std::string qualified(const std::vector<SQLDumpLexer::Token>& tokens, std::size_t at);
    // DROP of `kind` (trigger, procedure, function, view) named `name`.
    void dropped(const std::string& kind, const std::string& name);

    // What running the code `words` (and `past`, where given) name may do:
    // routines and views, and the triggers of the tables `writes` names for
    // its events; with `allRoutines`, any routine too (a statement cut
    // before its end); a word without a routine key reaches any routine as
    // well. What that code names is reached whatever its kind. Valid until
    // code is next made, dropped or moved.
    const Effects& reach(const std::vector<std::string>& words, const std::set<std::string>* past,
                         bool allRoutines, const SQLDumpWrites::Written& writes) const;

    // Where code that does what `does` asks of it may be reached from: by
    // name (a routine, view or package), or by a write that fires a
    // trigger that may run it: of a table for the events it is kept under,
    // or of any table for `anyTable`'s events, where a trigger's table could
    // not be read or a rename was not followed.
    struct Reachable {
        bool byName = false;
        std::uint8_t anyTable = 0;
        std::map<std::string, std::uint8_t, std::less<>> tables;
    };
    Reachable reachedWhere(const std::function<bool(const Effects&)>& does) const;

    // Table `from` renamed `to`: its triggers fire on rows of `to`.
    void renamed(const std::string& from, const std::string& to);
    // A table may have been renamed in a way not followed: from now on a
    // write may fire any table's triggers.
    void movedAnywhere();

    // Changes whenever code is made.
    std::uint64_t version() const { return version_; }

    // Whether any code made may set sql_mode.
    bool anySetsMode() const { return all_.setsMode; }
    // Whether any code made may assign a user variable; the one of `key`
    // (SQLDumpLexer::variableKey()).
    bool mayAssignAny() const { return all_.anyVariable || !all_.variables.empty(); }
    bool mayAssign(const std::string& key) const { return all_.mayAssign(key); }

private:
    struct Object {
        Effects code;
    };
    // The object kept under `key` in `byKey`, made where there is none; its
    // name's bits are those of `name`.
    // Objects by their keys, found by any string's view.
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const {
            return std::hash<std::string_view>{}(key);
        }
    };
    using Keyed = std::unordered_map<std::string, std::uint32_t, KeyHash, std::equal_to<>>;
    std::uint32_t object(Keyed& byKey, const std::string& key, const std::string& name);
    void kept(Object& object, const std::string& kind);
    // A trigger's object: its table's, for one event.
    static std::string triggerKey(const std::string& table, std::uint8_t event);
    struct Trigger {
        std::string table;
        std::uint8_t events;
        Effects code;
    };
    std::vector<Object> objects_;
    Keyed routines_;                                      // and views, packages
    std::unordered_map<std::string, std::uint8_t> kinds_; // made under a routine's name
    Keyed triggers_;                                      // by triggerKey()
    std::unordered_map<std::string, Trigger> triggerNames_;
    // A package's routines, by the keys of their own names.
    std::unordered_map<std::string, std::vector<std::pair<std::string, std::uint32_t>>, KeyHash,
                       std::equal_to<>>
        members_;
    std::unordered_map<std::uint32_t, bool> anonymous_; // objects a trigger without a name joined
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> byName_; // by name hash
    Effects all_; // what all code made may do
    bool movedAnywhere_ = false;
    std::uint64_t version_ = 0;
    std::size_t namesKept_ = 0;
    // What code reached from each set of objects may do, until more is made.
    mutable std::map<std::vector<std::uint32_t>, Effects> reached_;
    // Kept between calls of reach(), so that a call allocates nothing once
    // they have grown.
    mutable std::vector<std::uint32_t> start_, next_, seen_;
    mutable std::uint32_t seenMark_ = 0;
    mutable std::string key_, folded_;
    mutable std::vector<std::pair<std::size_t, std::size_t>> foldedAt_;
    mutable std::vector<std::string_view> keys_;
};

} // namespace vessora
