#include "VessoraCore/Import/SQLDumpSqlMode.hpp"

#include "VessoraCore/Import/SQLDumpClientText.hpp"
#include "VessoraCore/Import/SQLDumpResync.hpp"
#include "VessoraCore/Import/SQLDumpTokens.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <utility>

namespace vessora {

using namespace SQLDumpLexer;

namespace {

using Flag = SQLDumpSqlMode::Flag;
using Flags = SQLDumpSqlMode::Flags;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Whether a statement of these first words (lower-case) may write rows, and
// so fire triggers: no other statement does. ANALYZE runs the statement it
// analyzes, whatever options come first, unless it analyzes tables; SET
// STATEMENT the one after its FOR.
bool writesRows(std::string_view keyword, std::string_view second = {}) {
    for (const std::string_view writes : {"insert", "update", "delete", "replace", "load", "with"})
        if (keyword == writes)
            return true;
    return (keyword == "analyze" && !SQLDumpWrites::analyzesTables(second)) ||
           (keyword == "set" && second == "statement");
}

// A compound statement run in place, by its first two words (lower-case).
bool compoundInPlace(std::string_view first, std::string_view second) {
    return first == "if" || first == "while" || first == "loop" || first == "repeat" ||
           first == "case" || first == "for" || (first == "begin" && second == "not") ||
           (!first.empty() && first.back() == ':') || second == ":";
}

// A client character set with characters whose trailing byte is a
// backslash or backtick, which a client reading UTF-8 takes on its own.
bool trailsReadApart(std::string_view name) {
    for (const std::string_view set : {"big5", "gbk", "sjis", "cp932", "gb18030"})
        if (equalsLowered(name, set))
            return true;
    return false;
}

} // namespace

bool SQLDumpSqlMode::modes(std::string_view value, Flags& flags) {
    static const std::set<std::string, std::less<>> quoting = {
        "ansi_quotes", "ansi", "db2", "maxdb", "mssql", "oracle", "postgresql"};
    static const std::set<std::string, std::less<>> others = {"real_as_float",
                                                              "pipes_as_concat",
                                                              "ignore_space",
                                                              "ignore_bad_table_options",
                                                              "only_full_group_by",
                                                              "no_unsigned_subtraction",
                                                              "no_dir_in_create",
                                                              "no_key_options",
                                                              "no_table_options",
                                                              "no_field_options",
                                                              "mysql323",
                                                              "mysql40",
                                                              "no_auto_value_on_zero",
                                                              "strict_trans_tables",
                                                              "strict_all_tables",
                                                              "no_zero_in_date",
                                                              "no_zero_date",
                                                              "allow_invalid_dates",
                                                              "error_for_division_by_zero",
                                                              "traditional",
                                                              "no_auto_create_user",
                                                              "high_not_precedence",
                                                              "no_engine_substitution",
                                                              "pad_char_to_full_length",
                                                              "empty_string_is_null",
                                                              "simultaneous_assignment",
                                                              "time_round_fractional"};
    Flags result{Flag::off, Flag::off};
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = value.find(',', from);
        // Longer items are no mode name: kept as they are, they match none.
        const std::string_view raw = value.substr(from, comma - from);
        std::array<char, 32> buffer{};
        std::string_view item = raw;
        if (raw.size() <= buffer.size()) {
            std::transform(raw.begin(), raw.end(), buffer.begin(), lower);
            item = std::string_view(buffer.data(), raw.size());
        }
        if (item == "oracle")
            result.oracle = Flag::on;
        if (item == "no_backslash_escapes")
            result.noBackslashEscapes = Flag::on;
        else if (quoting.contains(item))
            result.ansiQuotes = Flag::on;
        else if (!item.empty() && !others.contains(item))
            return false;
        if (comma == std::string_view::npos)
            break;
        from = comma + 1;
    }
    flags = result;
    return true;
}

std::size_t SQLDumpSqlMode::trailApart(std::string_view bytes, unsigned char before) {
    for (std::size_t at = bytes.find_first_of("\\`"); at != std::string_view::npos;
         at = bytes.find_first_of("\\`", at + 1)) {
        const auto previous = at > 0 ? static_cast<unsigned char>(bytes[at - 1]) : before;
        if (previous < 0x81)
            continue;
        if (bytes[at] == '`' || at + 1 >= bytes.size())
            return at;
        const char next = bytes[at + 1];
        if (next == '\'' || next == '"' || next == '\\' || next == '\n' || next == '`')
            return at;
    }
    return std::string_view::npos;
}

