// The real producers' exports of one set of databases (source.sql in
// fixtures/sqldump-producers): tables of many column types with binary
// data, NULLs, quotes, backslashes, line feeds and UTF-8, views, triggers,
// procedures, functions and events whose bodies hold "..." and '...'
// strings with \", "", \\ and \' in them, made under the server's default
// sql_mode (`plain`), under ANSI_QUOTES (`ansi`) and under
// NO_BACKSLASH_ESCAPES (`noesc`), and a shop (`shop`) that keeps its logic
// in the database, owned by other accounts, with a sequence, a
// system-versioned table, CHECK constraints, generated columns and a
// default collation of its own, and a helpdesk (`helpdesk`) owned the same
// way whose triggers call procedures that set the session's sql_mode, with
// views of both SQL SECURITY kinds over those tables and quotes the server
// writes as \' after them, a crm (`crm`) whose trigger calls a procedure
// that turns NO_BACKSLASH_ESCAPES on for itself and whose rows hold
// backslashes after UTF-8 text and after bytes of 0x80 and up, and objects
// made under sql_mode ORACLE (`ora`), a package among them. mariadb-dump
// runs here in many modes; phpMyAdmin's and Adminer's exports are fixtures
// that tools/make-producer-exports.sh wrote from the same source.
//
// Every export is prepared for `target`. An accepted one must be read
// statement for statement as the client sends it (the server's general
// log), load with the engine's client options as an account with rights on
// the target alone (after the defaults its creation gives, as the engine
// gives them), and come out like its original: the tables' rows and
// checksums, the views' results, the routines, triggers and events, the
// database's and tables' collations, and what they do; objects another
// account made belong to the loading account. What cannot load into one
// database is refused with its sentence. No other database changes.
#include "VessoraCore/Foundation/UserDefaults.hpp"
#include "VessoraCore/Import/DatabaseDefaults.hpp"
#include "VessoraCore/Import/SQLDump.hpp"
#include "tests/Support/SQLDumpReference.hpp"
#include "tests/Support/ScratchMariaDB.hpp"
#include "tests/Support/TemporaryFolder.hpp"
#include "tests/Support/TestText.hpp"
#include "tests/Support/ThrownMessage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace vessora {
namespace {

namespace fs = std::filesystem;

const fs::path kProducers = fs::path(VESSORA_FIXTURES_DIR) / "sqldump-producers";
const std::string kLoader = "loader";
const std::string kTarget = "target";

const char* const kDropsADatabase =
    "The dump drops a database. Export a single application database without DROP DATABASE.";
const char* const kNoBackslashEscapes =
    "Export SQL using the default string-escape mode before importing.";

using TestText::lines;
using TestText::readFile;
using TestText::replaced;

// What the loader runs to see the triggers, procedures and functions at
// work; rolled back, so it leaves the rows as they were.
const std::map<std::string, std::string> kProbes{
    {"plain", "START TRANSACTION;\n"
              "INSERT INTO notes (id, v, w) VALUES (1000, 'x', 'y');\n"
              "SELECT v FROM notes WHERE id = 1000;\n"
              "SELECT entry FROM audit WHERE id = 1000;\n"
              "CALL say('Ann');\n"
              "SELECT quoted('a\"b\\\\c');\n"
              "ROLLBACK;\n"},
    {"ansi", "START TRANSACTION;\n"
             "INSERT INTO entries VALUES (1000, 'x');\n"
             "SELECT v FROM entries WHERE id = 1000;\n"
             "SELECT entry FROM log WHERE id = 1000;\n"
             "CALL say('Ann');\n"
             "SELECT twice('z');\n"
             "ROLLBACK;\n"},
    {"noesc", "SELECT * FROM slashes ORDER BY id;\n"},
    // Triggers and a function that call procedures, routines that compare a
    // parameter with a column (in the database's collation), a prepared
    // statement, the rows' quotes.
    {"shop",
     "START TRANSACTION;\n"
     "INSERT INTO carts (id, customer_id) VALUES (1000, 2);\n"
     "SELECT @last_cart;\n"
     "INSERT INTO order_lines (order_id, sku, qty, unit_price) VALUES (1001, 'MUG-2', 3, 8);\n"
     "DELETE FROM order_lines WHERE order_id = 1000 AND sku = 'TEA-1';\n"
     "SELECT sku, stock FROM products ORDER BY sku;\n"
     "SELECT ref, entry FROM event_log ORDER BY ref, entry;\n"
     "CALL daily_report();\n"
     "CALL count_rows('order_lines');\n"
     "CALL welcome('Ann');\n"
     "CALL tax_rate('EU', @rate);\n"
     "SELECT @rate, gross(10), product_name('TEA-1'), tagline('x');\n"
     "SELECT * FROM catalogue ORDER BY sku;\n"
     "SELECT id, name, email, tier, handle FROM customers ORDER BY id;\n"
     "SELECT * FROM reviews ORDER BY id;\n"
     "SELECT * FROM tariffs ORDER BY zone;\n"
     "ROLLBACK;\n"},
    // Triggers on every change of a ticket and its comments that call
    // procedures which set the session's sql_mode and put it back, counts
    // made by dynamic SQL, a path kept as typed by dynamic SQL under
    // NO_BACKSLASH_ESCAPES, functions, and views of both SQL SECURITY kinds
    // read as the loader; the session's own mode stays.
    {"helpdesk",
     "START TRANSACTION;\n"
     "INSERT INTO tickets (id, queue_id, subject, body, priority, opened) VALUES\n"
     "  (1000, 2, 'Probe: it''s \"urgent\"', 'x', 'urgent', '2024-05-01 08:00:00');\n"
     "INSERT INTO comments (id, ticket_id, author, body) VALUES (1000, 1000, 'Ann', 'On it');\n"
     "SELECT status, due, last_comment FROM tickets WHERE id = 1000;\n"
     "SELECT name FROM stale_stats ORDER BY name;\n"
     "CALL reassign(1000, 3);\n"
     "UPDATE tickets SET status = 'solved' WHERE id = 1000;\n"
     "CALL flush_stats();\n"
     "SELECT name, total FROM stats ORDER BY name;\n"
     "DELETE FROM tickets WHERE id = 1000;\n"
     "SELECT ticket_id, action, detail, mode FROM audit ORDER BY 1, 2, 3;\n"
     "CALL export_settings(FALSE);\n"
     "SELECT value FROM settings WHERE name = 'export_path';\n"
     "SELECT @@SESSION.sql_mode;\n"
     "SELECT ticket_label(1), ticket_label(99), sla_hours('high'), agent_name(NULL);\n"
     "SELECT * FROM agent_workload ORDER BY login;\n"
     "SELECT * FROM queue_overview ORDER BY name;\n"
     "SELECT * FROM ticket_board ORDER BY id;\n"
     "ROLLBACK;\n"},
    // A trigger that calls a procedure which turns NO_BACKSLASH_ESCAPES on
    // for itself, a count by dynamic SQL, a procedure named like a column, a
    // function with a collation of its own, and a procedure that leaves the
    // session's answers in Shift JIS (last: they are read as UTF-8).
    {"crm", "START TRANSACTION;\n"
            "INSERT INTO posts VALUES (1000, 'Probe: it''s new');\n"
            "SELECT post_id, excerpt, raw_mode FROM post_log ORDER BY post_id;\n"
            "SELECT @@SESSION.sql_mode;\n"
            "CALL recount();\n"
            "SELECT name, total, recount FROM counters;\n"
            "CALL count_rows('options');\n"
            "SELECT @n, label('José'), COLLATION(label('x'));\n"
            "ROLLBACK;\n"
            "CALL legacy_client();\n"
            "SELECT @@character_set_client, @@character_set_results;\n"},
    // The package's procedure makes a table by EXECUTE IMMEDIATE (dropped
    // again), its function counts rows, and a procedure runs its loops; only
    // ORACLE mode finds a package's routines.
    {"ora", "SET sql_mode = ORACLE;\n"
            "CALL pkg.archive(2024);\n"
            "SELECT * FROM t_2024 ORDER BY id;\n"
            "DROP TABLE t_2024;\n"
            "START TRANSACTION;\n"
            "CALL fill(3);\n"
            "SELECT id, what FROM runs ORDER BY id;\n"
            "SELECT pkg.total(), tagged('x');\n"
            "ROLLBACK;\n"}};

// The other accounts the objects of `shop` and `helpdesk` name as their
// definer.
const std::vector<std::pair<std::string, std::string>> kDefiners{
    {"shop_app", "%"}, {"helpdesk_app", "%"}, {"root", "localhost"}};

// Whether a \' follows the first view made with SQL SECURITY DEFINER: where
// that view were read as code that may set sql_mode, the export would be
// refused there.
bool quoteFollowsADefinerView(const std::string& text) {
    const std::size_t view = text.find("SQL SECURITY DEFINER");
    return view != std::string::npos && text.find("\\'", view) != std::string::npos;
}

// A database as comparable text, in parts, its own name taken out.
struct Contents {
    std::string structure;     // SHOW CREATE TABLE, SEQUENCE and VIEW
    std::string rows;          // per table: count and checksum (system-versioned: current rows);
                               // per sequence: its state
    std::string views;         // per view: its result
    std::string objects;       // triggers and routines: names, bodies, definers
    std::string events;        // the same of the events
    std::string created;       // SHOW CREATE of each trigger and routine
    std::string createdEvents; // SHOW CREATE of each event
    std::string defaults;      // the database's, tables' and columns' collations
    std::string behaviour;     // the probe's answers

