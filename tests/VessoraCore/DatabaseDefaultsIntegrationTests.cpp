// A dump's database defaults given to a database on Debian's MariaDB 10.11:
// what it has is applied as it applies it, what it lacks (MySQL 8's
// collations among them) leaves the database with its own, and names that
// are not plain never reach it. Over many generated dumps, preparation and
// this together give the environment's database what the server gives the
// database the dump creates.
#include "VessoraCore/Foundation/UserDefaults.hpp"
#include "VessoraCore/Import/DatabaseDefaults.hpp"
#include "VessoraCore/Import/SQLDumpScanner.hpp"
#include "tests/Support/SQLDumpReference.hpp"
#include "tests/Support/ScratchMariaDB.hpp"
#include "tests/Support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <stdexcept>
#include <unistd.h>

namespace vessora {
namespace {

using Name = std::optional<std::string>;

class DatabaseDefaultsIntegrationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (::geteuid() == 0)
            return;
        folder = std::make_unique<TemporaryFolder>("vessora-defaults");
        server = std::make_unique<ScratchMariaDB>(folder->path() / "server");
    }
    static void TearDownTestSuite() {
        server.reset();
        folder.reset();
    }
    void SetUp() override {
        if (::geteuid() == 0)
            GTEST_SKIP() << "MariaDB refuses to run as root: run as an unprivileged user";
        UserDefaults::setStandard(UserDefaults::inMemory());
    }
    void TearDown() override { UserDefaults::setStandard(nullptr); }

    // The defaults of a database made as the engine makes an environment's,
    // once given the dump's; whether they were applied goes to `applied`.
    std::string after(const Name& characterSet, const Name& collation, bool& applied) {
        ran.clear();
        const CommandResult made = server->sql(
            "DROP DATABASE IF EXISTS target; CREATE DATABASE target CHARACTER SET utf8mb4;");
        EXPECT_EQ(made.status, 0) << made.output;
        applied = DatabaseDefaults::apply("target", characterSet, collation,
                                          [this](const std::string& statement) {
                                              ran.push_back(statement);
                                              const CommandResult result = server->sql(statement);
                                              if (result.status != 0)
                                                  throw std::runtime_error(result.output);
                                              return result.output;
                                          });
        return defaults("target");
    }

    static std::string defaults(const std::string& database) {
        return server->value("SELECT DEFAULT_CHARACTER_SET_NAME, DEFAULT_COLLATION_NAME FROM "
                             "information_schema.SCHEMATA WHERE SCHEMA_NAME = '" +
                             database + "'");
    }

    std::vector<std::string> ran;
    static inline std::unique_ptr<TemporaryFolder> folder;
    static inline std::unique_ptr<ScratchMariaDB> server;
};

const std::string kOwn = "utf8mb4\tutf8mb4_general_ci";

TEST_F(DatabaseDefaultsIntegrationTest, WhatTheServerHasIsAppliedAsItAppliesIt) {
    const std::vector<std::tuple<Name, Name, std::string>> cases{
        {"utf8mb4", "utf8mb4_unicode_520_ci", "utf8mb4\tutf8mb4_unicode_520_ci"},
        {"UTF8MB4", "UTF8MB4_BIN", "utf8mb4\tutf8mb4_bin"},
        // A character set takes its default collation, a collation brings
        // its character set.
        {"latin1", std::nullopt, "latin1\tlatin1_swedish_ci"},
        {std::nullopt, "latin1_german1_ci", "latin1\tlatin1_german1_ci"},
        // Older servers' utf8, read as this one reads the alias.
        {"utf8", "utf8_unicode_ci", "utf8mb3\tutf8mb3_unicode_ci"},
        {"utf8", std::nullopt, "utf8mb3\tutf8mb3_general_ci"},
        {std::nullopt, "utf8_bin", "utf8mb3\tutf8mb3_bin"},
        {"utf8mb3", "utf8_general_ci", "utf8mb3\tutf8mb3_general_ci"},
        {"binary", std::nullopt, "binary\tbinary"},
    };
    for (const auto& [characterSet, collation, expected] : cases) {
        const std::string named = characterSet.value_or("-") + " " + collation.value_or("-");
        bool applied = false;
        EXPECT_EQ(after(characterSet, collation, applied), expected) << named;
        EXPECT_TRUE(applied) << named;
    }
}

