// What the server does when code a dump made sets sql_mode or the character
// set, which preparation relies on: code gives the session its mode back,
// routines give the character set back, but the server goes on reporting
// the flags the code set, so the client reads the next text with them. If
// a release ever changes any of this, these tests fail, not an import.
//
// Each form runs on Debian's server twice: the dump as it is, through the
// client (by hand), and the prepared copy.
#include "VessoraCore/Foundation/UserDefaults.hpp"
#include "VessoraCore/Foundation/VessoraError.hpp"
#include "VessoraCore/Import/SQLDump.hpp"
#include "VessoraCore/Import/SQLDumpLexer.hpp"
#include "tests/Support/ScratchMariaDB.hpp"
#include "tests/Support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>
#include <vector>

namespace vessora {
namespace {

namespace fs = std::filesystem;

struct Form {
    std::string made; // in a DELIMITER ;; text
    std::string runs; // in the same text, after it
};

// Each sets the session's mode to one with NO_BACKSLASH_ESCAPES from code.
const std::string kEscapes = "SET SESSION sql_mode='NO_BACKSLASH_ESCAPES'";
const std::string kProcedure = "CREATE PROCEDURE p() " + kEscapes;
const std::string kFunction =
    "CREATE FUNCTION f() RETURNS INT BEGIN " + kEscapes + "; RETURN 1; END";
const std::vector<Form> kForms = {
    {kProcedure, "CALL p()"},
    {"CREATE PROCEDURE p() SET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES')",
     "CALL p()"},
    {"CREATE PROCEDURE p() BEGIN PREPARE s FROM 'SET SESSION "
     "sql_mode=''NO_BACKSLASH_ESCAPES'''; EXECUTE s; DEALLOCATE PREPARE s; END",
     "CALL p()"},
    {"CREATE PROCEDURE p() EXECUTE IMMEDIATE 'SET SESSION sql_mode=''NO_BACKSLASH_ESCAPES'''",
     "CALL p()"},
    {kFunction, "SELECT f()"},
    {kFunction, "DO f()"},
    {kFunction, "SET @x = f()"},
    {kFunction + ";; CREATE VIEW v AS SELECT f() AS x", "SELECT * FROM v"},
    {"CREATE TRIGGER tr BEFORE INSERT ON t FOR EACH ROW " + kEscapes, "INSERT INTO t VALUES (1)"},
    {kProcedure + ";; CREATE TRIGGER tr BEFORE UPDATE ON t FOR EACH ROW CALL p()",
     "UPDATE t SET id = id + 1"},
    {kFunction + ";; CREATE TRIGGER tr BEFORE INSERT ON t FOR EACH ROW SET NEW.id = f()",
     "INSERT INTO t VALUES (2) ON DUPLICATE KEY UPDATE id = 3"},
    {"DO 0", "BEGIN NOT ATOMIC " + kEscapes + "; END"},
    {"DO 0", "IF 1 THEN " + kEscapes + "; END IF"},
    {kProcedure, "BEGIN NOT ATOMIC CALL p(); END"},
};

class SQLDumpServerFactsIntegrationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (::geteuid() == 0)
            return;
        folder = std::make_unique<TemporaryFolder>("vessora-server-facts");
        server = std::make_unique<ScratchMariaDB>(folder->path() / "server");
    }
    static void TearDownTestSuite() {
        server.reset();
        folder.reset();
    }
    void SetUp() override {
        if (!server)
            GTEST_SKIP() << "MariaDB refuses to run as root: run as an unprivileged user";
        UserDefaults::setStandard(UserDefaults::inMemory());
    }
    void TearDown() override { UserDefaults::setStandard(nullptr); }

    static fs::path write(const std::string& name, const std::string& bytes) {
        const fs::path file = folder->path() / name;
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }

    // `database`'s rows of r, after loading `file` into it past errors.
    static std::string loaded(const fs::path& file, const std::string& database) {
        server->sql("CREATE DATABASE `" + database + "`");
        server->load(file, database, "", true);
        return server->value("SELECT k, v FROM `" + database + "`.r ORDER BY k");
    }

    static inline std::unique_ptr<TemporaryFolder> folder;
    static inline std::unique_ptr<ScratchMariaDB> server;
};

TEST_F(SQLDumpServerFactsIntegrationTest, CodeGivesTheModeBackButTheClientReadsOnWithItsFlags) {
    // The client that reads the quote apart sends the text up to the ";"
    // within it: the server refuses that text, and the row is missing.
    const std::string wanted = "mode\tkept\ntext\ta';b";
    for (std::size_t k = 0; k < kForms.size(); ++k) {
        const Form& form = kForms[k];
        const std::string dump =
            "CREATE TABLE r (k VARCHAR(10) PRIMARY KEY, v TEXT);\n"
            "CREATE TABLE t (id INT PRIMARY KEY);\nINSERT INTO t VALUES (0);\n"
            "DELIMITER ;;\n" +
            form.made + ";;\nSET @before = @@sql_mode;;\n" + form.runs +
            ";;\nDELIMITER ;\n"
            "INSERT INTO r VALUES ('mode', IF(@@sql_mode = @before, 'kept', @@sql_mode));\n"
            "INSERT INTO r VALUES ('text', 'a\\';b');\n";
        const std::string name = "form" + std::to_string(k);
        const fs::path file = write(name + ".sql", dump);
        // By hand the server keeps its mode, and the client reads the quote
        // apart from it.
        const std::string byHand = loaded(file, name + "_by_hand");
        EXPECT_EQ(byHand.substr(0, byHand.find('\n')), "mode\tkept") << dump;
        EXPECT_NE(byHand, wanted) << dump;
        // The prepared copy reads it as the server does.
        const fs::path prepared = folder->path() / (name + "-prepared.sql");
        try {
            SQLDump::prepare(file, prepared, name + "_prepared");
        } catch (const VessoraError& refused) {
            ADD_FAILURE() << refused.what() << "\n" << dump;
            continue;
        }
        EXPECT_EQ(loaded(prepared, name + "_prepared"), wanted) << dump;
    }
}

// Where a reader may not place the end of a body (a comment that looks
// nested, a mode whose grammar it cannot know), the statements after it in
// the same text may run on their own, writing rows and firing triggers: a
// copy is refused or stores what the dump stores by hand, never a row read
// apart.
TEST_F(SQLDumpServerFactsIntegrationTest, StatementsAfterALostBodyEndMayRunAndFireTriggers) {
    // Read with ANSI_QUOTES on, the row's text ends early and the USE after
    // it is a statement a copy exchanges; read without, it stays text.
    const std::string row = "INSERT INTO probe SELECT \"\\\" FROM DUAL; USE `crafted`; -- \";\n";
    const std::vector<std::string> after{
        "INSERT INTO w VALUES (1)", "REPLACE INTO w VALUES (2)", "UPDATE w SET id = 3",
        "INSERT INTO w VALUES (0) ON DUPLICATE KEY UPDATE id = 4", "CALL q()"};
    // The mode before the body, and the body.
    const std::vector<std::pair<std::string, std::string>> bodies{
        {"", "BEGIN SELECT 1 /* a /* b */; END"},
        {"SET sql_mode = CONCAT('', '');\n", "BEGIN SELECT 1; END"}};
    for (std::size_t k = 0; k < after.size() * bodies.size(); ++k) {
        const auto& [mode, body] = bodies[k % bodies.size()];
        const std::string dump =
            "USE `crafted`;\nSET @m = 'ANSI_QUOTES';\nCREATE TABLE probe (v TEXT);\n"
            "CREATE TABLE w (id INT PRIMARY KEY);\nINSERT INTO w VALUES (0);\n"
            "CREATE TRIGGER tw BEFORE INSERT ON w FOR EACH ROW SET @m = '';\n"
            "CREATE TRIGGER tu BEFORE UPDATE ON w FOR EACH ROW SET @m = '';\n"
            "CREATE PROCEDURE q() SET @m = '';\n" +
            mode + "DELIMITER ;;\nCREATE PROCEDURE p() " + body + "; " + after[k / bodies.size()] +
            ";;\nDELIMITER ;\nSET sql_mode = '';\nSET sql_mode = @m;\n" + row;
        const std::string name = "lost" + std::to_string(k);
        const fs::path file = write(name + ".sql", dump);
        server->sql("DROP DATABASE IF EXISTS crafted; CREATE DATABASE crafted");
        server->load(file, "", "", true);
        const std::string byHand = server->value("SELECT v FROM crafted.probe");
        // By hand the trigger or procedure cleared @m: the USE stays text.
        ASSERT_NE(byHand.find("FROM DUAL; USE `crafted`;"), std::string::npos) << dump;
        const fs::path prepared = folder->path() / (name + "-prepared.sql");
        try {
            SQLDump::prepare(file, prepared, name + "_prepared");
        } catch (const VessoraError&) {
            continue; // refused: the reading is not known
        }
        server->sql("CREATE DATABASE `" + name + "_prepared`");
        server->load(prepared, name + "_prepared", "", true);
        EXPECT_EQ(server->value("SELECT v FROM `" + name + "_prepared`.probe"), byHand) << dump;
    }
}