    std::string all() const {
        return structure + rows + views + objects + events + created + createdEvents + defaults;
    }
};

// `contents` as it must come out when `account` loads it: what another
// account made belongs to the loader.
Contents ownedBy(Contents contents, const std::string& account) {
    for (std::string* text : {&contents.structure, &contents.objects, &contents.events,
                              &contents.created, &contents.createdEvents})
        for (const auto& [user, host] : kDefiners) {
            *text =
                replaced(*text, "`" + user + "`@`" + host + "`", "`" + account + "`@`localhost`");
            *text = replaced(*text, "\t" + user + "@" + host, "\t" + account + "@localhost");
        }
    return contents;
}

// The parts an accepted export must bring over like its source.
enum Part : unsigned {
    Structure = 1,
    Rows = 2,
    Objects = 4,
    Events = 8,
    Created = 16, // SHOW CREATE, with the sql_mode and collations each object was made under
    Behaviour = 32,
    Views = 64,
    Defaults = 128,
    Whole = 255,
    // What a dump without its database's defaults brings over: the routines
    // take the target's collation.
    WithoutDatabaseDefaults = Structure | Rows | Objects | Events,
    // Reading alone: the producer writes what does not load as it stands,
    // prepared or not.
    Unloaded = 0,
};

struct Export {
    std::string name;
    fs::path file;
    std::string source;  // the database it was made from
    std::string refusal; // the sentence, or empty when it must be accepted
    unsigned parts = Whole;
};

std::string described(const std::vector<std::string>& options) {
    std::string text = "mariadb-dump";
    for (const std::string& option : options)
        text += " " + option;
    return text;
}

class SQLDumpProducersIntegrationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (::geteuid() == 0)
            return;
        // A failure here fails every test: gtest would report them skipped.
        try {
            folder = std::make_unique<TemporaryFolder>("vessora-producers");
            server = std::make_unique<ScratchMariaDB>(folder->path() / "server");
            setUpFailure = makeSources();
        } catch (const std::exception& error) {
            setUpFailure = error.what();
        }
    }

    // The sources are the loader's own while it makes and probes them, and
    // it may name other definers; afterwards it keeps rights on the target
    // alone.
    static std::string makeSources() {
        std::string grants = "CREATE USER 'loader'@'localhost';"
                             "GRANT SET USER ON *.* TO 'loader'@'localhost';"
                             "CREATE USER 'shop_app'@'%';"
                             "GRANT ALL PRIVILEGES ON `shop`.* TO 'shop_app'@'%';"
                             "CREATE USER 'helpdesk_app'@'%';"
                             "GRANT ALL PRIVILEGES ON `helpdesk`.* TO 'helpdesk_app'@'%';";
        for (const auto& [database, probe] : kProbes)
            grants += "GRANT ALL PRIVILEGES ON `" + database + "`.* TO 'loader'@'localhost';";
        if (const CommandResult granted = server->sql(grants); granted.status != 0)
            return granted.output;
        if (const CommandResult made = server->load(kProducers / "source.sql", "", kLoader);
            made.status != 0)
            return made.output;
        for (const auto& [database, probe] : kProbes)
            originals[database] = contents(database, database);
        std::string revoked = "GRANT ALL PRIVILEGES ON `target`.* TO 'loader'@'localhost';"
                              "REVOKE SET USER ON *.* FROM 'loader'@'localhost';";
        for (const auto& [database, probe] : kProbes)
            revoked += "REVOKE ALL PRIVILEGES ON `" + database + "`.* FROM 'loader'@'localhost';";
        if (const CommandResult done = server->sql(revoked); done.status != 0)
            return done.output;
        others = server->value(otherDatabases);
        return "";
    }
    static void TearDownTestSuite() {
        server.reset();
        folder.reset();
    }

    void SetUp() override {
        if (::geteuid() == 0)
            GTEST_SKIP() << "MariaDB refuses to run as root: run as an unprivileged user";
        ASSERT_EQ(setUpFailure, "") << "The source databases could not be made.";
        UserDefaults::setStandard(UserDefaults::inMemory());
    }
    void TearDown() override {
        if (server && setUpFailure.empty()) {
            // Nothing but the target changed.
            EXPECT_EQ(server->value(otherDatabases), others);
            for (const auto& [database, original] : originals)
                EXPECT_EQ(contents(database, "").all(), original.all()) << database;
        }
        UserDefaults::setStandard(nullptr);
    }

    static fs::path path(const std::string& name) { return folder->path() / name; }

    // `database` as it stands; the probe of `probe` (none when empty) runs
    // in it as the loader.
    static Contents contents(const std::string& database, const std::string& probe) {
        const std::string d = "`" + database + "`";
        const std::string in = " = '" + database + "'";
        const std::vector<std::string> named = lines(server->value(
            "SELECT CONCAT(TABLE_TYPE, '/', TABLE_NAME) FROM information_schema.TABLES WHERE "
            "TABLE_SCHEMA" +
            in +
            " UNION ALL SELECT CONCAT('TRIGGER/', TRIGGER_NAME) FROM information_schema.TRIGGERS "
            "WHERE TRIGGER_SCHEMA" +
            in +
            " UNION ALL SELECT CONCAT(ROUTINE_TYPE, '/', ROUTINE_NAME) FROM "
            "information_schema.ROUTINES WHERE ROUTINE_SCHEMA" +
            in +
            " UNION ALL SELECT CONCAT('EVENT/', EVENT_NAME) FROM information_schema.EVENTS WHERE "
            "EVENT_SCHEMA" +
            in + " ORDER BY 1"));
        std::string structure, rows, views, created, createdEvents;
        for (const std::string& line : named) {
            const std::string kind = line.substr(0, line.find('/'));
            const std::string name = d + ".`" + line.substr(kind.size() + 1) + "`";
            if (kind == "VIEW") {
                structure += "SHOW CREATE VIEW " + name + ";\n";
                views += "SELECT * FROM " + name + " ORDER BY 1;\n";
            } else if (kind == "BASE TABLE") {
                structure += "SHOW CREATE TABLE " + name + ";\n";
                rows += "SELECT COUNT(*) FROM " + name + ";\nCHECKSUM TABLE " + name + ";\n";
            } else if (kind == "SYSTEM VERSIONED") {
                // Its checksum counts the history and the rows' times.
                structure += "SHOW CREATE TABLE " + name + ";\n";
                rows += "SELECT * FROM " + name + " ORDER BY 1;\n";
            } else if (kind == "SEQUENCE") {
                structure += "SHOW CREATE SEQUENCE " + name + ";\n";
                rows += "SELECT * FROM " + name + ";\n";
            } else if (kind == "EVENT") {
                createdEvents += "SHOW CREATE EVENT " + name + ";\n";
            } else {
                created += "SHOW CREATE " + kind + " " + name + ";\n";
            }
        }
        // The parts in one run, between lines that hold only "--".
        const std::string part = "SELECT '--';\n";
        const std::string answer = server->value(
            structure + part + rows + part +
            "SELECT TRIGGER_NAME, EVENT_OBJECT_TABLE, ACTION_TIMING, EVENT_MANIPULATION, DEFINER "
            "FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA" +
            in +
            " ORDER BY 1;\nSELECT ROUTINE_TYPE, ROUTINE_NAME, ROUTINE_DEFINITION, DTD_IDENTIFIER, "
            "IS_DETERMINISTIC, SECURITY_TYPE, DEFINER FROM information_schema.ROUTINES WHERE "
            "ROUTINE_SCHEMA" +
            in + " ORDER BY 1, 2;\n" + part +
            "SELECT EVENT_NAME, EVENT_DEFINITION, INTERVAL_VALUE, INTERVAL_FIELD, STARTS, STATUS, "
            "ON_COMPLETION, DEFINER FROM information_schema.EVENTS WHERE EVENT_SCHEMA" +
            in + " ORDER BY 1;\n" + part + created + part + createdEvents + part +
            "SELECT DEFAULT_CHARACTER_SET_NAME, DEFAULT_COLLATION_NAME FROM "
            "information_schema.SCHEMATA WHERE SCHEMA_NAME" +
            in +
            ";\nSELECT TABLE_NAME, TABLE_COLLATION FROM information_schema.TABLES WHERE "
            "TABLE_TYPE <> 'VIEW' AND TABLE_SCHEMA" +
            in +
            " ORDER BY 1;\nSELECT TABLE_NAME, COLUMN_NAME, COLLATION_NAME FROM "
            "information_schema.COLUMNS JOIN information_schema.TABLES USING (TABLE_SCHEMA, "
            "TABLE_NAME) WHERE TABLE_TYPE <> 'VIEW' AND COLLATION_NAME IS NOT NULL AND "
            "TABLE_SCHEMA" +
            in + " ORDER BY 1, 2;\n");
        std::vector<std::string> parts(1);
        for (const std::string& line : lines(answer)) {
            if (line == "--") {
                parts.emplace_back();
                continue;
            }
            // A trigger's last column is the time it was made.
            const bool trigger = parts.size() == 5 && line.find(" TRIGGER ") != std::string::npos;
            parts.back() += (trigger ? line.substr(0, line.rfind('\t')) : line) + "\n";
        }
        parts.resize(7);
        // A view that fails to read fails only its own part.
        parts.push_back(views.empty() ? "" : server->value(views));
        for (std::string& text : parts)
            text = replaced(replaced(text, d, "`@`"), database + ".", "@.");
        Contents result{parts[0], parts[1], parts[7], parts[2], parts[3],
                        parts[4], parts[5], parts[6], {}};
        if (!probe.empty())
            result.behaviour = server->value("USE " + d + ";\n" + kProbes.at(probe), kLoader);
        return result;
    }

    // Prepares one export for the target and holds it to the invariant;
    // whether it was accepted.
    static bool check(const Export& item) {
        const fs::path prepared = path("import.sql");
        SQLDump::Summary summary;
        const std::string refused =
            thrownMessage([&] { summary = SQLDump::prepare(item.file, prepared, kTarget); });
        EXPECT_EQ(refused, item.refusal) << item.name;
        if (!refused.empty())
            return false;

        // Read as the client sends the dump as it stands.
        const SQLDumpTesting::Prepared scanned =
            SQLDumpTesting::scanned(readFile(item.file), kTarget);
        EXPECT_EQ(scanned.error, "") << item.name;
        const std::string fresh =
            "DROP DATABASE IF EXISTS target; CREATE DATABASE target CHARACTER SET utf8mb4;";
        EXPECT_EQ(differingStatements(scanned.statements,
                                      server->sentStatements(item.file, kTarget, kLoader, fresh)),
                  "")
            << item.name;
        if (item.parts == Unloaded)
            return true;

        EXPECT_EQ(server->sql(fresh).status, 0);
        // As the engine gives the target the dump's defaults before the load.
        DatabaseDefaults::apply(kTarget, summary.characterSet, summary.collation,
                                [](const std::string& statement) {
                                    const CommandResult result = server->sql(statement);
                                    if (result.status != 0)
                                        throw std::runtime_error(result.output);
                                    return result.output;
                                });
        const CommandResult loaded = server->load(prepared, kTarget, kLoader);
        EXPECT_EQ(loaded.status, 0) << item.name << "\n" << loaded.output;
        if (loaded.status != 0)
            return true;
        const Contents copy = contents(kTarget, item.source);
        const Contents original = ownedBy(originals.at(item.source), kLoader);
        const auto compare = [&](unsigned part, const std::string& mine,
                                 const std::string& theirs) {
            if ((item.parts & part) == part) {
                EXPECT_EQ(mine, theirs) << item.name;
            }
        };
        compare(Structure, copy.structure, original.structure);
        compare(Rows, copy.rows, original.rows);
        compare(Views, copy.views, original.views);
        compare(Objects, copy.objects, original.objects);
        compare(Events, copy.events, original.events);
        compare(Created, copy.created, original.created);
        compare(Created | Events, copy.createdEvents, original.createdEvents);
        compare(Behaviour, copy.behaviour, original.behaviour);
        compare(Defaults, copy.defaults, original.defaults);
        return true;
    }

    // mariadb-dump of `database` in the modes that vary how rows are
    // written, or how the dump is framed; each dumps the routines and events
    // too, and each must be accepted.
    static void dumpsInEveryMode(const std::string& database, bool framing) {
        // The probes of the shop and the helpdesk read their rows, and their
        // routines read them with the database's collation; those of the crm
        // and of the ORACLE mode objects count rows.
        const bool shop = database == "shop";
        const bool helpdesk = database == "helpdesk";
        const bool ownCollation = shop || helpdesk;
        const bool probeReadsRows = ownCollation || database == "crm" || database == "ora";
        struct Mode {
            std::vector<std::string> options;
            unsigned parts = Whole;
            std::vector<std::string> objects{"--routines", "--triggers", "--events"};
        };
        // It writes tables without their options, views without their SQL
        // SECURITY, and the names of routines and events in ANSI quotes after
        // their own sql_mode: those made without ANSI_QUOTES do not load as it
        // writes them, nor a view that calls them.
        const Mode compatible = [&]() -> Mode {
            const std::vector<std::string> option{"--compatible=ansi"};
            if (database == "ansi" || database == "ora")
                return {option, Whole & ~Structure};
            if (shop)
                return {option, Rows | Defaults, {"--triggers", "--ignore-table=shop.catalogue"}};
            if (helpdesk)
                return {option,
                        Rows | Defaults,
                        {"--triggers", "--ignore-table=helpdesk.agent_workload",
                         "--ignore-table=helpdesk.queue_overview",
                         "--ignore-table=helpdesk.ticket_board"}};
            return {option, Rows | Views | Defaults, {"--triggers"}};
        }();
        // How the rows are written, and how the dump is framed.
        const std::vector<Mode> rowModes{
            {{}},
            {{"--skip-extended-insert"}},
            {{"--complete-insert"}},
            {{"--hex-blob"}},
            {{"--insert-ignore"}},
            {{"--replace"}},
            {{"--net-buffer-length=4096", "--order-by-primary"}},
            {{"--single-transaction"}},
            {{"--no-data"},
             probeReadsRows ? Whole & ~(Rows | Views | Behaviour) : Whole & ~(Rows | Views)},
        };
        const std::vector<Mode> framingModes{
            {{"--skip-comments"}},
            // Without its header's sql_mode, the values it writes for the
            // shop's generated columns fail under the server's strict default:
            // it does not load as it stands.
            {{"--compact"}, shop ? Unloaded : Whole},
            {{"--no-create-db"}},
            {{"--skip-quote-names"}},
            {{"--skip-add-locks", "--skip-disable-keys"}},
            {{"--skip-set-charset"}},
            {{"--tz-utc"}},
            {{"--skip-tz-utc"}},
            {{"--add-drop-table", "--add-drop-trigger"}},
            // Tables without their options and AUTO_INCREMENT: they take the
            // database's defaults.
            {{"--skip-opt"}, Whole & ~Structure},
            compatible,
        };
        const std::vector<Mode>& modes = framing ? framingModes : rowModes;
        int dumps = 0;
        int accepted = 0;
        for (const Mode& mode : modes) {
            // Without --databases only the plainest and the richest mode.
            for (const bool named : {true, false}) {
                if (!named && &mode != &modes.front() && &mode != &modes.back())
                    continue;
                std::vector<std::string> options = mode.options;
                options.insert(options.end(), mode.objects.begin(), mode.objects.end());
                if (named)
                    options.push_back("--databases");
                options.push_back(database);
                const bool defaults = named && std::find(options.begin(), options.end(),
                                                         "--no-create-db") == options.end();
                const fs::path file = path("dump-" + std::to_string(++dumps) + ".sql");
                const CommandResult dumped = server->dump(file, options);
                ASSERT_EQ(dumped.status, 0) << described(options) << dumped.output;
                // Where it writes the views' SQL SECURITY, quotes it writes as
                // \' follow the first of them.
                if (helpdesk && mode.options != compatible.options) {
                    EXPECT_TRUE(quoteFollowsADefinerView(readFile(file))) << described(options);
                }
                const unsigned parts =
                    ownCollation && !defaults ? mode.parts & WithoutDatabaseDefaults : mode.parts;
                accepted += check({described(options), file, database, "", parts});
            }
        }
        EXPECT_EQ(accepted, dumps);
        EXPECT_EQ(dumps, int(modes.size()) + 2);
    }

    static inline std::unique_ptr<TemporaryFolder> folder;
    static inline std::unique_ptr<ScratchMariaDB> server;
    static inline std::map<std::string, Contents> originals;
    static inline std::string others;
    static inline std::string setUpFailure;
    static inline const std::string otherDatabases =
        "SELECT GROUP_CONCAT(SCHEMA_NAME ORDER BY SCHEMA_NAME) FROM information_schema.SCHEMATA "
        "WHERE SCHEMA_NAME <> 'target'";
};

