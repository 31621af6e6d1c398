// Reaches the engine's private members from tests: the process table, the
// flags and the internal steps that later operations build on.
#pragma once

#include "VessoraCore/Engine/StackEngine.hpp"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vessora {

// Gives tests access to StackEngine's private state and internal steps. Most members either
// forward to one private method with their arguments unchanged, or read or write one engine field.
// Writes and reads of processes_, failures_ and localHostsEnabled_ take the engine's mutex_, and
// busy_ goes through its atomic load and store, so tests can seed or inspect that state while
// engine threads may also touch it. quickOptions builds options for a new engine; every other
// member acts on an engine the test has already built.
struct StackEngineTesting {
    // Options for an engine on a test data root with a fake helper and short
    // stop pauses, so tests that stop processes do not wait seconds.
    static StackEngine::Options quickOptions(std::filesystem::path root, std::filesystem::path brew,
                                             std::shared_ptr<EngineHostService> helper) {
        StackEngine::Options options;
        options.root = std::move(root);
        options.brew = std::move(brew);
        options.hostClient = std::move(helper);
        // All three stop pauses are 10 ms, so a stop that waits through every pause costs about 30
        // ms. Every option not set here keeps its default.
        options.stopPauses = {std::chrono::milliseconds(10), std::chrono::milliseconds(10),
                              std::chrono::milliseconds(10)};
        return options;
    }
    static void addProcess(StackEngine& engine, const std::string& id,
                           std::shared_ptr<ManagedProcess> process) {
        // operator[] creates the id's list on first use, and push_back appends to it, so one id
        // can hold several processes. Two calls for "web" leave two entries under "web".
        std::lock_guard lock(engine.mutex_);
        engine.processes_[id].push_back(std::move(process));
    }
    static std::size_t processCount(const StackEngine& engine, const std::string& id) {
        std::lock_guard lock(engine.mutex_);
        // find is used instead of operator[] so that asking about an unknown id does not create an
        // empty entry. An id never added returns 0.
        const auto entry = engine.processes_.find(id);
        return entry == engine.processes_.end() ? 0 : entry->second.size();
    }
    static bool hasEntry(const StackEngine& engine, const std::string& id) {
        return engine.hasProcesses(id);
    }
    static void setFailure(StackEngine& engine, const std::string& id, const std::string& text) {
        std::lock_guard lock(engine.mutex_);
        // operator[] replaces any earlier failure text for the same id, so only the latest text is
        // kept.
        engine.failures_[id] = text;
    }
    static bool hasFailure(const StackEngine& engine, const std::string& id) {
        std::lock_guard lock(engine.mutex_);
        return engine.failures_.count(id) != 0;
    }
    // This is an atomic load and takes no mutex, so it can be read while another thread holds
    // mutex_.
    static bool busy(const StackEngine& engine) { return engine.busy_.load(); }
    static bool localHostsEnabled(const StackEngine& engine) {
        std::lock_guard lock(engine.mutex_);
        return engine.localHostsEnabled_;
    }
    // Returns a reference to the object router_ points to, without taking the lock. The reference
    // stays tied to the engine's own router.
    static VirtualHostRouter& router(StackEngine& engine) { return *engine.router_; }
    // The engine's store, for its test seams (records writer, step observer).
    static EnvironmentFiles& environmentFiles(StackEngine& engine) {
        return engine.environmentFiles_;
    }

    static void stopProcesses(StackEngine& engine, const std::string& id) {
        engine.stopProcesses(id);
    }
    static HostServiceRequest hostRequest(const StackEngine& engine) {
        return engine.hostRequest();
    }
    static void syncRouter(StackEngine& engine, const std::optional<std::string>& excluding) {
        engine.syncRouter(excluding);
    }
    static std::string prepare(StackEngine& engine, const StackPaths& paths,
                               const std::filesystem::path& dbPrefix,
                               const std::filesystem::path& webPrefix, const std::string& token) {
        return engine.prepare(paths, dbPrefix, webPrefix, token);
    }
    static std::string localPassword(const StackEngine& engine, const std::filesystem::path& file) {
        return engine.localPassword(file);
    }
    static std::string applicationPassword(const StackEngine& engine, const StackPaths& paths) {
        return engine.applicationPassword(paths);
    }
    static std::string sql(const StackEngine& engine, const StackProfile& profile,
                           const std::filesystem::path& prefix, const std::string& statement,
                           bool sensitive) {
        return engine.sql(profile, prefix, statement, sensitive);
    }
    static void requireAlive(const StackEngine& engine, const std::string& id) {
        engine.requireAlive(id);
    }
    static std::string loginName() { return StackEngine::loginName(); }
    static void waitForDatabase(const StackEngine& engine, const StackProfile& profile,
                                const std::filesystem::path& prefix) {
        engine.waitForDatabase(profile, prefix);
    }
    static void waitForHTTP(const StackEngine& engine, const StackProfile& profile,
                            const std::string& token) {
        engine.waitForHTTP(profile, token);
    }
    static void waitForPhpMyAdmin(const StackEngine& engine, const StackProfile& profile) {
        engine.waitForPhpMyAdmin(profile);
    }
    // The import's own road into a start: busy held by the caller, a dump.
    static void startUnlocked(StackEngine& engine, const std::string& id,
                              const std::optional<std::filesystem::path>& dump, bool migrating) {
        // A BusyGuard is built over busy_ before the call, the way the import's caller holds busy.
        // This lets startUnlocked run as it does on the import road.
        StackEngine::BusyGuard guard(engine.busy_);
        engine.startUnlocked(id, dump, migrating);
    }
    // The dump loading of a start, on an environment whose server runs.
    static void importDatabase(StackEngine& engine, const StackPaths& paths,
                               const std::filesystem::path& prefix,
                               const std::filesystem::path& input, const std::string& password,
                               const std::optional<SQLDump::Summary>& prepared = {}) {
        // An empty `prepared` is passed through as it stands, so importDatabase receives no
        // summary.
        engine.importDatabase(paths, prefix, input, password, prepared);
    }
    static std::string setupStatement(const StackProfile& profile, const std::string& password) {
        return StackEngine::setupStatement(profile, password);
    }
    static std::string phpMyAdminStatement(const std::optional<std::string>& password) {
        return StackEngine::phpMyAdminStatement(password);
    }
    static bool importUnfinished(const std::filesystem::path& report) {
        return StackEngine::importUnfinished(report);
    }
    // The flag is stored directly, without a BusyGuard, so it stays at this value until something
    // else changes it.
    static void setBusy(StackEngine& engine, bool busy) { engine.busy_.store(busy); }
    // Runs `observer` in the poll between its first look at an exited
    // process and its claim of the busy flag.
    static void onExitSeen(StackEngine& engine, std::function<void(const std::string&)> observer) {
        // Moving the observer in replaces any observer set earlier. Only the latest one runs in
        // the poll.
        engine.exitSeen_ = std::move(observer);
    }
    static void setLocalHostsEnabled(StackEngine& engine, bool enabled) {
        // This takes mutex_ like the localHostsEnabled reader, so a test's write and the engine's
        // reads of the flag do not overlap.
        std::lock_guard lock(engine.mutex_);
        engine.localHostsEnabled_ = enabled;
    }
};

} // namespace vessora
