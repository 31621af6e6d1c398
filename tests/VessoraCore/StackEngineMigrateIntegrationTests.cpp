// Project imports end to end on real servers: Debian's MariaDB, PHP-FPM and
// nginx behind the Homebrew stand-in's prefixes, the real router and a fake
// helper. A PHP project and a mariadb-dump of its database become a running
// environment that serves the project's page; dumps the server rejects or
// that carry client commands, and a failure injected after the start, end
// with a stopped environment and a report that says why.
#include "VessoraCore/Engine/StackEngine.hpp"
#include "VessoraCore/Foundation/JsonFields.hpp"
#include "VessoraCore/Foundation/LoopbackHTTP.hpp"
#include "VessoraCore/Foundation/PrivateFile.hpp"
#include "VessoraCore/Foundation/VessoraError.hpp"
#include "VessoraCore/Import/SQLDump.hpp"
#include "VessoraCore/Process/Command.hpp"
#include "VessoraCore/Process/PortCheck.hpp"
#include "tests/Support/FakeHostService.hpp"
#include "tests/Support/FolderSnapshot.hpp"
#include "tests/Support/FreePorts.hpp"
#include "tests/Support/RealEngineTest.hpp"
#include "tests/Support/StackEngineTesting.hpp"
#include "tests/Support/TemporaryFolder.hpp"
#include "tests/Support/ThrownMessage.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <future>
#include <optional>

namespace vessora {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

const std::string busyText = "Another Vessora action is still in progress.";
const std::string incompleteText =
    "This migration is incomplete. Review its report, then remove the new environment and retry.";
const std::string successText = "Stack verification passed. Update your project’s connection "
                                "settings, then open the site to verify the application.";
const std::string importFailed = "SQL import failed (%). The new environment has been stopped. "
                                 "Check version compatibility, collations, DEFINER clauses and "
                                 "qualified database names before retrying.";

// The largest statement a dump may hold: 64 MiB before its delimiter.
constexpr std::size_t largestStatement = std::size_t(64) << 20;

class StackEngineMigrateIntegrationTests : public RealEngineTest {
protected:
    // A PHP project whose page reads one row through PDO with the settings
    // in config.php beside its public folder.
    fs::path makeProject(const std::string& name) const {
        const fs::path folder = work.path() / name;
        fs::create_directories(folder / "public");
        PrivateFile::writeKeepingMode(
            folder / "public/index.php",
            "<?php $c = require __DIR__ . '/../config.php';\n"
            "$pdo = new PDO(\"mysql:host=127.0.0.1;port={$c['port']};dbname={$c['db']}\", "
            "'vessora', $c['password']);\n"
            "echo $pdo->query('SELECT name FROM products WHERE id = 1')->fetchColumn();\n");
        fs::permissions(folder, fs::perms(0755));
        fs::permissions(folder / "public", fs::perms(0755));
        return folder;
    }

    static MigrationRequest request(const std::string& name, const fs::path& project,
                                    ProjectImportMode mode, const std::string& database,
                                    std::optional<fs::path> dump) {
        MigrationRequest value;
        value.name = name;
        value.projectFolder = project;
        value.publicDirectory = "public";
        value.mode = mode;
        value.databaseName = database;
        value.sqlFile = std::move(dump);
        value.php = "php@8.2";
        value.mariaDB = "mariadb@10.11";
        value.webserver = "nginx";
        return value;
    }

    MigrationResult migrate(const MigrationRequest& value) {
        phases.clear();
        return engine->migrate(value, [this](MigrationPhase phase) { phases.push_back(phase); });
    }

