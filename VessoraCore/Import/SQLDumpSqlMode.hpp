// The two sql_mode flags that change how the MariaDB client reads quotes,
// as the server holds them for the loading session, followed statement by
// statement through the text the client sends (SQLDumpClientText).
//
// The client reads a backslash inside "..." as an ordinary byte while the
// server reports ANSI_QUOTES, and inside '...' and "..." while it reports
// NO_BACKSLASH_ESCAPES; it takes both from the server's status after each
// text it sends. Each flag is off, on, or unknown (it may be on).
//
// It starts as the environment's server has it: the engine sets no sql_mode,
// so MariaDB's default, which has neither flag. Evaluated, with the server's
// rules (a comma list of mode names in any letter case, empty items allowed;
// ANSI, DB2, MAXDB, MSSQL, ORACLE and POSTGRESQL include ANSI_QUOTES):
//   SET [SESSION | LOCAL] sql_mode {= | :=} v, also @@[session. | local.]sql_mode
//   SET @name = v, where v = @name reads it back
// where v is a quoted literal ("..." only while ANSI_QUOTES is off), a word
// or `name`, DEFAULT (the server's global mode), @@[session. | local.]sql_mode
// or a @name. One SET evaluates all its values before it assigns any.
// User variables are named as the server compares them (letter case folded
// through Unicode). A statement forgets those it may assign: the ones its
// text names, all where it may name one past its examined text or runs
// dynamic SQL, and those the code it reaches names; a statement with no "@"
// outside quotes and comments names none. Executable comments count as the
// environment's server version runs them.
//
// Making or altering a trigger, routine, event or view runs none of its
// code (SQLDumpObject reads what a statement makes, SQLDumpCode keeps it).
// A statement that runs code the dump made, as far as its words name it (a
// call, a function, a table whose triggers fire, a view), takes on what
// that code may do. Code gives the caller its sql_mode back, and a routine
// its character set too, so code changes neither; it matters through the
// user variables it may assign. Where it may set sql_mode, the server
// still reports the flags the code set, and the client would read on with
// them: takeResync() asks for a statement that has the server report its
// mode's again (SQLDumpResync). A compound statement run in place keeps a
// character set it sets. Anything else that may change the session's flags
// makes them unknown: another value (a number, an expression), SET GLOBAL
// of sql_mode (for a later DEFAULT), a SET cut at the examined length, SET
// STATEMENT (the server restores its mode after the statement, not the
// flags it reports) and EXECUTE at the top level.
//
// A text with ";" within it (in a DELIMITER block) is several statements to
// the server: the first one's pieces (firstWithin), each further one
// (ranWithin), then the whole (ran). While the body of a trigger, routine
// or event made by one of them is open the pieces belong to it; any other
// piece runs on its own, in order, with the flags the ones before it left.
// Where a body's end is lost, the pieces after belong to it and may also
// have run. The client
// read the whole text with the flags it began with, so once a piece changes
// a flag, a later piece that holds a byte the two readings may part on
// throws ReadApart.
#pragma once

#include "VessoraCore/Import/SQLDumpCode.hpp"
#include "VessoraCore/Import/SQLDumpLexer.hpp"
#include "VessoraCore/Import/SQLDumpObject.hpp"
#include "VessoraCore/Import/SQLDumpRelease.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vessora {

class SQLDumpSqlMode {
public:
    enum class Flag : std::uint8_t { off, on, unknown };

    struct Flags {
        Flag ansiQuotes = Flag::off;
        Flag noBackslashEscapes = Flag::off;
        // The server reads the session's text in a multibyte set (big5, gbk,
        // sjis, cp932, gb18030) whose characters may end in "\\" or "`".
        Flag multibyte = Flag::off;
        // ORACLE, whose grammar reads the bodies of code its own way.
        Flag oracle = Flag::off;
        bool operator==(const Flags&) const = default;
    };

    static constexpr Flags unknown{Flag::unknown, Flag::unknown, Flag::unknown, Flag::unknown};