// Objects made under the default sql_mode, whose "..." strings hold \":
// mariadb-dump sets that mode before each of them.
TEST_F(SQLDumpProducersIntegrationTest, MariaDBDumpsOfDefaultModeObjectsLoadLikeTheOriginal) {
    dumpsInEveryMode("plain", false);
}

TEST_F(SQLDumpProducersIntegrationTest, MariaDBDumpsOfDefaultModeObjectsFramedEveryWayLoadToo) {
    dumpsInEveryMode("plain", true);
}

// Objects made under ANSI_QUOTES: mariadb-dump sets that mode before each.
TEST_F(SQLDumpProducersIntegrationTest, MariaDBDumpsOfAnsiQuotesObjectsLoadLikeTheOriginal) {
    dumpsInEveryMode("ansi", false);
}

TEST_F(SQLDumpProducersIntegrationTest, MariaDBDumpsOfAnsiQuotesObjectsFramedEveryWayLoadToo) {
    dumpsInEveryMode("ansi", true);
}

// A shop's own logic, owned by other accounts: bodies that call procedures
// after their first statement, rows with \' and \" after them, definers the
// loader may not name, and a collation the target lacks.
TEST_F(SQLDumpProducersIntegrationTest, MariaDBDumpsOfAShopsOwnLogicLoadLikeTheOriginal) {
    dumpsInEveryMode("shop", false);
}

