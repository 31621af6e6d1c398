// A dump's database defaults given to a database on Debian's MariaDB 10.11:
// what it has is applied as it applies it, what it lacks (MySQL 8's
// collations among them) leaves the database with its own, and names that
// are not plain never reach it.
#include "VessoraCore/Foundation/UserDefaults.hpp"
#include "VessoraCore/Import/DatabaseDefaults.hpp"
#include "tests/Support/ScratchMariaDB.hpp"
#include "tests/Support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <memory>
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

} // namespace
} // namespace vessora