    using Release = SQLDumpRelease;

    // A piece after a change of the flags within one text holds a byte the
    // server reads apart from the client.
    struct ReadApart {};

    // As the environment's server starts a session.
    explicit SQLDumpSqlMode(Release release = {}) : release_(release) {}

    // The server's flags after what has run.
    Flags flags() const { return session_; }
    // The flags the client reads the text in progress with.
    Flags reading() const { return block_ ? client_ : session_; }
    // Within a text: the next piece is a statement the server runs on its
    // own, not a part of a body being made.
    bool pieceRunsOnItsOwn() const { return block_ && !making_; }
    // Within a text: the next piece belongs to the body of code a piece
    // before it makes, as far as that body's end can be read. It becomes
    // that code and runs only when the code does.
    bool pieceOfBody() const { return block_ && making_ && !body_.lost(); }
    // Within a text: the end of the body being made cannot be read, and
    // the pieces from the one that lost it on may have run.
    bool bodyLost() const { return block_ && making_ && body_.lost(); }
    // Within a text: a piece changed a flag the client read it with.
    bool readsApart() const {
        return apart_.ansiQuotes || apart_.noBackslashEscapes || apart_.multibyte;
    }

    // After the server ran a text the client sent: `text` is its examined
    // text, `cut` when it goes on past it. Without `namesVariables` none of
    // the text's bytes, past the examined ones too, is an "@" outside quotes
    // and comments: it assigns no user variable of its own.
    // `past`: the words a cut text holds past its examined bytes outside
    // quotes and comments (SQLDumpClientText::Reader::past()), where read.
    void ran(std::string_view text, bool cut, bool namesVariables = true,
             const std::set<std::string>* past = nullptr);
    // Whether the words past a cut text's examined bytes matter: some code
    // made may set the mode or assign a user variable.
    bool namesMatter() const { return code_.anySetsMode() || code_.mayAssignAny(); }
    // A statement left unread where unreadSuffices() allowed it: it
    // reaches no code that changes what is followed here.
    void ranUnread();
    // Whether a statement whose bytes begin with `head` (all of them where
    // `whole`; its first word none of SET, CREATE, USE, ALTER, DROP) and
    // hold no "@" outside quotes and comments may go unread: it begins with
    // none of the words that run code in place or rename a table, and it
    // reaches no code the dump made that may change sql_mode or assign a
    // user variable held here: none such is made, or none is reached by
    // name and its writes (an INSERT's or REPLACE's table, as its first
    // bytes name it, for the events it may fire) fire no trigger that may.
    // It then changes nothing followed here, as if read.
    bool unreadSuffices(std::string_view head, bool whole = true) const;
    // Whether what ran since the last call may have left the server
    // reporting flags other than its mode's: code that gives the caller its
    // mode back may have set another. The scanner then puts
    // SQLDumpResync's statement after it, or calls unsynced().
    bool takeResync();
    // No statement could follow to bring the client back in line: it may
    // read on with the flags code set.
    void unsynced();
    // After a SET of sql_mode to a user variable that code made may have
    // assigned, with statements that may run code since: the statement, ended by `delimiter`, that
    // checks as the copy loads that the mode has the flags it was read to give
    // (SQLDumpResync::check), so that a reading that went wrong stops the
    // load there rather than reading rows apart.
    std::optional<std::string> takeCheck(std::string_view delimiter);
    // The text before the first ";" within the one ran() gets next.
    void firstWithin(std::string_view text, bool cut);
    // A further statement after a ";" within it.
    void ranWithin(std::string_view text, bool cut);

    // The flags of a sql_mode value, false when the server refuses it.
    static bool modes(std::string_view value, Flags& flags);
    // Where, read in a multibyte set of Flags::multibyte, `bytes` (after the
    // byte `before`) hold a byte of 0x81 or more right before a "`", or
    // before a "\\" that the client takes as escaping a quote, a backslash
    // or a line end: the server reads the two as one character. npos if
    // nowhere.
    static std::size_t trailApart(std::string_view bytes, unsigned char before);

private:
    struct Apart {
        bool ansiQuotes = false;
        bool noBackslashEscapes = false;
        bool multibyte = false;
    };