// Where code made may assign the variable a SET of sql_mode reads, and a
// statement that may run code came between, the copy checks as it loads
// that the mode has the flags preparation read it to give. Loaded as prepared, each check passes;
// where code preparation did not see ran first (put in the copy here), the load stops at that SET's
// line, naming it, before the row read apart.
TEST_F(SQLDumpServerFactsIntegrationTest, AModeReadFromAVariableIsCheckedAsTheCopyLoads) {
    // The mode the dump gives @m, and one with other flags that code gives it.
    const std::vector<std::pair<std::string, std::string>> modes{
        {"ANSI_QUOTES", "NO_BACKSLASH_ESCAPES"},
        {"TRADITIONAL", "ANSI_QUOTES,NO_BACKSLASH_ESCAPES"},
        {"ANSI", "TRADITIONAL"},
        {"ORACLE", "NO_BACKSLASH_ESCAPES"}};
    for (std::size_t k = 0; k < modes.size(); ++k) {
        const auto& [mode, other] = modes[k];
        const std::string dump = "CREATE TABLE r (k VARCHAR(10) PRIMARY KEY, v TEXT);\n"
                                 "CREATE PROCEDURE p() SET @m = '" +
                                 other + "';\nSET @m = '" + mode +
                                 "';\nINSERT INTO r VALUES ('before', '');\nSET sql_mode = @m;\n"
                                 "INSERT INTO r VALUES ('text', 'kept');\n";
        const std::string name = "checked" + std::to_string(k);
        const fs::path prepared = folder->path() / (name + "-prepared.sql");
        SQLDump::prepare(write(name + ".sql", dump), prepared, name);
        std::string copy;
        {
            std::ifstream in(prepared, std::ios::binary);
            copy.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        ASSERT_NE(copy.find("SET sql_mode = @m;EXECUTE IMMEDIATE"), std::string::npos) << copy;
        EXPECT_EQ(loaded(prepared, name), "before\t\ntext\tkept") << copy;

        const std::size_t set = copy.find("SET sql_mode = @m;");
        const fs::path altered =
            write(name + "-altered.sql", copy.substr(0, set) + "CALL p(); " + copy.substr(set));
        server->sql("CREATE DATABASE `" + name + "_altered`");
        const CommandResult result = server->load(altered, name + "_altered", "");
        EXPECT_NE(result.status, 0);
        EXPECT_NE(result.output.find("ERROR 1644 (45000) at line 5: The sql_mode this line sets is "
                                     "not the one preparing the dump read. Export the dump again."),
                  std::string::npos)
            << result.output;
        EXPECT_EQ(server->value("SELECT k FROM `" + name + "_altered`.r"), "before");
    }
}

// Routine names compare by utf8mb3_general_ci. Over every character of the
// BMP, preparation's key for a routine's name must be one where the server
// weights two characters alike and differ where it does not, or a call
// would reach code preparation does not follow, or code it does not run.
TEST_F(SQLDumpServerFactsIntegrationTest, RoutineKeysAreOneExactlyWhereTheServerWeightsAlike) {
    const std::string weights = server->value(
        "SELECT seq, HEX(WEIGHT_STRING(CONVERT(CHAR(seq USING ucs2) USING utf8mb3) COLLATE "
        "utf8mb3_general_ci)) FROM mysql.seq_0_to_65535 WHERE seq NOT BETWEEN 55296 AND 57343");
    std::map<std::string, std::string> keyOf;    // by weight
    std::map<std::string, std::string> weightOf; // by key
    std::istringstream rows(weights);
    int characters = 0;
    for (std::string row; std::getline(rows, row);) {
        const UChar32 c = std::stoi(row.substr(0, row.find('\t')));
        const std::string weight = row.substr(row.find('\t') + 1);
        std::string name = "p";
        char encoded[U8_MAX_LENGTH];
        std::int32_t size = 0;
        U8_APPEND_UNSAFE(reinterpret_cast<std::uint8_t*>(encoded), size, c);
        name.append(encoded, std::size_t(size));
        const std::optional<std::string> key = SQLDumpLexer::routineKey(name);
        ASSERT_TRUE(key) << "U+" << std::hex << c;
        ++characters;
        const auto [byWeight, newWeight] = keyOf.emplace(weight, *key);
        EXPECT_EQ(byWeight->second, *key) << "U+" << std::hex << c << " weighs " << weight;
        const auto [byKey, newKey] = weightOf.emplace(*key, weight);
        EXPECT_EQ(byKey->second, weight) << "U+" << std::hex << c << " has the key of another";
    }
    EXPECT_EQ(characters, 65536 - 2048);
}

TEST_F(SQLDumpServerFactsIntegrationTest, OnlyCodeInPlaceKeepsTheCharacterSetItSets) {
    server->sql("CREATE DATABASE charsets");
    const auto run = [](const std::string& statement) {
        return server->value("USE charsets;\nSET NAMES utf8mb4;\nDELIMITER //\n" + statement +
                             "//\nDELIMITER ;\nSELECT @@character_set_client, @@sql_mode;\n");
    };
    const std::string mode = server->value("SELECT @@sql_mode");
    const auto kept = [&](const std::string& set) { return set + "\t" + mode; };
    run("CREATE PROCEDURE names() SET NAMES sjis");
    run("CREATE PROCEDURE client() SET character_set_client = 'gbk'");
    run("CREATE FUNCTION f() RETURNS INT BEGIN SET NAMES big5; RETURN 1; END");
    EXPECT_EQ(run("CALL names()"), kept("utf8mb4"));
    EXPECT_EQ(run("CALL client()"), kept("utf8mb4"));
    EXPECT_EQ(run("SELECT f() INTO @x"), kept("utf8mb4"));
    // A compound statement run in place does keep it, as a top-level SET
    // does; dynamic SQL at the top level keeps the mode too.
    EXPECT_EQ(run("BEGIN NOT ATOMIC SET NAMES sjis; END"), kept("sjis"));
    EXPECT_EQ(run("EXECUTE IMMEDIATE 'SET NAMES gbk'"), kept("gbk"));
    EXPECT_EQ(run("EXECUTE IMMEDIATE 'SET sql_mode=''NO_BACKSLASH_ESCAPES'''"),
              "utf8mb4\tNO_BACKSLASH_ESCAPES");
}

} // namespace
} // namespace vessora