TEST_F(SQLDumpProducersIntegrationTest, MariaDBDumpsOfAShopsOwnLogicFramedEveryWayLoadToo) {
    dumpsInEveryMode("shop", true);
}

// A helpdesk's own logic, owned by other accounts: triggers that call
// procedures which set the session's sql_mode, and views of both SQL
// SECURITY kinds over their tables with quotes written as \' after them.
TEST_F(SQLDumpProducersIntegrationTest, MariaDBDumpsOfAHelpdesksOwnLogicLoadLikeTheOriginal) {
    dumpsInEveryMode("helpdesk", false);
}

TEST_F(SQLDumpProducersIntegrationTest, MariaDBDumpsOfAHelpdesksOwnLogicFramedEveryWayLoadToo) {
    dumpsInEveryMode("helpdesk", true);
}

// A crm as its users meet it: a trigger that calls a procedure which turns
// NO_BACKSLASH_ESCAPES on for itself, a procedure that runs SET NAMES sjis,
// an INSERT longer than 8 KiB, backslashes after UTF-8 text and after bytes
// of 0x80 and up, and 130 columns in one table.
TEST_F(SQLDumpProducersIntegrationTest, MariaDBDumpsOfACrmLoadLikeTheOriginal) {
    dumpsInEveryMode("crm", false);
}