SQLDumpObject::Body::Syntax SQLDumpSqlMode::syntax() const {
    using Syntax = SQLDumpObject::Body::Syntax;
    return session_.oracle == Flag::off  ? Syntax::standard
           : session_.oracle == Flag::on ? Syntax::oracle
                                         : Syntax::unknown;
}

SQLDumpLexer::Reading SQLDumpSqlMode::lexing(bool strict, bool cut) const {
    Reading reading;
    reading.doubleQuotes = session_.ansiQuotes == Flag::off  ? Reading::DoubleQuotes::string
                           : session_.ansiQuotes == Flag::on ? Reading::DoubleQuotes::name
                                                             : Reading::DoubleQuotes::either;
    reading.escapes = session_.noBackslashEscapes == Flag::off;
    reading.strict = strict;
    reading.cut = cut;
    return reading;
}

// SET followed by assignments whose values are single tokens; false (and
// nothing changed) for any other form. The server evaluates every value
// before it assigns the first.
bool SQLDumpSqlMode::set(std::string_view text) {
    const std::optional<Lexed> lexed = lex(text, lexing(true), release_);
    if (lexed && lexed->tokens.empty())
        return true; // only in comments the server skips: it runs nothing
    if (!lexed || !isWord(lexed->tokens.front(), "set"))
        return false;
    const std::vector<Token>& tokens = lexed->tokens;
    enum class Target { session, global, charset, variable, other };
    struct Assignment {
        Target target;
        std::string variable;
        Flags flags;
        // The value a user variable is taken to hold though code may have
        // run since it was assigned.
        bool held = false;
    };
    std::vector<Assignment> assignments;
    bool setsGlobal = false;
    std::size_t at = 1;
    const auto next = [&]() -> const Token* { return at < tokens.size() ? &tokens[at] : nullptr; };
    const auto single = [&]() {
        const Token* value = next();
        if (!value || value->kind == Kind::punctuation)
            return false;
        ++at;
        return true;
    };
    bool globalScope = false;
    for (;;) {
        const Token* token = next();
        if (!token)
            return false;
        if (isWord(*token, "global") || isWord(*token, "session") || isWord(*token, "local")) {
            globalScope = isWord(*token, "global");
            token = (++at, next());
            if (!token || token->kind != Kind::word)
                return false;
        }
        Target target = Target::other;
        std::string variable;
        const Token* value = nullptr;
        if (isWord(*token, "names") || ((isWord(*token, "character") && at + 1 < tokens.size() &&
                                         isWord(tokens[at + 1], "set")) ||
                                        isWord(*token, "charset"))) {
            // NAMES charset [COLLATE collation], CHARACTER SET charset: the
            // set the server reads the session's text in.
            at += isWord(*token, "character") ? 2 : 1;
            value = next();
            if (!single())
                return false;
            target = Target::charset;
            if (next() && isWord(*next(), "collate")) {
                ++at;
                if (!single())
                    return false;
            }
        } else {
            if (token->kind == Kind::word) {
                if (isWord(*token, "statement") || isWord(*token, "transaction") ||
                    isWord(*token, "password") || isWord(*token, "role") ||
                    isWord(*token, "default"))
                    return false;
                if (equalsLowered(token->text, "sql_mode"))
                    target = globalScope ? Target::global : Target::session;
                else if (equalsLowered(token->text, "character_set_client") && !globalScope)
                    target = Target::charset;
            } else if (token->kind == Kind::system) {
                if (token->text == "sql_mode" || token->text == "session.sql_mode" ||
                    token->text == "local.sql_mode")
                    target = Target::session;
                else if (token->text == "global.sql_mode")
                    target = Target::global;
                else if (token->text == "character_set_client" ||
                         token->text == "session.character_set_client" ||
                         token->text == "local.character_set_client")
                    target = Target::charset;
                else if (mentionsMode(token->text))
                    return false;
            } else if (token->kind == Kind::user) {
                target = Target::variable;
                variable = token->text;
            } else {
                return false;
            }
            ++at;
            token = next();
            if (!token || token->kind != Kind::punctuation ||
                (token->text != "=" && token->text != ":="))
                return false;
            ++at;
            value = next();
            if (!value || value->kind == Kind::punctuation)
                return false;
            ++at;
        }
        // The value as a mode list and as a character set, each part known
        // only where the value tells it.
        Flags flags = unknown;
        const auto charset = [](std::string_view name) {
            return trailsReadApart(name) ? Flag::on : Flag::off;
        };
        if (value->kind == Kind::string ||
            (value->kind == Kind::name && target != Target::variable)) {
            if (!modes(value->text, flags))
                flags = unknown;
            flags.multibyte = charset(value->text);
        } else if (value->kind == Kind::word) {
            // DEFAULT takes the global mode as this statement leaves it.
            if (isWord(*value, "default")) {
                if (target == Target::session && !globalChanged_ && !setsGlobal)
                    flags = global_;
                flags.multibyte = Flag::off; // the server's own set
            } else if (!isDigit(value->text[0])) {
                if (target == Target::variable || !modes(value->text, flags))
                    flags = unknown;
                flags.multibyte = charset(value->text);
            }
        } else if (value->kind == Kind::system) {
            if (value->text == "sql_mode" || value->text == "session.sql_mode" ||
                value->text == "local.sql_mode")
                flags = {session_.ansiQuotes, session_.noBackslashEscapes, Flag::unknown,
                         session_.oracle};
            else if (value->text == "global.sql_mode" && !globalChanged_)
                flags = {global_.ansiQuotes, global_.noBackslashEscapes, Flag::unknown,
                         global_.oracle};
            else if (value->text == "character_set_client" ||
                     value->text == "session.character_set_client" ||
                     value->text == "local.character_set_client")
                flags = {Flag::unknown, Flag::unknown, session_.multibyte, Flag::unknown};
        }
        bool held = false;
        if (value->kind == Kind::user) {
            if (const auto found = variables_.find(value->text); found != variables_.end()) {
                flags = found->second.flags;
                held = found->second.ran != ran_;
            }
        }
        setsGlobal = setsGlobal || target == Target::global;
        if (target != Target::other)
            assignments.push_back({target, std::move(variable), flags, held});
        const Token* after = next();
        if (!after)
            break;
        if (!(after->kind == Kind::punctuation && after->text == ","))
            return false;
        ++at;
    }
    for (Assignment& assignment : assignments) {
        const Flags& flags = assignment.flags;
        if (assignment.target == Target::session) {
            session_.ansiQuotes = flags.ansiQuotes;
            session_.noBackslashEscapes = flags.noBackslashEscapes;
            session_.oracle = flags.oracle;
            // Taken from what code may have changed: checked as it loads.
            if (assignment.held && code_.mayAssignAny() && !block_)
                check_ = flags;
            else
                check_.reset();
        } else if (assignment.target == Target::global) {
            global_ = flags;
            globalChanged_ = true;
        } else if (assignment.target == Target::charset) {
            session_.multibyte = flags.multibyte;
        } else if (assignment.target == Target::variable) {
            // A name outside ASCII may be the server's same variable as
            // any other; one in ASCII as any outside it.
            const auto ascii = [](const std::string& key) {
                return key.empty() || key.front() != '\xff';
            };
            std::erase_if(variables_, [&](const auto& held) {
                return !ascii(assignment.variable) || !ascii(held.first);
            });
            variables_[assignment.variable] = {assignment.flags, ran_};
            ++heldVersion_;
        }
    }
    return true;
}