TEST_F(DatabaseDefaultsIntegrationTest, WhatTheServerLacksLeavesTheDatabasesOwn) {
    const std::vector<std::pair<Name, Name>> cases{
        // MySQL 8's defaults: MariaDB 10.11 has the set, not the collation.
        {"utf8mb4", "utf8mb4_0900_ai_ci"},
        {std::nullopt, "utf8mb4_0900_as_cs"},
        {"koi9", std::nullopt},
        {"koi9", "koi9_bin"},
        // A collation of another character set: the server refuses both.
        {"latin1", "utf8mb4_bin"},
        {"utf8", "latin1_bin"},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [characterSet, collation] : cases) {
        const std::string named = characterSet.value_or("-") + " " + collation.value_or("-");
        bool applied = true;
        EXPECT_EQ(after(characterSet, collation, applied), kOwn) << named;
        EXPECT_FALSE(applied) << named;
        for (const std::string& statement : ran)
            EXPECT_FALSE(statement.starts_with("ALTER")) << named << ": " << statement;
    }
}

TEST_F(DatabaseDefaultsIntegrationTest, NamesThatAreNotPlainNeverReachTheServer) {
    for (const auto& [characterSet, collation] :
         std::vector<std::pair<Name, Name>>{{"latin1'; DROP DATABASE target; -- ", std::nullopt},
                                            {"latin1", "latin1_bin COMMENT 'x'"},
                                            {"`latin1`", std::nullopt},
                                            {std::nullopt, "latin1\\_bin"},
                                            {"", "latin1_bin"},
                                            {"latin1", "lat\xC3\xADn1_bin"}}) {
        bool applied = true;
        EXPECT_EQ(after(characterSet, collation, applied), kOwn);
        EXPECT_FALSE(applied);
        EXPECT_TRUE(ran.empty()) << ran.front();
    }
}

// A database's defaults as a dump tool may write them: each clause in one
// of the server's spellings, alone or in a version gate, some the server
// has, some it lacks, some it takes under another name.
class CreationDump {
public:
    explicit CreationDump(unsigned seed) : random_(seed) {}

    // One or two CREATE statements of `name`, each ending in ";\n".
    std::vector<std::string> statements(const std::string& name) {
        std::vector<std::string> out;
        const int count = pick(4) == 0 ? 2 : 1;
        for (int k = 0; k < count; ++k)
            out.push_back(statement(name));
        return out;
    }

private:
    std::size_t pick(std::size_t n) { return random_() % n; }
    template <std::size_t N>
    const char* any(const char* const (&choices)[N]) {
        return choices[pick(N)];
    }

    std::string clause() {
        static const char* const sets[] = {"latin1",   "utf8mb4",   "utf8", "utf8mb3", "UTF8MB4",
                                           "'latin1'", "`utf8mb4`", "koi9", "binary",  "greek"};
        static const char* const collations[] = {"latin1_bin",           "latin1_german1_ci",
                                                 "utf8mb4_bin",          "utf8mb4_unicode_520_ci",
                                                 "utf8mb4_0900_ai_ci",   "utf8_unicode_ci",
                                                 "utf8mb3_bin",          "UTF8MB4_GENERAL_CI",
                                                 "`latin1_danish_ci`",   "greek_general_ci",
                                                 "utf8mb4_sv_0900_as_cs"};
        if (pick(2) == 0)
            return std::string(any({"CHARACTER SET ", "CHARSET ", "DEFAULT CHARSET = ", "CHAR SET ",
                                    "DEFAULT CHARACTER SET "})) +
                   any(sets);
        return std::string(any({"COLLATE ", "DEFAULT COLLATE = ", "COLLATE="})) + any(collations);
    }