TEST_F(SQLDumpProducersIntegrationTest, MariaDBDumpsOfACrmFramedEveryWayLoadToo) {
    dumpsInEveryMode("crm", true);
}

// Objects made under sql_mode ORACLE: a package and its body, a function and
// a procedure in its syntax, rows with \' and backslashes. mariadb-dump sets
// that mode before each object.
TEST_F(SQLDumpProducersIntegrationTest, MariaDBDumpsOfOracleModeObjectsLoadLikeTheOriginal) {
    dumpsInEveryMode("ora", false);
}

TEST_F(SQLDumpProducersIntegrationTest, MariaDBDumpsOfOracleModeObjectsFramedEveryWayLoadToo) {
    dumpsInEveryMode("ora", true);
}

// Seventeen lines of a dump: a trigger that calls a procedure which sets
// the session's sql_mode, the view over the trigger's table as mariadb-dump
// writes it, another account its definer, and a row with \' after it.
// Making the view runs no code: as the administrator the dump loads cleanly
// and leaves the mode as it was; prepared, it is accepted, read as the
// client sends it, and loads as the loader, with either SQL SECURITY.
TEST_F(SQLDumpProducersIntegrationTest, AViewOverATableWhoseTriggerSetsTheModeLeavesItKnown) {
    const std::string mode = server->value("SELECT @@SESSION.sql_mode");
    for (const std::string security : {"DEFINER", "INVOKER"}) {
        const std::string dump =
            "CREATE TABLE `t` (\n"
            "  `id` int(11) NOT NULL,\n"
            "  `note` varchar(40) DEFAULT NULL,\n"
            "  PRIMARY KEY (`id`)\n"
            ");\n"
            "DELIMITER ;;\n"
            "CREATE DEFINER=`root`@`localhost` PROCEDURE `strict_mode`()\n"
            "BEGIN\n"
            "  SET SESSION sql_mode = 'STRICT_ALL_TABLES';\n"
            "END ;;\n"
            "CREATE DEFINER=`root`@`localhost` TRIGGER `t_bu` BEFORE UPDATE ON `t` FOR EACH ROW\n"
            "CALL strict_mode() ;;\n"
            "DELIMITER ;\n"
            "/*!50001 CREATE ALGORITHM=UNDEFINED */\n"
            "/*!50013 DEFINER=`root`@`localhost` SQL SECURITY " +
            security +
            " */\n"
            "/*!50001 VIEW `v` AS select `t`.`id` AS `id`,`t`.`note` AS `note` from `t` */;\n"
            "INSERT INTO `t` VALUES (1,'it\\'s here');\n";
        const std::string fresh =
            "DROP DATABASE IF EXISTS target; CREATE DATABASE target CHARACTER SET utf8mb4;";

        const fs::path byHand = path("by-hand.sql");
        // The trigger runs the procedure too, and the session's mode stays.
        std::ofstream(byHand, std::ios::binary | std::ios::trunc)
            << dump << "UPDATE t SET note = note;\nSELECT @@SESSION.sql_mode, note FROM v;\n";
        ASSERT_EQ(server->sql(fresh).status, 0);
        const CommandResult loaded = server->load(byHand, kTarget, "");
        EXPECT_EQ(loaded.status, 0) << security << loaded.output;
        EXPECT_EQ(loaded.output, "@@SESSION.sql_mode\tnote\n" + mode + "\tit's here\n") << security;

        const fs::path file = path("view.sql");
        std::ofstream(file, std::ios::binary | std::ios::trunc) << dump;
        const fs::path prepared = path("view-import.sql");
        EXPECT_EQ(thrownMessage([&] { SQLDump::prepare(file, prepared, kTarget); }), "")
            << security;
        EXPECT_EQ(differingStatements(SQLDumpTesting::scanned(dump, kTarget).statements,
                                      server->sentStatements(file, kTarget, kLoader, fresh)),
                  "")
            << security;
        ASSERT_EQ(server->sql(fresh).status, 0);
        const CommandResult imported = server->load(prepared, kTarget, kLoader);
        EXPECT_EQ(imported.status, 0) << security << imported.output;
        EXPECT_EQ(server->value("SELECT id, note FROM target.v;"
                                "SELECT DEFINER, SECURITY_TYPE FROM information_schema.VIEWS "
                                "WHERE TABLE_SCHEMA = 'target';"
                                "SELECT DEFINER FROM information_schema.TRIGGERS "
                                "WHERE TRIGGER_SCHEMA = 'target';"
                                "SELECT DEFINER FROM information_schema.ROUTINES "
                                "WHERE ROUTINE_SCHEMA = 'target';",
                                kLoader),
                  "1\tit's here\nloader@localhost\t" + security +
                      "\nloader@localhost\nloader@localhost")
            << security;
    }
}