void SQLDumpSqlMode::modeUnknown() {
    session_.ansiQuotes = session_.noBackslashEscapes = session_.oracle = Flag::unknown;
    globalChanged_ = true;
}

void SQLDumpSqlMode::runs(const SQLDumpCode::Effects& statement, bool cut, bool writes,
                          bool namesVariables, const SQLDumpWrites::Written* written) {
    ++ran_;
    // A statement cut short reaches what the words past its examined text
    // name, where they were read; else any routine.
    const std::set<std::string>* past = cut ? past_ : nullptr;
    // Where the form is not read, a write fires any table it names.
    SQLDumpWrites::Written named;
    if (writes && !written) {
        named = SQLDumpWrites::anyOf(statement.words);
        if (past)
            for (const auto& [table, events] :
                 SQLDumpWrites::anyOf(std::vector<std::string>(past->begin(), past->end())))
                named.emplace_back(table, events);
    }
    const SQLDumpCode::Effects& effect =
        code_.reach(statement.words, past, cut && !past_, written ? *written : named);
    const bool anyVariable = effect.anyVariable || statement.anyVariable || (cut && namesVariables);
    // Code gives the caller its mode and character set back; only the
    // flags the server reports may be left as the code set them.
    resync_ = resync_ || effect.setsMode;
    if (anyVariable) {
        forgetVariables();
    } else {
        for (const std::string& name : effect.variables)
            heldVersion_ += variables_.erase(name);
        for (const std::string& name : statement.variables)
            heldVersion_ += variables_.erase(name);
    }
    // Last: it drops what reach() gave.
    if (effect.renames || statement.renames ||
        (cut && !statement.plain && (!past_ || past_->contains("rename"))))
        code_.movedAnywhere();
}