    // How the server reads the session's quotes now; `cut`: the text stops
    // at its examined length.
    SQLDumpLexer::Reading lexing(bool strict = false, bool cut = false) const;
    // How the server's grammar reads bodies in the session's mode.
    SQLDumpObject::Body::Syntax syntax() const;
    void apply(std::string_view text, bool cut, bool namesVariables = true);
    bool set(std::string_view text);
    // `writes`: the statement writes rows, and fires the triggers of the
    // tables it names. `namesVariables`: as for ran().
    void runs(const SQLDumpCode::Effects& statement, bool cut, bool writes,
              bool namesVariables = true, const SQLDumpWrites::Written* written = nullptr);
    void drops(const std::vector<SQLDumpLexer::Token>& tokens);
    // The tables a statement that writes rows writes, with the events it
    // fires, where its form is read (SQLDumpWrites): cut short, from its
    // examined text and the words past it.
    std::optional<SQLDumpWrites::Written> writtenBy(const std::optional<SQLDumpLexer::Lexed>& lexed,
                                                    bool cut) const;
    void modeUnknown();
    void forgetVariables();
    bool renames(const std::vector<SQLDumpLexer::Token>& tokens);
    // A piece of a compound statement run in place, or all of it.
    void runsInPlace(std::string_view text, bool cut);
    // Whether code made may assign a user variable held here.
    bool heldMayBeAssigned() const;
    // Where code that may set sql_mode or assign a user variable held here
    // is reached from.
    const SQLDumpCode::Reachable& changing() const;
    // The table an INSERT or REPLACE whose bytes begin with `head` writes,
    // where they name it whole.
    std::optional<std::string> insertedTable(std::string_view head) const;
    // A piece that runs on its own: it makes code whose body may go on in
    // the pieces after it, or runs now.
    void startPiece(std::string_view text, bool cut);
    // A piece of a body: its code added to the pending code, its blocks
    // followed.
    void pieceOf(std::string_view text, bool cut);
    // A piece of a body whose end is lost, which may also have run on its
    // own.
    void mayHaveRun(std::string_view text, bool cut);
    void endBlock();
    void endBlockBody();
    void noteApart();

    Release release_;
    Flags session_;
    Flags global_;
    bool globalChanged_ = false;
    struct Held {
        Flags flags;
        std::uint64_t ran = 0; // ran_ when it was assigned
    };
    std::map<std::string, Held, std::less<>> variables_; // by SQLDumpLexer::variableKey()
    std::uint64_t ran_ = 0;         // counts the statements that may have run code
    std::uint64_t heldVersion_ = 0; // counts the changes of variables_
    mutable std::optional<std::pair<std::uint64_t, std::uint64_t>> heldChecked_;
    mutable bool heldAssigned_ = false;
    mutable std::optional<std::pair<std::uint64_t, std::uint64_t>> changingChecked_;
    mutable SQLDumpCode::Reachable changing_;
    SQLDumpCode code_;
    // The text in progress with ";" within it.
    bool block_ = false;
    Flags client_;
    Apart apart_;
    bool making_ = false;  // a piece made code whose body is open
    bool inPlace_ = false; // a piece began a compound statement run in place, still open
    bool resync_ = false;
    std::optional<Flags> check_;
    const std::set<std::string>* past_ = nullptr; // while ran() applies a cut text
    SQLDumpObject::Body body_;
    SQLDumpObject::Made pendingMade_;
    SQLDumpCode::Effects pending_;
    std::map<std::string, SQLDumpCode::Effects> members_; // a package's routines
    void makePending();
    std::vector<SQLDumpLexer::Token> pieceTokens_;
    std::string word_;
};

} // namespace vessora
