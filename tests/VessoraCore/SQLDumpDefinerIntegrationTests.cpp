// DEFINER clauses as the server reads them, on Debian's MariaDB: every form
// producers and hands write is made as written by the administrator; the
// prepared dump loads as an account with rights on its database alone,
// which may name no other account, and each object then belongs to it. A
// form the server cannot read stays as written and fails prepared as it
// fails by hand.
#include "VessoraCore/Foundation/UserDefaults.hpp"
#include "VessoraCore/Import/SQLDump.hpp"
#include "tests/Support/ScratchMariaDB.hpp"
#include "tests/Support/TemporaryFolder.hpp"
#include "tests/Support/ThrownMessage.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <unistd.h>

namespace vessora {
namespace {

namespace fs = std::filesystem;

// Each DEFINER form the dump covers, followed by its object: version-gated clauses split across
// comments, quotes of each kind, a role with no host (v4), an empty host (v7), a comment and line
// break inside the clause (v6), no space before VIEW (v8), ALTER statements, and routines, a
// trigger and an event under DELIMITER ;;. The body of p2 holds its own DEFINER clause, which must
// survive unchanged.
const std::string kForms = R"(CREATE TABLE t (id INT PRIMARY KEY);
/*!50001 CREATE ALGORITHM=UNDEFINED */
/*!50013 DEFINER=`shop`@`%` SQL SECURITY DEFINER */
/*!50001 VIEW `v1` AS select `t`.`id` AS `id` from `t` */;
CREATE ALGORITHM=MERGE DEFINER='shop'@'localhost' SQL SECURITY INVOKER VIEW v2 AS SELECT id FROM t;
CREATE DEFINER=admin@10.0.0.5 VIEW v3 AS SELECT 1 AS x;
CREATE DEFINER=`app_role` SQL SECURITY DEFINER VIEW v4 AS SELECT 1 AS x;
CREATE /*!50013 DEFINER=`shop`*/@`%` VIEW v5 AS SELECT 1 AS x;
CREATE DEFINER /* who */ = shop -- made by
 @localhost VIEW v6 AS SELECT 1 AS x;
CREATE DEFINER=shop@ VIEW v7 AS SELECT 1 AS x;
CREATE DEFINER="shop"@"localhost"VIEW v8 AS SELECT 1 AS x;
ALTER ALGORITHM=MERGE DEFINER=`shop`@`%` SQL SECURITY DEFINER VIEW v2 AS SELECT id FROM t;
DELIMITER ;;
CREATE DEFINER=`shop`@`%` PROCEDURE p1() BEGIN SELECT 1; END;
CREATE DEFINER=shop@localhost FUNCTION f1() RETURNS INT RETURN 1;
CREATE DEFINER=`shop`@`%` PROCEDURE p2() BEGIN CREATE DEFINER=`shop`@`%` VIEW inner_view AS SELECT 1; END;;
/*!50003 CREATE*/ /*!50017 DEFINER=`shop`@`%`*/ /*!50003 TRIGGER tr BEFORE INSERT ON t FOR EACH ROW BEGIN SET @a = 1; END */;;
/*!50106 CREATE*/ /*!50117 DEFINER=`shop`@`%`*/ /*!50106 EVENT e1 ON SCHEDULE EVERY 1 DAY DO SELECT 1 */ ;;
DELIMITER ;
ALTER DEFINER=shop@localhost EVENT e1 COMMENT 'altered';
)";

// One sorted line per view, routine, trigger and event, giving its kind, name and definer; events
// also give their comment, so the ALTER of e1 shows it took effect. Each '@' marks where
// definers() puts the schema name.
const std::string kDefiners =
    "SELECT CONCAT('view ', TABLE_NAME, ' ', DEFINER) FROM information_schema.VIEWS WHERE "
    "TABLE_SCHEMA = '@' UNION ALL SELECT CONCAT(ROUTINE_TYPE, ' ', ROUTINE_NAME, ' ', DEFINER) "
    "FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = '@' UNION ALL SELECT "
    "CONCAT('trigger ', TRIGGER_NAME, ' ', DEFINER) FROM information_schema.TRIGGERS WHERE "
    "TRIGGER_SCHEMA = '@' UNION ALL SELECT CONCAT('event ', EVENT_NAME, ' ', DEFINER, ' ', "
    "EVENT_COMMENT) FROM information_schema.EVENTS WHERE EVENT_SCHEMA = '@' ORDER BY 1";

std::string definers(const ScratchMariaDB& server, const std::string& database) {
    std::string query = kDefiners;
    // The search resumes where the replacement began, so every placeholder is reached and all four
    // WHERE clauses name the same schema.
    for (std::size_t at = query.find('@'); at != std::string::npos; at = query.find('@', at))
        query.replace(at, 1, database);
    return server.value(query);
}

// Truncating lets each case in a loop overwrite the dump the previous case wrote.
void writeFile(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

class SQLDumpDefinerIntegrationTest : public ::testing::Test {
protected:
    // Each test gets its own server and folder, so objects from one test never reach another.
    void SetUp() override {
        if (::geteuid() == 0)
            GTEST_SKIP() << "MariaDB refuses to run as root: run as an unprivileged user";
        // In-memory defaults for the test only; TearDown clears them again.
        UserDefaults::setStandard(UserDefaults::inMemory());
        folder_ = std::make_unique<TemporaryFolder>("vessora-definers");
        server_ = std::make_unique<ScratchMariaDB>(folder_->path() / "server");
        // Every account and role the dump names exists, so the original loads as written. loader
        // holds privileges on target alone, so a definer naming any other account would fail in
        // its load.
        const CommandResult made = server_->sql(
            "CREATE USER 'shop'@'%'; CREATE USER 'shop'@'localhost'; CREATE USER "
            "'admin'@'10.0.0.5'; CREATE ROLE app_role; CREATE DATABASE original; CREATE "
            "DATABASE target; CREATE USER 'loader'@'localhost'; GRANT ALL PRIVILEGES ON "
            "`target`.* TO 'loader'@'localhost';");
        ASSERT_EQ(made.status, 0) << made.output;
    }
    void TearDown() override { UserDefaults::setStandard(nullptr); }

    fs::path path(const std::string& name) const { return folder_->path() / name; }

    std::unique_ptr<TemporaryFolder> folder_;
    std::unique_ptr<ScratchMariaDB> server_;
};

TEST_F(SQLDumpDefinerIntegrationTest, EveryFormLeavesItsObjectToTheAccountThatLoads) {
    writeFile(path("dump.sql"), kForms);
    const CommandResult original = server_->load(path("dump.sql"), "original", "");
    ASSERT_EQ(original.status, 0) << original.output;
    // Read as the server reads them: v7's empty host becomes %, while the role in v4 keeps an
    // empty host.
    EXPECT_EQ(definers(*server_, "original"),
              "event e1 shop@localhost altered\nFUNCTION f1 shop@localhost\nPROCEDURE p1 "
              "shop@%\nPROCEDURE p2 shop@%\ntrigger tr shop@%\nview v1 shop@%\nview v2 "
              "shop@%\nview v3 admin@10.0.0.5\nview v4 app_role@\nview v5 shop@%\nview v6 "
              "shop@localhost\nview v7 shop@%\nview v8 shop@localhost");

    // An empty message means prepare completed without throwing.
    EXPECT_EQ(
        thrownMessage([&] { SQLDump::prepare(path("dump.sql"), path("import.sql"), "target"); }),
        "");
    const CommandResult loaded = server_->load(path("import.sql"), "target", "loader");
    ASSERT_EQ(loaded.status, 0) << loaded.output;
    // Every object ends as loader@localhost, including e1, whose ALTER still applied its comment.
    EXPECT_EQ(definers(*server_, "target"),
              "event e1 loader@localhost altered\nFUNCTION f1 loader@localhost\nPROCEDURE p1 "
              "loader@localhost\nPROCEDURE p2 loader@localhost\ntrigger tr "
              "loader@localhost\nview v1 loader@localhost\nview v2 loader@localhost\nview v3 "
              "loader@localhost\nview v4 loader@localhost\nview v5 loader@localhost\nview v6 "
              "loader@localhost\nview v7 loader@localhost\nview v8 loader@localhost");
    // A statement inside a body is kept as the body was written.
    EXPECT_NE(server_
                  ->value("SELECT ROUTINE_DEFINITION FROM information_schema.ROUTINES WHERE "
                          "ROUTINE_SCHEMA = 'target' AND ROUTINE_NAME = 'p2'")
                  .find("DEFINER=`shop`@`%`"),
              std::string::npos);
}

// Three forms the server cannot read: spaces around @, a host inside a version gate, and an
// unquoted host with a hyphen.
TEST_F(SQLDumpDefinerIntegrationTest, AFormTheServerCannotReadFailsPreparedAsItFailsAsWritten) {
    for (const std::string statement :
         {"CREATE DEFINER='shop' @ 'localhost' VIEW w AS SELECT 1;\n",
          "CREATE DEFINER=`shop`@/*!50013 `localhost` */ VIEW w AS SELECT 1;\n",
          "CREATE DEFINER=shop@local-host VIEW w AS SELECT 1;\n"}) {
        const std::string dump = "CREATE TABLE t (id INT);\n" + statement;
        writeFile(path("dump.sql"), dump);
        const CommandResult original = server_->load(path("dump.sql"), "original", "");
        // Each form fails as written, so this is the reference failure.
        EXPECT_NE(original.status, 0) << statement;
        EXPECT_EQ(thrownMessage(
                      [&] { SQLDump::prepare(path("dump.sql"), path("import.sql"), "target"); }),
                  "");
        std::ifstream prepared(path("import.sql"), std::ios::binary);
        // Prepare leaves such a dump byte for byte as it was, rather than rewriting a clause it
        // cannot read.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(prepared), {}), dump) << statement;
        const CommandResult loaded = server_->load(path("import.sql"), "target", "loader");
        EXPECT_NE(loaded.status, 0) << statement;
        // 1064 is MariaDB's syntax error, the same failure as by hand, not a privilege error.
        EXPECT_NE(loaded.output.find("ERROR 1064"), std::string::npos) << loaded.output;
        // t is created in both databases on each pass. Dropping it here lets the next pass's
        // CREATE TABLE t succeed.
        ASSERT_EQ(server_->sql("DROP TABLE original.t; DROP TABLE target.t;").status, 0);
    }
}

} // namespace
} // namespace vessora