std::optional<SQLDumpWrites::Written> SQLDumpSqlMode::writtenBy(const std::optional<Lexed>& lexed,
                                                                bool cut) const {
    if (!lexed || (cut && !past_))
        return std::nullopt;
    SQLDumpWrites::Written written = SQLDumpWrites::of(lexed->tokens);
    if (cut) {
        // Past the examined text: ON DUPLICATE KEY UPDATE, or tables named.
        if (past_->contains("update"))
            for (auto& [table, events] : written)
                events |= SQLDumpWrites::updates;
        const SQLDumpWrites::Written more =
            SQLDumpWrites::anyOf(std::vector<std::string>(past_->begin(), past_->end()));
        written.insert(written.end(), more.begin(), more.end());
    }
    return written;
}

void SQLDumpSqlMode::forgetVariables() {
    variables_.clear();
    ++heldVersion_;
}

void SQLDumpSqlMode::apply(std::string_view text, bool cut, bool namesVariables) {
    // Two words tell all but what an unreadable CREATE makes.
    std::vector<std::string> tokens = SQLDumpTokens::first(text, 2);
    const std::string first = tokens.empty() ? "" : lowered(tokens[0]);
    const std::string second = tokens.size() < 2 ? "" : lowered(tokens[1]);
    const std::string_view keyword = first;
    const bool inPlace = compoundInPlace(keyword, second);
    if (keyword == "set") {
        if (cut || !set(text)) {
            if (cut || mentionsMode(text))
                modeUnknown();
            if (cut || mentionsCharset(text))
                session_.multibyte = Flag::unknown;
            const std::optional<Lexed> lexed = lex(text, lexing(false, cut), release_);
            const bool writes = writesRows(keyword, second);
            const std::optional<SQLDumpWrites::Written> written =
                writes ? writtenBy(lexed, cut) : std::nullopt;
            runs(SQLDumpCode::of(text, cut, lexed, SQLDumpCode::Text::words), cut, writes, true,
                 written ? &*written : nullptr);
        }
    } else if (keyword == "execute") {
        ++ran_;
        // Dynamic SQL at the top level: it may change anything.
        session_ = unknown;
        globalChanged_ = true;
        forgetVariables();
        code_.movedAnywhere();
    } else if (inPlace) {
        runsInPlace(text, cut);
    } else if (keyword == "create" || keyword == "alter") {
        const std::optional<Lexed> lexed = lex(text, lexing(false, cut), release_);
        SQLDumpObject::Made what;
        if (lexed) {
            what = SQLDumpObject::read(lexed->tokens);
        } else if (keyword == "create") {
            tokens = SQLDumpTokens::tokens(text);
            for (std::size_t at = 1; at < tokens.size() && what.kind.empty(); ++at)
                for (const char* kind : {"trigger", "procedure", "function", "package", "event"})
                    if (lowered(tokens[at]) == kind)
                        what.kind = kind;
            what.key = SQLDumpCode::unnamed;
        }
        if (what.characteristics) {
            return;
        } else if (what.kind == "event") {
            runs(lexed && !cut ? SQLDumpCode::schedule(lexed->tokens, what.schedule, text)
                               : SQLDumpCode::Effects{},
                 cut || !lexed, false);
        } else if (!what.kind.empty()) {
            // A package's declarations (CREATE PACKAGE without BODY) run nothing.
            code_.made(what, what.package && !what.packageBody
                                 ? SQLDumpCode::Effects{}
                                 : SQLDumpCode::of(text, cut, lexed, SQLDumpCode::Text::code, true,
                                                   what.packageBody ? what.key : std::string(),
                                                   what.body.value_or(0)));
        } else {
            SQLDumpCode::Effects effects =
                SQLDumpCode::of(text, cut, lexed, SQLDumpCode::Text::words, namesVariables);
            // A rename read here moves the triggers itself.
            if (keyword == "alter" && lexed && !cut && renames(lexed->tokens))
                effects.renames = false;
            runs(effects, cut, false, namesVariables);
        }
    } else if (keyword == "drop") {
        if (const std::optional<Lexed> lexed = lex(text, lexing(false, cut), release_);
            lexed && !cut)
            drops(lexed->tokens);
    } else if (keyword != "use" && !keyword.empty()) {
        const std::optional<Lexed> lexed = lex(text, lexing(false, cut), release_);
        SQLDumpCode::Effects effects = SQLDumpCode::of(
            text, cut, lexed,
            keyword == "rename" ? SQLDumpCode::Text::words : SQLDumpCode::Text::statement,
            namesVariables);
        if (keyword == "rename" && lexed && !cut && renames(lexed->tokens))
            effects.renames = false;
        const bool writes = writesRows(keyword, second);
        // Where the form is read, only the tables it writes fire triggers,
        // for the events it fires.
        const std::optional<SQLDumpWrites::Written> written =
            writes ? writtenBy(lexed, cut) : std::nullopt;
        runs(effects, cut, writes, namesVariables, written ? &*written : nullptr);
    }
}