// What the design refuses, whoever wrote it: a dump that drops a database,
// or one that turns backslash escapes off for the objects made that way.
// Without those objects, that database loads like the others.
TEST_F(SQLDumpProducersIntegrationTest,
       ExportsThatDropADatabaseOrTurnOffBackslashEscapesAreRefused) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> modes{
        {{"--add-drop-database", "--databases", "plain"}, kDropsADatabase},
        {{"--add-drop-database", "--routines", "--databases", "ansi"}, kDropsADatabase},
        {{"--routines", "--events", "--databases", "noesc"}, kNoBackslashEscapes},
        {{"--skip-triggers", "--routines", "noesc"}, kNoBackslashEscapes},
        {{"--skip-triggers", "--databases", "noesc"}, ""},
    };
    int dumps = 0;
    for (const auto& [options, refusal] : modes) {
        const fs::path file = path("refused-" + std::to_string(++dumps) + ".sql");
        const CommandResult dumped = server->dump(file, options);
        ASSERT_EQ(dumped.status, 0) << described(options) << dumped.output;
        check({described(options), file, options.back(), refusal, Structure | Rows | Views});
    }
    check({"adminer-plain-drop.sql", kProducers / "adminer-plain-drop.sql", "plain",
           kDropsADatabase});
}

// phpMyAdmin 5.2.1 and Adminer 4.8.1 as Debian ships them, each in a few
// option sets. Both write a trigger's body as the server keeps its
// unescaped copy and set no sql_mode per object, so SHOW CREATE differs
// from the original while the objects do the same. Neither writes the
// mode that objects made under ANSI_QUOTES need: those exports do not load
// as they stand, and are only read.
TEST_F(SQLDumpProducersIntegrationTest, PhpMyAdminAndAdminerExportsLoadLikeTheirOriginal) {
    const std::vector<std::pair<std::string, unsigned>> fixtures{
        {"phpmyadmin-plain.sql", Whole & ~Created},
        {"phpmyadmin-plain-rows.sql", Whole & ~Created},
        {"phpmyadmin-plain-plain-inserts.sql", Whole & ~Created},
        {"phpmyadmin-plain-drop.sql", Whole & ~Created},
        {"phpmyadmin-ansi.sql", Unloaded},
        {"adminer-plain.sql", Whole & ~Created},
        {"adminer-plain-use.sql", Whole & ~Created},
        // TRUNCATE after CREATE TABLE starts AUTO_INCREMENT afresh.
        {"adminer-plain-tables.sql", Whole & ~Created & ~Structure},
        {"adminer-ansi.sql", Unloaded},
    };
    int accepted = 0;
    for (const auto& [name, parts] : fixtures) {
        const std::string source = name.find("-ansi") != std::string::npos ? "ansi" : "plain";
        accepted += check({name, kProducers / name, source, "", parts});
    }
    EXPECT_EQ(accepted, int(fixtures.size()));
}

