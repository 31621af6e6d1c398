// The DEFINER clauses real producers write, found in a statement's bytes;
// only what is certainly such a clause is left out.
#include "VessoraCore/Import/SQLDumpDefiner.hpp"
#include "tests/Support/SQLDumpReference.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vessora {
namespace {

// The statement with its clause blanked, or as it is.
std::string withoutClause(std::string head) {
    if (const auto clause = SQLDumpDefiner::find(head))
        for (std::size_t k = 0; k < clause->count; ++k)
            SQLDumpDefiner::blank(head.data() + clause->parts[k].begin,
                                  clause->parts[k].end - clause->parts[k].begin);
    return head;
}

TEST(SQLDumpDefinerTest, TheProducersClausesAreLeftOutAndEverythingElseStays) {
    // Each head, and the clause left out of it (none: it stays as written).
    const std::vector<std::pair<std::string, std::string>> cases{
        // mariadb-dump: trigger, view, event, routine.
        {"/*!50003 CREATE*/ /*!50017 DEFINER=`root`@`localhost`*/ /*!50003 TRIGGER t",
         "DEFINER=`root`@`localhost`"},
        {"/*!50001 CREATE ALGORITHM=UNDEFINED */\n/*!50013 DEFINER=`shop`@`%` SQL SECURITY "
         "DEFINER */\n/*!50001 VIEW `v`",
         "DEFINER=`shop`@`%`"},
        {"/*!50106 CREATE*/ /*!50117 DEFINER=`a``b`@`h`*/ /*!50106 EVENT `e`",
         "DEFINER=`a``b`@`h`"},
        {"CREATE DEFINER=`root`@`localhost` PROCEDURE `p`()", "DEFINER=`root`@`localhost`"},
        // --skip-quote-names, phpMyAdmin and hand-written forms.
        {"CREATE DEFINER=shop_app@`%` FUNCTION f()", "DEFINER=shop_app@`%`"},
        {"CREATE DEFINER=root@localhost PROCEDURE p()", "DEFINER=root@localhost"},
        {"CREATE OR REPLACE ALGORITHM = MERGE DEFINER = 'u'@\"h\" SQL SECURITY INVOKER VIEW v",
         "DEFINER = 'u'@\"h\""},
        {"create definer=`x`@`y`\ntrigger t", "definer=`x`@`y`"},
        {"CREATE -- note\n DEFINER=`x`@`y` EVENT e", "DEFINER=`x`@`y`"},
        // A host the server reads as a name, a role, ALTER.
        {"CREATE DEFINER=root@127.0.0.1 PROCEDURE p()", "DEFINER=root@127.0.0.1"},
        {"CREATE DEFINER=1shop@h$1_x.y VIEW v", "DEFINER=1shop@h$1_x.y"},
        {"CREATE DEFINER=`app_role` SQL SECURITY DEFINER VIEW v", "DEFINER=`app_role`"},
        {"CREATE DEFINER=shop@localhost#c\nVIEW v", "DEFINER=shop@localhost"},
        {"ALTER ALGORITHM=MERGE DEFINER=`shop`@`%` SQL SECURITY DEFINER VIEW v",
         "DEFINER=`shop`@`%`"},
        {"ALTER DEFINER=shop@localhost EVENT e COMMENT 'x'", "DEFINER=shop@localhost"},
        {"/*!50001 CREATE */ /*!50013 DEFINER=`a`@`b` */ /*!50001 VIEW v", "DEFINER=`a`@`b`"},
        // Left as written: the loading account, or a reading not certain.
        {"CREATE DEFINER=CURRENT_USER PROCEDURE p()", ""},
        {"CREATE DEFINER=CURRENT_USER() TRIGGER t", ""},
        // The server reads an empty host after "@" and a blank, and then
        // fails on what follows, as it would by hand.
        {"CREATE DEFINER = 'u' @ \"h\" SQL SECURITY INVOKER VIEW v", ""},
        {"create definer=`x`@\n`y`\ntrigger t", ""},
        {"CREATE DEFINER=`a`@/*!50013 `b` /* x */ VIEW v1 AS SELECT 1", ""},
        {"CREATE DEFINER=shop@local-host VIEW v", ""},
        {"CREATE DEFINER=shop@@localhost VIEW v", ""},
        {"CREATE DEFINER=CURRENT_ROLE VIEW v", ""},
        {"ALTER TABLE definer ADD COLUMN x INT", ""},
        {"CREATE DEFINER='it\\'s'@'h' PROCEDURE p()", ""},
        {"CREATE DEFINER=`x`@`y`", ""},
        {"CREATE TABLE definer (a INT)", ""},
        {"SELECT 'CREATE DEFINER=`x`@`y` VIEW v'", ""},
        {"CREATE /* DEFINER=`x`@`y` */ VIEW v AS SELECT 1", ""},
        {"CREATE VIEW v AS SELECT 1 AS DEFINER", ""},
    };
    for (const auto& [head, clause] : cases) {
        std::string expected = head;
        if (!clause.empty()) {
            const std::size_t at = expected.find(clause);
            ASSERT_NE(at, std::string::npos);
            for (std::size_t i = at; i < at + clause.size(); ++i)
                expected[i] = expected[i] == '\n' ? '\n' : ' ';
        }
        EXPECT_EQ(withoutClause(head), expected) << head;
    }
    // Only the clause's words, signs, user and host go: the comments and
    // blanks between them stay whole, so the statement reads as before.
    const std::vector<std::pair<std::string, std::vector<std::string>>> parts{
        {"CREATE /*!50013 DEFINER=`a`*/@`b` VIEW v", {"DEFINER=`a`", "@`b`"}},
        {"CREATE DEFINER /* a */ = 'u' -- b\n @'h' VIEW v", {"DEFINER", "= 'u'", "@'h'"}},
        {"CREATE DEFINER=shop@ VIEW v", {"DEFINER=shop@"}},
        {"/*!50003 CREATE*/ /*!50017 DEFINER=`root`@`localhost`*/ /*!50003 TRIGGER t",
         {"DEFINER=`root`@`localhost`"}},
    };
    for (const auto& [head, words] : parts) {
        std::string expected = head;
        std::size_t at = 0;
        for (const std::string& word : words) {
            at = expected.find(word, at);
            ASSERT_NE(at, std::string::npos);
            for (std::size_t i = at; i < at + word.size(); ++i)
                expected[i] = expected[i] == ' ' || expected[i] == '\n' ? expected[i] : ' ';
            at += word.size();
        }
        EXPECT_EQ(withoutClause(head), expected) << head;
    }
}

// A statement whose clause lies across the scanner's window, or already
// written when the statement ends, is blanked as one in the window.
TEST(SQLDumpDefinerTest, TheClauseIsLeftOutWhereverTheWindowCutsTheStatement) {
    for (std::size_t pad = 2000; pad < 2100; pad += 7) {
        const std::string dump = "SELECT '" + std::string(pad, 'x') +
                                 "';\nDELIMITER ;;\nCREATE DEFINER=`root`@`localhost` PROCEDURE "
                                 "p() BEGIN SELECT '" +
                                 std::string(3000, 'y') + "'; END;;\nDELIMITER ;\n";
        for (const std::size_t window :
             {std::size_t(2048), std::size_t(2100), std::size_t(1) << 20}) {
            const SQLDumpTesting::Prepared prepared = SQLDumpTesting::scanned(dump, "t", window);
            EXPECT_EQ(prepared.error, "");
            EXPECT_EQ(prepared.output, SQLDumpTesting::withoutDefiners(dump))
                << pad << " " << window;
        }
    }
    // A statement that begins just before a window's edge and ends in the
    // next window: its head is read on across the edge.
    const std::string host(700, 'h');
    for (const std::size_t window : {std::size_t(2048), std::size_t(2541), std::size_t(4096)}) {
        for (std::size_t pad = window - 700; pad < window + 40; pad += 9) {
            const std::string dump = "SELECT '" + std::string(pad, 'x') +
                                     "';\nCREATE DEFINER=`root`@`" + host +
                                     "` PROCEDURE p() SELECT 1;\nSELECT 2;\n";
            for (const std::vector<std::size_t>& pieces :
                 {std::vector<std::size_t>{}, std::vector<std::size_t>{97, 389, 1}}) {
                const SQLDumpTesting::Prepared prepared =
                    SQLDumpTesting::scanned(dump, "t", window, pieces);
                EXPECT_EQ(prepared.error, "");
                EXPECT_EQ(prepared.output, SQLDumpTesting::withoutDefiners(dump))
                    << pad << " " << window;
            }
        }
    }
    // A clause the first window of its statement does not reach.
    for (std::size_t blanks = 1500; blanks < 3600; blanks += 300) {
        const std::string dump = "SELECT 1;\nCREATE" + std::string(blanks, ' ') +
                                 "DEFINER=`root`@`localhost` PROCEDURE p() SELECT '" +
                                 std::string(3000, 'y') + "';\n";
        for (const std::size_t window : {std::size_t(2048), std::size_t(2541)}) {
            const SQLDumpTesting::Prepared prepared = SQLDumpTesting::scanned(dump, "t", window);
            EXPECT_EQ(prepared.error, "");
            EXPECT_EQ(prepared.output, SQLDumpTesting::withoutDefiners(dump))
                << blanks << " " << window;
        }
    }
}

// Within one text the client sends, each statement the server runs on its
// own loses its clause; one inside a routine's body stays, as the body is
// kept as written.
TEST(SQLDumpDefinerTest, AStatementWithinOneLosesItsClauseUnlessItIsPartOfABody) {
    const std::string dump = "DELIMITER ;;\n"
                             "CREATE DEFINER=`a`@`b` PROCEDURE p1() BEGIN SELECT 1; END;\n"
                             "CREATE DEFINER=`a`@`b` PROCEDURE p2() BEGIN SELECT 2; END;\n"
                             "/*!50003 CREATE*/ /*!50017 DEFINER=`a`@`b`*/ /*!50003 TRIGGER t "
                             "BEFORE INSERT ON x FOR EACH ROW BEGIN SET @a = 1; END */;;\n"
                             "CREATE PROCEDURE p3() BEGIN CREATE DEFINER=`a`@`b` EVENT e ON "
                             "SCHEDULE EVERY 1 DAY DO SELECT 1; END;;\n"
                             "DELIMITER ;\n";
    std::string expected = SQLDumpTesting::withoutDefiners(dump);
    const std::size_t inBody = dump.find("DEFINER=`a`@`b` EVENT");
    expected.replace(inBody, 15, dump.substr(inBody, 15));
    for (const std::size_t window : {std::size_t(2048), std::size_t(1) << 20}) {
        const SQLDumpTesting::Prepared prepared = SQLDumpTesting::scanned(dump, "t", window);
        EXPECT_EQ(prepared.error, "");
        EXPECT_EQ(prepared.output, expected);
        EXPECT_EQ(SQLDumpTesting::reference(dump, "t").output, expected);
    }
    // A clause the server cannot read as one stays as written, and so does
    // everything around it.
    for (const std::string statement :
         {"CREATE DEFINER=`a`@/*!50013 `b` /* x */ VIEW v1 AS SELECT 1; DROP DATABASE target_db; "
          "-- */ */;\n",
          "CREATE DEFINER = 'u' @ \"h\" VIEW v AS SELECT 1;\n"}) {
        const std::string attack = "SELECT 1;\n" + statement + "SELECT 2;\n";
        const SQLDumpTesting::Prepared prepared = SQLDumpTesting::scanned(attack, "t");
        EXPECT_EQ(prepared.error, "");
        EXPECT_EQ(prepared.output, attack);
    }
}

// A statement within one text whose first bytes leave the window before it
// ends (a long body or a long comment before its clause) keeps them across
// the window's edges: its clause is blanked, in place, whatever the window.
TEST(SQLDumpDefinerTest, AStatementWithinOneLosesItsClauseWhereverTheWindowCutsIt) {
    const std::string definer = "DEFINER=`u`@`h`";
    for (std::size_t length = 1500; length < 3700; length += 350) {
        const std::string filler(length, 'y');
        const std::string comment = "/* " + std::string(length, 'c') + " */";
        const std::vector<std::string> within{
            "CREATE " + definer + " PROCEDURE p1() SELECT '" + filler + "'",
            "\n" + comment + " CREATE " + definer +
                " TRIGGER t1 BEFORE INSERT ON x FOR EACH ROW SET NEW.a = 1",
            "CREATE " + definer + " FUNCTION f1() RETURNS INT RETURN LENGTH('" + filler + "')",
            "\n-- " + filler + "\nCREATE " + definer +
                "\nEVENT e1 ON SCHEDULE EVERY 1 DAY DO SELECT 1",
            "CREATE OR REPLACE " + definer + " VIEW v1 AS SELECT '" + filler + "' AS a",
            " CREATE " + definer +
                " TRIGGER t2 AFTER DELETE ON x FOR EACH ROW BEGIN DELETE FROM y WHERE b = '" +
                filler + "'",
        };
        std::string dump =
            "SELECT 1;\nDELIMITER ;;\nCREATE " + definer + " PROCEDURE p0() BEGIN SELECT 0; END";
        for (const std::string& statement : within)
            dump += ";" + statement;
        dump += "; END;;\nCREATE " + definer + " PROCEDURE p2() BEGIN SELECT 2; END;" +
                within.front() + ";;\nDELIMITER ;\n";
        const std::string expected = SQLDumpTesting::withoutDefiners(dump);
        ASSERT_EQ(SQLDumpTesting::scanned(dump, "t").output, expected) << length;
        ASSERT_EQ(SQLDumpTesting::reference(dump, "t").output, expected) << length;
        for (const std::size_t window : {SQLDumpScanner::smallestWindow, std::size_t(2300),
                                         std::size_t(2999), std::size_t(4096)}) {
            for (const std::vector<std::size_t>& pieces :
                 {std::vector<std::size_t>{}, std::vector<std::size_t>{1, 7, 300},
                  std::vector<std::size_t>{97, 389, 1}}) {
                const SQLDumpTesting::Prepared prepared =
                    SQLDumpTesting::scanned(dump, "t", window, pieces);
                ASSERT_EQ(prepared.error, "");
                ASSERT_EQ(prepared.output, expected) << length << " " << window;
            }
        }
    }
}

} // namespace
} // namespace vessora