// DROP {TRIGGER | PROCEDURE | FUNCTION | VIEW} [IF EXISTS] name [, name ...]:
// the code is gone, had the statement failed the load would have stopped.
void SQLDumpSqlMode::drops(const std::vector<Token>& tokens) {
    if (tokens.size() < 3 || tokens[1].kind != Kind::word)
        return;
    const std::string kind = lowered(tokens[1].text);
    if (kind != "trigger" && kind != "procedure" && kind != "function" && kind != "view")
        return;
    std::size_t at = 2;
    if (isWord(tokens[at], "if") && at + 1 < tokens.size() && isWord(tokens[at + 1], "exists"))
        at += 2;
    while (at < tokens.size()) {
        std::string name;
        const std::size_t from = at;
        at = SQLDumpObject::objectName(tokens, at, name);
        // A name with its database may be another database's: the dump's
        // own code stays. Trigger names are told apart as written.
        if (!name.empty() && at == from + 1)
            code_.dropped(kind, kind == "trigger" ? std::string(tokens[from].text) : name);
        if (at >= tokens.size() || !isPunctuation(&tokens[at], ","))
            return;
        ++at;
    }
}

// RENAME TABLE a TO b [, c TO d ...] and ALTER TABLE a ... RENAME [TO | AS]
// b: the triggers of a table fire on rows of its new name. False where the
// statement is of another form, which may move triggers unseen.
bool SQLDumpSqlMode::renames(const std::vector<Token>& tokens) {
    const auto name = [&](std::size_t& at) {
        std::string last;
        at = SQLDumpObject::objectName(tokens, at, last);
        return last;
    };
    if (tokens.size() < 2 || !isWord(tokens[1], "table"))
        return false;
    std::size_t at = 2;
    if (isWord(tokens[0], "rename")) {
        while (at < tokens.size()) {
            const std::string from = name(at);
            if (at >= tokens.size() || !isWord(tokens[at], "to"))
                return false;
            ++at;
            const std::string to = name(at);
            if (from.empty() || to.empty())
                return false;
            code_.renamed(from, to);
            if (at >= tokens.size())
                return true;
            if (!isPunctuation(&tokens[at], ","))
                return false;
            ++at;
        }
        return false;
    }
    if (at < tokens.size() && isWord(tokens[at], "if"))
        at += 2; // IF EXISTS
    const std::string from = name(at);
    for (; at + 1 < tokens.size(); ++at) {
        if (!isWord(tokens[at], "rename"))
            continue;
        std::size_t to = at + 1;
        if (isWord(tokens[to], "to") || isWord(tokens[to], "as"))
            ++to;
        if (to < tokens.size() && (isWord(tokens[to], "column") || isWord(tokens[to], "index") ||
                                   isWord(tokens[to], "key")))
            continue;
        const std::string renamed = name(to);
        if (from.empty() || renamed.empty())
            return false;
        code_.renamed(from, renamed);
    }
    return true;
}