    std::string gated(const std::string& text) {
        static const char* const gates[] = {
            "",           "/*!40100 ",  "/*!50700 ", "/*!80016 ",  "/*M!100000 ", "/*M!110400 ",
            "/*!110400 ", "/*!100600 ", "/*!99999 ", "/*M!101119 "};
        const std::string gate = any(gates);
        return gate.empty() ? text : gate + text + " */";
    }

    std::string statement(const std::string& name) {
        std::string text = std::string(any({"CREATE DATABASE ", "CREATE SCHEMA ",
                                            "CREATE DATABASE /*!32312 IF NOT EXISTS*/ ",
                                            "CREATE DATABASE IF NOT EXISTS "})) +
                           "`" + name + "`";
        const std::size_t clauses = pick(4);
        for (std::size_t k = 0; k < clauses; ++k) {
            std::string part = clause();
            if (pick(3) == 0)
                part += " " + clause();
            text += " " + gated(part);
        }
        if (pick(4) == 0)
            text += " /*!80016 DEFAULT ENCRYPTION='N' */";
        if (pick(5) == 0)
            text += " COMMENT 'a; b'";
        // Now and then the whole statement in a gate.
        if (pick(8) == 0 && text.find("/*") == std::string::npos)
            text = gated(text);
        return text + ";\n";
    }

    std::mt19937 random_;
};

// The invariant over many dumps: prepared for the environment's release and
// given through DatabaseDefaults, the environment's database ends with what
// the server gives the database when it runs the dump's statements itself,
// up to the first that fails (which would stop the load there), or with its
// own when they create none or the first that runs fails. The server's own
// default for a database without clauses is set to one no dump names, so a
// creation that gives none shows.
TEST_F(DatabaseDefaultsIntegrationTest, PreparedDumpsGiveTheDatabaseWhatTheServerGivesIt) {
    const SQLDumpRelease exact = SQLDumpTesting::releaseOf(server->value("SELECT VERSION()"));
    const std::string own = "utf8mb4\tutf8mb4_general_ci";
    int created = 0;
    int carried = 0;
    for (unsigned seed = 1; seed <= 200; ++seed) {
        CreationDump dump(seed);
        const std::vector<std::string> statements = dump.statements("shop");
        std::string text;
        for (const std::string& statement : statements)
            text += statement;

        // The server's own reading of it.
        std::string expected = own;
        ASSERT_EQ(server->sql("DROP DATABASE IF EXISTS shop;").status, 0);
        for (const std::string& statement : statements) {
            const CommandResult made =
                server->sql("SET SESSION character_set_server = 'swe7', collation_server = "
                            "'swe7_swedish_ci';\n" +
                            statement);
            if (made.status != 0)
                break;
        }
        if (const std::string made = defaults("shop"); !made.empty()) {
            ++created;
            if (!made.starts_with("swe7"))
                expected = made;
        }

        SQLDumpTesting::PieceSource source(text);
        SQLDumpTesting::StringSink sink;
        const SQLDump::Summary summary =
            SQLDumpScanner::scan(source, sink, "target", SQLDumpScanner::defaultWindow, {}, exact);
        // Nothing but the selection is written in their place.
        std::string selections;
        for (std::size_t k = 0; k < statements.size(); ++k)
            selections += "\nUSE `target`;";
        EXPECT_EQ(sink.bytes(), selections + "\n") << text;
        bool applied = false;
        EXPECT_EQ(after(summary.characterSet, summary.collation, applied), expected) << text;
        carried += applied;
    }
    // The corpus holds all three outcomes.
    EXPECT_GT(created, 30);
    EXPECT_GT(carried, 30);
    EXPECT_LT(carried, created);
}

} // namespace
} // namespace vessora