    StackPaths paths(const StackProfile& profile) const {
        return StackPaths(engine->root(), profile);
    }
    fs::path dbPrefix() const { return standIn->root() / "opt" / "mariadb@10.11"; }
    std::string sql(const StackProfile& profile, const std::string& statement) {
        return StackEngineTesting::sql(*engine, profile, dbPrefix(), statement, false);
    }
    // The accounts the routines, triggers, views and events of `database`
    // belong to.
    std::string definers(const StackProfile& profile, const std::string& database) {
        std::string query;
        for (const auto& [table, prefix] :
             {std::pair("ROUTINES", "ROUTINE"), std::pair("TRIGGERS", "TRIGGER"),
              std::pair("VIEWS", "TABLE"), std::pair("EVENTS", "EVENT")})
            query += std::string(query.empty() ? "" : " UNION ") +
                     "SELECT DEFINER AS d FROM information_schema." + table + " WHERE " + prefix +
                     "_SCHEMA = '" + database + "'";
        return sql(profile, "SELECT GROUP_CONCAT(DISTINCT d) FROM (" + query + ") AS definers;");
    }
    // `tables` of `database` (definitions, row counts and checksums) and the
    // answers to what `more` asks of the database named, as text to compare
    // with another database's: the database's name taken out.
    std::string contents(const StackProfile& profile, const std::string& database,
                         const std::vector<std::string>& tables,
                         const std::function<std::string(const std::string&)>& more) {
        std::string query;
        for (const std::string& table : tables) {
            const std::string name = database + "." + table;
            query += "SHOW CREATE TABLE " + name + ";\nSELECT COUNT(*) FROM " + name +
                     ";\nCHECKSUM TABLE " + name + ";\n";
        }
        std::string answer = sql(profile, query + more(database));
        for (std::size_t at = answer.find(database + "."); at != std::string::npos;
             at = answer.find(database + ".", at))
            answer.erase(at, database.size() + 1);
        return answer;
    }
    // The real mariadb-dump over a running environment's socket, as the
    // user running the tests.
    CommandResult mariadbDump(const StackProfile& profile, const fs::path& file,
                              const std::vector<std::string>& options) const {
        const passwd* user = ::getpwuid(::geteuid());
        std::vector<std::string> arguments{
            "--no-defaults", "--protocol=socket",
            "--socket=" + (engine->socketDirectory() / (profile.id + ".sock")).string(),
            "--user=" + std::string(user ? user->pw_name : ""), "--result-file=" + file.string()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return Command::run("/usr/bin/mariadb-dump", arguments, {.timeout = 120});
    }
    std::string logs(const StackProfile& profile) const {
        std::string text;
        std::error_code error;
        for (const auto& item : fs::directory_iterator(paths(profile).logs(), error))
            text +=
                "--- " + item.path().filename().string() + "\n" + PrivateFile::read(item.path());
        return text;
    }
    MigrationReport storedReport(const StackProfile& profile) const {
        return MigrationReport::fromJSON(
            JsonFields::parse(PrivateFile::read(paths(profile).migrationReport())));
    }
    std::size_t stagedItems() const {
        const fs::path staging = engine->root() / ".migration-staging";
        if (!fs::exists(staging))
            return 0;
        return std::distance(fs::directory_iterator(staging), fs::directory_iterator());
    }

    // The ends every failed import shares: nothing runs, the report on disk
    // is the one returned, the status and the next start say it is
    // incomplete, and removing the environment clears all of it.
    void expectIncomplete(const MigrationResult& result, const std::string& message) {
        const StackProfile& profile = result.profile;
        EXPECT_FALSE(result.report.succeeded);
        EXPECT_EQ(result.report.message, message);
        EXPECT_EQ(result.report.tableCount, std::nullopt);
        EXPECT_EQ(storedReport(profile).toJSON(), result.report.toJSON());
        EXPECT_FALSE(StackEngineTesting::hasEntry(*engine, profile.id));
        for (const std::int64_t port : profile.listeningPorts())
            EXPECT_TRUE(PortCheck::isAvailable(port)) << port;
        EXPECT_EQ(engine->statuses().at(profile.id).description, "Migration incomplete");
        EXPECT_EQ(stagedItems(), 0u);
        EXPECT_FALSE(StackEngineTesting::busy(*engine));
        EXPECT_EQ(thrownMessage([&] { engine->start(profile.id); }), incompleteText);
        EXPECT_EQ(engine->statuses().at(profile.id).description, "Migration incomplete");

        engine->remove(profile.id);
        EXPECT_EQ(engine->statuses().count(profile.id), 0u);
        EXPECT_TRUE(fs::exists(trash() / profile.id / "migration-report.json"));
    }

    std::vector<MigrationPhase> phases;
};

TEST_F(StackEngineMigrateIntegrationTests, AProjectAndItsDumpBecomeARunningEnvironment) {
    // The source: a project served where it lies, imported without a dump.
    const fs::path sourceFolder = makeProject("source");
    const MigrationResult source =
        migrate(request("Source", sourceFolder, ProjectImportMode::existing, "shop", std::nullopt));
    ASSERT_TRUE(source.report.succeeded) << source.report.message << logs(source.profile);
    EXPECT_THAT(phases, ElementsAre(MigrationPhase::checking, MigrationPhase::copying,
                                    MigrationPhase::importing, MigrationPhase::verifying));
    EXPECT_EQ(source.profile.documentRoot, (sourceFolder / "public").string());
    EXPECT_EQ(source.report.sqlFileName, std::nullopt);
    EXPECT_EQ(source.report.sqlStatements, 0);
    EXPECT_EQ(source.report.tableCount, 0);
    EXPECT_TRUE(engine->statuses().at(source.profile.id).running);

    // Its database, dumped the usual way: no USE, no CREATE DATABASE, and a
    // row whose INSERT is larger than the server's default 16 MiB packet.
    sql(source.profile, "CREATE TABLE shop.products (id INT PRIMARY KEY, name VARCHAR(40));"
                        "INSERT INTO shop.products VALUES (1, 'Teapot');"
                        "CREATE TABLE shop.big (id INT PRIMARY KEY, b LONGTEXT);"
                        "INSERT INTO shop.big VALUES (1, REPEAT('x', 20 * 1024 * 1024));");
    const fs::path dump = work.path() / "shop.sql";
    const CommandResult dumped =
        mariadbDump(source.profile, dump, {"--max-allowed-packet=64M", "shop"});
    ASSERT_EQ(dumped.status, 0) << dumped.output;
    engine->stop(source.profile.id);
    // Then the largest statement a dump may hold, written by hand after a
    // statement that ends the dump's closing comments. It starts right after
    // that delimiter: the client drops leading blanks, and all 64 MiB must
    // reach the server.
    const std::string head = "INSERT INTO big VALUES (2, '";
    const std::size_t bigValue = largestStatement - head.size() - 2;
    std::ofstream(dump, std::ios::binary | std::ios::app)
        << "DO 0;" << head << std::string(bigValue, 'y') << "');\n";
    const std::string dumpText = PrivateFile::read(dump);
    EXPECT_THAT(dumpText, ::testing::Not(HasSubstr("\nUSE ")));
    EXPECT_THAT(dumpText, ::testing::Not(HasSubstr("CREATE DATABASE")));

    // The project to copy, with links that a link-following copy would
    // chase: up to a parent, in a loop, dangling inside the project.
    const fs::path projectFolder = makeProject("shop");
    fs::create_directories(projectFolder / "assets");
    PrivateFile::writeKeepingMode(projectFolder / "assets/logo.txt", "logo");
    fs::create_symlink("../assets/logo.txt", projectFolder / "public/logo.txt");
    fs::create_directories(projectFolder / "public/css");
    fs::create_directory_symlink("..", projectFolder / "public/css/up");
    fs::create_symlink("b", projectFolder / "assets/a");
    fs::create_symlink("a", projectFolder / "assets/b");
    fs::create_symlink("../build/app.css", projectFolder / "public/app.css");

    const MigrationResult result =
        migrate(request("Shop", projectFolder, ProjectImportMode::copy, "shop_copy", dump));
    const StackProfile& profile = result.profile;
    ASSERT_TRUE(result.report.succeeded) << result.report.message << logs(profile);
    EXPECT_THAT(phases, ElementsAre(MigrationPhase::checking, MigrationPhase::copying,
                                    MigrationPhase::importing, MigrationPhase::verifying));
    EXPECT_EQ(result.report.message, successText);
    EXPECT_EQ(result.report.sqlFileName, "shop.sql");
    EXPECT_EQ(result.report.sourceDatabase, std::nullopt);
    EXPECT_GT(result.report.sqlStatements, 5);
    EXPECT_EQ(result.report.tableCount, 2);
    EXPECT_EQ(storedReport(profile).toJSON(), result.report.toJSON());
    EXPECT_EQ(engine->allProfiles().back(), profile);
    EXPECT_EQ(profile.projectSubdirectory, "public");
    EXPECT_EQ(profile.documentRoot, std::nullopt);
    EXPECT_TRUE(engine->statuses().at(profile.id).running);
    EXPECT_EQ(stagedItems(), 0u);

    // The copy holds the same tree, links as links.
    const fs::path copy = paths(profile).project();
    EXPECT_EQ(snapshotFolder(copy), snapshotFolder(projectFolder));
    EXPECT_EQ(fs::read_symlink(copy / "public/css/up"), "..");
    EXPECT_EQ(fs::canonical(copy / "public/css/up"), copy / "public");

    // The page reads its row once the project points at the new database.
    const DatabaseCredentials credentials = engine->databaseCredentials(profile.id);
    EXPECT_EQ(credentials.database, "shop_copy");
    PrivateFile::writeKeepingMode(copy / "config.php",
                                  "<?php return ['port' => " + std::to_string(credentials.port) +
                                      ", 'db' => 'shop_copy', 'password' => '" +
                                      credentials.password + "'];\n");
    const LoopbackHTTP::Answer page = LoopbackHTTP::get(profile.backendURL() + "/", 15);
    EXPECT_EQ(page.status, 200) << page.body;
    EXPECT_EQ(page.body, "Teapot");
    EXPECT_EQ(LoopbackHTTP::get(profile.backendURL() + "/logo.txt", 15).body, "logo");
    EXPECT_EQ(sql(profile, "SELECT id, LENGTH(b) FROM shop_copy.big ORDER BY id;"),
              "1\t20971520\n2\t" + std::to_string(bigValue) + "\n");

    // Client commands in a dump run nothing: the word forms reach the server
    // as SQL and fail there, the client refuses the backslash forms.
    const fs::path marker = work.path() / "marker";
    const fs::path sourced = work.path() / "sourced.sql";
    PrivateFile::writeKeepingMode(sourced, "CREATE TABLE sourced (a INT);\n");
    const std::vector<std::pair<std::string, std::string>> commands{
        {"system touch " + marker.string(), "ERROR 1064 (42000) at line 1"},
        {"\\! touch " + marker.string(), "ERROR at line 1"},
        {"tee " + marker.string(), "ERROR 1064 (42000) at line 1"},
        {"\\T " + marker.string(), "ERROR at line 1"},
        {"pager touch " + marker.string(), "ERROR 1064 (42000) at line 1"},
        {"\\P touch " + marker.string(), "ERROR at line 1"},
        {"source " + sourced.string(), "ERROR 1064 (42000) at line 1"},
        {"\\. " + sourced.string(), "ERROR at line 1"},
        {"connect shop_copy", "ERROR 1064 (42000) at line 1"},
        {"\\r shop_copy", "ERROR at line 1"}};
    for (const auto& [line, detail] : commands) {
        const fs::path input = work.path() / "commands.sql";
        PrivateFile::writeKeepingMode(input, line + ";\nCREATE TABLE after_command (a INT);\n");
        const std::string message = thrownMessage([&] {
            StackEngineTesting::importDatabase(*engine, paths(profile), dbPrefix(), input,
                                               credentials.password);
        });
        // The client's own words, whole: the server's syntax error, or its
        // refusal of a backslash command.
        EXPECT_THAT(message, StartsWith("SQL import failed (" + detail + ": ")) << line;
        EXPECT_THAT(message, HasSubstr(detail == "ERROR at line 1" ? "Unknown command '\\"
                                                                   : "You have an error in your "
                                                                     "SQL syntax"))
            << line;
        EXPECT_FALSE(fs::exists(marker)) << line;
    }
    EXPECT_EQ(sql(profile, "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = "
                           "'shop_copy';"),
              "2\n");
    EXPECT_FALSE(fs::exists(paths(profile).config() / ".migration-client.cnf"));

    // Any password the rules allow reaches the client through its option
    // file intact: blanks at both ends, "#", quotes and backslashes.
    const std::string password = " #pa\"ss\\wo'rd = x\\";
    engine->stop(profile.id);
    engine->setDatabasePassword(profile.id, password);
    engine->start(profile.id);
    const fs::path more = work.path() / "more.sql";
    PrivateFile::writeKeepingMode(more, "INSERT INTO products VALUES (2, 'Kettle');\n");
    EXPECT_EQ(thrownMessage([&] {
                  StackEngineTesting::importDatabase(*engine, paths(profile), dbPrefix(), more,
                                                     password);
              }),
              "");
    EXPECT_EQ(sql(profile, "SELECT name FROM shop_copy.products WHERE id = 2;"), "Kettle\n");
}

TEST_F(StackEngineMigrateIntegrationTests, ALoadRaisesTheServerSettingsOnlyWhileItRuns) {
    const MigrationResult result = migrate(
        request("Tuned", makeProject("tuned"), ProjectImportMode::existing, "tuned", std::nullopt));
    const StackProfile& profile = result.profile;
    ASSERT_TRUE(result.report.succeeded) << result.report.message << logs(profile);
    const std::string settings = "SELECT @@GLOBAL.innodb_buffer_pool_size, "
                                 "@@GLOBAL.innodb_flush_log_at_trx_commit;";
    // The values of the environment's own configuration file.
    const std::string configured = std::to_string(64 << 20) + "\t1\n";
    ASSERT_EQ(sql(profile, settings), configured);
    const std::string password = engine->databaseCredentials(profile.id).password;
    const auto load = [&](const std::string& text) {
        const fs::path input = work.path() / "load.sql";
        PrivateFile::writeKeepingMode(input, text);
        return thrownMessage([&] {
            StackEngineTesting::importDatabase(*engine, paths(profile), dbPrefix(), input,
                                               password);
        });
    };
    const std::string record = "CREATE TABLE seen AS SELECT @@GLOBAL.innodb_buffer_pool_size AS "
                               "pool, @@GLOBAL.innodb_flush_log_at_trx_commit AS flush;\n";

    EXPECT_EQ(load(record), "");
    EXPECT_EQ(sql(profile, "SELECT pool, flush FROM tuned.seen;"),
              std::to_string(512 << 20) + "\t2\n");
    EXPECT_EQ(sql(profile, settings), configured);

    // A load the server rejects halfway puts them back as well.
    EXPECT_THAT(load("DROP TABLE seen;\n" + record + "INSERT INTO missing VALUES (1);\n"),
                StartsWith("SQL import failed (ERROR 1146 (42S02) at line 3: "));
    EXPECT_EQ(sql(profile, "SELECT pool, flush FROM tuned.seen;"),
              std::to_string(512 << 20) + "\t2\n");
    EXPECT_EQ(sql(profile, settings), configured);

    // So does a client that cannot even log in.
    EXPECT_THAT(thrownMessage([&] {
                    const fs::path input = work.path() / "load.sql";
                    StackEngineTesting::importDatabase(*engine, paths(profile), dbPrefix(), input,
                                                       "wrong password");
                }),
                StartsWith("SQL import failed (ERROR 1045 (28000): Access denied"));
    EXPECT_EQ(sql(profile, settings), configured);
}

TEST_F(StackEngineMigrateIntegrationTests, DumpsThatFailOnTheServerEndIncomplete) {
    const fs::path project = makeProject("shop");

    // A setting the application account may not change.
    const fs::path definer = work.path() / "global.sql";
    PrivateFile::writeKeepingMode(definer, "CREATE TABLE products (id INT, name VARCHAR(40));\n"
                                           "SET GLOBAL max_connections = 10;\n");
    const MigrationResult rejected =
        migrate(request("Global", project, ProjectImportMode::existing, "shop", definer));
    EXPECT_THAT(phases, ElementsAre(MigrationPhase::checking, MigrationPhase::copying,
                                    MigrationPhase::importing));
    EXPECT_EQ(rejected.report.sqlStatements, 2);
    EXPECT_EQ(rejected.report.sqlFileName, "global.sql");
    // The server's own reason, whole, and the client's words kept in the
    // environment's logs, without the password it was given.
    const std::string reason = "ERROR 1227 (42000) at line 2: Access denied; you need (at least "
                               "one of) the SUPER";
    EXPECT_THAT(rejected.report.message, StartsWith("SQL import failed (" + reason));
    EXPECT_THAT(rejected.report.message, HasSubstr("privilege(s) for this operation). The new "
                                                   "environment has been stopped."));
    const fs::path log = paths(rejected.profile).importLog();
    ASSERT_TRUE(fs::exists(log));
    EXPECT_EQ(fs::status(log).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_THAT(PrivateFile::read(log), HasSubstr(reason));
    const std::string password = PrivateFile::read(paths(rejected.profile).databasePassword());
    ASSERT_FALSE(password.empty());
    EXPECT_THAT(PrivateFile::read(log), Not(HasSubstr(password)));
    expectIncomplete(rejected, rejected.report.message);

    // A client command written into the dump runs nothing; the server's
    // words say why.
    const fs::path marker = work.path() / "marker";
    const fs::path system = work.path() / "system.sql";
    PrivateFile::writeKeepingMode(system, "CREATE TABLE products (id INT);\nsystem touch " +
                                              marker.string() + ";\n");
    const MigrationResult commanded =
        migrate(request("System", project, ProjectImportMode::existing, "shop", system));
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_THAT(commanded.report.message,
                StartsWith("SQL import failed (ERROR 1064 (42000) at line 2: You have an error in "
                           "your SQL syntax"));
    EXPECT_LE(commanded.report.message.size(), importFailed.size() + 300 + 3);
    expectIncomplete(commanded, commanded.report.message);
}

// "USE shop" without its semicolon would take the INSERT after it along with
// it; the dump is refused before anything is made.
TEST_F(StackEngineMigrateIntegrationTests, ASelectionWithoutItsDelimiterIsRefusedBeforeAnything) {
    const fs::path project = makeProject("shop");
    const fs::path dump = work.path() / "unended.sql";
    PrivateFile::writeKeepingMode(dump, "CREATE TABLE t1 (a INT);\nUSE shop\n"
                                        "INSERT INTO t1 VALUES (1);\n");
    const std::size_t before = engine->allProfiles().size();
    EXPECT_EQ(thrownMessage([&] {
                  migrate(request("Unended", project, ProjectImportMode::existing, "shop", dump));
              }),
              "The statement on line 2 of the SQL file selects a database but does not end after "
              "its name, so the statements after it would be lost. Add the missing semicolon, or "
              "export the dump again.");
    EXPECT_EQ(engine->allProfiles().size(), before);
    EXPECT_EQ(stagedItems(), 0u);
    EXPECT_FALSE(StackEngineTesting::busy(*engine));

    // With its semicolon the same dump imports, the row included.
    PrivateFile::writeKeepingMode(dump, "CREATE TABLE t1 (a INT);\nUSE shop;\n"
                                        "INSERT INTO t1 VALUES (1);\n");
    const MigrationResult result =
        migrate(request("Ended", project, ProjectImportMode::existing, "shop", dump));
    ASSERT_TRUE(result.report.succeeded) << result.report.message;
    EXPECT_EQ(sql(result.profile, "SELECT a FROM shop.t1;"), "1\n");
    engine->stop(result.profile.id);
}

// mariadb-dump --databases of a database with a comment writes it quoted
// after the character set, with the ";" inside; a MySQL 8 server adds an
// executable encryption clause. Both import with every row, the page
// included, where they were once refused as a missing semicolon.
TEST_F(StackEngineMigrateIntegrationTests, ADumpOfADatabaseWithACommentImportsWithItsRows) {
    const MigrationResult source = migrate(
        request("Blog", makeProject("source"), ProjectImportMode::existing, "blog", std::nullopt));
    ASSERT_TRUE(source.report.succeeded) << source.report.message << logs(source.profile);
    sql(source.profile,
        "ALTER DATABASE blog COMMENT 'The blog; it''s the main site';"
        "CREATE TABLE blog.products (id INT PRIMARY KEY, name VARCHAR(40));"
        "INSERT INTO blog.products VALUES (1, 'Teapot; large'), (2, 'Grüße 🍰'), (3, NULL);");
    const std::string rows = "SELECT id, HEX(name) FROM %.products ORDER BY id;";
    const auto contents = [&](const StackProfile& profile, const std::string& database) {
        std::string query = rows;
        query.replace(query.find('%'), 1, database);
        return sql(profile, query);
    };
    const std::string original = contents(source.profile, "blog");
    ASSERT_EQ(original.substr(0, 2), "1\t") << original;
    const fs::path dump = work.path() / "blog.sql";
    const CommandResult dumped = mariadbDump(source.profile, dump, {"--databases", "blog"});
    ASSERT_EQ(dumped.status, 0) << dumped.output;
    engine->stop(source.profile.id);
    const std::string text = PrivateFile::read(dump);
    const std::string created = "CREATE DATABASE /*!32312 IF NOT EXISTS*/ `blog` /*!40100 DEFAULT "
                                "CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci */ COMMENT "
                                "'The blog; it''s the main site';";
    ASSERT_THAT(text, HasSubstr(created));
    const fs::path mysql8 = work.path() / "blog-mysql8.sql";
    std::string mysql8Text = text;
    mysql8Text.insert(mysql8Text.find(created) + created.find(" COMMENT"),
                      " /*!80016 DEFAULT ENCRYPTION='N' */");
    PrivateFile::writeKeepingMode(mysql8, mysql8Text);

    int copy = 0;
    for (const fs::path& file : {dump, mysql8}) {
        const std::string database = "blog_copy" + std::to_string(++copy);
        const fs::path project = makeProject(database);
        const MigrationResult result = migrate(request(
            "Copy " + std::to_string(copy), project, ProjectImportMode::existing, database, file));
        ASSERT_TRUE(result.report.succeeded)
            << file << result.report.message << logs(result.profile);
        EXPECT_EQ(result.report.sourceDatabase, "blog") << file;
        EXPECT_EQ(contents(result.profile, database), original) << file;
        // Nothing else was made: the copy is the environment's own database.
        EXPECT_EQ(sql(result.profile, "SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE "
                                      "SCHEMA_NAME LIKE 'blog%';"),
                  "1\n")
            << file;
        const DatabaseCredentials credentials = engine->databaseCredentials(result.profile.id);
        PrivateFile::writeKeepingMode(
            project / "config.php", "<?php return ['port' => " + std::to_string(credentials.port) +
                                        ", 'db' => '" + database + "', 'password' => '" +
                                        credentials.password + "'];\n");
        const LoopbackHTTP::Answer page = LoopbackHTTP::get(result.profile.backendURL() + "/", 15);
        EXPECT_EQ(page.body, "Teapot; large") << file;
        engine->stop(result.profile.id);
    }
}

// mariadb-dump writes ALTER DATABASE for the dump's own database around a
// trigger and routines made while the database had another collation. The
// import runs them on the new environment's database, whose account has no
// rights on the source's, and the trigger and routines work there.
// A database that keeps its logic in itself, made by another account:
// mariadb-dump's export of it loads as the copy's account and works.
TEST_F(StackEngineMigrateIntegrationTests, ObjectsOfAnotherAccountImportAndWorkAsInTheOriginal) {
    const MigrationResult source = migrate(
        request("Source", makeProject("source"), ProjectImportMode::existing, "src", std::nullopt));
    ASSERT_TRUE(source.report.succeeded) << source.report.message << logs(source.profile);
    sql(source.profile,
        "CREATE USER IF NOT EXISTS `root`@`localhost`;\nGRANT ALL ON src.* TO `root`@`localhost`;\n"
        "CREATE USER `shop`@`%`;\nGRANT ALL ON src.* TO `shop`@`%`;\n"
        "ALTER DATABASE src CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;\nUSE src;\n"
        "CREATE TABLE orders (id INT PRIMARY KEY, note VARCHAR(80));\n"
        "CREATE TABLE log (entry VARCHAR(80));\n"
        "CREATE TABLE remarks (id INT, body VARCHAR(80));\n"
        "CREATE DEFINER=`root`@`localhost` PROCEDURE note(IN what VARCHAR(80)) "
        "INSERT INTO log VALUES (what);\n"
        "DELIMITER $$\n"
        "CREATE DEFINER=`root`@`localhost` PROCEDURE twice(IN what VARCHAR(80)) BEGIN "
        "CALL note(what); CALL note(CONCAT(what, ' again')); END$$\n"
        "CREATE DEFINER=`shop`@`%` TRIGGER orders_log AFTER INSERT ON orders FOR EACH ROW "
        "BEGIN SET @last = NEW.id; CALL twice(CONCAT('order ', NEW.id)); END$$\n"
        "CREATE DEFINER=`root`@`localhost` FUNCTION label(x INT) RETURNS VARCHAR(20) "
        "DETERMINISTIC RETURN CONCAT('#', x)$$\n"
        "CREATE DEFINER=`root`@`localhost` SQL SECURITY DEFINER VIEW labelled AS SELECT "
        "label(id) AS l FROM orders$$\n"
        "CREATE DEFINER=`root`@`localhost` EVENT nightly ON SCHEDULE EVERY 1 DAY STARTS "
        "'2035-01-01 03:00:00' DISABLE DO BEGIN DELETE FROM log; CALL note('swept'); "
        "END$$\nDELIMITER ;\n"
        "INSERT INTO orders VALUES (1, 'it''s O''Brien');\n"
        "INSERT INTO remarks VALUES (1, 'it''s \\\\ \\\"quoted\\\"');\n");
    const fs::path dump = work.path() / "src.sql";
    const CommandResult dumped = mariadbDump(
        source.profile, dump, {"--databases", "src", "--routines", "--triggers", "--events"});
    ASSERT_EQ(dumped.status, 0) << dumped.output;
    engine->stop(source.profile.id);
    ASSERT_THAT(PrivateFile::read(dump), HasSubstr("DEFINER=`shop`@`%`"));

    const MigrationResult result =
        migrate(request("Copy", makeProject("copy"), ProjectImportMode::existing, "copy", dump));
    const StackProfile& profile = result.profile;
    ASSERT_TRUE(result.report.succeeded) << result.report.message << logs(profile);
    EXPECT_EQ(sql(profile, "SELECT body FROM copy.remarks;"), "it's \\\\ \"quoted\"\n");
    EXPECT_EQ(sql(profile, "SELECT entry FROM copy.log ORDER BY entry;"),
              "order 1\norder 1 again\n");
    sql(profile, "INSERT INTO copy.orders VALUES (2, 'x');");
    EXPECT_EQ(sql(profile, "SELECT COUNT(*) FROM copy.log WHERE entry LIKE 'order 2%';"), "2\n");
    EXPECT_EQ(sql(profile, "SELECT l FROM copy.labelled ORDER BY l;"), "#1\n#2\n");
    // Every object belongs to the copy's account now.
    EXPECT_EQ(definers(profile, "copy"), "vessora@127.0.0.1\n");
    EXPECT_EQ(sql(profile, "SELECT DEFAULT_COLLATION_NAME FROM information_schema.SCHEMATA WHERE "
                           "SCHEMA_NAME = 'copy';"),
              "utf8mb4_unicode_ci\n");
    engine->stop(profile.id);
}

// A helpdesk that keeps its logic in itself, made by other accounts: its
// triggers call a procedure that sets the session's sql_mode, puts it back
// and, called without a ticket, counts the tickets by dynamic SQL; views with
// either SQL SECURITY read the tickets, the later one holding a quote
// mariadb-dump writes as \'; another procedure turns NO_BACKSLASH_ESCAPES on
// for itself and may drop and make a database. Its export imports, every
// object belongs to the copy's account, and it works as in the original.
TEST_F(StackEngineMigrateIntegrationTests, AHelpdesksOwnLogicImportsAndWorksAsInTheOriginal) {
    const MigrationResult source = migrate(request(
        "Source", makeProject("source"), ProjectImportMode::existing, "desk", std::nullopt));
    ASSERT_TRUE(source.report.succeeded) << source.report.message << logs(source.profile);
    sql(source.profile,
        "CREATE USER IF NOT EXISTS `root`@`localhost`;\nGRANT ALL ON desk.* TO "
        "`root`@`localhost`;\n"
        "CREATE USER `helpdesk`@`%`;\nGRANT ALL ON desk.* TO `helpdesk`@`%`;\nUSE desk;\n"
        "CREATE TABLE tickets (id INT PRIMARY KEY, subject VARCHAR(80), "
        "status VARCHAR(10) NOT NULL DEFAULT 'new');\n"
        "CREATE TABLE audit (ticket INT, entry VARCHAR(80), mode VARCHAR(80));\n"
        "CREATE TABLE counts (name VARCHAR(20) PRIMARY KEY, total INT);\n"
        "CREATE TABLE replies (id INT PRIMARY KEY, ticket INT, body VARCHAR(80));\n"
        "DELIMITER $$\n"
        "CREATE DEFINER=`root`@`localhost` PROCEDURE recount(IN tbl VARCHAR(20)) BEGIN "
        "SET @recount = CONCAT('REPLACE INTO counts SELECT ', QUOTE(tbl), ', COUNT(*) FROM `', "
        "REPLACE(tbl, '`', '``'), '`'); PREPARE counted FROM @recount; EXECUTE counted; "
        "DEALLOCATE PREPARE counted; END$$\n"
        "CREATE DEFINER=`helpdesk`@`%` PROCEDURE record(IN t INT, IN what VARCHAR(80)) BEGIN "
        "DECLARE saved VARCHAR(512) DEFAULT @@SESSION.sql_mode; "
        "SET SESSION sql_mode = 'STRICT_ALL_TABLES'; "
        "INSERT INTO audit VALUES (t, what, @@SESSION.sql_mode); "
        "SET SESSION sql_mode = saved; IF t IS NULL THEN CALL recount('tickets'); END IF; END$$\n"
        "CREATE DEFINER=`helpdesk`@`%` TRIGGER tickets_opened AFTER INSERT ON tickets FOR EACH "
        "ROW CALL record(NEW.id, CONCAT('opened ', NEW.subject))$$\n"
        "CREATE DEFINER=`root`@`localhost` TRIGGER tickets_changed BEFORE UPDATE ON tickets FOR "
        "EACH ROW CALL record(NEW.id, CONCAT(OLD.status, ' to ', NEW.status))$$\n"
        "CREATE DEFINER=`helpdesk`@`%` FUNCTION label(t INT) RETURNS VARCHAR(100) READS SQL DATA "
        "RETURN (SELECT CONCAT('#', id, ' ', subject) FROM tickets WHERE id = t)$$\n"
        "CREATE DEFINER=`root`@`localhost` PROCEDURE export_path(IN fresh BOOLEAN) BEGIN "
        "DECLARE saved VARCHAR(512) DEFAULT @@SESSION.sql_mode; "
        "SET SESSION sql_mode = CONCAT(saved, ',NO_BACKSLASH_ESCAPES'); "
        "IF fresh THEN DROP DATABASE IF EXISTS desk_export; CREATE DATABASE desk_export; END IF; "
        "SET @path = 'SELECT ''C:\\\\export\\\\'' INTO @exported'; PREPARE p FROM @path; "
        "EXECUTE p; DEALLOCATE PREPARE p; SET SESSION sql_mode = saved; END$$\n"
        "DELIMITER ;\n"
        "CREATE DEFINER=`helpdesk`@`%` SQL SECURITY DEFINER VIEW open_tickets AS SELECT id, "
        "label(id) AS label FROM tickets WHERE status <> 'closed';\n"
        "CREATE DEFINER=`root`@`localhost` SQL SECURITY INVOKER VIEW timeline AS SELECT "
        "a.ticket, a.entry, 'it''s logged' AS note FROM audit a JOIN tickets t ON t.id = "
        "a.ticket;\n"
        "INSERT INTO tickets (id, subject) VALUES (1, 'Can''t log in');\n"
        "UPDATE tickets SET status = 'open' WHERE id = 1;\n"
        "INSERT INTO replies VALUES (1, 1, 'It\\'s \"fixed\" \\\\ now');\n"
        "CALL record(NULL, 'recounted');\n");
    const fs::path dump = work.path() / "desk.sql";
    const CommandResult dumped = mariadbDump(
        source.profile, dump, {"--databases", "desk", "--routines", "--triggers", "--events"});
    ASSERT_EQ(dumped.status, 0) << dumped.output;
    engine->stop(source.profile.id);
    const std::string text = PrivateFile::read(dump);
    ASSERT_THAT(text, HasSubstr("DEFINER=`helpdesk`@`%`"));
    // The first view it writes reads the tickets; a \' follows it.
    const std::size_t view = text.find("SQL SECURITY DEFINER */\n/*!50001 VIEW `open_tickets`");
    ASSERT_NE(view, std::string::npos) << text;
    ASSERT_NE(text.find("'it\\'s logged'", view), std::string::npos) << text;

    const MigrationResult result =
        migrate(request("Copy", makeProject("copy"), ProjectImportMode::existing, "copy", dump));
    const StackProfile& profile = result.profile;
    ASSERT_TRUE(result.report.succeeded) << result.report.message << logs(profile);
    EXPECT_EQ(sql(profile, "SELECT body FROM copy.replies;"), "It's \"fixed\" \\\\ now\n");
    EXPECT_EQ(sql(profile, "SELECT * FROM copy.timeline ORDER BY entry;\n"
                           "SELECT * FROM copy.counts;\n"),
              "1\tnew to open\tit's logged\n1\topened Can't log in\tit's logged\ntickets\t1\n");
    // A procedure that turns NO_BACKSLASH_ESCAPES on for itself and may drop
    // and make a database: made, not run.
    EXPECT_EQ(sql(profile, "CALL copy.export_path(FALSE);\nSELECT @exported;\n"
                           "SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = "
                           "'desk_export';\n"),
              "C:\\\\export\\\\\n0\n");
    sql(profile, "INSERT INTO copy.tickets (id, subject) VALUES (2, 'Printer');\n"
                 "UPDATE copy.tickets SET status = 'closed' WHERE id = 1;\n"
                 "CALL copy.record(NULL, 'recounted');\n");
    EXPECT_EQ(sql(profile, "SELECT ticket, entry, mode FROM copy.audit ORDER BY ticket, entry;\n"
                           "SELECT * FROM copy.counts;\nSELECT * FROM copy.open_tickets;\n"
                           "SELECT @@SESSION.sql_mode = @@GLOBAL.sql_mode;\n"),
              "NULL\trecounted\tSTRICT_ALL_TABLES\nNULL\trecounted\tSTRICT_ALL_TABLES\n"
              "1\tnew to open\tSTRICT_ALL_TABLES\n1\topen to closed\tSTRICT_ALL_TABLES\n"
              "1\topened Can't log in\tSTRICT_ALL_TABLES\n2\topened Printer\tSTRICT_ALL_TABLES\n"
              "tickets\t2\n2\t#2 Printer\n1\n");
    // Every object belongs to the copy's account now, each view with its SQL
    // SECURITY.
    EXPECT_EQ(definers(profile, "copy"), "vessora@127.0.0.1\n");
    EXPECT_EQ(sql(profile, "SELECT TABLE_NAME, SECURITY_TYPE FROM information_schema.VIEWS WHERE "
                           "TABLE_SCHEMA = 'copy' ORDER BY 1;"),
              "open_tickets\tDEFINER\ntimeline\tINVOKER\n");
    engine->stop(profile.id);
}

// Statements preparation cannot see, run while the dump loads, that remove
// or remake the database: the import fails saying what happened.
TEST_F(StackEngineMigrateIntegrationTests, ADumpThatDropsItsDatabaseInHidingFailsSayingSo) {
    const fs::path project = makeProject("shop");
    const fs::path dropped = work.path() / "dropped.sql";
    PrivateFile::writeKeepingMode(
        dropped, "CREATE TABLE products (id INT);\n"
                 "PREPARE s FROM CONCAT('DROP DATA', 'BASE ', DATABASE());\nEXECUTE s;\n");
    const MigrationResult gone =
        migrate(request("Gone", project, ProjectImportMode::existing, "shop", dropped));
    EXPECT_EQ(gone.report.message,
              "The SQL dump removed the database “shop” while it loaded, so nothing of it was "
              "imported. Remove the DROP DATABASE statement from the dump, or export the "
              "database again.");
    expectIncomplete(gone, gone.report.message);

    const fs::path remade = work.path() / "remade.sql";
    PrivateFile::writeKeepingMode(
        remade, "CREATE TABLE products (id INT);\n"
                "PREPARE s FROM CONCAT('DROP DATA', 'BASE ', DATABASE());\nEXECUTE s;\n"
                "PREPARE s FROM 'CREATE DATA' 'BASE shop';\nEXECUTE s;\n");
    const MigrationResult again =
        migrate(request("Again", project, ProjectImportMode::existing, "shop", remade));
    EXPECT_EQ(again.report.message,
              "While the SQL dump loaded, the server ran database statements that preparing it "
              "could not see (CREATE DATABASE 1, DROP DATABASE 1), so the database “shop” may not "
              "hold what the dump meant. Remove those statements from the dump, or export the "
              "database again.");
    expectIncomplete(again, again.report.message);
}

// An ALTER DATABASE run through PREPARE is one preparation cannot see; one
// in a gate the server skips runs nothing, so it cannot stand in for it.
// The sentence names the environment's database, not the dump's.
TEST_F(StackEngineMigrateIntegrationTests, ADumpThatAltersItsDatabaseInHidingFailsSayingSo) {
    const fs::path project = makeProject("shop");
    const fs::path altered = work.path() / "altered.sql";
    PrivateFile::writeKeepingMode(
        altered, "USE `shop`;\nCREATE TABLE products (id INT);\n"
                 "/*!50700 ALTER DATABASE shop CHARACTER SET latin1 */;\n"
                 "PREPARE s FROM CONCAT('ALTER DATA', 'BASE COLLATE latin1_bin');\nEXECUTE s;\n");
    const MigrationResult result =
        migrate(request("Altered", project, ProjectImportMode::existing, "store", altered));
    EXPECT_EQ(result.report.sourceDatabase, "shop");
    EXPECT_EQ(result.report.message,
              "While the SQL dump loaded, the server ran database statements that preparing it "
              "could not see (ALTER DATABASE 1), so the database “store” may not hold what the "
              "dump meant. Remove those statements from the dump, or export the database again.");
    expectIncomplete(result, result.report.message);
}

// What MariaDB skips runs nothing and gives nothing: MySQL's 5.7 and later
// gates, and those of a later MariaDB than the environment's. The
// environment's database keeps its own defaults, and a table without its
// own takes them.
TEST_F(StackEngineMigrateIntegrationTests, DatabaseStatementsInGatesTheServerSkipsImportCleanly) {
    const fs::path dump = work.path() / "gated.sql";
    PrivateFile::writeKeepingMode(
        dump, "CREATE DATABASE IF NOT EXISTS `shop` /*!110400 CHARACTER SET latin1 */;\n"
              "USE `shop`;\n/*!50700 ALTER DATABASE shop CHARACTER SET latin1 */;\n"
              "/*M!110400 ALTER DATABASE COLLATE latin1_bin */;\n"
              "/*!40101 ALTER DATABASE `shop` COMMENT 'kept' */;\n"
              "CREATE TABLE products (id INT PRIMARY KEY, name VARCHAR(40));\n"
              "INSERT INTO products VALUES (1, 'Grüße');\n");
    const MigrationResult result =
        migrate(request("Gated", makeProject("gated"), ProjectImportMode::existing, "gated", dump));
    const StackProfile& profile = result.profile;
    ASSERT_TRUE(result.report.succeeded) << result.report.message << logs(profile);
    EXPECT_EQ(sql(profile, "SELECT DEFAULT_COLLATION_NAME, SCHEMA_COMMENT FROM "
                           "information_schema.SCHEMATA WHERE SCHEMA_NAME = 'gated';"),
              "utf8mb4_general_ci\tkept\n");
    EXPECT_EQ(sql(profile, "SELECT TABLE_COLLATION FROM information_schema.TABLES WHERE "
                           "TABLE_SCHEMA = 'gated';"),
              "utf8mb4_general_ci\n");
    EXPECT_EQ(sql(profile, "SELECT HEX(name) FROM gated.products;"), "4772C3BCC39F65\n");
    engine->stop(profile.id);
}

// Prepared for the 10.11 series before its server was installed, a gate
// within it may run or not: the load on 10.11.19 runs one such ALTER and
// skips the other, and the import goes on. Only what runs beyond those
// counted is reported.
TEST_F(StackEngineMigrateIntegrationTests, AnAlterTheReleaseMayRunCountsOnlyIfItRuns) {
    const MigrationResult result = migrate(request(
        "Series", makeProject("series"), ProjectImportMode::existing, "series", std::nullopt));
    const StackProfile& profile = result.profile;
    ASSERT_TRUE(result.report.succeeded) << result.report.message << logs(profile);
    const std::string password = engine->databaseCredentials(profile.id).password;
    const auto load = [&](const std::string& text) {
        const fs::path dump = work.path() / "series.sql";
        const fs::path prepared = work.path() / "series-prepared.sql";
        PrivateFile::writeKeepingMode(dump, text);
        const SQLDump::Summary summary =
            SQLDump::prepare(dump, prepared, "series", SQLDumpRelease{101100, 101199});
        EXPECT_EQ(summary.alterations, 2);
        return thrownMessage([&] {
            StackEngineTesting::importDatabase(*engine, paths(profile), dbPrefix(), prepared,
                                               password, summary);
        });
    };
    const std::string gated = "USE `shop`;\n/*M!101150 ALTER DATABASE shop COMMENT 'later' */;\n"
                              "/*M!101101 ALTER DATABASE COMMENT 'earlier' */;\n";
    EXPECT_EQ(load(gated + "CREATE TABLE t (a INT);\n"), "");
    EXPECT_EQ(sql(profile, "SELECT SCHEMA_COMMENT FROM information_schema.SCHEMATA WHERE "
                           "SCHEMA_NAME = 'series';"),
              "earlier\n");
    EXPECT_EQ(load(gated + "PREPARE s FROM 'ALTER DATABASE COMMENT ''one''';\nEXECUTE s;\n"
                           "EXECUTE s;\n"),
              "While the SQL dump loaded, the server ran database statements that preparing it "
              "could not see (ALTER DATABASE 1), so the database “series” may not hold what the "
              "dump meant. Remove those statements from the dump, or export the database again.");
    engine->stop(profile.id);
}

// Sequel Ace's export of a support desk: after each table's triggers it
// puts back the sql_mode its header saved in a user variable, and the rows
// after hold \' (some in an INSERT longer than preparation reads). The
// variable holds through the rows between, so the export imports, with its
// tables, rows and objects as it loads by hand, and its code works.
TEST_F(StackEngineMigrateIntegrationTests, ASequelAceExportWithTriggersImportsAsItLoadsByHand) {
    const fs::path dump =
        fs::path(VESSORA_FIXTURES_DIR) / "sqldump-producers" / "sequel-ace-support.sql";
    const std::string text = PrivateFile::read(dump);
    ASSERT_THAT(text, HasSubstr("DELIMITER ;\n/*!50003 SET SESSION SQL_MODE=@OLD_SQL_MODE */;\n"));
    const MigrationResult result = migrate(
        request("Support", makeProject("support"), ProjectImportMode::existing, "desk", dump));
    const StackProfile& profile = result.profile;
    ASSERT_TRUE(result.report.succeeded) << result.report.message << logs(profile);
    EXPECT_EQ(result.report.tableCount, 4);

    sql(profile, "CREATE DATABASE by_hand;\nUSE by_hand;\n" + text);
    const auto desk = [&](const std::string& database) {
        return contents(profile, database, {"agents", "log", "notes", "tickets"},
                        [](const std::string& name) {
                            return "SELECT ROUTINE_NAME, ROUTINE_DEFINITION FROM "
                                   "information_schema.ROUTINES WHERE ROUTINE_SCHEMA = '" +
                                   name +
                                   "' ORDER BY 1;\nSELECT TRIGGER_NAME, ACTION_STATEMENT FROM "
                                   "information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = '" +
                                   name + "' ORDER BY 1;\n";
                        });
    };
    const std::string original = desk("by_hand");
    ASSERT_THAT(original, HasSubstr("agents_bi"));
    EXPECT_EQ(desk("desk"), original);
    EXPECT_EQ(definers(profile, "desk"), "vessora@127.0.0.1\n");
    EXPECT_EQ(sql(profile, "SELECT subject FROM desk.tickets WHERE id = 2;\n"
                           "CALL desk.close_ticket(2);\nSELECT entry FROM desk.log;\n"
                           "SELECT desk.agent_label(1);\n"),
              "Export path C:\\\\shop\\\\ isn't found\nTicket 2 isn't open any more\n"
              "open -> closed\nSiobhán O'Neill <siobhan@example.com>\n");
    engine->stop(profile.id);
}

// Sequel Pro's export of the crm, grown by orders and an options trigger
// that reads the sql_mode: its header saves the sql_mode in a user variable
// that each table's triggers put back. The orders' INSERT runs past the
// 8 KiB preparation reads of it, which end inside a quoted note after rows
// saying "prepare", "execute" and "UPDATE posts SET"; rows with \' follow
// the orders' triggers. It imports as it loads by hand, and its code works.
TEST_F(StackEngineMigrateIntegrationTests, ASequelProExportOfTheCrmImportsAsItLoadsByHand) {
    const fs::path dump =
        fs::path(VESSORA_FIXTURES_DIR) / "sqldump-producers" / "sequel-pro-crm.sql";
    const std::string text = PrivateFile::read(dump);
    const std::string examined = text.substr(text.find("INSERT INTO `orders`"), 8192);
    ASSERT_THAT(examined, HasSubstr("VALUES\n\t(12,'Ann','Please prepare order 12 for Ann'),"));
    ASSERT_THAT(examined, HasSubstr("\t(15,'Dev','Packing list:"));
    ASSERT_EQ(examined.find("'),\n\t(16,"), std::string::npos) << "the note ends within 8 KiB";

    const MigrationResult result =
        migrate(request("CRM", makeProject("crm"), ProjectImportMode::existing, "crm", dump));
    const StackProfile& profile = result.profile;
    ASSERT_TRUE(result.report.succeeded) << result.report.message << logs(profile);
    EXPECT_EQ(result.report.tableCount, 7);

    sql(profile, "CREATE DATABASE by_hand;\nUSE by_hand;\n" + text);
    const auto crm = [&](const std::string& database) {
        return contents(
            profile, database,
            {"attachments", "counters", "form_fields", "options", "orders", "post_log", "posts"},
            [](const std::string& name) {
                return "SELECT ROUTINE_TYPE, ROUTINE_NAME, ROUTINE_DEFINITION, SQL_MODE FROM "
                       "information_schema.ROUTINES WHERE ROUTINE_SCHEMA = '" +
                       name +
                       "' ORDER BY 1, 2;\nSELECT TRIGGER_NAME, ACTION_STATEMENT, SQL_MODE FROM "
                       "information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = '" +
                       name + "' ORDER BY 1;\n";
            });
    };
    const std::string original = crm("by_hand");
    ASSERT_THAT(original, HasSubstr("orders_counted"));
    EXPECT_EQ(crm("crm"), original);
    EXPECT_EQ(definers(profile, "crm"), "vessora@127.0.0.1\n");
    sql(profile, "INSERT INTO crm.posts VALUES (3, 'it''s new');\nCALL crm.recount();\n"
                 "INSERT INTO crm.orders VALUES (17, 'Fay', 'execute it');\n"
                 "UPDATE crm.options SET value = 'it''s there' WHERE name = 'tagline';\n");
    EXPECT_EQ(sql(profile, "SELECT post_id, raw_mode FROM crm.post_log ORDER BY post_id;\n"
                           "SELECT * FROM crm.counters ORDER BY name;\n"
                           "SELECT crm.label(value) FROM crm.options WHERE name = 'tagline';\n"),
              "1\t1\n2\t1\n3\t1\norders\t6\t0\nposts\t3\t0\n[it's there]\n");
    engine->stop(profile.id);
}

// mysqldump 8.0's --databases export of a WordPress site: its database's
// collation is MySQL's own, which MariaDB lacks and which made the import
// fail while it was carried over. The environment's database keeps its
// defaults, and the tables, rows and collations come out as the export's
// tables load by hand on the same server.
TEST_F(StackEngineMigrateIntegrationTests, AMySQL8ExportOfAWordPressSiteImportsAsItsTablesLoad) {
    const fs::path dump =
        fs::path(VESSORA_FIXTURES_DIR) / "sqldump-producers" / "mysql8-wordpress-databases.sql";
    const std::string text = PrivateFile::read(dump);
    const std::string created =
        "CREATE DATABASE /*!32312 IF NOT EXISTS*/ `wp` /*!40100 DEFAULT CHARACTER SET utf8mb4 "
        "COLLATE utf8mb4_0900_ai_ci */ /*!80016 DEFAULT ENCRYPTION='N' */;";
    ASSERT_THAT(text, HasSubstr(created));
    const MigrationResult result =
        migrate(request("WordPress", makeProject("wp"), ProjectImportMode::existing, "site", dump));
    const StackProfile& profile = result.profile;
    ASSERT_TRUE(result.report.succeeded) << result.report.message << logs(profile);
    EXPECT_EQ(result.report.sourceDatabase, "wp");
    EXPECT_EQ(result.report.tableCount, 6);

    // By hand, once its CREATE DATABASE is made to load.
    std::string byHand = text;
    byHand.replace(byHand.find(created), created.size(), "CREATE DATABASE `by_hand`;");
    byHand.replace(byHand.find("\nUSE `wp`;"), 10, "\nUSE `by_hand`;");
    sql(profile, byHand);
    const auto tables = [&](const std::string& database) {
        return contents(
            profile, database,
            {"wp_options", "wp_postmeta", "wp_posts", "wp_term_taxonomy", "wp_terms", "wp_users"},
            [](const std::string& name) {
                return "SELECT TABLE_NAME, TABLE_COLLATION FROM "
                       "information_schema.TABLES WHERE TABLE_SCHEMA = '" +
                       name +
                       "' ORDER BY 1;\nSELECT TABLE_NAME, COLUMN_NAME, COLLATION_NAME "
                       "FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = '" +
                       name + "' ORDER BY 1, 2;\n";
            });
    };
    const std::string original = tables("by_hand");
    ASSERT_THAT(original, HasSubstr("utf8mb4_unicode_520_ci"));
    EXPECT_EQ(tables("site"), original);
    EXPECT_EQ(sql(profile, "SELECT option_value FROM site.wp_options WHERE option_name IN "
                           "('blogname', 'active_plugins') ORDER BY option_id;"),
              "Grüße aus Zürich – Café \"Élan\"\n"
              "a:2:{i:0;s:19:\"akismet/akismet.php\";i:1;s:9:\"hello.php\";}\n");
    EXPECT_EQ(sql(profile, "SELECT DEFAULT_CHARACTER_SET_NAME, DEFAULT_COLLATION_NAME FROM "
                           "information_schema.SCHEMATA WHERE SCHEMA_NAME = 'site';"),
              "utf8mb4\tutf8mb4_general_ci\n");
    engine->stop(profile.id);
}

// phpMyAdmin's Quick export of a crm, whose posts' trigger calls a procedure
// that turns NO_BACKSLASH_ESCAPES on for itself, with an INSERT longer than
// 8 KiB and backslashes after UTF-8 text and after bytes of 0x80 and up; and
// mariadb-dump's export of objects made under sql_mode ORACLE, a package
// among them. Each imports with its tables, rows and objects as in its
// original, every object the copy's account's, and its code works.
TEST_F(StackEngineMigrateIntegrationTests,
       ACrmAndOracleModeObjectsImportAndWorkAsInTheirOriginals) {
    // A refused import leaves the other to run.
    const auto imported = [&](const std::string& name, const std::string& database,
                              const fs::path& dump) -> std::optional<MigrationResult> {
        std::optional<MigrationResult> result;
        EXPECT_EQ(thrownMessage([&] {
                      result = migrate(request(name, makeProject(database),
                                               ProjectImportMode::existing, database, dump));
                  }),
                  "")
            << dump;
        if (result && !result->report.succeeded) {
            ADD_FAILURE() << result->report.message << logs(result->profile);
            return std::nullopt;
        }
        return result;
    };
    const auto objects = [](const std::string& name) {
        return "SELECT ROUTINE_TYPE, ROUTINE_NAME, ROUTINE_DEFINITION, DTD_IDENTIFIER, SQL_MODE "
               "FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = '" +
               name +
               "' ORDER BY 1, 2;\nSELECT TRIGGER_NAME, ACTION_STATEMENT FROM "
               "information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = '" +
               name + "' ORDER BY 1;\n";
    };

    const fs::path crmDump =
        fs::path(VESSORA_FIXTURES_DIR) / "sqldump-producers" / "phpmyadmin-crm-quick.sql";
    if (const std::optional<MigrationResult> crm = imported("CRM", "crm", crmDump)) {
        const StackProfile& profile = crm->profile;
        sql(profile, "CREATE DATABASE by_hand;\nUSE by_hand;\n" + PrivateFile::read(crmDump));
        const auto tables = [&](const std::string& database) {
            return contents(
                profile, database,
                {"attachments", "counters", "form_fields", "options", "post_log", "posts"},
                objects);
        };
        const std::string original = tables("by_hand");
        ASSERT_THAT(original, HasSubstr("posts_logged"));
        EXPECT_EQ(tables("crm"), original);
        EXPECT_EQ(definers(profile, "crm"), "vessora@127.0.0.1\n");
        sql(profile, "INSERT INTO crm.posts VALUES (3, 'it''s new');\nCALL crm.recount();\n");
        EXPECT_EQ(sql(profile,
                      "SELECT post_id, raw_mode FROM crm.post_log ORDER BY post_id;\n"
                      "SELECT total, recount FROM crm.counters;\n"
                      "SELECT crm.label('José'), HEX(data) FROM crm.attachments WHERE id = 1;\n"
                      "SELECT HEX(value) FROM crm.options WHERE name = 'home_path';\n"
                      "SELECT LENGTH(value) FROM crm.options WHERE name = 'active_plugins';\n"),
                  "1\t1\n2\t1\n3\t1\n3\t0\n[José]\t815C5C8F5C835C27E95C5C22\n"
                  "433A5C55736572735C4A6F73C3A95C63726D5C\n11168\n");
        engine->stop(profile.id);
    }

    const MigrationResult source = migrate(request(
        "Oracle", makeProject("ora-source"), ProjectImportMode::existing, "ora", std::nullopt));
    ASSERT_TRUE(source.report.succeeded) << source.report.message << logs(source.profile);
    sql(source.profile,
        "USE ora;\nSET sql_mode = ORACLE;\n"
        "CREATE TABLE t (id INT PRIMARY KEY, note VARCHAR2(100));\n"
        "CREATE TABLE runs (id INT PRIMARY KEY, what VARCHAR2(40));\n"
        "INSERT INTO t VALUES (1, 'it\\'s there'), (2, 'C:\\\\ora\\\\'), "
        "(3, 'a \\\\\\'quoted\\\\\\' word');\n"
        "DELIMITER $$\n"
        "CREATE PACKAGE pkg AS PROCEDURE archive(y INT); FUNCTION total RETURN INT; END$$\n"
        "CREATE PACKAGE BODY pkg AS\n"
        "  PROCEDURE archive(y INT) AS BEGIN\n"
        "    EXECUTE IMMEDIATE 'CREATE TABLE IF NOT EXISTS t_' || y || ' AS SELECT * FROM t';\n"
        "  END;\n"
        "  FUNCTION total RETURN INT AS BEGIN RETURN (SELECT COUNT(*) FROM t); END;\n"
        "END$$\n"
        "CREATE FUNCTION tagged(x VARCHAR2) RETURN VARCHAR2 AS BEGIN RETURN 'it''s ' || x; END$$\n"
        "CREATE PROCEDURE fill(n INT) AS i INT := 0;\nBEGIN\n"
        "  WHILE i < n LOOP i := i + 1; INSERT INTO runs VALUES (i, 'while'); END LOOP;\n"
        "  FOR j IN 1..3 LOOP INSERT INTO runs VALUES (100 + j, 'for ' || j); END LOOP;\n"
        "  <<countdown>> LOOP\n"
        "    i := i - 1; EXIT countdown WHEN i <= 0; INSERT INTO runs VALUES (200 + i, 'label');\n"
        "  END LOOP countdown;\n"
        "  IF n > 10 THEN INSERT INTO runs VALUES (300, 'many');\n"
        "  ELSIF n > 1 THEN INSERT INTO runs VALUES (300, 'some');\n"
        "  ELSE INSERT INTO runs VALUES (300, 'few'); END IF;\n"
        "END$$\n"
        "DELIMITER ;\n");
    const auto oracle = [&](const StackProfile& profile, const std::string& database) {
        return contents(profile, database, {"runs", "t"}, objects);
    };
    const std::string original = oracle(source.profile, "ora");
    ASSERT_THAT(original, HasSubstr("PACKAGE BODY\tpkg"));
    const fs::path oraDump = work.path() / "ora.sql";
    const CommandResult dumped =
        mariadbDump(source.profile, oraDump, {"--databases", "ora", "--routines", "--triggers"});
    ASSERT_EQ(dumped.status, 0) << dumped.output;
    engine->stop(source.profile.id);
    if (const std::optional<MigrationResult> copy = imported("Oracle copy", "ora_copy", oraDump)) {
        const StackProfile& profile = copy->profile;
        EXPECT_EQ(oracle(profile, "ora_copy"), original);
        EXPECT_EQ(definers(profile, "ora_copy"), "vessora@127.0.0.1\n");
        // Only ORACLE mode finds a package's routines.
        EXPECT_EQ(
            sql(profile,
                "USE ora_copy;\nSET sql_mode = ORACLE;\nCALL pkg.archive(2024);\n"
                "CALL fill(3);\nSELECT COUNT(*) FROM t_2024;\n"
                "SELECT id, what FROM runs ORDER BY id;\n"
                "SELECT pkg.total(), tagged('x');\nSELECT HEX(note) FROM t ORDER BY id;\n"),
            "3\n1\twhile\n2\twhile\n3\twhile\n101\tfor 1\n102\tfor 2\n103\tfor 3\n201\tlabel\n"
            "202\tlabel\n300\tsome\n3\tit's x\n69742773207468657265\n433A5C6F72615C\n"
            "61205C2771756F7465645C2720776F7264\n");
        engine->stop(profile.id);
    }
}

TEST_F(StackEngineMigrateIntegrationTests,
       ADumpOfADatabaseWhoseCollationChangedImportsItsRoutines) {
    const MigrationResult source = migrate(
        request("Source", makeProject("source"), ProjectImportMode::existing, "src", std::nullopt));
    ASSERT_TRUE(source.report.succeeded) << source.report.message << logs(source.profile);
    // Made by the application account, the definer the copy's account is.
    const fs::path objects = work.path() / "objects.sql";
    PrivateFile::writeKeepingMode(
        objects, "CREATE TABLE products (id INT PRIMARY KEY, name VARCHAR(40));\n"
                 "CREATE TABLE audit (entry VARCHAR(80));\n"
                 "CREATE TRIGGER products_audit AFTER INSERT ON products FOR EACH ROW\n"
                 "  INSERT INTO audit VALUES (CONCAT('row ', NEW.id));\n"
                 "DELIMITER $$\nCREATE PROCEDURE add_product(IN n INT)\nBEGIN\n"
                 "  INSERT INTO products VALUES (n, CONCAT('Teapot ', n));\nEND$$\n"
                 "CREATE FUNCTION twice(x INT) RETURNS INT DETERMINISTIC RETURN x * 2$$\n"
                 "DELIMITER ;\n"
                 "ALTER DATABASE src CHARACTER SET latin1 COLLATE latin1_swedish_ci;\n"
                 "INSERT INTO products VALUES (1, 'Teapot');\n");
    ASSERT_EQ(thrownMessage([&] {
                  StackEngineTesting::importDatabase(
                      *engine, paths(source.profile), dbPrefix(), objects,
                      engine->databaseCredentials(source.profile.id).password);
              }),
              "");
    const fs::path dump = work.path() / "src.sql";
    const CommandResult dumped =
        mariadbDump(source.profile, dump, {"--databases", "src", "--routines", "--triggers"});
    ASSERT_EQ(dumped.status, 0) << dumped.output;
    engine->stop(source.profile.id);
    ASSERT_THAT(PrivateFile::read(dump),
                HasSubstr("\nALTER DATABASE `src` CHARACTER SET utf8mb4 COLLATE "
                          "utf8mb4_general_ci ;\n"));

    const MigrationResult result =
        migrate(request("Copy", makeProject("copy"), ProjectImportMode::existing, "copy", dump));
    const StackProfile& profile = result.profile;
    ASSERT_TRUE(result.report.succeeded) << result.report.message << logs(profile);
    EXPECT_EQ(result.report.sourceDatabase, "src");
    EXPECT_EQ(result.report.tableCount, 2);
    sql(profile, "CALL copy.add_product(2);");
    EXPECT_EQ(sql(profile, "SELECT entry FROM copy.audit ORDER BY entry;"), "row 1\nrow 2\n");
    EXPECT_EQ(sql(profile, "SELECT name FROM copy.products WHERE id = 2;"), "Teapot 2\n");
    EXPECT_EQ(sql(profile, "SELECT copy.twice(21);"), "42\n");
    // The routines keep the collation they were made under; the copy ends
    // with the one the source's database has.
    EXPECT_EQ(sql(profile, "SELECT DEFAULT_COLLATION_NAME FROM information_schema.SCHEMATA WHERE "
                           "SCHEMA_NAME = 'copy';"),
              "latin1_swedish_ci\n");
    EXPECT_EQ(sql(profile, "SELECT GROUP_CONCAT(DATABASE_COLLATION) FROM "
                           "information_schema.ROUTINES WHERE ROUTINE_SCHEMA = 'copy';"),
              "utf8mb4_general_ci,utf8mb4_general_ci\n");
    EXPECT_EQ(sql(profile, "SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = "
                           "'src';"),
              "0\n");
    engine->stop(profile.id);
}

TEST_F(StackEngineMigrateIntegrationTests, AFailureAfterTheStartStopsTheEnvironment) {
    const fs::path project = makeProject("shop");
    const fs::path dump = work.path() / "shop.sql";
    PrivateFile::writeKeepingMode(dump, "CREATE TABLE products (id INT, name VARCHAR(40));\n");
    std::map<std::string, std::int32_t> running;
    std::vector<std::string> refusals;

    const MigrationResult result = engine->migrate(
        request("Shop", project, ProjectImportMode::existing, "shop", dump),
        [&](MigrationPhase phase) {
            if (phase != MigrationPhase::verifying)
                return;
            // The environment runs; every other operation waits its turn.
            for (const auto& [id, status] : engine->statuses())
                if (status.running)
                    running = status.processes;
            MigrationRequest other =
                request("Other", project, ProjectImportMode::existing, "other", std::nullopt);
            refusals.push_back(thrownMessage([&] { engine->migrate(other, {}); }));
            refusals.push_back(std::async(std::launch::async, [&] {
                                   return thrownMessage([&] { engine->start("studio"); });
                               }).get());
            throw VessoraError("Injected failure while verifying.");
        });

    EXPECT_EQ(running.size(), 3u);
    EXPECT_THAT(refusals, ElementsAre(busyText, busyText));
    for (const auto& [service, pid] : running)
        EXPECT_TRUE(::kill(pid, 0) != 0 && errno == ESRCH) << service;
    EXPECT_EQ(engine->allProfiles().size(), 3u) << "the refused import made nothing";
    expectIncomplete(result, "Injected failure while verifying.");
}

} // namespace
} // namespace vessora