void SQLDumpSqlMode::ran(std::string_view text, bool cut, bool namesVariables,
                         const std::set<std::string>* past) {
    if (block_) {
        endBlock();
        return;
    }
    past_ = past;
    apply(text, cut, namesVariables);
    past_ = nullptr;
}

void SQLDumpSqlMode::ranUnread() {
    ++ran_;
    // Where unreadSuffices() allowed it, it reached no code that changes
    // what is followed here.
    if (block_)
        endBlock();
}

void SQLDumpSqlMode::runsInPlace(std::string_view text, bool cut) {
    // A compound statement keeps the session's sql_mode, as code does, but
    // not its character set.
    const SQLDumpCode::Effects effects = SQLDumpCode::of(
        text, cut, lex(text, lexing(false, cut), release_), SQLDumpCode::Text::words);
    runs(effects, cut, true);
    resync_ = resync_ || effects.setsMode;
    if (effects.setsCharset)
        session_.multibyte = Flag::unknown;
}

bool SQLDumpSqlMode::takeResync() {
    return std::exchange(resync_, false);
}

std::optional<std::string> SQLDumpSqlMode::takeCheck(std::string_view delimiter) {
    const std::optional<Flags> flags = std::exchange(check_, std::nullopt);
    if (!flags)
        return std::nullopt;
    const auto known = [](Flag flag) -> std::optional<bool> {
        if (flag == Flag::unknown)
            return std::nullopt;
        return flag == Flag::on;
    };
    return SQLDumpResync::check(known(flags->ansiQuotes), known(flags->noBackslashEscapes),
                                delimiter);
}

void SQLDumpSqlMode::unsynced() {
    modeUnknown();
}

bool SQLDumpSqlMode::heldMayBeAssigned() const {
    if (!code_.mayAssignAny())
        return false;
    // Asked before every statement: walked again only once the variables
    // held or the code made changed.
    const std::pair<std::uint64_t, std::uint64_t> now{heldVersion_, code_.version()};
    if (heldChecked_ != now) {
        heldAssigned_ = std::any_of(variables_.begin(), variables_.end(), [this](const auto& held) {
            return code_.mayAssign(held.first);
        });
        heldChecked_ = now;
    }
    return heldAssigned_;
}

bool SQLDumpSqlMode::unreadSuffices(std::string_view head, bool whole) const {
    std::size_t end = 0;
    while (end < head.size() && isWordByte(head[end]))
        ++end;
    const std::string_view word = head.substr(0, end);
    // The words that run code in place or move it (RENAME), by their length.
    static constexpr std::array<std::array<std::string_view, 3>, 8> runInPlace = {
        {{},
         {},
         {"if"},
         {"for"},
         {"call", "loop", "case"},
         {"begin", "while"},
         {"repeat", "rename"},
         {"execute"}}};
    if (end < runInPlace.size()) {
        for (const std::string_view runs : runInPlace[end])
            if (!runs.empty() && equalsLowered(word, runs))
                return false;
    }
    // A label, its first token ending in ":" or followed by one (as
    // SQLDumpTokens splits tokens: bytes above 0x20 up to one of "();/`#"),
    // perhaps behind a comment.
    static constexpr std::array<bool, 256> ends = [] {
        std::array<bool, 256> is{};
        for (int c = 0; c <= 0x20; ++c)
            is[c] = true;
        for (const char c : std::string_view("();/`#"))
            is[static_cast<unsigned char>(c)] = true;
        return is;
    }();
    while (end < head.size() && !ends[static_cast<unsigned char>(head[end])])
        ++end;
    if (end > 0 && head[end - 1] == ':')
        return false;
    while (end < head.size() && static_cast<unsigned char>(head[end]) <= 0x20)
        ++end;
    if (end < head.size() && std::string_view(":/#-").find(head[end]) != std::string_view::npos)
        return false;
    if (!code_.anySetsMode() && !heldMayBeAssigned())
        return true;
    // Otherwise it reaches no such code: none by name, and its writes, as
    // far as its first bytes tell them, fire none.
    const SQLDumpCode::Reachable& where = changing();
    if (where.byName)
        return false;
    const std::string first = lowered(word);
    if (first == "insert" || first == "replace") {
        const std::optional<std::string> table = insertedTable(head);
        if (!table)
            return false;
        const auto kept = where.tables.find(*table);
        const std::uint8_t fires =
            where.anyTable | (kept == where.tables.end() ? std::uint8_t(0) : kept->second);
        std::uint8_t events =
            SQLDumpWrites::inserts | (first == "replace" ? SQLDumpWrites::deletes : 0);
        // ON DUPLICATE KEY UPDATE may stand anywhere past its table.
        if ((fires & SQLDumpWrites::updates) != 0 && (!whole || mentions(head, "duplicate")))
            events |= SQLDumpWrites::updates;
        return (fires & events) == 0;
    }
    return !writesRows(first) || (where.anyTable == 0 && where.tables.empty());
}