// Both write the shop's routines first, and name their definers. phpMyAdmin
// writes the sequence as a plain table, leaves out the system versioning
// and one table's CHECK constraints and options: its tables and rows differ
// from the original while the rows read alike through the views and the
// probe.
TEST_F(SQLDumpProducersIntegrationTest,
       PhpMyAdminAndAdminerExportsOfAShopsOwnLogicLoadLikeTheirOriginal) {
    const unsigned pma = Objects | Events | Views | Behaviour | Defaults;
    const std::vector<std::pair<std::string, unsigned>> fixtures{
        {"phpmyadmin-shop.sql", pma},
        {"phpmyadmin-shop-drop.sql", pma},
        {"adminer-shop.sql", Whole & ~Created},
        {"adminer-shop-upsert.sql", Whole & ~Created},
    };
    int accepted = 0;
    for (const auto& [name, parts] : fixtures)
        accepted += check({name, kProducers / name, "shop", "", parts});
    EXPECT_EQ(accepted, int(fixtures.size()));
}

// Both write the helpdesk's routines first and its views after every
// table's triggers; Adminer ends there, phpMyAdmin writes the keys, the
// foreign key and the event after them. In each the first view reads the
// tickets, whose triggers call procedures that set the session's sql_mode,
// and quotes written as \' follow it. Adminer's USE form makes no database,
// so the routines take the target's collation.
TEST_F(SQLDumpProducersIntegrationTest,
       PhpMyAdminAndAdminerExportsOfAHelpdesksOwnLogicLoadLikeTheirOriginal) {
    const std::vector<std::pair<std::string, unsigned>> fixtures{
        {"phpmyadmin-helpdesk.sql", Whole & ~Created},
        {"adminer-helpdesk.sql", Whole & ~Created},
        {"adminer-helpdesk-use.sql", WithoutDatabaseDefaults},
    };
    int accepted = 0;
    for (const auto& [name, parts] : fixtures) {
        EXPECT_TRUE(quoteFollowsADefinerView(readFile(kProducers / name))) << name;
        accepted += check({name, kProducers / name, "helpdesk", "", parts});
    }
    EXPECT_EQ(accepted, int(fixtures.size()));
}

// phpMyAdmin's custom export and its Quick export as its form stands, and
// Adminer's with CREATE DATABASE and with USE, of the crm: the routines
// first, the posts' trigger after their rows, the INSERT of the options
// longer than 8 KiB. Adminer writes the BLOB's bytes as they are, \\ after
// bytes of 0x80 and up; phpMyAdmin writes it in hex. The crm's collation is
// the target's, so the exports without CREATE DATABASE come out whole too.
TEST_F(SQLDumpProducersIntegrationTest, PhpMyAdminAndAdminerExportsOfACrmLoadLikeTheirOriginal) {
    const std::vector<std::string> fixtures{"phpmyadmin-crm.sql", "phpmyadmin-crm-quick.sql",
                                            "adminer-crm.sql", "adminer-crm-use.sql"};
    int accepted = 0;
    for (const std::string& name : fixtures)
        accepted += check({name, kProducers / name, "crm", "", Whole & ~Created});
    EXPECT_EQ(accepted, int(fixtures.size()));
}

} // namespace
} // namespace vessora
