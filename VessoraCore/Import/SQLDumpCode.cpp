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

void SQLDumpCode::Effects::name(std::string_view lowered) {
    const std::uint64_t hash = nameHash(lowered);
    for (const std::uint64_t bit : {hash & 255, (hash >> 8) & 255})
        names[bit / 64] |= std::uint64_t(1) << (bit % 64);
}

void SQLDumpCode::Effects::add(const Effects& other) {
    setsMode = setsMode || other.setsMode;
    setsCharset = setsCharset || other.setsCharset;
    anyVariable = anyVariable || other.anyVariable;
    variables.insert(other.variables.begin(), other.variables.end());
    words.insert(words.end(), other.words.begin(), other.words.end());
    for (std::size_t i = 0; i < names.size(); ++i)
        names[i] |= other.names[i];
}

SQLDumpCode::Effects SQLDumpCode::of(std::string_view text, bool cut,
                                     const std::optional<Lexed>& tokens, bool hashed,
                                     bool namesVariables) {
    Effects code;
    bool dynamic = false;
    if (tokens) {
        for (const Token& token : tokens->tokens) {
            if (!namesCode(token))
                continue;
            const std::string word = lowered(token.text);
            dynamic =
                dynamic || (token.kind == Kind::word && (word == "execute" || word == "prepare"));
            if (hashed)
                code.name(word);
            else
                code.words.push_back(word);
        }
    } else {
        for (const std::string& token : SQLDumpTokens::all(text)) {
            const std::string word = lowered(token);
            dynamic = dynamic || word == "execute" || word == "prepare";
            code.words.push_back(word);
        }
    }
    code.setsMode = cut || dynamic || mentionsMode(text);
    code.setsCharset = cut || dynamic || mentionsCharset(text);
    code.anyVariable = dynamic || (cut && namesVariables);
    if (namesVariables && !cut)
        references(text, code.variables, code.anyVariable);
    return code;
}

bool SQLDumpCode::mayAssign(const std::string& key) const {
    if (all_.anyVariable)
        return true;
    // A name outside ASCII may be the server's same variable as any other.
    if (!key.empty() && key.front() == '\xff')
        return !all_.variables.empty();
    return all_.variables.count(key) > 0;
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

SQLDumpCode::Effects SQLDumpCode::reach(const std::vector<std::string>& words, bool allRoutines,
                                        bool writes) const {
    std::vector<std::uint32_t> start;
    const auto named = [&](const std::string& word) {
        if (const auto found = routines_.find(word); found != routines_.end())
            start.push_back(found->second);
        if (!writes)
            return;
        if (const auto found = triggers_.find(word); found != triggers_.end())
            start.push_back(found->second);
    };
    for (const std::string& word : words)
        named(word);
    // Code whose name could not be read: any statement may reach it.
    named(unnamed);
    std::sort(start.begin(), start.end());
    start.erase(std::unique(start.begin(), start.end()), start.end());
    // Keyed as what the statement names, and whether every routine too.
    constexpr std::uint32_t everyRoutine = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> next = start;
    if (allRoutines) {
        start.push_back(everyRoutine);
        for (const auto& [name, at] : routines_)
            next.push_back(at);
    }
    if (next.empty())
        return {};
    if (const auto known = reached_.find(start); known != reached_.end())
        return known->second;

    Effects result;
    std::vector<bool> seen(objects_.size());
    std::array<std::uint64_t, 4> held{};
    const auto holds = [&](std::uint8_t bit) { return (held[bit / 64] >> (bit % 64)) & 1; };
    std::size_t reached = 0;
    while (!next.empty()) {
        const std::uint32_t at = next.back();
        next.pop_back();
        if (seen[at])
            continue;
        seen[at] = true;
        ++reached;
        const Effects& code = objects_[at].code;
        result.setsMode = result.setsMode || code.setsMode;
        result.anyVariable = result.anyVariable || code.anyVariable;
        result.variables.insert(code.variables.begin(), code.variables.end());
        // Every name held: all code made may run.
        bool everyName = true;
        for (std::size_t word = 0; word < held.size(); ++word)
            everyName = everyName && ~(held[word] | code.names[word]) == 0;
        if (everyName || reached == objects_.size()) {
            result = all_;
            break;
        }
        for (std::size_t word = 0; word < held.size(); ++word) {
            for (std::uint64_t added = code.names[word] & ~held[word]; added != 0;
                 added &= added - 1) {
                const auto bit = static_cast<std::uint8_t>(word * 64 + std::countr_zero(added));
                held[word] |= std::uint64_t(1) << (bit % 64);
                for (const std::uint32_t other : byBit_[bit])
                    if (!seen[other] && holds(objects_[other].first) &&
                        holds(objects_[other].second))
                        next.push_back(other);
            }
        }
    }
    // Bounded: a dump names few sets of objects over and over.
    if (reached_.size() >= 1024)
        reached_.clear();
    reached_.emplace(std::move(start), result);
    return result;
}

void SQLDumpCode::renamed(const std::string& from, const std::string& to) {
    const auto found = triggers_.find(from);
    if (found == triggers_.end() || from == to)
        return;
    // Kept under the new name as if made for it, so code naming it
    // reaches them.
    const Effects moved = objects_[found->second].code;
    made("trigger", to, moved);
}

void SQLDumpCode::made(const std::string& kind, const std::string& key, const Effects& code) {
    if (kind == "event")
        return; // its body runs in the scheduler's own session
    // So many objects are folded into one that any statement may reach,
    // which keeps memory bounded whatever the dump holds.
    constexpr std::size_t mostKept = 4096;
    auto& byKey = kind == "trigger" ? triggers_ : routines_;
    const bool kept = byKey.contains(key) || objects_.size() < mostKept;
    auto& byName = kept ? byKey : routines_;
    const auto [found, added] =
        byName.try_emplace(kept ? key : unnamed, static_cast<std::uint32_t>(objects_.size()));
    if (added) {
        const std::uint64_t hash = nameHash(found->first);
        Object object;
        object.first = static_cast<std::uint8_t>(hash & 255);
        object.second = static_cast<std::uint8_t>((hash >> 8) & 255);
        byBit_[object.first].push_back(found->second);
        if (object.second != object.first)
            byBit_[object.second].push_back(found->second);
        objects_.push_back(std::move(object));
    }
    Effects& held = objects_[found->second].code;
    held.add(code);
    for (const std::string& word : held.words)
        held.name(word);
    held.words.clear();
    held.words.shrink_to_fit();
    // Code gives its caller the character set back.
    held.setsCharset = false;
    if (kind == "view")
        held.setsMode = held.anyVariable = false, held.variables.clear();
    all_.setsMode = all_.setsMode || held.setsMode;
    all_.anyVariable = all_.anyVariable || held.anyVariable;
    all_.variables.insert(held.variables.begin(), held.variables.end());
    reached_.clear();
    ++version_;
}

} // namespace vessora
