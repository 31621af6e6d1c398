// Preparing dump files: the checks on the chosen file, the private output
// file, write failures, and whole dumps as mariadb-dump and phpMyAdmin write
// them.
#include "VessoraCore/Foundation/UserDefaults.hpp"
#include "VessoraCore/Foundation/VessoraError.hpp"
#include "VessoraCore/Import/SQLDump.hpp"
#include "tests/Support/SQLDumpReference.hpp"
#include "tests/Support/TemporaryFolder.hpp"
#include "tests/Support/ThrownMessage.hpp"

#include <gtest/gtest.h>

#include <map>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vessora {
namespace {

namespace fs = std::filesystem;

// Expected text when the chosen file fails the extension, emptiness, type or size check. The tests
// compare whole strings, so any change to the wording must be made here as well.
const std::string kFile = "Choose a nonempty, uncompressed .sql file of up to 512 MB.";
// Expected text when the output file cannot be created, for example because its parent folder is
// missing or the path is a directory.
const std::string kOutput = "Could not prepare private command input.";
// Expected text for a refused database name. The tests below show that "mysql" and "1shop" both
// get it.
const std::string kName = "Use 1–64 letters, numbers, underscores or hyphens for the database "
                          "name. Start with a letter or underscore. System names are reserved.";

// Reads the whole file in binary mode, so CR LF pairs and NUL bytes compare exactly. A file that
// cannot be opened gives an empty string, not an exception.
std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The temporary stream truncates or creates the file and closes at the end of the statement, so
// the bytes are on disk before prepare reads them. The string_view keeps embedded NUL bytes, which
// a C string would cut off.
void writeFile(const fs::path& file, std::string_view bytes) {
    std::ofstream(file, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// Each test gets its own temporary folder with a "staging" subfolder for the output and a fresh
// in-memory settings store.
class SQLDumpTest : public ::testing::Test {
protected:
    void SetUp() override {
        // With an in-memory store, a language a test sets never reaches the real settings or the
        // next test.
        UserDefaults::setStandard(UserDefaults::inMemory());
        // output() points into this folder, and prepare refuses an output whose parent is missing,
        // so the folder must exist before any test calls prepare.
        fs::create_directory(folder.path() / "staging");
    }
    // Clears the store installed in SetUp, so nothing after the test still uses it.
    void TearDown() override { UserDefaults::setStandard(nullptr); }

    // Writes the bytes under the given name and replaces any earlier file of that name. Many tests
    // reuse "dump.sql" for case after case.
    fs::path dump(const std::string& name, std::string_view bytes) const {
        const fs::path file = folder.path() / name;
        writeFile(file, bytes);
        return file;
    }
    // Returns the same path every time, so each prepare replaces what the previous call wrote.
    fs::path output() const { return folder.path() / "staging" / "import.sql"; }

    // Returns the message prepare throws. The tests treat an empty result as acceptance. The
    // default name "shop_db" is valid, so any refusal comes from the file itself.
    std::string refusal(const fs::path& source, const std::string& database = "shop_db") const {
        return thrownMessage([&] { SQLDump::prepare(source, output(), database); });
    }

    TemporaryFolder folder;
};

// prepare both counts statements and rewrites the dump. The expected output is the source with
// definers removed and its CREATE DATABASE and USE retargeted from `shop` to new_db.
TEST_F(SQLDumpTest, PreparesAMariaDBDumpAndAPhpMyAdminExport) {
    const fs::path fixtures = fs::path(VESSORA_FIXTURES_DIR) / "sqldump";
    SQLDump::Summary summary = SQLDump::prepare(fixtures / "mariadb-dump.sql", output(), "new_db");
    // 75 is the number of statements prepare counts in this fixture. The count comes from the
    // scan, not from the number of lines.
    EXPECT_EQ(summary.statementCount, 75);
    EXPECT_EQ(summary.sourceDatabase, "shop");
    std::string expected = SQLDumpTesting::withoutDefiners(readFile(fixtures / "mariadb-dump.sql"));
    expected = SQLDumpTesting::selecting(
        expected, "CREATE DATABASE /*!32312 IF NOT EXISTS*/ `shop`", "new_db");
    // The leading newline limits the pattern to a USE that begins a line.
    expected = SQLDumpTesting::selecting(expected, "\nUSE `shop`;", "new_db");
    EXPECT_EQ(readFile(output()), expected);
    // The character set and collation come from the dump itself: latin1 for this fixture and
    // utf8mb4 for the phpMyAdmin one.
    EXPECT_EQ(summary.characterSet, "latin1");
    EXPECT_EQ(summary.collation, "latin1_swedish_ci");

    // This call replaces the file the first call wrote at output().
    summary = SQLDump::prepare(fixtures / "phpmyadmin-export.sql", output(), "new_db");
    EXPECT_EQ(summary.statementCount, 25);
    EXPECT_EQ(summary.sourceDatabase, "shop");
    expected = SQLDumpTesting::withoutDefiners(readFile(fixtures / "phpmyadmin-export.sql"));
    expected =
        SQLDumpTesting::selecting(expected, "CREATE DATABASE IF NOT EXISTS `shop`", "new_db");
    expected = SQLDumpTesting::selecting(expected, "\nUSE `shop`;", "new_db");
    EXPECT_EQ(readFile(output()), expected);
    EXPECT_EQ(summary.characterSet, "utf8mb4");
    EXPECT_EQ(summary.collation, "utf8mb4_general_ci");
}

TEST_F(SQLDumpTest, TheSourceMustBeANonemptySqlFileOfAtMost512MiB) {
    // "dump.sql.gz" has the extension ".gz", and ".txt" is not ".sql". Both are refused even
    // though their text is valid.
    EXPECT_EQ(refusal(dump("dump.sql.gz", "SELECT 1;")), kFile);
    EXPECT_EQ(refusal(dump("dump.txt", "SELECT 1;")), kFile);
    // For std::filesystem a name that is only ".sql" is a stem with an empty extension, so it is
    // refused like any other extensionless file.
    EXPECT_EQ(refusal(dump(".sql", "SELECT 1;")), kFile);
    // An empty file is refused despite its .sql name.
    EXPECT_EQ(refusal(dump("empty.sql", "")), kFile);
    fs::create_directory(folder.path() / "folder.sql");
    // A directory is refused even though its name ends in .sql.
    EXPECT_EQ(refusal(folder.path() / "folder.sql"), kFile);
    // A pipe is refused without waiting for a writer.
    ASSERT_EQ(::mkfifo((folder.path() / "pipe.sql").c_str(), 0600), 0);
    // If prepare opened the FIFO with a blocking read, this test would hang instead of failing.
    EXPECT_EQ(refusal(folder.path() / "pipe.sql"), kFile);
    const fs::path large = dump("large.sql", "");
    // resize_file extends the file without writing data, so a file one byte over the limit costs
    // almost no disk space.
    fs::resize_file(large, SQLDump::largestFile + 1);
    EXPECT_EQ(refusal(large), kFile);
    // The name is checked before the file.
    EXPECT_EQ(refusal(folder.path() / "missing.sql", "mysql"), kName);
    // "1shop" starts with a digit. The file is fine, which shows the name alone causes the
    // refusal.
    EXPECT_EQ(refusal(dump("fine.sql", "SELECT 1;"), "1shop"), kName);
    // None of the refusals above creates the output file.
    EXPECT_FALSE(fs::exists(output()));
    // The extension in any letter case.
    EXPECT_EQ(SQLDump::prepare(dump("Dump.SQL", "SELECT 1;"), output(), "shop_db").statementCount,
              1);
}

// A USE without its delimiter would swallow the INSERT after it while the
// import reports success: refused, naming the statement's line.
TEST_F(SQLDumpTest, ASelectionWithoutItsDelimiterIsRefusedNamingItsLine) {
    const std::string sentence =
        "The statement on line 4 of the SQL file selects a database but does not end after its "
        "name, so the statements after it would be lost. Add the missing semicolon, or export the "
        "dump again.";
    const std::string statements =
        "CREATE TABLE t1 (a INT);\n-- a comment\n\nUSE shop\nINSERT INTO t1 VALUES (1);\n";
    EXPECT_EQ(refusal(dump("dump.sql", statements)), sentence);
    // Counted in the file as it is, a byte-order mark and a small window alike.
    EXPECT_EQ(refusal(dump("dump.sql", "\xEF\xBB\xBF" + statements)), sentence);
    const std::string far = std::string(3 << 20, ' ') + "\n";
    EXPECT_EQ(refusal(dump("dump.sql", "SELECT 1;" + far + "\n" + statements)),
              "The statement on line 6 of the SQL file selects a database but does not end after "
              "its name, so the statements after it would be lost. Add the missing semicolon, or "
              "export the dump again.");
    // A created database's clauses end where the server's grammar ends.
    EXPECT_EQ(refusal(dump("dump.sql", "CREATE TABLE t1 (a INT);\n-- a comment\n\n"
                                       "CREATE DATABASE `shop` COMMENT 'x'\n"
                                       "INSERT INTO t1 VALUES (1);\n")),
              sentence);
}

// What the client would read one way or another, depending on what the
// statements before did to the session, is refused naming its line.
TEST_F(SQLDumpTest, ReadingsThatDependOnTheSessionAreRefusedNamingTheirLine) {
    EXPECT_EQ(refusal(dump("dump.sql", "SELECT 1;\n-- note\n\\C gbk\nSELECT 2;\n")),
              "Line 3 of the SQL file holds the client command “\\C”, which would change how the "
              "client reads the rest of the file. Remove that command, or export the dump again.");
    // The line that left the mode unknown is named with the one refused.
    const std::string quote =
        "\xEF\xBB\xBF"
        "SET sql_mode = @never_set;\n\nINSERT INTO t VALUES ('x',\n\"a\\\";\nSELECT 2;\n\");\n";
    const std::string escape =
        "PREPARE s FROM @q;\nEXECUTE s;\nINSERT INTO t VALUES (1,\n'it\\'s');\n";
    EXPECT_EQ(refusal(dump("dump.sql", escape)),
              "Line 4 of the SQL file escapes a quote with a backslash inside a quoted value, "
              "which the client reads differently if the statement on line 2 turned on the "
              "NO_BACKSLASH_ESCAPES mode, as it may: it sets the sql_mode to a value or runs code "
              "that cannot be known before it runs. Double that quote, or set the sql_mode to a "
              "plain value after that statement.");
    EXPECT_EQ(refusal(dump("dump.sql", quote)),
              "Line 4 of the SQL file escapes a double quote with a backslash inside double "
              "quotes, which the client reads differently if the statement on line 1 turned on "
              "the ANSI_QUOTES mode, as it may: it sets the sql_mode to a value or runs code that "
              "cannot be known before it runs. Double that quote, or set the sql_mode to a plain "
              "value after that statement.");
    EXPECT_EQ(refusal(dump("dump.sql", "DELIMITER ;;\nCREATE PROCEDURE p() BEGIN SELECT 1; END;\n"
                                       "USE `shop`;;\n")),
              "Line 3 of the SQL file holds, after a semicolon within a statement, a statement "
              "that selects, creates or alters a database, which the server would run as it "
              "stands. Give it a delimiter of its own, or export the dump again.");
    // A mode changed within a text that the server reads on with it.
    const std::string within = "DELIMITER $$\nSELECT 1;\nSET sql_mode='ANSI_QUOTES';\n"
                               "SELECT 1 AS \"x\\\";\nDROP DATABASE shop;\n-- \"$$\n";
    EXPECT_EQ(refusal(dump("dump.sql", within)),
              "Line 3 of the SQL file changes the sql_mode within a statement that goes on after a "
              "semicolon, and the server would read line 4 with the new mode, unlike the client. "
              "End that statement right after the change, or export the dump again.");
    // In a multibyte set the dump chose, a character ending in a backslash
    // before a quote; one before any other byte reads alike.
    const std::string sjis = "SET NAMES sjis;\nINSERT INTO t VALUES ('\x83\\a');\n"
                             "INSERT INTO t VALUES\n('\x83\\'', 'x');\n";
    EXPECT_EQ(refusal(dump("dump.sql", sjis)),
              "Line 4 of the SQL file holds, in the multibyte character set the dump chose for "
              "the server, a character that ends in a backslash or backtick, which the client "
              "reads on its own. Export the dump in UTF-8 (utf8mb4), or export it again.");
    // substr(15) drops "SET NAMES sjis;" (15 bytes) but keeps its newline, so the lines stay where
    // they were. Under utf8mb4 the same bytes are accepted.
    EXPECT_EQ(refusal(dump("dump.sql", "SET NAMES utf8mb4;\n" + sjis.substr(15))), "");
    EXPECT_EQ(refusal(dump("dump.sql", sjis.substr(0, 46))), "");
    // The lowest lead byte of each such set (Shift-JIS's "―" is 0x81 0x5C);
    // a byte below it is a character of its own.
    for (const char* set : {"sjis", "cp932", "gbk", "gb18030"}) {
        const std::string lead =
            std::string("SET NAMES ") + set +
            ";\nINSERT INTO t VALUES ('a');\nINSERT INTO t VALUES ('\x81\\'');\n";
        EXPECT_EQ(refusal(dump("dump.sql", lead)),
                  "Line 3 of the SQL file holds, in the multibyte character set the dump chose for "
                  "the server, a character that ends in a backslash or backtick, which the client "
                  "reads on its own. Export the dump in UTF-8 (utf8mb4), or export it again.")
            << set;
        std::string below = lead;
        // Replacing the lead byte with 0x7f, which is below it, makes the backslash an ordinary
        // escape, so the same text is accepted.
        below[below.find('\x81')] = '\x7f';
        EXPECT_EQ(refusal(dump("dump.sql", below)), "") << set;
    }
    // The same refusal for the escape case in three languages. The language is read from
    // "Vessora.language" at each prepare call.
    const std::map<std::string, std::string> translated = {
        {"de", "Zeile 4 der SQL-Datei maskiert ein Anführungszeichen innerhalb eines Werts in "
               "Anführungszeichen mit einem Backslash, was der Client anders liest, falls die "
               "Anweisung in Zeile 2 den Modus NO_BACKSLASH_ESCAPES eingeschaltet hat, wie sie es "
               "kann: Sie setzt den sql_mode auf einen Wert oder führt Code aus, der sich vor "
               "seiner Ausführung nicht kennen lässt. Verdopple dieses Anführungszeichen oder "
               "setze den sql_mode nach dieser Anweisung auf einen einfachen Wert."},
        {"fr", "La ligne 4 du fichier SQL échappe un guillemet par une barre oblique inverse "
               "dans une valeur entre guillemets, ce que le client lit autrement si l’instruction "
               "de la ligne 2 a activé le mode NO_BACKSLASH_ESCAPES, comme elle le peut : elle "
               "donne au sql_mode une valeur ou exécute du code qu’on ne peut connaître avant son "
               "exécution. Doublez ce guillemet, ou donnez au sql_mode une valeur simple après "
               "cette instruction."},
        {"it", "La riga 4 del file SQL fa l’escape di un apice con una barra rovesciata in un "
               "valore tra apici, che il client legge diversamente se l’istruzione alla riga 2 ha "
               "attivato la modalità NO_BACKSLASH_ESCAPES, come può fare: imposta il sql_mode a un "
               "valore o esegue codice che non si può conoscere prima che venga eseguito. "
               "Raddoppia quell’apice, o imposta il sql_mode a un valore semplice dopo "
               "quell’istruzione."}};
    for (const auto& [language, text] : translated) {
        UserDefaults::standard()->set("Vessora.language", language);
        EXPECT_EQ(refusal(dump("dump.sql", escape)), text) << language;
        // Only " 3 " is checked, so the line number must survive translation without fixing the
        // wording of the longer message.
        EXPECT_NE(refusal(dump("dump.sql", within)).find(" 3 "), std::string::npos) << language;
    }
    UserDefaults::standard()->set("Vessora.language", "en");
}

// The client mangles a line end that a backslash escapes inside a quote:
// refused in the user's words, naming the backslash's line.
TEST_F(SQLDumpTest, ABackslashEndingALineInsideAQuoteIsRefusedNamingItsLine) {
    const std::string text = "SELECT 1;\nINSERT INTO t VALUES ('a',\n'b\\\n''; USE other_db; "
                             "SELECT ''');\n";
    EXPECT_EQ(refusal(dump("dump.sql", text)),
              "Line 3 of the SQL file ends with a backslash inside a quoted value, which the "
              "client reads wrongly: it loses the first character of the next line. Write that "
              "line break as \\n, or export the dump again.");
    UserDefaults::standard()->set("Vessora.language", "fr");
    EXPECT_EQ(refusal(dump("dump.sql", text)),
              "La ligne 3 du fichier SQL se termine par une barre oblique inverse à l’intérieur "
              "d’une valeur entre guillemets, ce que le client lit mal : il perd le premier "
              "caractère de la ligne suivante. Écrivez ce saut de ligne sous la forme \\n ou "
              "exportez à nouveau le dump.");
    UserDefaults::standard()->set("Vessora.language", "en");
}

// A compressed or binary file named .sql is refused before anything is
// written, in a sentence that says so, whatever a lucky scan would make of it.
TEST_F(SQLDumpTest, ACompressedOrBinaryFileIsRefusedAsNotPlainText) {
    // The message names the file, so the expected text holds "dump.sql".
    const std::string notText = "The SQL file “dump.sql” is not plain SQL text: it looks "
                                "compressed or binary. Choose an uncompressed .sql file.";
    const std::string statement = "INSERT INTO t VALUES (1);\n";
    // Each start is a byte sequence the scan must treat as compressed or binary. The explicit
    // lengths keep the embedded NUL bytes that the plain string constructor would stop at. The
    // last two are ASCII text followed by NULs, and ASCII letters interleaved with zero bytes.
    for (const std::string& start :
         {std::string("\x1f\x8b\x08\x00", 4), std::string("PK\x03\x04"), std::string("BZh91AY"),
          std::string("\xfd"
                      "7zXZ\0",
                      6),
          std::string("\x28\xb5\x2f\xfd"), std::string("SELECT 1;\0\0\0", 12),
          std::string("S\0E\0L\0", 6)}) {
        EXPECT_EQ(refusal(dump("dump.sql", start + statement)), notText) << start;
        // Nothing is written for any refused start.
        EXPECT_FALSE(fs::exists(output()));
    }
    // Bytes of every other value, as unescaped binary strings hold them, pass.
    std::string binary = "INSERT INTO t VALUES ('";
    // Bytes 1 to 255 except the quote and backslash sit inside a single-quoted value. Acceptance
    // shows that control and high bytes within a value are not taken for binary.
    for (int byte = 1; byte < 256; ++byte)
        if (byte != '\'' && byte != '\\')
            binary += char(byte);
    // The whole INSERT, however many odd bytes it holds, counts as one statement.
    EXPECT_EQ(
        SQLDump::prepare(dump("dump.sql", binary + "');\n"), output(), "shop_db").statementCount,
        1);
}

// A web page saved as .sql and mariadb-dump's XML export begin with "<"
// after an optional byte-order mark and blanks; no SQL text does. They are
// refused before anything is written, whatever the scanner would make of
// them; every SQL beginning passes, also with "<" later in the text.
TEST_F(SQLDumpTest, AnHTMLOrXMLFileIsRefusedAndNoSQLBeginningIs) {
    const std::string notSQL = "The file “dump.sql” is an HTML or XML file, not an SQL dump. "
                               "Export the database as SQL statements, then choose that file.";
    // These fixtures hold real dump heads and exports that test what the file begins with.
    const fs::path fixtures = fs::path(VESSORA_FIXTURES_DIR) / "sqldump-first-content";
    const std::vector<std::string> leads{"", "\xEF\xBB\xBF"};
    // The long runs reach past the first read of the file's start.
    const std::vector<std::string> blanks{
        "", " ", "\t", "\n", "\r\n", " \t\r\n\n\t ", std::string(40000, ' ') + "\n", [] {
            // 20,000 CR LF pairs make 40,000 bytes of line breaks before the content.
            std::string lines;
            for (int line = 0; line < 20000; ++line)
                lines += "\r\n";
            return lines;
        }()};

    // Page and XML texts that begin with "<". The last entry, a lone "<", is the shortest such
    // file.
    std::vector<std::string> markup{
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head><meta charset=\"utf-8\"><title>Sign in – "
        "Backups</title></head>\n<body><form method=\"post\"><input name=\"user\"></form>\n"
        "<script>var next = '/backup.sql';</script></body>\n</html>\n",
        "<!doctype html><html><body><p>It's gone; try again.</p></body></html>",
        "<html>\n<head><title>404 Not Found</title></head>\n<body>\n<center><h1>404 Not "
        "Found</h1></center>\n</body>\n</html>\n",
        "<!-- saved from url=(0036)https://example.com/db/export.php -->\n<html></html>\n",
        "<?xml version=\"1.0\"?>\n<mysqldump><database name=\"shop\"></database></mysqldump>\n",
        "<",
    };
    // Real XML exports from the fixtures are added to the hand-written ones.
    for (const char* real : {"mariadb-dump-xml.sql", "mariadb-dump-xml-no-data.sql"})
        markup.push_back(readFile(fixtures / real));
    // 2 leads × 8 blanks × 8 texts gives 128 refused cases.
    for (const std::string& lead : leads)
        for (const std::string& blank : blanks)
            for (const std::string& text : markup) {
                // Removing the output first makes the following existence check speak for this
                // case alone.
                fs::remove(output());
                // The failure message shows the lead and blank sizes and the first 40 characters,
                // which identify the case.
                EXPECT_EQ(refusal(dump("dump.sql", lead + blank + text)), notSQL)
                    << lead.size() << " " << blank.size() << " " << text.substr(0, 40);
                EXPECT_FALSE(fs::exists(output()));
            }

    // Openings that hide a "<" in a comment, a value, an expression or a name, along with
    // lowercase and parenthesised starts and a statement with no final semicolon. Every one must
    // pass.
    std::vector<std::string> statements{
        "-- MariaDB dump 10.19\n--\nSELECT 1;\n",
        "--\n-- <html>\n--\nSELECT 1;\n",
        "/*!40101 SET NAMES utf8mb4 */;\n",
        "/*M!999999\\- enable the sandbox mode */ \nCREATE TABLE t (a INT);\n",
        "/* <?xml version=\"1.0\"?> */ SELECT 1;\n",
        "# <!DOCTYPE html>\nSELECT 1;\n",
        "SET NAMES utf8mb4;\n",
        "set sql_mode = '';\n",
        "SELECT '<html>' AS page;\n",
        "INSERT INTO t VALUES ('<b>bold</b>'), ('a < b');\n",
        "select 1 < 2;\n",
        "(SELECT 1) UNION (SELECT 2);\n",
        "DELIMITER ;;\nCREATE PROCEDURE p() SELECT '<p>';;\nDELIMITER ;\n",
        "USE `<shop>`;\nCREATE TABLE t (a INT);\n",
        "SELECT 1",
    };
    for (const char* real :
         {"mariadb-dump-default.sql", "mariadb-dump-compact.sql", "mariadb-dump-compact-rows.sql",
          "mariadb-dump-ansi.sql", "mariadb-dump-skip-comments.sql", "mariadb-dump-skip-opt.sql",
          "mariadb-dump-tables.sql"})
        statements.push_back(readFile(fixtures / real));
    for (const char* real : {"mariadb-dump.sql", "phpmyadmin-export.sql"})
        statements.push_back(readFile(fs::path(VESSORA_FIXTURES_DIR) / "sqldump" / real));
    // 2 leads × 8 blanks × 24 texts gives 384 accepted cases.
    for (const std::string& lead : leads)
        for (const std::string& blank : blanks)
            for (const std::string& text : statements) {
                const std::string refused = refusal(dump("dump.sql", lead + blank + text));
                // An empty message means prepare returned without throwing.
                EXPECT_EQ(refused, "")
                    << lead.size() << " " << blank.size() << " " << text.substr(0, 40);
                EXPECT_TRUE(fs::exists(output()));
            }
}

// Chosen in the wizard, the file may be gone or closed to us by the time the
// import reads it: a sentence the window can show in its own language.
TEST_F(SQLDumpTest, AChosenFileThatIsGoneOrUnreadableIsNamedInASentence) {
    const auto unusable = [](const std::string& name) {
        return "The SQL file “" + name +
               "” is missing or cannot be read. Choose an existing, readable file.";
    };
    // A missing file gets its own message, not the file-type message.
    EXPECT_EQ(refusal(folder.path() / "missing.sql"), unusable("missing.sql"));
    const fs::path plain = dump("plain.txt", "SELECT 1;");
    // A path that runs through a regular file as if it were a folder cannot be opened. The message
    // still names only the last component.
    EXPECT_EQ(refusal(plain / "inside.sql"), unusable("inside.sql"));
    const fs::path loop = folder.path() / "loop.sql";
    // A link to itself cannot be resolved, so opening it fails like a missing file.
    fs::create_symlink(loop, loop);
    EXPECT_EQ(refusal(loop), unusable("loop.sql"));
    EXPECT_FALSE(fs::exists(output()));

    UserDefaults::standard()->set("Vessora.language", "it");
    // The Italian sentence uses « » around the name where English uses curly quotes.
    EXPECT_EQ(refusal(folder.path() / "missing.sql"),
              "Il file SQL «missing.sql» manca o non può essere letto. Scegli un file esistente "
              "e leggibile.");
    UserDefaults::standard()->set("Vessora.language", "en");

    // Permission bits do not stop root, so the unreadable-file case cannot be made there and the
    // rest of the test is skipped.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads a file whatever its mode";
    const fs::path closed = dump("closed.sql", "SELECT 1;");
    // Removing every permission makes the file unreadable to its owner.
    fs::permissions(closed, fs::perms::none);
    EXPECT_EQ(refusal(closed), unusable("closed.sql"));
    fs::permissions(closed, fs::perms::owner_all);
}

TEST_F(SQLDumpTest, ADumpOfExactly512MiBIsAccepted) {
    // Mostly holes: statements of a word and NUL bytes, a ";" every 32 MiB
    // (a statement without a word in its head is refused unread). The
    // start is text, as a dump's start must be.
    const fs::path source = dump("full.sql", "SELECT 1" + std::string(8192, ' '));
    {
        // Opening for both input and output keeps the existing bytes. Output alone would truncate
        // the file.
        std::fstream file(source, std::ios::in | std::ios::out | std::ios::binary);
        // Writes at 32, 64, …, 480 MiB make 15 ";SELECT 1" marks. Seeking past the end fills the
        // gap with zero bytes.
        for (std::uint64_t at = 32 << 20; at < SQLDump::largestFile; at += 32 << 20) {
            file.seekp(std::streamoff(at));
            file.write(";SELECT 1", 9);
        }
    }
    // Growing to exactly the limit leaves the last statement without a semicolon. The opening
    // SELECT plus the 15 marked ones makes 16 statements.
    fs::resize_file(source, SQLDump::largestFile);
    const SQLDump::Summary summary = SQLDump::prepare(source, output(), "shop_db");
    EXPECT_EQ(summary.statementCount, 16);
    // Nothing in this dump is rewritten, so the output is byte for byte as long as the source.
    EXPECT_EQ(fs::file_size(output()), SQLDump::largestFile);
}

TEST_F(SQLDumpTest, TheOutputIsANewPrivateFileInPlaceOfWhatWasThere) {
    const fs::path source = dump("dump.sql", "USE shop;\nSELECT 1;\n");
    // The old content is longer than the new output, so any leftover bytes would show if the file
    // were overwritten in place without truncation.
    writeFile(output(), "old content that is longer than the new one");
    fs::permissions(output(), fs::perms(0644));
    // With a umask of 0, a 0600 result comes from prepare and not from the process's mask.
    const mode_t previous = ::umask(0);
    SQLDump::prepare(source, output(), "shop_db");
    ::umask(previous);
    // The 9-byte "USE shop;" becomes "\nUSE `shop_db`;": the name is backtick-quoted and a newline
    // is placed before the statement.
    EXPECT_EQ(readFile(output()), "\nUSE `shop_db`;\nSELECT 1;\n");
    EXPECT_EQ(fs::status(output()).permissions(), fs::perms(0600));

    // A link in its place is replaced, not followed.
    const fs::path target = folder.path() / "elsewhere.txt";
    writeFile(target, "keep");
    fs::remove(output());
    fs::create_symlink(target, output());
    // A symlink at the output path must be replaced by a new file, leaving the file it pointed to
    // untouched.
    SQLDump::prepare(source, output(), "shop_db");
    EXPECT_FALSE(fs::is_symlink(output()));
    EXPECT_EQ(readFile(target), "keep");

    EXPECT_EQ(thrownMessage([&] {
                  // The "missing" folder does not exist, so the output cannot be created.
                  SQLDump::prepare(source, folder.path() / "missing" / "import.sql", "shop_db");
              }),
              kOutput);
    fs::create_directory(folder.path() / "taken");
    // A directory already sits at the output path.
    fs::create_directory(folder.path() / "taken" / "import.sql");
    EXPECT_EQ(thrownMessage([&] {
                  SQLDump::prepare(source, folder.path() / "taken" / "import.sql", "shop_db");
              }),
              kOutput);
}

TEST_F(SQLDumpTest, AStatementReplacedAfterMegabytesOfItAreWrittenIsTakenBackFromTheFile) {
    std::string comments;
    // 3u << 20 is 3,145,728 bytes of comments. The comments are part of the USE statement's text,
    // so they reach the output before the statement turns out to be a USE.
    while (comments.size() < (3u << 20))
        comments += "-- a long comment before the statement; it is replaced with it\n";
    const fs::path source = dump("dump.sql", "SELECT 1;\n" + comments + "USE shop;\nSELECT 2;\n");
    const SQLDump::Summary summary = SQLDump::prepare(source, output(), "shop_db");
    EXPECT_EQ(summary.statementCount, 3);
    // The USE statement's whole text, comments included, is replaced by "\nUSE `shop_db`;". None
    // of the already-written comment bytes remain.
    EXPECT_EQ(readFile(output()), "SELECT 1;\nUSE `shop_db`;\nSELECT 2;\n");
}

// The file-size limit of the process stands in for a full disk.
class FileSizeLimit {
public:
    // SIGXFSZ is ignored first, so a write past the limit fails with an error instead of ending
    // the test process. Only the soft limit is lowered, so the destructor can raise it again.
    explicit FileSizeLimit(rlim_t bytes) {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limited = previous_;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    // Restores the limit, then the handler, in the reverse order of the constructor.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    // Not copyable, so the saved limit and handler are restored exactly once.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

TEST_F(SQLDumpTest, AFailedWriteIsAnErrorNeverAPreparedFile) {
    // Each line is 39 bytes. The loop stops at 257 lines, 10,023 bytes, which is above the
    // 4,096-byte limit below.
    std::string text;
    while (text.size() < 10000)
        text += "INSERT INTO t VALUES (1, 'some text');\n";
    const fs::path small = dump("small.sql", text);
    // The whole output goes out in its last write, which falls short.
    {
        const FileSizeLimit limit(4096);
        EXPECT_THROW(SQLDump::prepare(small, output(), "shop_db"), fs::filesystem_error);
    }
    // A dump larger than the window fails in an earlier write.
    while (text.size() < 3 * 1024 * 1024)
        text += text;
    const fs::path large = dump("large.sql", text);
    {
        const FileSizeLimit limit(1024 * 1024 + 100);
        EXPECT_THROW(SQLDump::prepare(large, output(), "shop_db"), fs::filesystem_error);
    }
    // Without a limit the same dump passes. Its 131,584 lines of 39 bytes are one statement each,
    // so the count is the size divided by 39.
    EXPECT_EQ(SQLDump::prepare(large, output(), "shop_db").statementCount,
              std::int64_t(text.size() / 39));
    // Nothing is rewritten, so the sizes match.
    EXPECT_EQ(fs::file_size(output()), text.size());
}

TEST_F(SQLDumpTest, AStatementOverSixteenMebibytesPassesUnchanged) {
    // The leading USE gives the dump a statement that prepare rewrites.
    std::string text = "USE `shop`;\nINSERT INTO `t` VALUES ";
    // Rows are added until the text reaches 17u << 20 = 17,825,792 bytes, so the INSERT exceeds 16
    // MiB.
    for (int row = 0; text.size() < (17u << 20); ++row) {
        text += row ? ",(" : "(";
        // Each row holds an escaped quote, an escaped backslash, a semicolon and "--" inside
        // quotes, a CR LF and non-ASCII bytes in a value, and a backtick name with a doubled
        // backtick. None of these may end the statement.
        text += std::to_string(row) + ",'it\\'s a \\\\ ; -- row','\xE2\x82\xAC\r\n',`x``\\`)";
    }
    text += ";\n";
    const SQLDump::Summary summary = SQLDump::prepare(dump("big.sql", text), output(), "shop_db");
    // The USE and the one large INSERT make two statements.
    EXPECT_EQ(summary.statementCount, 2);
    // substr(11) drops the 11-byte "USE `shop`;", so everything after the rewritten USE must come
    // through unchanged.
    EXPECT_EQ(readFile(output()), "\nUSE `shop_db`;" + text.substr(11));
}

} // namespace
} // namespace vessora