// Code that may set sql_mode or assign a user variable held here.
const SQLDumpCode::Reachable& SQLDumpSqlMode::changing() const {
    const std::pair<std::uint64_t, std::uint64_t> now{heldVersion_, code_.version()};
    if (changingChecked_ != now) {
        changing_ = code_.reachedWhere([this](const SQLDumpCode::Effects& code) {
            return code.setsMode ||
                   std::any_of(variables_.begin(), variables_.end(),
                               [&](const auto& held) { return code.mayAssign(held.first); });
        });
        changingChecked_ = now;
    }
    return changing_;
}

std::optional<std::string> SQLDumpSqlMode::insertedTable(std::string_view head) const {
    // Its name stands among the first bytes, whole where a token follows it.
    Reading reading = lexing(false, true);
    reading.eitherUnreadable = true;
    reading.contents = false;
    const std::optional<Lexed> lexed =
        lex(head.substr(0, std::min<std::size_t>(head.size(), 64)), reading, release_);
    if (!lexed || lexed->tokens.empty() || lexed->tokens.front().kind != Kind::word)
        return std::nullopt;
    std::string table;
    if (SQLDumpWrites::inserted(lexed->tokens, 1, table) >= lexed->tokens.size() || table.empty())
        return std::nullopt;
    return table;
}

void SQLDumpSqlMode::endBlock() {
    if (making_)
        makePending();
    block_ = making_ = inPlace_ = false;
    pending_ = {};
    members_.clear();
}

// A package's routines are kept under their own names, its declarations and
// initialization (which runs with whichever is called first) under the
// package's; where the body's end was lost, each may do what all do.
void SQLDumpSqlMode::makePending() {
    if (pendingMade_.package && !pendingMade_.packageBody) {
        // A package's declarations (CREATE PACKAGE without BODY) run nothing.
        pending_ = {};
        members_.clear();
    }
    if (body_.lost())
        for (const auto& [name, code] : members_)
            pending_.add(code);
    code_.made(pendingMade_, pending_);
    for (const auto& [name, code] : members_)
        code_.member(pendingMade_, name, body_.lost() ? pending_ : code);
    members_.clear();
}

void SQLDumpSqlMode::noteApart() {
    apart_.ansiQuotes = apart_.ansiQuotes || session_.ansiQuotes != client_.ansiQuotes;
    apart_.noBackslashEscapes =
        apart_.noBackslashEscapes || session_.noBackslashEscapes != client_.noBackslashEscapes;
    apart_.multibyte = apart_.multibyte || session_.multibyte != client_.multibyte;
}

void SQLDumpSqlMode::firstWithin(std::string_view text, bool cut) {
    if (block_)
        endBlock();
    block_ = true;
    client_ = session_;
    apart_ = {};
    startPiece(text, cut);
}

void SQLDumpSqlMode::startPiece(std::string_view text, bool cut) {
    const std::optional<Lexed> lexed = lex(text, lexing(false, cut), release_);
    SQLDumpObject::Made what = lexed ? SQLDumpObject::read(lexed->tokens) : SQLDumpObject::Made{};
    if (!lexed) {
        // What an unreadable CREATE makes, by its words: its body's end is
        // lost.
        const std::vector<std::string> words = SQLDumpTokens::tokens(text);
        if (!words.empty() && lowered(words.front()) == "create")
            for (std::size_t at = 1; at < words.size() && what.kind.empty(); ++at)
                for (const char* kind : {"trigger", "procedure", "function", "package", "event"})
                    if (lowered(words[at]) == kind)
                        what.kind = kind;
    }
    if (!what.code()) {
        apply(text, cut);
        // A compound statement in place: its pieces run as it goes on.
        const std::vector<std::string> words = SQLDumpTokens::first(text, 2);
        if (!words.empty() &&
            compoundInPlace(lowered(words[0]), words.size() > 1 ? lowered(words[1]) : "")) {
            body_ = {};
            if (lexed && !cut)
                body_.begin(lexed->tokens, 0, syntax());
            else
                body_.lose();
            inPlace_ = body_.open();
        }
        noteApart();
        return;
    }
    if (what.kind == "event")
        runs(lexed && !cut ? SQLDumpCode::schedule(lexed->tokens, what.schedule, text)
                           : SQLDumpCode::Effects{},
             cut || !lexed, false);
    pendingMade_ = what;
    pending_ = SQLDumpCode::of(text, cut, lexed, SQLDumpCode::Text::code, true,
                               what.packageBody ? what.key : std::string(), what.body.value_or(0));
    members_.clear();
    making_ = true;
    body_ = {};
    if (lexed && what.body && !cut)
        body_.begin(lexed->tokens, *what.body, syntax(), what.package);
    else
        body_.lose();
    if (what.package && !body_.member().empty())
        members_[body_.member()] = std::exchange(pending_, {});
    if (!body_.open())
        endBlockBody();
    noteApart();
}

