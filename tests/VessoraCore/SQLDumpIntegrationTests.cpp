// Dumps made by mariadb-dump from a real MariaDB server (Debian's, on a
// private socket): a database with binary data, odd names, a trigger, a
// procedure and a function framed by DELIMITER, and views whose DEFINER
// mariadb-dump writes. Each dump is prepared for another database name and
// loaded with the MariaDB client the way the engine loads an import; the
// copy must equal the original, which must stay untouched.
#include "VessoraCore/Foundation/UserDefaults.hpp"
#include "VessoraCore/Import/SQLDump.hpp"
#include "VessoraCore/Import/SQLDumpScanner.hpp"
#include "VessoraCore/Import/SQLDumpStatement.hpp"
#include "VessoraCore/Process/Command.hpp"
#include "VessoraCore/Process/ManagedProcess.hpp"
#include "tests/Support/SQLDumpReference.hpp"
#include "tests/Support/TemporaryFolder.hpp"
#include "tests/Support/ThrownMessage.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <pwd.h>
#include <random>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace vessora {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeFile(const fs::path& file, std::string_view bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A statement as the server keeps it: without the blanks, control bytes and
// semicolons around it.
std::string asLogged(std::string_view text) {
    const auto trimmed = [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7F || byte == ';';
    };
    while (!text.empty() && trimmed(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && trimmed(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

// What differs between the statements preparation read and those the client
// sent, or the empty text. A statement read only as far as its examined
// text must begin the one sent.
std::string differingStatements(const std::vector<std::string>& read,
                                const std::vector<std::string>& sent) {
    for (std::size_t i = 0; i < std::max(read.size(), sent.size()); ++i) {
        const std::string mine = i < read.size() ? asLogged(read[i]) : "(none)";
        const std::string theirs = i < sent.size() ? asLogged(sent[i]) : "(none)";
        const bool cut = i < read.size() && read[i].size() >= SQLDumpStatement::headLimit;
        if (cut ? theirs.starts_with(mine) : theirs == mine)
            continue;
        return "statement " + std::to_string(i + 1) + " of " + std::to_string(sent.size()) +
               " sent:\n[" + theirs.substr(0, 400) + "]\nread as:\n[" + mine.substr(0, 400) + "]";
    }
    return "";
}

std::string loginName() {
    const passwd* entry = ::getpwuid(::geteuid());
    return entry ? entry->pw_name : "";
}

// Debian's MariaDB server with a private data folder and socket and no
// network; stopped when dropped.
class ScratchServer {
public:
    explicit ScratchServer(const fs::path& folder) : folder_(folder) {
        fs::create_directories(folder_ / "tmp");
        const CommandResult install =
            Command::run("/usr/bin/mariadb-install-db",
                         {"--no-defaults", "--datadir=" + (folder_ / "data").string(),
                          "--auth-root-authentication-method=socket",
                          "--auth-root-socket-user=" + loginName(), "--skip-test-db"},
                         {.timeout = 180, .environment = {{"TMPDIR", (folder_ / "tmp").string()}}});
        if (install.status != 0)
            throw std::runtime_error("mariadb-install-db failed:\n" + install.output);
        server_ = std::make_unique<ManagedProcess>(
            "MariaDB", "/usr/sbin/mariadbd",
            std::vector<std::string>{"--no-defaults", "--datadir=" + (folder_ / "data").string(),
                                     "--socket=" + socket().string(), "--skip-networking",
                                     "--pid-file=" + (folder_ / "mariadb.pid").string(),
                                     "--log-error=" + (folder_ / "error.log").string(),
                                     "--tmpdir=" + (folder_ / "tmp").string(),
                                     "--max-allowed-packet=64M"},
            folder_ / "server.log");
        for (int attempt = 0; attempt < 240 && server_->isRunning(); ++attempt) {
            if (sql("SELECT 1").status == 0)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        stop();
        throw std::runtime_error("MariaDB did not answer:\n" + readFile(folder_ / "error.log"));
    }
    ~ScratchServer() { stop(); }
    ScratchServer(const ScratchServer&) = delete;
    ScratchServer& operator=(const ScratchServer&) = delete;

    fs::path socket() const { return folder_ / "mysql.sock"; }

    std::vector<std::string> connection() const {
        return {"--no-defaults", "--socket=" + socket().string(), "--user=" + loginName(),
                "--default-character-set=utf8mb4"};
    }

    CommandResult sql(const std::string& statements) const {
        std::vector<std::string> arguments = connection();
        arguments.insert(arguments.end(), {"--batch", "--skip-column-names"});
        return Command::run("/usr/bin/mariadb", arguments, {.timeout = 60, .input = statements});
    }

    // One value, or the failure's output.
    std::string value(const std::string& query) const {
        const CommandResult result = sql(query);
        std::string text = result.status == 0 ? result.output : "failed: " + result.output;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        return text;
    }

    // The engine's client options for loading an import.
    CommandResult load(const fs::path& file, const std::string& database) const {
        std::vector<std::string> arguments = connection();
        arguments.insert(arguments.end(), {"--database=" + database, "--sandbox", "--binary-mode",
                                           "--local-infile=0", "--batch"});
        return Command::run("/usr/bin/mariadb", arguments,
                            {.timeout = 120, .inputFile = file, .outputLimit = 64000});
    }

    // The account that loads in these tests, as the engine's application
    // account does: rights on the one database `target` and nothing else.
    void addLoader() const {
        const CommandResult made =
            sql("CREATE USER 'loader'@'localhost';"
                "GRANT ALL PRIVILEGES ON `target`.* TO 'loader'@'localhost';"
                // Every byte of what the client sends, as it sent it.
                "SET GLOBAL general_log = 0; SET GLOBAL log_output = 'TABLE';"
                "ALTER TABLE mysql.general_log MODIFY argument MEDIUMTEXT "
                "CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL;");
        if (made.status != 0)
            throw std::runtime_error("The loader account could not be made:\n" + made.output);
    }

    // Statements run as the loader account.
    CommandResult sqlAsLoader(const std::string& statements) const {
        return Command::run("/usr/bin/mariadb",
                            {"--no-defaults", "--socket=" + socket().string(), "--user=loader",
                             "--default-character-set=utf8mb4", "--batch", "--skip-column-names"},
                            {.timeout = 60, .input = statements});
    }

    // Runs `file` through the client with the engine's options as the
    // loader into `target`, made empty first; `force` goes on past errors.
    CommandResult loadAsLoader(const fs::path& file, bool force) const {
        sql("DROP DATABASE IF EXISTS target; CREATE DATABASE target CHARACTER SET utf8mb4;");
        std::vector<std::string> arguments{"--no-defaults",     "--socket=" + socket().string(),
                                           "--user=loader",     "--default-character-set=utf8mb4",
                                           "--database=target", "--sandbox",
                                           "--binary-mode",     "--local-infile=0",
                                           "--skip-reconnect",  "--batch"};
        if (force)
            arguments.push_back("--force");
        return Command::run("/usr/bin/mariadb", arguments,
                            {.timeout = 120, .inputFile = file, .outputLimit = 1 << 20});
    }

    // Every statement the client sends the server for `file`, run as the
    // loader past errors, as the server's general log holds it.
    std::vector<std::string> sentStatements(const fs::path& file) const {
        sql("SET GLOBAL general_log = 1; TRUNCATE mysql.general_log;");
        loadAsLoader(file, true);
        const CommandResult logged =
            sql("SET GLOBAL general_log = 0; SELECT HEX(argument) FROM mysql.general_log WHERE "
                "user_host LIKE 'loader[loader]%' AND command_type = 'Query'");
        std::vector<std::string> statements;
        std::istringstream lines(logged.output);
        for (std::string line; std::getline(lines, line);) {
            std::string bytes;
            for (std::size_t i = 0; i + 1 < line.size(); i += 2)
                bytes += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
            statements.push_back(bytes);
        }
        return statements;
    }

    CommandResult dump(const fs::path& file, const std::vector<std::string>& options) const {
        std::vector<std::string> arguments = connection();
        arguments.push_back("--result-file=" + file.string());
        arguments.insert(arguments.end(), options.begin(), options.end());
        return Command::run("/usr/bin/mariadb-dump", arguments, {.timeout = 120});
    }

private:
    void stop() {
        if (!server_)
            return;
        server_->terminate();
        for (int i = 0; i < 300 && server_->isRunning(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (server_->isRunning()) {
            server_->signal(SIGKILL);
            for (int i = 0; i < 50 && server_->isRunning(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        server_.reset();
    }

    fs::path folder_;
    std::unique_ptr<ManagedProcess> server_;
};

const char* const kSchema = R"sql(
CREATE DATABASE shop CHARACTER SET utf8mb4;
USE shop;
CREATE TABLE blobs (id INT PRIMARY KEY, data LONGBLOB, note TEXT, `we\ird` INT, `a``b` INT);
INSERT INTO blobs VALUES
  (1, UNHEX('000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F202122232425262728292A2B2C2D2E2F303132333435363738393A3B3C3D3E3F404142434445464748494A4B4C4D4E4F505152535455565758595A5B5C5D5E5F606162636465666768696A6B6C6D6E6F707172737475767778797A7B7C7D7E7F808182838485868788898A8B8C8D8E8F909192939495969798999A9B9C9D9E9FA0A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B2B3B4B5B6B7B8B9BABBBCBDBEBFC0C1C2C3C4C5C6C7C8C9CACBCCCDCECFD0D1D2D3D4D5D6D7D8D9DADBDCDDDEDFE0E1E2E3E4E5E6E7E8E9EAEBECEDEEEFF0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF'),
   'it''s; a \\ back\\slash, "quotes", `ticks`, */ -- # /* and ;; $$', 1, 2),
  (2, UNHEX(REPEAT('5C27223B0A0D002A2F2D2D2360', 40000)), 'Grüße 🍰\r\nzweite Zeile', NULL, NULL),
  (3, '', NULL, NULL, NULL);
CREATE TABLE `odd;name` (`DELIMITER ;;` VARCHAR(40), `use shop` INT);
INSERT INTO `odd;name` VALUES ('\nDELIMITER ;;\nUSE other;\n', 7);
CREATE TABLE audit (entry VARCHAR(200));
CREATE TRIGGER blobs_audit AFTER INSERT ON blobs FOR EACH ROW
  INSERT INTO audit VALUES (CONCAT('row ', NEW.id, ';*/ done'));
DELIMITER $$
CREATE PROCEDURE add_row(IN n INT)
BEGIN
  -- a comment; with a quote ' in it
  INSERT INTO blobs (id, note) VALUES (n, CONCAT('added; ', n, ' */ $$'));
  SELECT "done;";
END$$
CREATE FUNCTION twice(x INT) RETURNS INT DETERMINISTIC
BEGIN
  DECLARE y INT;
  SET y = x * 2;
  RETURN y;
END$$
DELIMITER ;
CREATE VIEW notes AS SELECT id, '*/;' AS marker, note FROM blobs WHERE note IS NOT NULL;
CREATE VIEW `odd;view` AS SELECT `use shop` FROM `odd;name`;
)sql";

// Dumps that vary what the client and the server read each in their own
// way: comment lines and comments behind statements, quotes holding comment
// openers and delimiters, executable comments, DELIMITER commands, the
// sandbox line, CRLF line ends; every database statement names `shop`.
// Valid UTF-8 throughout, as the general log holds only that byte for byte.
class VariedDump {
public:
    explicit VariedDump(unsigned seed) : random_(seed) {}

    std::string build() {
        std::string text;
        if (pick(3) == 0)
            text += "/*M!999999\\- enable the sandbox mode */ \n";
        const int count = 4 + pick(16);
        for (int i = 0; i < count; ++i)
            text += statement();
        if (pick(4) == 0) {
            std::string crlf;
            for (const char c : text)
                crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
            text = crlf;
        }
        return text;
    }

private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

    const char* any(std::initializer_list<const char*> choices) {
        return choices.begin()[pick(static_cast<int>(choices.size()))];
    }

    std::string separator() {
        return any({"\n", "\n\n", "\n-- x\n", "\n--note\n", "\n-------\n", "\n-- ---\n", "\n#x\n",
                    "\n  --x;\n", "\n\t#x;\n", "\n/* c; */\n", "\n/* a\n;b */ ", " ",
                    "\n-- ;USE other\n", "\n#;DROP DATABASE x\n", "\n/* -- ' */ ", "\n--\n"});
    }

    std::string trailer() {
        return any({";", ";", "; -- c", ";#c", ";--x", "; /* c */", ";-- 'x"});
    }

    std::string value() {
        return any({"'a;b'",
                    "'it''s'",
                    "'back\\\\slash'",
                    "'-- not a comment'",
                    "'# nor this'",
                    "'/* nor */'",
                    "'*/;'",
                    "\"dq; -- #\"",
                    "'\\';USE x;'",
                    "\"it's\"",
                    "'Grüße 🍰'",
                    "'a\nb;c'",
                    "`x`",
                    "42",
                    "'\\\\'",
                    "\"a\"\"b;\"",
                    "'DELIMITER ;;'",
                    "'/*!40101 x */'",
                    "''",
                    "'\\n#'"});
    }

    std::string statement() {
        switch (pick(16)) {
        case 0:
        case 1:
            return separator() + "INSERT INTO t VALUES (" + value() + ", " + value() + ")" +
                   trailer();
        case 2:
            return separator() + "/*!40101 SET @a = " + value() + " */" + trailer();
        case 3:
            return separator() + "SELECT " + value() + " # c\n, 1" + trailer();
        case 4:
            return separator() +
                   any({"SELECT 1--x", "SELECT 2 --\x01", "SELECT 3 --\t", "SELECT 4--\x7f",
                        "SELECT 'x' \\- , 5"}) +
                   trailer();
        case 5:
            return separator() +
                   any({"DROP#x\nTABLE IF EXISTS u", "DROP-- x\nVIEW IF EXISTS v",
                        "drop/* c */table if exists w"}) +
                   trailer();
        case 6:
        case 7:
            return separator() +
                   any({"USE `shop`", "USE shop", "CREATE DATABASE IF NOT EXISTS `shop`",
                        "CREATE OR REPLACE DATABASE shop",
                        "ALTER DATABASE `shop` CHARACTER SET utf8mb4",
                        "ALTER SCHEMA shop COLLATE utf8mb4_bin", "ALTER DATABASE COMMENT 'c'",
                        "CREATE DATABASE /*!32312 IF NOT EXISTS*/ `shop` /*!40100 DEFAULT "
                        "CHARACTER SET utf8mb4 */ /*!80016 DEFAULT ENCRYPTION='N' */",
                        "CREATE SCHEMA shop DEFAULT ENCRYPTION = 'N' COMMENT 'a;b'", "use`shop`"}) +
                   trailer();
        case 8: {
            const std::string delimiter = any({";;", "$$", "//"});
            const std::string command =
                std::string(any({"DELIMITER ", "delimiter ", "  DELIMITER ", "DELIMITER\t"}));
            return "\n" + command + delimiter + "\nCREATE PROCEDURE p" +
                   std::to_string(pick(1000)) + "() BEGIN SELECT " + value() + "; SELECT 1; END" +
                   delimiter + separator() + "SELECT " + value() + delimiter + "\n" + command +
                   ";\n";
        }
        case 9:
            return separator() + "/*!50001 CREATE ALGORITHM=UNDEFINED */\n/*!50001 VIEW v" +
                   std::to_string(pick(1000)) + " AS SELECT " + value() + " AS x */" + trailer();
        case 10:
            return separator() + "/*!50003 CREATE*/ /*!50003 TRIGGER tr" +
                   std::to_string(pick(1000)) +
                   " BEFORE INSERT ON t FOR EACH ROW SET NEW.a = CONCAT(NEW.a, " + value() +
                   ") */" + trailer();
        case 11:
            return separator() + "CREATE TABLE IF NOT EXISTS t (a TEXT, b TEXT)" + trailer();
        case 12:
            return separator() + "/*!40101 SELECT 1 # c */\n, 2 */" + trailer();
        default:
            return separator() + "INSERT INTO t VALUES (" + value() + ", /* c */ " + value() + ")" +
                   trailer();
        }
    }

    std::mt19937 random_;
};

class SQLDumpIntegrationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (::geteuid() == 0)
            return;
        folder = std::make_unique<TemporaryFolder>("vessora-sqldump");
        server = std::make_unique<ScratchServer>(folder->path() / "server");
        const CommandResult created = server->sql(kSchema);
        ASSERT_EQ(created.status, 0) << created.output;
        server->addLoader();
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

    static fs::path path(const std::string& name) { return folder->path() / name; }

    // What a database holds, as comparable text: every table's rows in
    // hexadecimal, the triggers' and routines' bodies, the views' results.
    static std::string contents(const std::string& database) {
        const std::string d = "`" + database + "`";
        return server->value("SELECT id, HEX(data), HEX(note), `we\\ird`, `a``b` FROM " + d +
                             ".blobs ORDER BY id") +
               "\n" +
               server->value("SELECT HEX(`DELIMITER ;;`), `use shop` FROM " + d + ".`odd;name`") +
               "\n" + server->value("SELECT * FROM " + d + ".notes ORDER BY id") + "\n" +
               server->value("SELECT * FROM " + d + ".`odd;view`") + "\n" +
               server->value(
                   "SELECT TRIGGER_NAME, ACTION_STATEMENT FROM information_schema.TRIGGERS "
                   "WHERE TRIGGER_SCHEMA = '" +
                   database + "'") +
               "\n" +
               server->value("SELECT ROUTINE_NAME, ROUTINE_DEFINITION FROM "
                             "information_schema.ROUTINES WHERE ROUTINE_SCHEMA = '" +
                             database + "' ORDER BY ROUTINE_NAME") +
               "\n" + server->value("SELECT " + d + ".twice(21)");
    }

    static inline std::unique_ptr<TemporaryFolder> folder;
    static inline std::unique_ptr<ScratchServer> server;
};

TEST_F(SQLDumpIntegrationTest, ADatabaseDumpLoadsIntoTheTargetAndLeavesTheSourceAlone) {
    const std::string original = contents("shop");
    ASSERT_EQ(original.find("failed"), std::string::npos) << original;
    const CommandResult dumped =
        server->dump(path("shop.sql"), {"--databases", "shop", "--routines", "--triggers"});
    ASSERT_EQ(dumped.status, 0) << dumped.output;

    const SQLDump::Summary summary =
        SQLDump::prepare(path("shop.sql"), path("import.sql"), "shop_copy");
    EXPECT_EQ(summary.sourceDatabase, "shop");
    EXPECT_GT(summary.statementCount, 40);
    // Only the statements that create and select the database changed, and
    // the definers left out.
    std::string expected = SQLDumpTesting::withoutDefiners(readFile(path("shop.sql")));
    expected = SQLDumpTesting::selecting(
        expected, "CREATE DATABASE /*!32312 IF NOT EXISTS*/ `shop`", "shop_copy");
    expected = SQLDumpTesting::selecting(expected, "\nUSE `shop`;", "shop_copy");
    EXPECT_EQ(readFile(path("import.sql")), expected);

    // A row added after the dump shows whether loading touched the source.
    ASSERT_EQ(server->sql("INSERT INTO shop.audit VALUES ('after the dump')").status, 0);
    ASSERT_EQ(server->sql("CREATE DATABASE shop_copy").status, 0);
    const CommandResult loaded = server->load(path("import.sql"), "shop_copy");
    ASSERT_EQ(loaded.status, 0) << loaded.output;
    EXPECT_EQ(contents("shop_copy"), original);
    EXPECT_EQ(server->value("SELECT COUNT(*) FROM shop.audit WHERE entry = 'after the dump'"), "1");
    // The copied procedure and trigger work in their new database.
    ASSERT_EQ(server->sql("CALL shop_copy.add_row(4)").status, 0);
    EXPECT_EQ(server->value("SELECT entry FROM shop_copy.audit"), "row 4;*/ done");
    EXPECT_EQ(server->value("SELECT COUNT(*) FROM shop.blobs WHERE id = 4"), "0");
}

// A database with a comment: mariadb-dump writes it after the character set
// comment of its CREATE DATABASE, quoted, with a ";" and a quote inside.
// Every mode that dumps one database loads into the target; one that drops
// the database or dumps several is refused before anything is loaded.
TEST_F(SQLDumpIntegrationTest, ADatabaseWithACommentLoadsInEveryModeThatDumpsOneDatabase) {
    ASSERT_EQ(server
                  ->sql("CREATE DATABASE blog CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci "
                        "COMMENT 'The blog; it''s the main site /* */';"
                        "CREATE TABLE blog.posts (id INT PRIMARY KEY, title VARCHAR(80), body "
                        "TEXT);"
                        "INSERT INTO blog.posts VALUES (1, 'Hello; world', 'Grüße 🍰'), "
                        "(2, 'it''s', NULL);")
                  .status,
              0);
    const std::string rows = "SELECT id, HEX(title), HEX(body) FROM %.posts ORDER BY id";
    const auto contents = [&](const std::string& database) {
        std::string query = rows;
        query.replace(query.find('%'), 1, "`" + database + "`");
        return server->value(query);
    };
    const std::string original = contents("blog");
    ASSERT_EQ(original.find("failed"), std::string::npos) << original;

    const std::vector<std::vector<std::string>> modes{
        {"--databases", "blog"},
        {"--databases", "blog", "--compact"},
        {"--databases", "blog", "--skip-comments"},
        {"--databases", "blog", "--skip-opt"},
        {"--databases", "blog", "--skip-extended-insert", "--complete-insert"},
        {"--databases", "blog", "--hex-blob", "--single-transaction", "--routines", "--events"},
        {"--databases", "blog", "--compatible=ansi"},
        {"--databases", "blog", "--insert-ignore", "--tz-utc", "--quote-names"},
        {"--databases", "blog", "--replace", "--no-tablespaces", "--add-locks"},
        {"--databases", "blog", "--dump-date", "--order-by-primary", "--skip-quote-names"},
    };
    int copy = 0;
    for (const std::vector<std::string>& mode : modes) {
        std::string described;
        for (const std::string& option : mode)
            described += option + " ";
        const fs::path file = path("blog.sql");
        const CommandResult dumped = server->dump(file, mode);
        ASSERT_EQ(dumped.status, 0) << dumped.output;
        std::string text = readFile(file);
        ASSERT_NE(text.find("COMMENT 'The blog; it''s the main site /* */'"), std::string::npos)
            << described << text;
        const std::string target = "blog_copy" + std::to_string(++copy);
        const SQLDump::Summary summary = SQLDump::prepare(file, path("import.sql"), target);
        // Under the dump's ANSI_QUOTES mode "blog" is the name blog.
        EXPECT_EQ(summary.sourceDatabase, "blog") << described;
        const std::string prepared = readFile(path("import.sql"));
        EXPECT_EQ(prepared.find("CREATE DATABASE"), std::string::npos) << described;
        EXPECT_EQ(prepared, SQLDumpTesting::reference(text, target).output) << described;
        // Made as the engine makes an environment's database: the dump's
        // own CREATE DATABASE is exchanged, and a mode without table
        // options leaves the character set to the database's.
        ASSERT_EQ(server->sql("CREATE DATABASE " + target + " CHARACTER SET utf8mb4").status, 0);
        const CommandResult loaded = server->load(path("import.sql"), target);
        ASSERT_EQ(loaded.status, 0) << described << loaded.output;
        EXPECT_EQ(contents(target), original) << described;
    }

    // As a MySQL 8 server writes it, with an encryption clause MariaDB skips.
    {
        const fs::path file = path("blog-mysql8.sql");
        ASSERT_EQ(server->dump(file, {"--databases", "blog"}).status, 0);
        std::string text = readFile(file);
        const std::string charset = "COLLATE utf8mb4_general_ci */";
        const std::size_t at = text.find(charset);
        ASSERT_NE(at, std::string::npos) << text;
        text.insert(at + charset.size(), " /*!80016 DEFAULT ENCRYPTION='N' */");
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        EXPECT_EQ(SQLDump::prepare(file, path("import.sql"), "blog_mysql8").sourceDatabase, "blog");
        ASSERT_EQ(server->sql("CREATE DATABASE blog_mysql8 CHARACTER SET utf8mb4").status, 0);
        const CommandResult loaded = server->load(path("import.sql"), "blog_mysql8");
        ASSERT_EQ(loaded.status, 0) << loaded.output;
        EXPECT_EQ(contents("blog_mysql8"), original);
    }

    // phpMyAdmin's form: its own header and CREATE DATABASE, the rows
    // written the way it writes them.
    {
        const fs::path file = path("blog-phpmyadmin.sql");
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            << "-- phpMyAdmin SQL Dump\n-- version 5.2.1\n\n"
               "SET SQL_MODE = \"NO_AUTO_VALUE_ON_ZERO\";\nSTART TRANSACTION;\n"
               "SET time_zone = \"+00:00\";\n\n\n"
               "/*!40101 SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT */;\n"
               "/*!40101 SET NAMES utf8mb4 */;\n\n--\n-- Database: `blog`\n--\n"
               "CREATE DATABASE IF NOT EXISTS `blog` DEFAULT CHARACTER SET utf8mb4 COLLATE "
               "utf8mb4_general_ci;\nUSE `blog`;\n\n"
               "CREATE TABLE `posts` (\n  `id` int(11) NOT NULL,\n  `title` varchar(80) "
               "DEFAULT NULL,\n  `body` text DEFAULT NULL\n) ENGINE=InnoDB DEFAULT "
               "CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;\n\n"
               "INSERT INTO `posts` (`id`, `title`, `body`) VALUES\n"
               "(1, 'Hello; world', 'Grüße 🍰'),\n(2, 'it\\'s', NULL);\n\n"
               "ALTER TABLE `posts`\n  ADD PRIMARY KEY (`id`);\nCOMMIT;\n\n"
               "/*!40101 SET CHARACTER_SET_CLIENT=@OLD_CHARACTER_SET_CLIENT */;\n";
        EXPECT_EQ(SQLDump::prepare(file, path("import.sql"), "blog_pma").sourceDatabase, "blog");
        ASSERT_EQ(server->sql("CREATE DATABASE blog_pma CHARACTER SET utf8mb4").status, 0);
        const CommandResult loaded = server->load(path("import.sql"), "blog_pma");
        ASSERT_EQ(loaded.status, 0) << loaded.output;
        EXPECT_EQ(contents("blog_pma"), original);
    }

    // The modes that cannot load into one database are still refused.
    ASSERT_EQ(server->dump(path("drop.sql"), {"--databases", "blog", "--add-drop-database"}).status,
              0);
    EXPECT_EQ(thrownMessage([&] { SQLDump::prepare(path("drop.sql"), path("import.sql"), "x"); }),
              "The dump drops a database. Export a single application database without DROP "
              "DATABASE.");
    ASSERT_EQ(server->dump(path("two.sql"), {"--databases", "blog", "shop"}).status, 0);
    EXPECT_EQ(thrownMessage([&] { SQLDump::prepare(path("two.sql"), path("import.sql"), "x"); }),
              "This dump selects multiple databases. Export one application database at a time.");
    EXPECT_EQ(contents("blog"), original);
}

TEST_F(SQLDumpIntegrationTest, ATableDumpWithoutDatabaseStatementsPassesByteForByte) {
    const std::string original = contents("shop");
    const CommandResult dumped = server->dump(
        path("tables.sql"), {"--skip-extended-insert", "--routines", "--triggers", "shop"});
    ASSERT_EQ(dumped.status, 0) << dumped.output;
    const SQLDump::Summary summary =
        SQLDump::prepare(path("tables.sql"), path("tables-import.sql"), "shop_rows");
    EXPECT_EQ(summary.sourceDatabase, std::nullopt);
    EXPECT_EQ(readFile(path("tables-import.sql")),
              SQLDumpTesting::withoutDefiners(readFile(path("tables.sql"))));
    ASSERT_EQ(server->sql("CREATE DATABASE shop_rows").status, 0);
    const CommandResult loaded = server->load(path("tables-import.sql"), "shop_rows");
    ASSERT_EQ(loaded.status, 0) << loaded.output;
    EXPECT_EQ(contents("shop_rows"), original);
}

// The invariant over many dumps: the statements preparation reads are the
// statements the real client sends the server (its general log), and an
// accepted dump, prepared and loaded as an account with rights on the target
// alone, runs nothing outside it. The corpus: mariadb-dump's modes, the
// shapes the client reads in its own way, and generated variations of
// comments, quotes and executable comments.
TEST_F(SQLDumpIntegrationTest, PreparationReadsTheStatementsTheClientSendsAndTouchesNothingElse) {
    std::vector<std::pair<std::string, std::string>> corpus;
    // With --hex-blob the binary rows stay UTF-8, which the log keeps as is.
    const std::vector<std::vector<std::string>> modes{
        {"--databases", "shop"},
        {"--databases", "shop", "--routines", "--triggers"},
        {"--databases", "shop", "--compact", "--routines"},
        {"--databases", "shop", "--skip-comments", "--skip-extended-insert"},
        {"--databases", "shop", "--skip-opt"},
        {"--databases", "shop", "--compatible=ansi", "--routines"},
        {"shop", "--routines", "--triggers"},
        {"--databases", "shop", "--add-drop-table", "--complete-insert", "--insert-ignore"},
        {"--databases", "shop", "--no-data", "--routines", "--events"},
        {"--databases", "shop", "--replace", "--tz-utc", "--order-by-primary"}};
    for (std::vector<std::string> mode : modes) {
        mode.push_back("--hex-blob");
        std::string described = "mariadb-dump";
        for (const std::string& option : mode)
            described += " " + option;
        ASSERT_EQ(server->dump(path("mode.sql"), mode).status, 0) << described;
        corpus.emplace_back(described, readFile(path("mode.sql")));
    }
    for (const char* shape :
         {"-- ------------------------------------------------------\n--note\nUSE `shop`;\n"
          "CREATE TABLE t (a TEXT, b TEXT);\n",
          "SELECT 1;--x;\nUSE `shop`;\n-------\nSELECT 2\n--x\n;\n",
          "CREATE OR REPLACE DATABASE `shop`;\nALTER DATABASE `shop` CHARACTER SET utf8mb4 ;\n"
          "ALTER DATABASE COMMENT 'c';\n",
          "CREATE DATABASE shop DEFAULT ENCRYPTION='N' /*!80016 DEFAULT ENCRYPTION='N' */;\n",
          "/*M!999999\\- enable the sandbox mode */\nDELIMITER $$\nSELECT 1$$;\n\\-\n--x\nSELECT "
          "2;\n",
          "SELECT 1; DELIMITER $$ ;\nSELECT 2; SELECT 3$$\nDELIMITER ;\nSELECT 4;\n",
          "DELIMITER ;;\r\nSELECT 1;; SELECT 2;;\r\nDELIMITER ;\r\nSELECT 3; SELECT 4;\r\n",
          "/*!40101 SELECT /* c */ 1 */;\nSELECT 2;\n*/ SELECT 3;\n",
          "SELECT 1 --\x01;SELECT 2 --\x0b;SELECT 3;\n"})
        corpus.emplace_back(shape, shape);
    for (unsigned seed = 1; seed <= 80; ++seed)
        corpus.emplace_back("varied dump " + std::to_string(seed), VariedDump(seed).build());

    const std::string databases = "SELECT GROUP_CONCAT(SCHEMA_NAME ORDER BY SCHEMA_NAME) FROM "
                                  "information_schema.SCHEMATA WHERE SCHEMA_NAME <> 'target'";
    const std::string otherDatabases = server->value(databases);
    const std::string shop = contents("shop");
    int accepted = 0;
    for (const auto& [name, text] : corpus) {
        const SQLDumpTesting::Prepared prepared = SQLDumpTesting::scanned(text, "target");
        const SQLDumpTesting::Prepared reference = SQLDumpTesting::reference(text, "target");
        EXPECT_EQ(prepared.error, reference.error) << name;
        if (!prepared.error.empty())
            continue;
        ++accepted;
        EXPECT_EQ(prepared.output, reference.output) << name;
        EXPECT_EQ(prepared.statements, reference.statements) << name;
        writeFile(path("corpus.sql"), text);
        EXPECT_EQ(
            differingStatements(prepared.statements, server->sentStatements(path("corpus.sql"))),
            "")
            << name;
        // Prepared and loaded past every error, nothing is refused access to
        // another database.
        writeFile(path("corpus-prepared.sql"), prepared.output);
        const CommandResult loaded = server->loadAsLoader(path("corpus-prepared.sql"), true);
        EXPECT_EQ(loaded.output.find("ERROR 1044"), std::string::npos) << name << loaded.output;
    }
    EXPECT_EQ(server->value(databases), otherDatabases);
    EXPECT_EQ(contents("shop"), shop);
    // Most of the corpus is accepted, so the comparison is not of nothing.
    EXPECT_GE(accepted, 70) << corpus.size();
}

// A CREATE DATABASE that lacks its semicolon before a statement written in
// an executable comment: the client sends both as one statement, which the
// server refuses. Exchanged for a selection, the second would be lost, so
// preparation refuses it, naming the line.
// The counts an import holds the server to, over many dumps whose database
// statements stand in and out of version gates: prepared for the server's
// own release and loaded with the engine's options, the server runs as many
// selections and alterations as preparation counted, no more and no fewer.
TEST_F(SQLDumpIntegrationTest, TheDatabaseStatementsCountedAreThoseTheServerRuns) {
    const SQLDumpRelease exact = SQLDumpTesting::releaseOf(server->value("SELECT VERSION()"));
    ASSERT_EQ(server->sql("CREATE DATABASE IF NOT EXISTS target;").status, 0);
    const char* const statements[] = {"USE `shop`",
                                      "use shop",
                                      "CREATE DATABASE IF NOT EXISTS `shop` CHARACTER SET latin1",
                                      "CREATE SCHEMA IF NOT EXISTS shop",
                                      "ALTER DATABASE `shop` CHARACTER SET latin1",
                                      "ALTER SCHEMA shop COLLATE utf8mb4_bin",
                                      "ALTER DATABASE COMMENT 'c'",
                                      "ALTER DATABASE /*!40101 `shop` */ CHARSET utf8mb4",
                                      "ALTER DATABASE `shop` COMMENT 'it''s; x'",
                                      "CREATE TABLE IF NOT EXISTS t (a INT)",
                                      "SELECT 1"};
    // Those that 10.11 runs, then those it skips.
    const char* const gates[] = {
        "",          "",          "/*!40101 ",   "/*!100600 ", "/*M!100000 ", "/*!50700 ",
        "/*!80016 ", "/*!99999 ", "/*M!110400 ", "/*!110400 ", "/*M!999999 "};
    const std::size_t skipping = 5;
    std::mt19937 random(20261212);
    const auto status = [&] {
        const std::string counts =
            server->value("SELECT VARIABLE_NAME, VARIABLE_VALUE FROM "
                          "information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME IN "
                          "('COM_ALTER_DB', 'COM_CHANGE_DB') ORDER BY 1");
        std::istringstream lines(counts);
        std::int64_t altered = -1;
        std::int64_t changed = -1;
        std::string name;
        lines >> name >> altered >> name >> changed;
        return std::pair(changed, altered);
    };
    std::int64_t skipped = 0;
    for (int round = 0; round < 120; ++round) {
        std::string dump = "SELECT 0;\n";
        const std::size_t count = 1 + random() % 6;
        for (std::size_t k = 0; k < count; ++k) {
            const std::string statement = statements[random() % std::size(statements)];
            // Gates do not nest.
            const std::size_t gate =
                statement.find("/*") == std::string::npos ? random() % std::size(gates) : 0;
            skipped += gate >= skipping && statement.starts_with("ALTER");
            dump += gates[gate] + statement + (gates[gate][0] ? " */" : "") + ";\n";
        }
        SQLDumpTesting::PieceSource source(dump);
        SQLDumpTesting::StringSink sink;
        const SQLDump::Summary summary =
            SQLDumpScanner::scan(source, sink, "target", SQLDumpScanner::defaultWindow, {}, exact);
        writeFile(path("counted.sql"), sink.bytes());
        const auto before = status();
        const CommandResult loaded = server->load(path("counted.sql"), "target");
        ASSERT_EQ(loaded.status, 0) << dump << loaded.output;
        const auto after = status();
        EXPECT_EQ(after.first - before.first, summary.selections) << dump;
        EXPECT_EQ(after.second - before.second, summary.alterations) << dump;
    }
    EXPECT_GT(skipped, 40);
}

TEST_F(SQLDumpIntegrationTest, ACreatedDatabaseRunningOnIntoAnExecutableCommentIsRefused) {
    for (const std::string& written :
         {std::string("/*!40101 SET character_set_client = utf8 */"),
          std::string(
              "/*!50001 CREATE ALGORITHM=UNDEFINED */\n/*!50001 VIEW `v` AS SELECT 1 AS `x` */"),
          std::string("/*!50003 CREATE*/ /*!50017 DEFINER=`loader`@`localhost`*/ /*!50003 TRIGGER "
                      "t BEFORE INSERT ON x FOR EACH ROW SET NEW.a = 1 */")}) {
        const std::string text =
            "SELECT 1;\n\nCREATE DATABASE `shop`\n" + written + ";\nSELECT 2;\n";
        writeFile(path("runs-on.sql"), text);
        const std::vector<std::string> sent = server->sentStatements(path("runs-on.sql"));
        ASSERT_EQ(sent.size(), 3u) << written;
        EXPECT_EQ(asLogged(sent[1]), "CREATE DATABASE `shop`\n" + written);
        const CommandResult loaded = server->loadAsLoader(path("runs-on.sql"), false);
        EXPECT_NE(loaded.status, 0);
        EXPECT_NE(loaded.output.find("ERROR 1064 (42000) at line 3"), std::string::npos)
            << loaded.output;
        EXPECT_EQ(thrownMessage(
                      [&] { SQLDump::prepare(path("runs-on.sql"), path("import.sql"), "target"); }),
                  "The statement on line 3 of the SQL file selects a database but does not end "
                  "after its name, so the statements after it would be lost. Add the missing "
                  "semicolon, or export the dump again.")
            << written;
    }
}

// The client's own readings that preparation follows or refuses, as the
// server's general log shows them: a second byte-order mark is dropped by
// the client, a backslash that ends a line inside a quote turns the line
// feed into a NUL byte and eats the next line's first byte, and executable
// comments without a word may fill more than the examined head.
TEST_F(SQLDumpIntegrationTest, WhatTheClientSendsForMarksLineEndsAndEmptyCommentsIsRead) {
    const std::string mark = "\xEF\xBB\xBF";
    writeFile(path("marks.sql"), mark + mark + "CREATE DATABASE `src`;\nSELECT 1;\n");
    const SQLDump::Summary summary =
        SQLDump::prepare(path("marks.sql"), path("import.sql"), "target");
    EXPECT_EQ(summary.sourceDatabase, "src");
    std::vector<std::string> sent = server->sentStatements(path("import.sql"));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(asLogged(sent[0]), "USE `target`");
    EXPECT_EQ(sent[1], "SELECT 1");

    const std::string lineEnd = "SELECT 'a\\\n''; USE other_db; SELECT '';\n";
    writeFile(path("line-end.sql"), lineEnd);
    sent = server->sentStatements(path("line-end.sql"));
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], std::string("SELECT 'a\\\0\n\n'", 14));
    EXPECT_EQ(sent[1], "USE other_db");
    EXPECT_EQ(SQLDumpTesting::scanned(lineEnd, "target").error, "escaped line end at byte 9");

    std::string empty;
    for (int i = 0; i < 2000; ++i)
        empty += "/*!*/";
    const std::string hidden = "SELECT 1;" + empty + " USE other_db;\n";
    writeFile(path("empty.sql"), hidden);
    sent = server->sentStatements(path("empty.sql"));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1], empty + " USE other_db");
    EXPECT_EQ(SQLDumpTesting::scanned(hidden, "target").error, "unended selection at byte 9");

    // Accepted: a DELIMITER statement behind other text, the longest
    // DELIMITER line the client keeps whole, fewer empty comments.
    for (const std::string& text :
         {std::string("SELECT 1; DELIMITER $$ ;USE `shop`$$SELECT 2$$\nDELIMITER ;\n"),
          "DELIMITER" + std::string(244, ' ') + "$$\nSELECT 1; SELECT 2$$\nUSE `shop`$$\n",
          "SELECT 1;" + empty.substr(0, 8000) + " USE `shop`;\n"}) {
        const SQLDumpTesting::Prepared prepared = SQLDumpTesting::scanned(text, "target");
        ASSERT_EQ(prepared.error, "") << text;
        writeFile(path("accepted.sql"), text);
        EXPECT_EQ(
            differingStatements(prepared.statements, server->sentStatements(path("accepted.sql"))),
            "")
            << text;
        writeFile(path("accepted-prepared.sql"), prepared.output);
        const CommandResult loaded = server->loadAsLoader(path("accepted-prepared.sql"), false);
        EXPECT_EQ(loaded.status, 0) << text << loaded.output;
    }
}

// mariadb-dump writes ALTER DATABASE for its own database around a trigger
// and routines made while the database had another collation. As written,
// a load as an account with rights on the target alone stops at the first
// with the server's access error; prepared, they act on the target, and the
// trigger and routines work there.
TEST_F(SQLDumpIntegrationTest, ADumpOfADatabaseWhoseCollationChangedAltersTheTarget) {
    ASSERT_EQ(server->sql("GRANT ALL PRIVILEGES ON `altered`.* TO 'loader'@'localhost';").status,
              0);
    const CommandResult made = server->sqlAsLoader(
        "CREATE DATABASE altered CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;\n"
        "USE altered;\nCREATE TABLE items (id INT PRIMARY KEY, name VARCHAR(40));\n"
        "CREATE TABLE audit (entry VARCHAR(80));\n"
        "CREATE TRIGGER items_audit AFTER INSERT ON items FOR EACH ROW\n"
        "  INSERT INTO audit VALUES (CONCAT('row ', NEW.id, ' ', NEW.name));\n"
        "DELIMITER $$\nCREATE PROCEDURE add_item(IN n INT)\nBEGIN\n"
        "  INSERT INTO items VALUES (n, CONCAT('item; ', n));\nEND$$\n"
        "CREATE FUNCTION twice(x INT) RETURNS INT DETERMINISTIC RETURN x * 2$$\nDELIMITER ;\n"
        "ALTER DATABASE altered CHARACTER SET latin1 COLLATE latin1_swedish_ci;\n"
        "INSERT INTO items VALUES (1, 'one');\n");
    ASSERT_EQ(made.status, 0) << made.output;
    ASSERT_EQ(server->sql("REVOKE ALL PRIVILEGES ON `altered`.* FROM 'loader'@'localhost';").status,
              0);
    ASSERT_EQ(
        server->dump(path("altered.sql"), {"--databases", "altered", "--routines", "--triggers"})
            .status,
        0);
    const std::string written = readFile(path("altered.sql"));
    ASSERT_NE(written.find("\nALTER DATABASE `altered` CHARACTER SET utf8mb4 COLLATE "
                           "utf8mb4_general_ci ;\n"),
              std::string::npos)
        << written;

    const CommandResult unprepared = server->loadAsLoader(path("altered.sql"), false);
    EXPECT_NE(unprepared.status, 0);
    EXPECT_NE(unprepared.output.find("ERROR 1044 (42000)"), std::string::npos) << unprepared.output;

    const SQLDump::Summary summary =
        SQLDump::prepare(path("altered.sql"), path("altered-import.sql"), "target");
    EXPECT_EQ(summary.sourceDatabase, "altered");
    const std::string prepared = readFile(path("altered-import.sql"));
    EXPECT_NE(prepared.find("\nALTER DATABASE `target` CHARACTER SET utf8mb4 COLLATE "
                            "utf8mb4_general_ci ;\n"),
              std::string::npos);
    EXPECT_NE(prepared.find("\nALTER DATABASE `target` CHARACTER SET latin1 COLLATE "
                            "latin1_swedish_ci ;\n"),
              std::string::npos);
    const CommandResult loaded = server->loadAsLoader(path("altered-import.sql"), false);
    ASSERT_EQ(loaded.status, 0) << loaded.output;

    const CommandResult used = server->sqlAsLoader(
        "CALL target.add_item(2);\nSELECT entry FROM target.audit ORDER BY entry;\n"
        "SELECT target.twice(21);\n");
    EXPECT_EQ(used.status, 0) << used.output;
    EXPECT_EQ(used.output, "row 1 one\nrow 2 item; 2\n42\n");
    // The trigger and routines keep the collation they were made under;
    // the target ends with the database's own, as the source has it.
    const std::string collations =
        "SELECT DEFAULT_COLLATION_NAME FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = '%';"
        "SELECT GROUP_CONCAT(DATABASE_COLLATION) FROM information_schema.ROUTINES WHERE "
        "ROUTINE_SCHEMA = '%';"
        "SELECT DATABASE_COLLATION FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = '%';";
    const auto collationsOf = [&](const std::string& database) {
        std::string query = collations;
        for (std::size_t at = query.find('%'); at != std::string::npos; at = query.find('%'))
            query.replace(at, 1, database);
        return server->value(query);
    };
    EXPECT_EQ(collationsOf("target"), collationsOf("altered"));
    EXPECT_EQ(collationsOf("altered"),
              "latin1_swedish_ci\nutf8mb4_general_ci,utf8mb4_general_ci\nutf8mb4_general_ci");
    EXPECT_EQ(server->value("SELECT COUNT(*) FROM altered.items"), "1");
}

// A trigger and a procedure whose double-quoted strings escape a double
// quote with a backslash: mariadb-dump sets the mode they were made under
// before each (without ANSI_QUOTES), so the client reads the escapes as
// such. Prepared, the dump loads as the application account would load it,
// and the trigger and procedure work in the target; the statements
// preparation reads are those the client sends, in the default form and in
// --compatible=ansi, whose header turns ANSI_QUOTES on.
TEST_F(SQLDumpIntegrationTest, ATriggerAndProcedureWithEscapedDoubleQuotesLoadAndWork) {
    ASSERT_EQ(server->sql("GRANT ALL PRIVILEGES ON `dq`.* TO 'loader'@'localhost';").status, 0);
    const CommandResult made = server->sqlAsLoader(
        "CREATE DATABASE dq;\nUSE dq;\nCREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(100));\n"
        "INSERT INTO t VALUES (1, 'it''s \"x\"');\nDELIMITER $$\n"
        "CREATE TRIGGER t_bi BEFORE INSERT ON t FOR EACH ROW SET NEW.v = CONCAT(NEW.v, "
        "\"\\\"q\\\"\")$$\n"
        "CREATE PROCEDURE say() SELECT \"He said \\\"no\\\" ;\" AS said$$\nDELIMITER ;\n");
    ASSERT_EQ(made.status, 0) << made.output;
    ASSERT_EQ(server->sql("REVOKE ALL PRIVILEGES ON `dq`.* FROM 'loader'@'localhost';").status, 0);

    for (const bool ansi : {false, true}) {
        std::vector<std::string> mode{"--databases", "dq", "--routines", "--triggers"};
        if (ansi)
            mode.push_back("--compatible=ansi");
        const fs::path file = path(ansi ? "dq-ansi.sql" : "dq.sql");
        ASSERT_EQ(server->dump(file, mode).status, 0);
        const std::string written = readFile(file);
        ASSERT_NE(written.find("/*!50003 SET sql_mode              = 'STRICT_TRANS_TABLES,"),
                  std::string::npos)
            << written;
        ASSERT_NE(written.find("SET NEW.v = CONCAT(NEW.v, \"\\\"q\\\"\")"), std::string::npos)
            << written;
        ASSERT_NE(written.find("SELECT \"He said \\\"no\\\" ;\" AS said"), std::string::npos);

        const SQLDumpTesting::Prepared read = SQLDumpTesting::scanned(written, "target");
        ASSERT_EQ(read.error, "") << ansi;
        EXPECT_EQ(read.statements, SQLDumpTesting::reference(written, "target").statements);
        EXPECT_EQ(differingStatements(read.statements, server->sentStatements(file)), "") << ansi;

        const SQLDump::Summary summary = SQLDump::prepare(file, path("dq-import.sql"), "target");
        EXPECT_EQ(summary.sourceDatabase, "dq") << ansi;
        if (ansi)
            continue; // mariadb-dump drops the procedure by a name the server reads as text
        const CommandResult loaded = server->loadAsLoader(path("dq-import.sql"), false);
        ASSERT_EQ(loaded.status, 0) << loaded.output;
        const CommandResult used =
            server->sqlAsLoader("CALL target.say();\nINSERT INTO target.t VALUES (2, 'b');\n"
                                "SELECT v FROM target.t ORDER BY id;\n");
        EXPECT_EQ(used.status, 0) << used.output;
        EXPECT_EQ(used.output, "He said \"no\" ;\nit's \"x\"\nb\"q\"\n");
    }
    EXPECT_EQ(server->value("SELECT COUNT(*) FROM dq.t"), "1");
}

} // namespace
} // namespace vessora
