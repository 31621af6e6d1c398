// The session's ANSI_QUOTES and NO_BACKSLASH_ESCAPES flags followed through
// the statements of a dump. Each form was run on Debian's MariaDB 10.11
// server through the mariadb client, which showed by its reading of
// "p\"; SELECT 2;" whether it then had ANSI_QUOTES on, and SELECT @@sql_mode
// the server's own mode.
#include "VessoraCore/Import/SQLDumpSqlMode.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace vessora {
namespace {

using Flag = SQLDumpSqlMode::Flag;

constexpr Flag off = Flag::off;
constexpr Flag on = Flag::on;
constexpr Flag unknown = Flag::unknown;

struct Case {
    std::vector<std::string> statements;
    Flag ansiQuotes;
    Flag noBackslashEscapes = off;
};

// Debian's server, on which the forms were run.
constexpr SQLDumpRelease debian{101119, 101119};

// The texts between the ";" of a DELIMITER text, as the server runs them.
std::vector<std::string> piecesOf(const std::string& body) {
    std::vector<std::string> pieces;
    for (std::size_t from = 0;;) {
        const std::size_t semicolon = body.find(';', from);
        pieces.push_back(body.substr(from, semicolon - from));
        if (semicolon == std::string::npos)
            return pieces;
        from = semicolon + 1;
    }
}

// `statement` as the scanner hands it on: one with ";" within as its
// pieces, then whole; one after "unread: " left unread where the mode allows.
void hand(SQLDumpSqlMode& mode, const std::string& statement) {
    constexpr std::string_view unread = "unread: ";
    if (statement.starts_with(unread)) {
        const std::string text = statement.substr(unread.size());
        if (mode.unreadSuffices(text))
            mode.ranUnread();
        else
            mode.ran(text, false);
        return;
    }
    if (statement.find(';') != std::string::npos) {
        const std::vector<std::string> pieces = piecesOf(statement);
        mode.firstWithin(pieces.front(), false);
        for (std::size_t k = 1; k < pieces.size(); ++k)
            mode.ranWithin(pieces[k], false);
    }
    mode.ran(statement, false);
}

SQLDumpSqlMode::Flags after(const std::vector<std::string>& statements) {
    SQLDumpSqlMode mode(debian);
    for (const std::string& statement : statements)
        mode.ran(statement, false);
    return mode.flags();
}

TEST(SQLDumpSqlModeTest, SetFormsChangeTheSessionsFlagsAsOnTheServer) {
    EXPECT_EQ(SQLDumpSqlMode().flags(), (SQLDumpSqlMode::Flags{off, off}));
    const std::vector<Case> cases = {
        {{"SET SESSION sql_mode='ANSI_QUOTES'"}, on},
        {{"SET LOCAL sql_mode='ANSI_QUOTES'"}, on},
        {{"SET @@session.sql_mode='ANSI_QUOTES'"}, on},
        {{"SET @@local.sql_mode='ANSI_QUOTES'"}, on},
        {{"SET @@sql_mode='ANSI_QUOTES'"}, on},
        {{"SET sql_mode := 'ANSI_QUOTES'"}, on},
        {{"SET sql_mode = \"ANSI_QUOTES\""}, on},
        {{"SET sql_mode = ansi_quotes"}, on},
        {{"SET sql_mode = `ansi_quotes`"}, on},
        {{"set  SESSION\n  sql_mode /* c */ = 'ANSI_QUOTES'"}, on},
        {{"SET sql_mode = ',,ANSI_QUOTES,'"}, on},
        {{"SET sql_mode='oracle'"}, on},
        {{"SET sql_mode='POSTGRESQL'"}, on},
        {{"SET sql_mode='mssql'"}, on},
        {{"SET sql_mode='DB2'"}, on},
        {{"SET sql_mode='ansi'"}, on},
        {{"SET sql_mode='MAXDB'"}, on},
        {{"SET sql_mode='TRADITIONAL'"}, off},
        {{"SET sql_mode='MYSQL40'"}, off},
        {{"SET NAMES utf8mb4, sql_mode='ANSI'"}, on},
        {{"SET session sql_mode='ANSI', @a=1"}, on},
        {{"SET sql_mode='ANSI'", "SET sql_mode=''"}, off},
        {{"SET sql_mode='ANSI'", "SET sql_mode=DEFAULT"}, off},
        {{"SET @v = 'ANSI_QUOTES'", "SET sql_mode = @V"}, on},
        // Executable comments as the server runs them.
        {{"/*!50003 SET sql_mode = 'ANSI' */"}, on},
        {{"/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO,ANSI' */"}, on},
        {{"/*!80000 SET sql_mode = 'ANSI' */"}, off}, // MySQL 5.7 and later only
        {{"/*!101100 SET sql_mode = 'ANSI' */"}, on},
        {{"/*M!101200 SET sql_mode = 'ANSI' */"}, off},
        {{"/*!101200 SET sql_mode = 'ANSI' */"}, off},
        {{"/*!101150 SET sql_mode = 'ANSI' */"}, off}, // a later release
        // mariadb-dump's header and its restore.
        {{"SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='ANSI'", "SET SQL_MODE=@old_sql_mode"}, off},
        {{"SET sql_mode='ANSI'", "/*!50003 SET @saved_sql_mode = @@sql_mode */",
          "/*!50003 SET sql_mode = 'STRICT_TRANS_TABLES' */",
          "/*!50003 CREATE*/ /*!50017 "
          "DEFINER=`root`@`localhost`*/ /*!50003 TRIGGER t BEFORE INSERT ON t FOR EACH ROW SET "
          "NEW.v = \"a\" */",
          "/*!50003 SET sql_mode = @saved_sql_mode */"},
         on},
        // Refused by the server: the load stops there.
        {{"SET sql_mode = ' ansi_quotes '"}, unknown},
        {{"SET sql_mode = 'ANSI_QUOTES,nonsense'"}, unknown},
        // What cannot be evaluated.
        {{"SET sql_mode=32768"}, unknown},
        {{"SET sql_mode=CONCAT(@@sql_mode, ',ANSI_QUOTES')"}, unknown},
        {{"SET sql_mode = (SELECT 'ANSI_QUOTES')"}, unknown},
        {{"SET sql_mode = @never_set"}, unknown},
        {{"SET @v = 'ANSI'", "SELECT 1 INTO @v", "SET sql_mode = @v"}, unknown},
        {{"SET @v = 'ANSI'", "INSERT INTO t VALUES (@v := 1)", "SET sql_mode = @v"}, unknown},
        {{"SET @v = 'ANSI'", "INSERT INTO t VALUES (1)", "SET sql_mode = @v"}, on},
        // SET STATEMENT: the server restores its mode, not the flags it
        // reported (the client reads on with ANSI_QUOTES after this one).
        {{"SET STATEMENT sql_mode='ANSI_QUOTES' FOR SELECT 1"}, unknown},
        {{"SET sql_mode='ANSI'", "SET STATEMENT sql_mode='' FOR SELECT 1"}, unknown},
        // Code run in place, or called, gives the session its mode back;
        // dynamic SQL at the top level does not. A routine the dump did not
        // make cannot exist in the new database.
        {{"CALL p()"}, off},
        {{"CREATE PROCEDURE p() SET sql_mode='ANSI'", "CALL p()"}, off},
        {{"PREPARE s FROM 'SET sql_mode=''ANSI_QUOTES'''", "EXECUTE s"}, unknown},
        {{"EXECUTE IMMEDIATE 'SET sql_mode=''ANSI_QUOTES'''"}, unknown},
        {{"BEGIN NOT ATOMIC SET sql_mode='ANSI'"}, off},
        {{"IF 1 THEN SET @a = 1"}, off},
        {{"CREATE TRIGGER tr BEFORE INSERT ON tt FOR EACH ROW SET sql_mode='ANSI_QUOTES'",
          "INSERT INTO tt VALUES (1)"},
         off},
        {{"CREATE TRIGGER tr BEFORE INSERT ON tt FOR EACH ROW SET NEW.a = 1",
          "INSERT INTO tt VALUES (1)"},
         off},
        // The global mode, for a later DEFAULT; the session keeps its own.
        {{"SET GLOBAL sql_mode='ANSI'"}, off},
        {{"SET GLOBAL sql_mode='ANSI'", "SET sql_mode=DEFAULT"}, unknown},
        {{"SET @@global.sql_mode='ANSI'", "SET sql_mode=@@global.sql_mode"}, unknown},
        {{"SET sql_mode=@@global.sql_mode"}, off},
    };
    for (const Case& c : cases) {
        const SQLDumpSqlMode::Flags flags = after(c.statements);
        std::string described;
        for (const std::string& statement : c.statements)
            described += statement + ";\n";
        EXPECT_EQ(flags.ansiQuotes, c.ansiQuotes) << described;
        const Flag escapes = c.ansiQuotes == unknown ? unknown : c.noBackslashEscapes;
        EXPECT_EQ(flags.noBackslashEscapes, escapes) << described;
    }
}

TEST(SQLDumpSqlModeTest, AnsiQuotesChangesHowADoubleQuotedValueReads) {
    SQLDumpSqlMode mode;
    mode.ran("SET sql_mode='ANSI'", false);
    // Now "..." is a name, not a mode list.
    mode.ran("SET sql_mode = \"ANSI_QUOTES,NO_AUTO_VALUE_ON_ZERO\"", false);
    EXPECT_EQ(mode.flags().ansiQuotes, on);
    SQLDumpSqlMode plain;
    plain.ran("SET sql_mode = \"\"", false);
    EXPECT_EQ(plain.flags(), (SQLDumpSqlMode::Flags{off, off}));
}

TEST(SQLDumpSqlModeTest, StatementsWithinOneRunInOrderUnlessTheyAreABody) {
    // A body's pieces run later, when its code runs.
    SQLDumpSqlMode mode;
    mode.firstWithin("CREATE PROCEDURE p() BEGIN SELECT 1", false);
    mode.ranWithin(" SET sql_mode='ANSI'", false);
    mode.ranWithin(" END", false);
    mode.ran("CREATE PROCEDURE p() BEGIN SELECT 1; SET sql_mode='ANSI'; END", false);
    EXPECT_EQ(mode.flags(), (SQLDumpSqlMode::Flags{off, off}));
    EXPECT_FALSE(mode.takeResync());
    EXPECT_FALSE(mode.unreadSuffices("SELECT 1")); // any statement may call it now
    EXPECT_EQ(mode.flags(), (SQLDumpSqlMode::Flags{off, off}));
    mode.ran("SELECT p2()", false);
    EXPECT_FALSE(mode.takeResync());
    mode.ran("CALL `P`()", false);
    EXPECT_TRUE(mode.takeResync());
    EXPECT_EQ(mode.flags(), (SQLDumpSqlMode::Flags{off, off}));

    // Past the end of a body, or after a body of one statement, a piece
    // runs now, before the next is read.
    for (const char* first :
         {"CREATE PROCEDURE p() BEGIN SELECT 1; END", "CREATE PROCEDURE p() SELECT 1", "SELECT 1",
          "CREATE TRIGGER t AFTER INSERT ON a FOR EACH ROW lbl: BEGIN END"}) {
        SQLDumpSqlMode now;
        const std::string text = first;
        const std::size_t semicolon = text.find(';');
        now.firstWithin(text.substr(0, semicolon), false);
        if (semicolon != std::string::npos)
            now.ranWithin(text.substr(semicolon + 1), false);
        now.ranWithin(" SET sql_mode='ANSI_QUOTES'", false);
        EXPECT_EQ(now.flags().ansiQuotes, on) << first;
        EXPECT_EQ(now.reading().ansiQuotes, off) << first;
        // The client read the rest with the flags it began with.
        EXPECT_NO_THROW(now.ranWithin(" SELECT 'a'", false)) << first;
        EXPECT_THROW(now.ranWithin(" SELECT \"a\\\"", false), SQLDumpSqlMode::ReadApart) << first;
    }
    SQLDumpSqlMode escapes;
    escapes.firstWithin("SET sql_mode='NO_BACKSLASH_ESCAPES'", false);
    EXPECT_NO_THROW(escapes.ranWithin(" SELECT \"a\"", false));
    EXPECT_THROW(escapes.ranWithin(" SELECT 'a\\'", false), SQLDumpSqlMode::ReadApart);
    SQLDumpSqlMode cut;
    cut.firstWithin("SET sql_mode = '" + std::string(100, 'x'), true);
    EXPECT_EQ(cut.flags().ansiQuotes, unknown);
    EXPECT_THROW(cut.ranWithin(" SELECT 1", true), SQLDumpSqlMode::ReadApart);

    // Blocks in a body: BEGIN and END where statements begin; END IF and
    // the like close nothing.
    SQLDumpSqlMode nested;
    nested.firstWithin("/*!50003 CREATE*/ /*!50017 DEFINER=`root`@`localhost`*/ /*!50003 TRIGGER "
                       "t BEFORE INSERT ON a FOR EACH ROW outer: BEGIN BEGIN DECLARE x INT",
                       false);
    for (const char* piece : {" IF x THEN SET sql_mode = 'ANSI'", " END IF", " END",
                              " SET @begin = 'end'", " END outer */"})
        nested.ranWithin(piece, false);
    nested.ran("", false);
    EXPECT_EQ(nested.flags(), (SQLDumpSqlMode::Flags{off, off}));
    nested.ran("INSERT INTO b VALUES (1)", false);
    EXPECT_FALSE(nested.takeResync());
    nested.ran("INSERT INTO `a` VALUES (1)", false);
    EXPECT_TRUE(nested.takeResync());
    EXPECT_EQ(nested.flags(), (SQLDumpSqlMode::Flags{off, off}));
    // A name where a statement begins is read as the server reads it: a
    // label, not a block.
    SQLDumpSqlMode label;
    label.firstWithin("CREATE PROCEDURE p() BEGIN SELECT 1", false);
    label.ranWithin(" begin: LOOP LEAVE begin", false);
    label.ranWithin(" END LOOP begin", false);
    label.ranWithin(" END", false);
    label.ranWithin(" SET sql_mode = 'ANSI'", false);
    EXPECT_EQ(label.flags().ansiQuotes, on);
}

// A body ends where the server ends it: a DELIMITER text whose body holds
// blocks opened after THEN, in a handler, as an IF or a REPEAT, a CASE
// expression's END, ORACLE mode's AS; a SET inside it runs later, one after
// it now. Each was made on the server, and its mode read after.
TEST(SQLDumpSqlModeTest, ABodyEndsWhereTheServerEndsIt) {
    const std::vector<std::string> bodies{
        "CREATE PROCEDURE p() BEGIN IF 1 THEN BEGIN SELECT 1; END; END IF; SET sql_mode='ANSI'; "
        "END",
        "CREATE PROCEDURE p() BEGIN DECLARE EXIT HANDLER FOR SQLSTATE VALUE '42S02', NOT FOUND "
        "BEGIN ROLLBACK; RESIGNAL; END; SET sql_mode='ANSI'; END",
        "CREATE PROCEDURE p() IF 1 THEN SELECT 1; SET sql_mode='ANSI'; ELSE BEGIN END; END IF",
        "CREATE PROCEDURE p() lbl: BEGIN SET @x = CASE WHEN 1 THEN 2 ELSE 3 END; SET "
        "sql_mode='ANSI'; END lbl",
        "CREATE PROCEDURE p() BEGIN DECLARE i INT DEFAULT 0; REPEAT SET i = i + 1; UNTIL i > 2 "
        "END REPEAT; SET sql_mode='ANSI'; END",
        "CREATE PROCEDURE p() BEGIN CASE WHEN 1 THEN BEGIN SELECT 1; END; ELSE SET "
        "sql_mode='ANSI'; END CASE; WHILE 0 DO SELECT 1; END WHILE; END",
        "CREATE TRIGGER t BEFORE INSERT ON a FOR EACH ROW FOR i IN 1..2 DO SET @n = i; SET "
        "sql_mode='ANSI'; END FOR",
        "CREATE FUNCTION f() RETURNS DOUBLE PRECISION BEGIN SET sql_mode='ANSI'; RETURN 1; END",
        "CREATE PROCEDURE p1() BEGIN SELECT 1; END; CREATE PROCEDURE p() BEGIN SELECT 2; SET "
        "sql_mode='ANSI'; END",
    };
    for (const std::string& body : bodies) {
        const std::vector<std::string> pieces = piecesOf(body);
        SQLDumpSqlMode mode(debian);
        mode.firstWithin(pieces.front(), false);
        for (std::size_t k = 1; k < pieces.size(); ++k)
            mode.ranWithin(pieces[k], false);
        EXPECT_EQ(mode.flags(), (SQLDumpSqlMode::Flags{off, off})) << body;
        EXPECT_TRUE(mode.pieceRunsOnItsOwn()) << body;
        mode.ranWithin(" SET sql_mode='ANSI_QUOTES'", false);
        EXPECT_EQ(mode.flags().ansiQuotes, on) << body;
        mode.ran(body, false);
        EXPECT_FALSE(mode.takeResync()) << body;
        mode.ran(body.find("TRIGGER") != std::string::npos    ? "INSERT INTO a VALUES (1)"
                 : body.find("FUNCTION") != std::string::npos ? "SELECT f()"
                                                              : "CALL p()",
                 false);
        EXPECT_TRUE(mode.takeResync()) << body;
        EXPECT_EQ(mode.flags(), (SQLDumpSqlMode::Flags{on, off})) << body;
    }
    // A compound statement run in place: its pieces may run, until it ends.
    SQLDumpSqlMode inPlace(debian);
    inPlace.firstWithin("BEGIN NOT ATOMIC IF @x THEN BEGIN SELECT 1", false);
    for (const char* piece : {" END", " SET sql_mode='ANSI'", " END IF", " END"})
        inPlace.ranWithin(piece, false);
    EXPECT_EQ(inPlace.flags(), (SQLDumpSqlMode::Flags{off, off}));
    EXPECT_TRUE(inPlace.takeResync());
    inPlace.ranWithin(" SET sql_mode='ANSI_QUOTES'", false);
    EXPECT_EQ(inPlace.flags().ansiQuotes, on);
    // Where the blocks cannot be read as the server reads them, the pieces
    // after belong to the body and may have run as well.
    for (const std::vector<std::string>& lost : std::vector<std::vector<std::string>>{
             {"CREATE PROCEDURE p() BEGIN IF 1 THEN SELECT 1", " END", " SET sql_mode='ANSI'"},
             {"CREATE PROCEDURE p() BEGIN SELECT 1", " SELECT /* a /* b */ 1",
              " SET sql_mode='ANSI'"}}) {
        SQLDumpSqlMode mode(debian);
        mode.firstWithin(lost[0], false);
        for (std::size_t k = 1; k < lost.size(); ++k)
            mode.ranWithin(lost[k], false);
        EXPECT_EQ(mode.flags().ansiQuotes, unknown) << lost[0];
        EXPECT_FALSE(mode.pieceRunsOnItsOwn()) << lost[0];
        EXPECT_THROW(mode.ranWithin(" SELECT 'a\\'b'", false), SQLDumpSqlMode::ReadApart)
            << lost[0];
    }
}

// ORACLE mode's grammar: routines after AS or IS, packages, <<labels>>,
// WHILE and FOR that LOOP, DECLARE blocks; a statement after the body runs.
TEST(SQLDumpSqlModeTest, AnOracleModeBodyEndsWhereTheServerEndsIt) {
    const std::vector<std::string> bodies{
        "CREATE PACKAGE pk AS PROCEDURE p1(); FUNCTION f RETURN INT; END",
        "CREATE PACKAGE BODY pk AS PROCEDURE p1() AS BEGIN EXECUTE IMMEDIATE 'SET "
        "sql_mode=''''' ; END; FUNCTION f RETURN INT AS x INT := 0; BEGIN WHILE x < 3 LOOP x := "
        "x + 1; END LOOP; RETURN x; END; END pk",
        "CREATE FUNCTION f(a INT) RETURN INT AS BEGIN <<l>> FOR i IN 1..3 LOOP SET @n = i; END "
        "LOOP l; RETURN CASE WHEN a THEN t.end ELSE 0 END; END",
        "CREATE PROCEDURE p AS BEGIN DECLARE x INT; BEGIN SET @n = 1; END; IF 1 THEN NULL; "
        "ELSIF 2 THEN NULL; END IF; END",
    };
    for (const std::string& body : bodies) {
        SQLDumpSqlMode mode(debian);
        mode.ran("SET sql_mode=ORACLE", false);
        const std::vector<std::string> pieces = piecesOf(body);
        mode.firstWithin(pieces.front(), false);
        for (std::size_t k = 1; k < pieces.size(); ++k) {
            EXPECT_FALSE(mode.pieceRunsOnItsOwn()) << body << "\n" << pieces[k];
            mode.ranWithin(pieces[k], false);
        }
        EXPECT_TRUE(mode.pieceRunsOnItsOwn()) << body;
        EXPECT_EQ(mode.flags().ansiQuotes, on) << body;
        mode.ranWithin(" SET sql_mode=''", false);
        EXPECT_EQ(mode.flags().ansiQuotes, off) << body;
    }
}

TEST(SQLDumpSqlModeTest, CodeChangesTheModeOnlyWhereItRuns) {
    // A trigger that calls a procedure made later that sets the mode: rows
    // of its table may change it, rows of another table do not.
    SQLDumpSqlMode mode;
    mode.ran("SET @saved_sql_mode = @@sql_mode", false);
    mode.firstWithin("CREATE DEFINER=`shop`@`%` TRIGGER tr AFTER INSERT ON orders FOR EACH ROW "
                     "BEGIN SET @n = NEW.id",
                     false);
    mode.ranWithin(" CALL shop.audit(NEW.id)", false);
    mode.ranWithin(" END", false);
    mode.ran("", false);
    mode.ran("INSERT INTO orders VALUES (1)", false);
    EXPECT_EQ(mode.flags(), (SQLDumpSqlMode::Flags{off, off}));
    mode.ran("CREATE PROCEDURE audit(i INT) SET sql_mode = CONCAT(@@sql_mode, ',ANSI')", false);
    mode.ran("SET sql_mode = @saved_sql_mode", false);
    mode.ran("INSERT INTO lines VALUES (1)", false);
    EXPECT_FALSE(mode.takeResync());
    mode.ran("INSERT INTO orders VALUES (2)", false);
    EXPECT_TRUE(mode.takeResync());
    EXPECT_EQ(mode.flags(), (SQLDumpSqlMode::Flags{off, off}));
    // The saved mode names no variable the code assigns.
    mode.ran("SET sql_mode = @saved_sql_mode", false);
    EXPECT_EQ(mode.flags(), (SQLDumpSqlMode::Flags{off, off}));
    // A function through a view, dynamic SQL through a call.
    SQLDumpSqlMode view;
    view.ran("CREATE FUNCTION f() RETURNS INT BEGIN PREPARE s FROM @q", false);
    view.ran("CREATE VIEW v AS SELECT f() AS x", false);
    view.ran("SELECT * FROM w", false);
    EXPECT_FALSE(view.takeResync());
    view.ran("SELECT * FROM v", false);
    EXPECT_TRUE(view.takeResync());
    // A statement cut before its end may call any routine, not fire any
    // trigger.
    SQLDumpSqlMode cut;
    cut.ran("CREATE TRIGGER t BEFORE INSERT ON a FOR EACH ROW SET sql_mode = ''", false);
    cut.ran("INSERT INTO b VALUES ('" + std::string(100, 'x'), true);
    EXPECT_FALSE(cut.takeResync());
    cut.ran("CREATE FUNCTION g() RETURNS INT RETURN @@sql_mode", false);
    cut.ran("INSERT INTO b VALUES ('" + std::string(100, 'x'), true);
    EXPECT_TRUE(cut.takeResync());
    // A trigger whose table cannot be read may fire on any row.
    SQLDumpSqlMode unread;
    unread.ran("CREATE TRIGGER t BEFORE INSERT ON /*M!110405 a */ b FOR EACH ROW SET sql_mode = ''",
               false);
    EXPECT_FALSE(unread.takeResync());
    unread.ran("INSERT INTO c VALUES (1)", false);
    EXPECT_TRUE(unread.takeResync());
}

// Making or altering an object runs none of its code, whatever clauses come
// before its kind as the server's grammar orders them. Each form was made
// on the server over a table whose trigger calls a procedure that sets
// the mode, and the mode stayed; the object is made under its own name.
TEST(SQLDumpSqlModeTest, MakingAnObjectRunsNoneOfItsCodeWhateverItsClauses) {
    const std::string view = "VIEW `v` AS select `t`.`id` AS `id`,`strict_f`() AS `s` from `t`";
    const std::vector<std::string> views{
        // mariadb-dump, over executable comments; phpMyAdmin and Adminer on
        // one line.
        "/*!50001 CREATE ALGORITHM=UNDEFINED */\n/*!50013 DEFINER=`shop`@`%` SQL SECURITY "
        "DEFINER */\n/*!50001 " +
            view + " */",
        "/*!50001 CREATE ALGORITHM=UNDEFINED */\n/*!50013 DEFINER=`shop`@`%` SQL SECURITY "
        "INVOKER */\n/*!50001 " +
            view + " */",
        "CREATE ALGORITHM=UNDEFINED DEFINER=`shop`@`%` SQL SECURITY DEFINER " + view,
        "CREATE OR REPLACE ALGORITHM = MERGE DEFINER = 'shop'@'%' SQL SECURITY DEFINER " + view,
        "CREATE DEFINER=shop@localhost SQL SECURITY DEFINER " + view,
        "CREATE DEFINER=admin@10.0.0.5 SQL SECURITY DEFINER " + view,
        "CREATE DEFINER=`app_role` SQL SECURITY DEFINER " + view,
        "CREATE DEFINER=CURRENT_USER() SQL SECURITY DEFINER " + view,
        "CREATE DEFINER=CURRENT_ROLE SQL SECURITY INVOKER " + view,
        "CREATE SQL SECURITY DEFINER " + view,
        "CREATE ALGORITHM=TEMPTABLE " + view,
        "ALTER ALGORITHM=MERGE DEFINER=`shop`@`%` SQL SECURITY DEFINER " + view,
        "ALTER DEFINER=shop@localhost " + view,
    };
    for (const std::string& statement : views) {
        SQLDumpSqlMode mode(debian);
        mode.ran("CREATE PROCEDURE strict_mode() SET SESSION sql_mode='STRICT_ALL_TABLES'", false);
        mode.ran("CREATE DEFINER=`shop`@`%` TRIGGER t_bu BEFORE UPDATE ON t FOR EACH ROW CALL "
                 "strict_mode()",
                 false);
        mode.ran("CREATE FUNCTION strict_f() RETURNS INT BEGIN CALL strict_mode(); RETURN 1; END",
                 false);
        mode.ran(statement, false);
        EXPECT_FALSE(mode.takeResync()) << statement;
        // The view's code runs where it is read, under the view's own name.
        mode.ran("SELECT * FROM w", false);
        EXPECT_FALSE(mode.takeResync()) << statement;
        mode.ran("SELECT * FROM v", false);
        EXPECT_TRUE(mode.takeResync()) << statement;
        EXPECT_EQ(mode.flags(), (SQLDumpSqlMode::Flags{off, off})) << statement;
    }
    // Routines, triggers and events with each clause they may carry: made
    // under their name, run where they are called or their table is written.
    struct Made {
        std::string statement;
        std::string runs; // a statement that runs it
    };
    const std::vector<Made> made{
        {"CREATE DEFINER=`shop`@`%` PROCEDURE IF NOT EXISTS `p`(IN a INT) COMMENT 'x' "
         "LANGUAGE SQL NOT DETERMINISTIC MODIFIES SQL DATA SQL SECURITY INVOKER SET "
         "sql_mode=''",
         "CALL p(1)"},
        {"CREATE OR REPLACE DEFINER=admin@10.0.0.5 PROCEDURE p() SET sql_mode=''", "CALL p()"},
        {"CREATE DEFINER=CURRENT_ROLE() FUNCTION f() RETURNS DOUBLE PRECISION DETERMINISTIC "
         "RETURN LENGTH(@@sql_mode)",
         "SELECT f()"},
        {"CREATE DEFINER=`app_role` FUNCTION f(x INT) RETURNS NATIONAL CHAR VARYING(10) RETURN "
         "@@sql_mode",
         "SELECT f(1)"},
        {"CREATE DEFINER=`app_role` AGGREGATE FUNCTION IF NOT EXISTS f(x INT) RETURNS VARCHAR(10) "
         "CHARSET utf8mb4 COLLATE utf8mb4_bin BEGIN DECLARE CONTINUE HANDLER FOR NOT FOUND RETURN "
         "@@sql_mode; LOOP FETCH GROUP NEXT ROW; END LOOP; END",
         "SELECT f(1) FROM t"},
        {"CREATE FUNCTION f() RETURNS DECIMAL(10,2) UNSIGNED ZEROFILL READS SQL DATA RETURN "
         "@@sql_mode",
         "DO f()"},
        {"CREATE DEFINER=shop@localhost TRIGGER IF NOT EXISTS tr AFTER INSERT ON `shop`.`t` FOR "
         "EACH ROW FOLLOWS other SET @m = @@sql_mode",
         "INSERT INTO t VALUES (1)"},
    };
    for (const auto& [statement, runs] : made) {
        SQLDumpSqlMode mode(debian);
        mode.ran(statement, false);
        EXPECT_FALSE(mode.takeResync()) << statement;
        mode.ran("SELECT 1 FROM other_table", false);
        EXPECT_FALSE(mode.takeResync()) << statement;
        mode.ran(runs, false);
        EXPECT_TRUE(mode.takeResync()) << statement;
    }
    // An event's body runs later in its own session; altering a routine
    // changes no code.
    for (const char* statement :
         {"CREATE DEFINER=`shop`@`%` EVENT IF NOT EXISTS e ON SCHEDULE EVERY 1 DAY ON COMPLETION "
          "NOT PRESERVE DISABLE COMMENT 'c' DO SET sql_mode=''",
          "ALTER DEFINER=shop@localhost EVENT e ON SCHEDULE EVERY 2 DAY DO SET sql_mode=''",
          "ALTER PROCEDURE p COMMENT 'sets sql_mode'", "ALTER FUNCTION f SQL SECURITY INVOKER"}) {
        SQLDumpSqlMode mode(debian);
        mode.ran("CREATE PROCEDURE p() SELECT 1", false);
        mode.ran(statement, false);
        mode.ran("CALL p()", false);
        EXPECT_FALSE(mode.takeResync()) << statement;
    }
}

// Only a statement that writes rows fires triggers: those of the tables it
// writes, for the events its write is (phpMyAdmin writes its keys with
// ALTER TABLE after the triggers); any statement may call code that writes
// them.
TEST(SQLDumpSqlModeTest, OnlyAStatementThatWritesRowsFiresTriggers) {
    const auto after = [](const std::string& statement) {
        SQLDumpSqlMode mode(debian);
        mode.ran("CREATE PROCEDURE strict_mode() SET SESSION sql_mode='STRICT_ALL_TABLES'", false);
        mode.ran("CREATE TRIGGER tr BEFORE UPDATE ON comments FOR EACH ROW CALL strict_mode()",
                 false);
        mode.ran("CREATE FUNCTION touch() RETURNS INT BEGIN UPDATE comments SET id = id; "
                 "RETURN 1; END",
                 false);
        mode.ran(statement, false);
        return mode.takeResync();
    };
    for (const char* quiet :
         {"ALTER TABLE `comments` ADD PRIMARY KEY (`id`), ADD KEY `ticket` (`ticket_id`)",
          "/*!40000 ALTER TABLE `comments` DISABLE KEYS */", "SELECT * FROM comments",
          "LOCK TABLES `comments` WRITE", "TRUNCATE TABLE comments", "ANALYZE TABLE comments",
          "RENAME TABLE comments TO old_comments", "CREATE TABLE c2 AS SELECT * FROM comments",
          "SET @n = (SELECT COUNT(*) FROM comments)", "EXPLAIN UPDATE comments SET id = 2",
          // Writes that fire no UPDATE trigger of the table.
          "INSERT INTO comments VALUES (1)", "DELETE FROM comments",
          "REPLACE INTO comments VALUES (1)", "LOAD DATA INFILE 'c.txt' INTO TABLE comments",
          "INSERT INTO other SELECT * FROM comments",
          "UPDATE other SET id = (SELECT MAX(id) FROM comments)"})
        EXPECT_FALSE(after(quiet)) << quiet;
    for (const char* writes :
         {"UPDATE comments SET id = 2", "UPDATE `shop`.`comments` AS c SET c.id = 2",
          "UPDATE other JOIN comments ON other.id = comments.id SET other.id = 1",
          "INSERT INTO comments VALUES (1) ON DUPLICATE KEY UPDATE id = 2",
          "/*!40000 UPDATE `comments` SET id = 1 */", "ANALYZE UPDATE comments SET id = 3",
          "SET STATEMENT max_statement_time=0 FOR UPDATE comments SET id = 4", "SELECT touch()"})
        EXPECT_TRUE(after(writes)) << writes;
}

// Code reaches code through the names it holds, however many objects a
// dump makes, and a chain of calls is followed to its end.
TEST(SQLDumpSqlModeTest, ReachedCodeIsFollowedThroughEveryCall) {
    for (const int count : {3, 200, 5000}) {
        SQLDumpSqlMode mode;
        mode.ran("CREATE PROCEDURE p" + std::to_string(count) + "() SET sql_mode = 'ANSI'", false);
        for (int k = count - 1; k >= 0; --k)
            mode.ran("CREATE PROCEDURE p" + std::to_string(k) + "() CALL p" +
                         std::to_string(k + 1) + "()",
                     false);
        mode.ran("CREATE TRIGGER t AFTER INSERT ON orders FOR EACH ROW CALL p0()", false);
        mode.ran("CREATE PROCEDURE quiet() SELECT 1", false);
        mode.ran("CALL quiet()", false);
        EXPECT_EQ(mode.takeResync(), count >= 4096) << count;
        mode.ran("INSERT INTO lines VALUES (1)", false);
        EXPECT_EQ(mode.takeResync(), count >= 4096) << count;
        mode.ran("INSERT INTO orders VALUES (1)", false);
        EXPECT_TRUE(mode.takeResync()) << count;
    }
}

TEST(SQLDumpSqlModeTest, OneSetEvaluatesEveryValueBeforeItAssigns) {
    SQLDumpSqlMode mode;
    mode.ran("SET sql_mode='ANSI_QUOTES', @s=@@sql_mode", false);
    mode.ran("SET sql_mode=@s", false);
    EXPECT_EQ(mode.flags().ansiQuotes, off);
    mode.ran("SET @a='ANSI_QUOTES'", false);
    mode.ran("SET @a='', sql_mode=@a", false);
    EXPECT_EQ(mode.flags().ansiQuotes, on);
    mode.ran("SET sql_mode=@a", false);
    EXPECT_EQ(mode.flags().ansiQuotes, off);
    // DEFAULT after the global mode changed in the same SET is not known.
    mode.ran("SET GLOBAL sql_mode='ANSI', SESSION sql_mode=DEFAULT", false);
    EXPECT_EQ(mode.flags().ansiQuotes, unknown);
}

// A variable the dump saved its mode in, put back after code ran: known
// only where no statement since may have assigned it, itself or through
// code it runs. On the server: an INTO list assigns each of its variables,
// a CALL its OUT arguments; DROP FUNCTION leaves a procedure of that name;
// in a package body a routine calls another by its name alone.
TEST(SQLDumpSqlModeTest, AHeldVariableIsForgottenWhereCodeMayAssignIt) {
    struct Case {
        std::vector<std::string> statements;
        bool kept;
    };
    const std::string setter = "PROCEDURE setter AS BEGIN SET @m := ''; END; ";
    const std::vector<Case> cases{
        {{"SELECT 1, 2 INTO @a, @m"}, false},
        {{"SELECT 1, 2 INTO @a, @b"}, true},
        {{"CREATE PROCEDURE p(OUT v TEXT) SET v = ''", "CALL p(1, @m)"}, false},
        {{"CREATE PROCEDURE p(OUT v TEXT) SET v = ''", "CALL p(1, @b)"}, true},
        {{"CREATE PROCEDURE q() SELECT 1, 2 INTO @a, @m", "CALL q()"}, false},
        {{"CREATE PROCEDURE q() BEGIN SELECT 1; CALL p(@m); END", "CALL q()"}, false},
        {{"CREATE PROCEDURE q() BEGIN SELECT 1; CALL p(@b); END", "CALL q()"}, true},
        // A sibling called from the body's first routine, or from a later one.
        {{"SET sql_mode=ORACLE", "CREATE PACKAGE pk AS PROCEDURE setter; PROCEDURE run; END",
          "CREATE PACKAGE BODY pk AS PROCEDURE run AS BEGIN setter; END; " + setter + "END pk",
          "CALL pk.run()"},
         false},
        {{"SET sql_mode=ORACLE", "CREATE PACKAGE pk AS PROCEDURE setter; PROCEDURE run; END",
          "CREATE PACKAGE BODY pk AS " + setter + "PROCEDURE run AS BEGIN setter; END; END pk",
          "CALL pk.run()"},
         false},
        {{"SET sql_mode=ORACLE", "CREATE PACKAGE pk AS PROCEDURE setter; PROCEDURE run; END",
          "CREATE PACKAGE BODY pk AS " + setter + "PROCEDURE run AS BEGIN NULL; END; END pk",
          "CALL pk.run()"},
         true},
        // Code made after a statement was left unread counts for the next.
        {{"CREATE TRIGGER a_bi BEFORE INSERT ON a FOR EACH ROW SET @b = 1",
          "unread: INSERT INTO a VALUES (1)",
          "CREATE TRIGGER c_bi BEFORE INSERT ON c FOR EACH ROW SET @m = ''",
          "unread: INSERT INTO c VALUES (1)"},
         false},
        {{"CREATE TRIGGER a_bi BEFORE INSERT ON a FOR EACH ROW SET @b = 1",
          "unread: INSERT INTO a VALUES (1)",
          "CREATE TRIGGER c_bi BEFORE INSERT ON c FOR EACH ROW SET @m = ''",
          "unread: INSERT INTO a VALUES (2)"},
         true},
    };
    for (const Case& c : cases) {
        SQLDumpSqlMode mode(debian);
        mode.ran("SET @m = 'ANSI_QUOTES'", false);
        std::string described;
        for (const std::string& statement : c.statements) {
            hand(mode, statement);
            described += statement + ";\n";
        }
        mode.ran("SET sql_mode = @m", false);
        EXPECT_EQ(mode.flags().ansiQuotes, c.kept ? on : unknown) << described;
    }

    // A procedure and a function may share a name: a DROP of another kind
    // leaves the routine, which assigns the variable and sets the mode.
    for (const std::string made : {"PROCEDURE", "FUNCTION"}) {
        for (const std::string dropped : {"PROCEDURE", "FUNCTION", "VIEW"}) {
            const bool function = made == "FUNCTION";
            SQLDumpSqlMode mode(debian);
            mode.ran("SET @m = 'ANSI_QUOTES'", false);
            hand(mode, "CREATE " + made + " f() " + (function ? "RETURNS INT BEGIN " : "") +
                           "SET @m = '', sql_mode = 'NO_BACKSLASH_ESCAPES'" +
                           (function ? "; RETURN 1; END" : ""));
            mode.ran("DROP " + dropped + " IF EXISTS f", false);
            mode.ran(function ? "SELECT f()" : "CALL f()", false);
            const bool gone = dropped == made;
            EXPECT_EQ(mode.takeResync(), !gone) << made << " " << dropped;
            mode.ran("SET sql_mode = @m", false);
            EXPECT_EQ(mode.flags().ansiQuotes, gone ? on : unknown) << made << " " << dropped;
        }
    }
}

// As the server's user variables compare, measured with @x=1 and SELECT @y.
TEST(SQLDumpSqlModeTest, UserVariablesAreNamedAsTheServerNamesThem) {
    const auto read = [](const std::string& set, const std::string& get) {
        SQLDumpSqlMode mode;
        mode.ran("SET @" + set + " = 'ANSI_QUOTES'", false);
        mode.ran("SET sql_mode = @" + get, false);
        return mode.flags().ansiQuotes;
    };
    // One variable on the server.
    for (const auto& [set, get] : std::vector<std::pair<std::string, std::string>>{
             {"д", "Д"}, {"ǆ", "ǅ"}, {"ǅ", "Ǆ"}, {"ａ", "Ａ"}, {"Ab", "aB"}, {"é", "É"}})
        EXPECT_EQ(read(set, get), on) << set << " " << get;
    // Two on the server; or one where this reading cannot be sure.
    for (const auto& [set, get] : std::vector<std::pair<std::string, std::string>>{
             {"ß", "s"}, {"ä", "a"}, {"ı", "I"}, {"i", "İ"}, {"𐐀", "𐐨"}})
        EXPECT_NE(read(set, get), on) << set << " " << get;
    // The Kelvin sign is k to the server, long s is not s; not followed.
    EXPECT_EQ(read("k", "\u212A"), unknown);
    SQLDumpSqlMode alias;
    alias.ran("SET @s = 'ANSI_QUOTES'", false);
    alias.ran("SET @ſ = ''", false);
    alias.ran("SET sql_mode = @s", false);
    EXPECT_EQ(alias.flags().ansiQuotes, unknown);
    // A quoted name means its contents: doubled quotes are one.
    EXPECT_EQ(read("'a''b'", "\"a'b\""), on);
    EXPECT_EQ(read("`c``d`", "'c`d'"), on);
    SQLDumpSqlMode quoted;
    quoted.ran("SET @'a''b' = 'ANSI_QUOTES'", false);
    quoted.ran("SET @\"a'b\" = ''", false);
    quoted.ran("SET sql_mode = @'a''b'", false);
    EXPECT_EQ(quoted.flags().ansiQuotes, off);
}

TEST(SQLDumpSqlModeTest, VersionGatesFollowTheEnvironmentsRelease) {
    const auto ansi = [](SQLDumpRelease release, const char* text) {
        SQLDumpSqlMode mode(release);
        mode.ran(text, false);
        return mode.flags().ansiQuotes;
    };
    EXPECT_EQ(ansi({110400, 110499}, "/*!110000 SET sql_mode='ANSI' */"), on);
    EXPECT_EQ(ansi({101119, 101119}, "/*!110000 SET sql_mode='ANSI' */"), off);
    EXPECT_EQ(ansi({101119, 101119}, "/*M!101119 SET sql_mode='ANSI' */"), on);
    EXPECT_EQ(ansi({101119, 101119}, "/*M!101120 SET sql_mode='ANSI' */"), off);
    EXPECT_EQ(ansi({110400, 110499}, "/*M!110405 SET sql_mode='ANSI' */"), unknown);
    EXPECT_EQ(ansi({110400, 110499}, "/*!80000 SET sql_mode='ANSI' */"), off);
}

TEST(SQLDumpSqlModeTest, AnEventKeepsTheModeSavedAroundIt) {
    const auto dumpsEvent = [](SQLDumpSqlMode& mode, const std::string& event) {
        mode.ran("/*!50003 SET @saved_sql_mode       = @@sql_mode */ ", false);
        mode.ran("/*!50003 SET sql_mode              = 'STRICT_TRANS_TABLES' */ ", false);
        mode.ran("/*!50003 SET @saved_time_zone      = @@time_zone */ ", false);
        mode.ran(event, false);
        mode.ran("/*!50003 SET time_zone             = @saved_time_zone */ ", false);
        mode.ran("/*!50003 SET sql_mode              = @saved_sql_mode */ ", false);
    };
    // mariadb-dump's event section: the body runs later, in another session.
    SQLDumpSqlMode ansi;
    ansi.ran("SET sql_mode='ANSI_QUOTES'", false);
    dumpsEvent(ansi, "/*!50106 CREATE*/ /*!50117 DEFINER=`root`@`localhost`*/ /*!50106 EVENT "
                     "`nightly` ON SCHEDULE EVERY 1 DAY STARTS '2035-01-01 03:00:00' DO INSERT "
                     "INTO audit VALUES (CONCAT(\"a \\\"b\\\" ;\", 'c'), @n := 1)\n*/ ");
    EXPECT_EQ(ansi.flags(), (SQLDumpSqlMode::Flags{on, off}));
    // A schedule that names the saved variable may assign it now.
    SQLDumpSqlMode named;
    named.ran("SET sql_mode='ANSI_QUOTES'", false);
    dumpsEvent(named, "CREATE EVENT e ON SCHEDULE AT (@saved_sql_mode := NOW()) DO SELECT 1");
    EXPECT_EQ(named.flags().ansiQuotes, unknown);
    // Code the dump made that sets the mode may run from the schedule.
    SQLDumpSqlMode called;
    called.ran("CREATE FUNCTION f() RETURNS INT BEGIN SET sql_mode = 'ANSI'", false);
    called.ran("CREATE EVENT e ON SCHEDULE AT f() DO SELECT 1", false);
    EXPECT_TRUE(called.takeResync());
}

// The server reads quotes in the client character set the session names; a
// set whose characters may end in a backslash or backtick is followed.
TEST(SQLDumpSqlModeTest, TheSessionsCharacterSetIsFollowed) {
    const auto multibyte = [](const std::vector<std::string>& statements) {
        SQLDumpSqlMode mode;
        for (const std::string& statement : statements)
            mode.ran(statement, false);
        return mode.flags().multibyte;
    };
    for (const char* set : {"big5", "GBK", "sjis", "cp932", "gb18030"}) {
        EXPECT_EQ(multibyte({std::string("SET NAMES ") + set}), on) << set;
        EXPECT_EQ(multibyte({std::string("SET CHARACTER SET '") + set + "'"}), on) << set;
        EXPECT_EQ(multibyte({std::string("SET character_set_client = ") + set}), on) << set;
        EXPECT_EQ(multibyte({std::string("/*!40101 SET @@session.character_set_client = `") + set +
                             "` */"}),
                  on)
            << set;
    }
    EXPECT_EQ(multibyte({"SET NAMES utf8mb4 COLLATE utf8mb4_bin"}), off);
    EXPECT_EQ(multibyte({"SET NAMES latin1", "SET CHARSET ujis"}), off);
    EXPECT_EQ(multibyte({"SET GLOBAL character_set_client = gbk"}), off);
    // mariadb-dump's save and restore around each table.
    EXPECT_EQ(multibyte({"SET NAMES gbk", "SET @saved_cs_client = @@character_set_client",
                         "SET character_set_client = utf8mb4",
                         "SET character_set_client = "
                         "@saved_cs_client"}),
              on);
    EXPECT_EQ(multibyte({"SET @saved_cs_client = @@character_set_client",
                         "SET character_set_client = gbk",
                         "SET character_set_client = @saved_cs_client"}),
              off);
    EXPECT_EQ(multibyte({"SET character_set_client = @never_set"}), unknown);
    EXPECT_EQ(multibyte({"SET NAMES gbk, sql_mode = ''", "SET sql_mode = 'ANSI'"}), on);

    // Where a trailing byte reads apart: before a backtick, or before a
    // backslash that escapes a quote, a backslash or a line end.
    using T = SQLDumpSqlMode;
    const std::size_t none = std::string_view::npos;
    EXPECT_EQ(T::trailApart("'\x83\\''", 0), 2u);
    EXPECT_EQ(T::trailApart("'a\xbf\\\\'", 0), 3u);
    EXPECT_EQ(T::trailApart("`\x83``", 0), 2u);
    EXPECT_EQ(T::trailApart("\\'", 0x83), 0u);
    EXPECT_EQ(T::trailApart("'\x83\\a' 'x\\''", 0), none);
    EXPECT_EQ(T::trailApart("'caf\xc3\xa9s' 'it\\'s'", 0), none);
}

TEST(SQLDumpSqlModeTest, ModeListsFollowTheServersNames) {
    SQLDumpSqlMode::Flags flags;
    EXPECT_TRUE(SQLDumpSqlMode::modes("", flags));
    EXPECT_EQ(flags, (SQLDumpSqlMode::Flags{off, off}));
    EXPECT_TRUE(SQLDumpSqlMode::modes("no_backslash_escapes,Ansi", flags));
    EXPECT_EQ(flags, (SQLDumpSqlMode::Flags{on, on}));
    EXPECT_TRUE(SQLDumpSqlMode::modes(
        "STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_AUTO_CREATE_USER,NO_ENGINE_SUBSTITUTION",
        flags));
    EXPECT_EQ(flags, (SQLDumpSqlMode::Flags{off, off}));
    EXPECT_FALSE(SQLDumpSqlMode::modes("ANSI_QUOTE", flags));
    EXPECT_FALSE(SQLDumpSqlMode::modes(" ANSI", flags));
    SQLDumpSqlMode mode;
    EXPECT_TRUE(mode.unreadSuffices("INSERT INTO t VALUES (1)"));
    for (const char* head : {"CALL p()", "call p", "BEGIN NOT ATOMIC", "label: LOOP", "lbl :BEGIN",
                             "EXECUTE s", "IF 1 THEN", "FOR i IN 1..3 DO"})
        EXPECT_FALSE(mode.unreadSuffices(head)) << head;
    // Once code that may set the mode exists, a row of its table may fire
    // it, and a write whose tables are not told by its first bytes.
    mode.ran("CREATE TRIGGER t BEFORE INSERT ON a FOR EACH ROW SET sql_mode = 'ANSI'", false);
    for (const char* head : {"INSERT INTO a VALUES (1)", "insert ignore `A` SET v = 1",
                             "REPLACE test.a VALUES (1)", "INSERT INTO", "UPDATE t, a SET v = 1",
                             "DELETE FROM a", "INSERT INTO `a", "UPDATE\"a\"SET v = 1"})
        EXPECT_FALSE(mode.unreadSuffices(head)) << head;
    for (const char* head : {"INSERT INTO t VALUES (1)", "SELECT * FROM a", "LOCK TABLES a WRITE"})
        EXPECT_TRUE(mode.unreadSuffices(head)) << head;
    // Code reached by name may fire it: then every statement is read.
    mode.ran("CREATE PROCEDURE p() INSERT INTO a VALUES (2)", false);
    EXPECT_FALSE(mode.unreadSuffices("INSERT INTO t VALUES (1)"));
}

} // namespace
} // namespace vessora
