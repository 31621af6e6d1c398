#include "VessoraCore/Import/SQLDumpCode.hpp"

#include "VessoraCore/Import/SQLDumpTokens.hpp"

#include <algorithm>
#include <bit>
#include <limits>

namespace vessora {

using namespace SQLDumpLexer;

namespace {

std::uint64_t nameHash(std::string_view lowered) {
    std::uint64_t hash = 1469598103934665603ULL;
    for (const char c : lowered)
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    return hash;
}

} // namespace

const std::string SQLDumpCode::unnamed = "*";

std::string SQLDumpCode::qualified(const std::vector<Token>& tokens, std::size_t at) {
    if (at < 2 || !isPunctuation(&tokens[at - 1], ".") || !namesCode(tokens[at - 2]) ||
        !namesCode(tokens[at]))
        return {};
    return lowered(tokens[at - 2].text) + "." + lowered(tokens[at].text);
}

void SQLDumpCode::Effects::name(std::string_view lowered) {
    if (anyName)
        return;
    // A lower-case ASCII name is its own key.
    thread_local std::string key;
    const bool ascii = isAscii(lowered);
    if (!ascii && !routineKey(lowered, key)) {
        anyName = true;
        names.clear();
        names.shrink_to_fit();
        return;
    }
    // Sorted only once many are held, or kept: a body names the same few
    // words over and over.
    names.push_back(nameHash(ascii ? lowered : std::string_view(key)));
    if (names.size() > 2 * mostNames)
        sortNames();
}

void SQLDumpCode::Effects::sortNames() {
    // Code kept is sorted already, and only grows by merges.
    if (!std::is_sorted(names.begin(), names.end()))
        std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    if (names.size() > mostNames) {
        anyName = true;
        names.clear();
        names.shrink_to_fit();
    }
}

void SQLDumpCode::Effects::add(const Effects& other) {
    setsMode = setsMode || other.setsMode;
    setsCharset = setsCharset || other.setsCharset;
    anyVariable = anyVariable || other.anyVariable;
    renames = renames || other.renames;
    variables.insert(other.variables.begin(), other.variables.end());
    words.insert(words.end(), other.words.begin(), other.words.end());
    anyName = anyName || other.anyName;
    if (anyName) {
        names.clear();
        names.shrink_to_fit();
        return;
    }
    std::vector<std::uint64_t> theirs = other.names;
    if (!std::is_sorted(theirs.begin(), theirs.end()))
        std::sort(theirs.begin(), theirs.end());
    if (!std::is_sorted(names.begin(), names.end()))
        std::sort(names.begin(), names.end());
    std::vector<std::uint64_t> merged;
    merged.reserve(names.size() + theirs.size());
    std::set_union(names.begin(), names.end(), theirs.begin(), theirs.end(),
                   std::back_inserter(merged));
    names = std::move(merged);
    sortNames();
}

SQLDumpCode::Effects SQLDumpCode::of(std::string_view text, bool cut,
                                     const std::optional<Lexed>& tokens, Text kind,
                                     bool namesVariables, const std::string& within,
                                     std::size_t from) {
    Effects code;
    code.plain = kind == Text::statement;
    const bool hashed = kind == Text::code;
    bool dynamic = false;
    if (tokens) {
        const std::vector<Token>& all = tokens->tokens;
        for (std::size_t at = 0; at < all.size(); ++at) {
            const Token& token = all[at];
            if (!namesCode(token) || at < from)
                continue;
            const std::string word = lowered(token.text);
            dynamic =
                dynamic || (token.kind == Kind::word && (word == "execute" || word == "prepare"));
            code.renames = code.renames || (token.kind == Kind::word && word == "rename");
            const std::string whole = qualified(all, at);
            const std::string sibling = within.empty() ? std::string() : within + "." + word;
            for (const std::string* name : {&word, &whole, &sibling}) {
                if (name->empty())
                    continue;
                if (hashed)
                    code.name(*name);
                else
                    code.words.push_back(*name);
            }
        }
    } else {
        for (const std::string& token : SQLDumpTokens::all(text)) {
            const std::string word = lowered(token);
            dynamic = dynamic || word == "execute" || word == "prepare";
            code.renames = code.renames || word == "rename";
            code.words.push_back(word);
        }
    }
    if (code.plain)
        dynamic = code.renames = false;
    // A statement cut short renames only where the words past its examined
    // text say so (SQLDumpSqlMode reads them); code cut short may do anything.
    code.renames = code.renames || dynamic || (cut && hashed);
    code.setsMode = cut || dynamic || mentionsMode(text);
    code.setsCharset = cut || dynamic || mentionsCharset(text);
    code.anyVariable = dynamic || (cut && namesVariables);
    if (namesVariables && !cut) {
        if (tokens)
            assigned(tokens->tokens, code.variables);
        else
            references(text, code.variables, code.anyVariable);
    }
    return code;
}

bool SQLDumpCode::Effects::mayAssign(const std::string& key) const {
    if (anyVariable)
        return true;
    // A name outside ASCII may be the server's same variable as any other.
    if (!key.empty() && key.front() == '\xff')
        return !variables.empty();
    return variables.count(key) > 0;
}

SQLDumpCode::Effects SQLDumpCode::schedule(const std::vector<Token>& tokens, std::size_t end,
                                           std::string_view text) {
    Effects schedule;
    for (std::size_t at = 0; at < end; ++at)
        if (namesCode(tokens[at]))
            schedule.words.push_back(lowered(tokens[at].text));
    // The body after DO runs in the scheduler's own session: only the text
    // before it may assign this session's variables.
    std::string_view before = text;
    if (end < tokens.size()) {
        const char* word = tokens[end].text.data();
        if (word >= text.data() && word <= text.data() + text.size())
            before = text.substr(0, static_cast<std::size_t>(word - text.data()));
    }
    references(before, schedule.variables, schedule.anyVariable);
    return schedule;
}

const SQLDumpCode::Effects& SQLDumpCode::reach(const std::vector<std::string>& words,
                                               const std::set<std::string>* past, bool allRoutines,
                                               const SQLDumpWrites::Written& writes) const {
    static const Effects none;
    std::vector<std::uint32_t>& start = start_;
    start.clear();
    const auto fired = [&](std::string_view table, std::uint8_t events) {
        for (const std::uint8_t event :
             {SQLDumpWrites::inserts, SQLDumpWrites::updates, SQLDumpWrites::deletes}) {
            if ((events & event) == 0)
                continue;
            key_.assign(table);
            key_ += '\n';
            key_ += static_cast<char>('0' + event);
            if (const auto found = triggers_.find(key_); found != triggers_.end())
                start.push_back(found->second);
        }
    };
    // The words are lower-case: one in ASCII is its own key; the others'
    // keys are laid end to end in one text.
    folded_.clear();
    foldedAt_.clear();
    keys_.clear();
    const auto keyOf = [&](const std::string& word) {
        if (isAscii(word)) {
            keys_.push_back(word);
            return;
        }
        const std::size_t from = folded_.size();
        if (!routineKey(word, key_)) {
            allRoutines = true; // it may name any routine
            return;
        }
        folded_ += key_;
        foldedAt_.emplace_back(from, key_.size());
    };
    for (const std::string& word : words)
        keyOf(word);
    if (past)
        for (const std::string& word : *past)
            keyOf(word);
    for (const auto& [from, size] : foldedAt_)
        keys_.push_back(std::string_view(folded_).substr(from, size));
    for (const std::string_view name : keys_) {
        if (const auto found = routines_.find(name); found != routines_.end())
            start.push_back(found->second);
        // A package's routine runs only where its name is among the words
        // (pk.f is the words pk and f, where the words past the examined
        // text are read); named without any of them, the package may run
        // any.
        if (const auto package = members_.find(name); package != members_.end()) {
            const std::size_t before = start.size();
            for (const auto& [member, at] : package->second)
                if (std::find(keys_.begin(), keys_.end(), member) != keys_.end())
                    start.push_back(at);
            if (start.size() == before)
                for (const auto& [member, at] : package->second)
                    start.push_back(at);
        }
    }
    for (const auto& [table, events] : writes)
        fired(table, events);
    // Code whose name or table could not be read: any statement may reach
    // it, a trigger any write.
    if (const auto found = routines_.find(unnamed); found != routines_.end())
        start.push_back(found->second);
    if (!writes.empty())
        fired(unnamed, SQLDumpWrites::anyEvent);
    // After a rename not followed, a write may fire any table's triggers
    // for its events.
    if (movedAnywhere_) {
        std::uint8_t events = 0;
        for (const auto& [table, written] : writes)
            events |= written;
        for (const auto& [key, at] : triggers_)
            if ((events & (key.back() - '0')) != 0)
                start.push_back(at);
    }
    std::sort(start.begin(), start.end());
    start.erase(std::unique(start.begin(), start.end()), start.end());
    // Keyed as what the statement names, and whether every routine too.
    constexpr std::uint32_t everyRoutine = std::numeric_limits<std::uint32_t>::max();
    if (allRoutines)
        start.push_back(everyRoutine);
    if (start.empty())
        return none;
    if (const auto known = reached_.find(start); known != reached_.end())
        return known->second;

    std::vector<std::uint32_t>& next = next_;
    next.assign(start.begin(), start.end() - (allRoutines ? 1 : 0));
    if (allRoutines)
        for (const auto& [name, at] : routines_)
            next.push_back(at);
    // Objects seen in this walk carry its mark.
    if (seen_.size() < objects_.size())
        seen_.resize(objects_.size(), seenMark_);
    if (++seenMark_ == 0) {
        std::fill(seen_.begin(), seen_.end(), 0);
        seenMark_ = 1;
    }
    Effects result;
    while (!next.empty()) {
        const std::uint32_t at = next.back();
        next.pop_back();
        if (seen_[at] == seenMark_)
            continue;
        seen_[at] = seenMark_;
        const Effects& code = objects_[at].code;
        result.setsMode = result.setsMode || code.setsMode;
        result.anyVariable = result.anyVariable || code.anyVariable;
        result.renames = result.renames || code.renames;
        result.variables.insert(code.variables.begin(), code.variables.end());
        // Code that names more than is kept may run all code made.
        if (code.anyName) {
            result = all_;
            break;
        }
        for (const std::uint64_t name : code.names)
            if (const auto found = byName_.find(name); found != byName_.end())
                for (const std::uint32_t other : found->second)
                    if (seen_[other] != seenMark_)
                        next.push_back(other);
    }
    // Bounded: a dump names few sets of objects over and over.
    if (reached_.size() >= 1024)
        reached_.clear();
    return reached_.emplace(start, std::move(result)).first->second;
}

SQLDumpCode::Reachable
SQLDumpCode::reachedWhere(const std::function<bool(const Effects&)>& does) const {
    Reachable where;
    // Code that names more than is kept may do what all code made may
    // (reach() takes it so).
    const bool anyDoes = does(all_);
    std::vector<bool> reaches(objects_.size());
    std::vector<std::uint32_t> next;
    for (std::uint32_t at = 0; at < objects_.size(); ++at) {
        const Effects& code = objects_[at].code;
        if ((code.anyName && anyDoes) || does(code))
            reaches[at] = true, next.push_back(at);
    }
    if (next.empty())
        return where;
    // Who names each object, and so runs it.
    std::vector<std::vector<std::uint32_t>> namedBy(objects_.size());
    for (std::uint32_t at = 0; at < objects_.size(); ++at) {
        const Effects& code = objects_[at].code;
        for (const std::uint64_t name : code.names)
            if (const auto found = byName_.find(name); found != byName_.end())
                for (const std::uint32_t named : found->second)
                    namedBy[named].push_back(at);
    }
    while (!next.empty()) {
        const std::uint32_t at = next.back();
        next.pop_back();
        for (const std::uint32_t caller : namedBy[at])
            if (!reaches[caller])
                reaches[caller] = true, next.push_back(caller);
    }
    for (const auto& [key, at] : routines_)
        where.byName = where.byName || reaches[at];
    for (const auto& [key, at] : triggers_) {
        if (!reaches[at])
            continue;
        const std::string_view table = std::string_view(key).substr(0, key.size() - 2);
        const auto event = static_cast<std::uint8_t>(key.back() - '0');
        if (table == unnamed || movedAnywhere_)
            where.anyTable |= event;
        else
            where.tables[std::string(table)] |= event;
    }
    return where;
}

std::string SQLDumpCode::triggerKey(const std::string& table, std::uint8_t event) {
    std::string key = table;
    key += '\n';
    key += static_cast<char>('0' + event);
    return key;
}

std::uint32_t SQLDumpCode::object(Keyed& byKey, const std::string& key, const std::string& name) {
    // So many objects are folded into one that any statement may reach,
    // which keeps memory bounded whatever the dump holds.
    const bool kept = byKey.contains(key) || objects_.size() < mostObjects;
    auto& byName = kept ? byKey : routines_;
    const auto [found, added] =
        byName.try_emplace(kept ? key : unnamed, static_cast<std::uint32_t>(objects_.size()));
    if (added) {
        byName_[nameHash(kept ? routineKey(name).value_or(unnamed) : unnamed)].push_back(
            found->second);
        objects_.emplace_back();
    }
    return found->second;
}

void SQLDumpCode::kept(Object& object, const std::string& kind) {
    Effects& held = object.code;
    for (const std::string& word : held.words)
        held.name(word);
    held.words.clear();
    held.words.shrink_to_fit();
    held.sortNames();
    // Past the names all objects may keep, one that would keep more may
    // reach any code.
    namesKept_ += held.names.size();
    if (namesKept_ > mostNamesKept) {
        held.anyName = true;
        held.names.clear();
        held.names.shrink_to_fit();
    }
    // Code gives its caller the character set back.
    held.setsCharset = false;
    if (kind == "view")
        held.setsMode = held.anyVariable = false, held.variables.clear();
    all_.setsMode = all_.setsMode || held.setsMode;
    all_.anyVariable = all_.anyVariable || held.anyVariable;
    all_.renames = all_.renames || held.renames;
    all_.variables.insert(held.variables.begin(), held.variables.end());
    reached_.clear();
    ++version_;
}

void SQLDumpCode::made(const SQLDumpObject::Made& what, const Effects& code) {
    if (what.kind == "event")
        return; // its body runs in the scheduler's own session
    const std::string key = what.key.empty()         ? unnamed
                            : what.kind == "trigger" ? what.key
                                                     : routineKey(what.key).value_or(unnamed);
    if (what.kind != "trigger") {
        const std::uint32_t at = object(routines_, key, key);
        const auto own = routines_.find(key);
        // Folded code only grows, and keeps no kinds.
        if (key == unnamed || own == routines_.end() || own->second != at) {
            objects_[at].code.add(code);
            kept(objects_[at], what.kind);
            return;
        }
        // A procedure and a function may share a name, as a package's
        // parts do: then each adds to the other.
        const auto bit = static_cast<std::uint8_t>(what.kind == "procedure"  ? 1
                                                   : what.kind == "function" ? 2
                                                   : what.kind == "view"     ? 4
                                                                             : 8);
        std::uint8_t& kinds = kinds_[key];
        kinds |= bit;
        if (kinds == bit && bit != 8 && !what.ifNotExists)
            objects_[at].code = code;
        else
            objects_[at].code.add(code);
        kept(objects_[at], what.kind);
        return;
    }
    // IF NOT EXISTS keeps a trigger of that name: either may be the one that fires.
    const bool stays = what.ifNotExists && triggerNames_.contains(what.name);
    if (!what.name.empty() && !stays && triggerNames_.contains(what.name))
        dropped("trigger", what.name);
    // A trigger whose name is not kept is never taken away, as one without.
    const bool named =
        !what.name.empty() && !stays && key != unnamed && triggerNames_.size() < mostObjects;
    for (const std::uint8_t event :
         {SQLDumpWrites::inserts, SQLDumpWrites::updates, SQLDumpWrites::deletes}) {
        if ((what.events & event) == 0)
            continue;
        const std::uint32_t at = object(triggers_, triggerKey(key, event), key);
        objects_[at].code.add(code);
        if (!named && triggers_.contains(triggerKey(key, event)))
            anonymous_[at] = true;
        kept(objects_[at], what.kind);
    }
    if (named)
        triggerNames_[what.name] = {key, what.events, code};
}

void SQLDumpCode::member(const SQLDumpObject::Made& package, const std::string& name,
                         const Effects& code) {
    SQLDumpObject::Made what = package;
    what.key = package.key + "." + name;
    made(what, code);
    const std::optional<std::string> key = routineKey(what.key);
    const std::optional<std::string> packageKey = routineKey(package.key);
    const auto own = key ? routines_.find(*key) : routines_.end();
    // A folded routine is reached by every statement already.
    if (own == routines_.end() || !routines_.contains(*packageKey))
        return;
    const std::uint32_t at = own->second;
    auto& members = members_[*packageKey];
    if (std::none_of(members.begin(), members.end(),
                     [&](const auto& member) { return member.second == at; }))
        members.emplace_back(key->substr(packageKey->size() + 1), at);
    reached_.clear();
}

void SQLDumpCode::dropped(const std::string& kind, const std::string& name) {
    if (kind == "trigger") {
        const auto found = triggerNames_.find(name);
        if (found == triggerNames_.end())
            return;
        const Trigger gone = std::move(found->second);
        triggerNames_.erase(found);
        // Its table's objects anew from the triggers that stay.
        for (const std::uint8_t event :
             {SQLDumpWrites::inserts, SQLDumpWrites::updates, SQLDumpWrites::deletes}) {
            const auto held = triggers_.find(triggerKey(gone.table, event));
            if ((gone.events & event) == 0 || held == triggers_.end() ||
                anonymous_.contains(held->second))
                continue;
            Effects code;
            for (const auto& [other, trigger] : triggerNames_)
                if (trigger.table == gone.table && (trigger.events & event) != 0)
                    code.add(trigger.code);
            objects_[held->second].code = std::move(code);
            kept(objects_[held->second], kind);
        }
        return;
    }
    const std::optional<std::string> key = routineKey(name);
    if (!key)
        return;
    const auto found = routines_.find(*key);
    const auto kinds = kinds_.find(*key);
    const std::uint8_t bit = kind == "procedure" ? 1 : kind == "function" ? 2 : 4;
    if (found == routines_.end() || kinds == kinds_.end() || kinds->second != bit)
        return;
    objects_[found->second].code = {};
    kinds_.erase(kinds);
    kept(objects_[found->second], kind);
}

void SQLDumpCode::movedAnywhere() {
    if (movedAnywhere_)
        return;
    reached_.clear();
    movedAnywhere_ = true;
    ++version_;
}

void SQLDumpCode::renamed(const std::string& from, const std::string& to) {
    if (from == to)
        return;
    // Kept under the new name as if made for it, so code naming it
    // reaches them.
    for (const std::uint8_t event :
         {SQLDumpWrites::inserts, SQLDumpWrites::updates, SQLDumpWrites::deletes}) {
        const auto found = triggers_.find(triggerKey(from, event));
        if (found == triggers_.end())
            continue;
        const std::uint32_t old = found->second;
        const Effects moved = objects_[old].code;
        SQLDumpObject::Made what;
        what.kind = "trigger";
        what.key = to;
        what.events = event;
        made(what, moved);
        // Rows of the old name fire them no more: had the rename failed,
        // the load would have stopped.
        if (old != triggers_.find(triggerKey(to, event))->second) {
            objects_[old].code = {};
            kept(objects_[old], "trigger");
        }
    }
    for (auto& [name, trigger] : triggerNames_)
        if (trigger.table == from)
            trigger.table = to;
}

} // namespace vessora