void SQLDumpSqlMode::endBlockBody() {
    makePending();
    making_ = false;
    pending_ = {};
}

void SQLDumpSqlMode::pieceOf(std::string_view text, bool cut) {
    Reading piece = lexing(false, cut);
    piece.eitherUnreadable = true;
    piece.contents = false;
    const std::optional<Lexed> lexed = lex(text, piece, release_);
    bool dynamic = false;
    // Where the body ends is not known past what was read: what follows may run.
    if (lexed && !cut)
        body_.piece(lexed->tokens);
    else
        body_.lose();
    // A package's routine, as far as its pieces are read.
    SQLDumpCode::Effects& code = making_ && pendingMade_.package && !body_.member().empty()
                                     ? members_[body_.member()]
                                     : pending_;
    if (lexed) {
        for (std::size_t at = 0; at < lexed->tokens.size(); ++at) {
            const Token& token = lexed->tokens[at];
            if (!namesCode(token))
                continue;
            word_.assign(token.text);
            for (char& c : word_)
                c = lower(c);
            code.name(word_);
            if (const std::string whole = SQLDumpCode::qualified(lexed->tokens, at); !whole.empty())
                code.name(whole);
            // Within a package's body its routines are called by their names.
            if (pendingMade_.packageBody && making_)
                code.name(pendingMade_.key + "." + word_);
            dynamic =
                dynamic || (token.kind == Kind::word && (word_ == "execute" || word_ == "prepare"));
            code.renames = code.renames || (token.kind == Kind::word && word_ == "rename");
        }
    }
    const bool unsure = cut || dynamic || !lexed;
    code.renames = code.renames || unsure;
    code.setsMode = code.setsMode || unsure || mentionsMode(text);
    code.anyVariable = code.anyVariable || unsure;
    if (lexed && !cut)
        assigned(lexed->tokens, code.variables);
}

void SQLDumpSqlMode::mayHaveRun(std::string_view text, bool cut) {
    const SQLDumpCode::Effects effects = SQLDumpCode::of(
        text, cut, lex(text, lexing(false, cut), release_), SQLDumpCode::Text::words);
    const std::vector<std::string> first = SQLDumpTokens::first(text, 2);
    runs(effects, cut,
         first.empty() ||
             writesRows(lowered(first.front()), first.size() > 1 ? lowered(first[1]) : ""));
    if (effects.setsMode)
        modeUnknown();
    if (effects.setsCharset)
        session_.multibyte = Flag::unknown;
    noteApart();
}

void SQLDumpSqlMode::ranWithin(std::string_view text, bool cut) {
    if (!block_) {
        firstWithin(text, cut);
        return;
    }
    if (readsApart() && (cut || (apart_.ansiQuotes && text.find('"') != std::string_view::npos) ||
                         ((apart_.noBackslashEscapes || apart_.multibyte) &&
                          text.find('\\') != std::string_view::npos) ||
                         (apart_.multibyte && text.find('`') != std::string_view::npos)))
        throw ReadApart{};
    if (making_ || inPlace_) {
        pieceOf(text, cut);
        if (body_.lost())
            mayHaveRun(text, cut);
        else if (inPlace_)
            runsInPlace(text, cut);
        if (body_.open())
            return;
        if (making_)
            endBlockBody();
        inPlace_ = false;
        pending_ = {};
        return;
    }
    startPiece(text, cut);
}

} // namespace vessora
