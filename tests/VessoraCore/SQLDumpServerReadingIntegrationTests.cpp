// Where the code a dump makes ends, and which user variables the statements
// that run it may assign, judged by a real server alone. Seeded generators
// write cases in the default and in the ORACLE sql_mode: two tables with
// columns named like keywords; procedures, functions, triggers, events,
// views and packages whose bodies nest every compound statement and assign
// user variables in every form, each made in a DELIMITER block the way
// dumps make them, the last with a statement after its body in the same
// text; then statements that run some of that code. Routines and tables may
// carry names in another script, which calls spell as the server takes them
// alike; some statements run code or fire triggers only by what lies past
// the head of their text that preparation examines. Rows whose stored value
// depends on how the client reads a backslash before a quote follow the
// definitions, a `SET sql_mode=@m`, and the calls with another
// `SET sql_mode=@m` after them.
//
// Each case is loaded by hand (database A), prepared alone and loaded
// (database B), and loaded by hand once more with @m recorded before each
// `SET sql_mode=@m` (database C). A prepared case's rows must equal A's. A
// refusal is right only for a row after a `SET sql_mode=@m` that reads
// another value than the dump's own SET statements gave @m, as C shows;
// any other refusal is a fault. Cases the server itself refuses are left
// out, and counted.
#include "VessoraCore/Foundation/UserDefaults.hpp"
#include "VessoraCore/Import/SQLDump.hpp"
#include "VessoraCore/Import/SQLDumpStatement.hpp"
#include "tests/Support/ScratchMariaDB.hpp"
#include "tests/Support/TemporaryFolder.hpp"
#include "tests/Support/TestText.hpp"
#include "tests/Support/ThrownMessage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <unistd.h>

namespace vessora {
namespace {

namespace fs = std::filesystem;

const std::string kByHand = "reading_a";
const std::string kPrepared = "reading_b";
const std::string kTraced = "reading_c";

constexpr int kCasesPerDump = 80;

void writeFile(const fs::path& file, std::string_view bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

using TestText::lines;
using TestText::readFile;
using TestText::replaced;

// A value the server wrote as hex, "-" for NULL.
std::string unhex(const std::string& hex) {
    if (hex == "-")
        return "(NULL)";
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// Where a line of a case stands. The rows after `made` are read in the mode
// the definitions left; after `known` and `reached`, in the mode
// `SET sql_mode=@m` gave.
enum class Region { setup, definitions, made, known, calls, reached };

const char* nameOf(Region region) {
    switch (region) {
    case Region::setup:
        return "setup";
    case Region::definitions:
        return "definitions";
    case Region::made:
        return "rows after the definitions";
    case Region::known:
        return "rows after SET sql_mode=@m";
    case Region::calls:
        return "calls";
    case Region::reached:
        return "rows after the calls";
    }
    return "?";
}

struct Case {
    int id = 0;
    bool oracle = false;
    // Whole lines; "{db}" stands for the database.
    std::vector<std::pair<Region, std::string>> parts;
    // What the dump's own SET statements leave in @m where
    // `SET sql_mode=@m` reads it.
    std::string known;
    std::set<std::string> features;
};

struct Rendered {
    std::string text;
    std::vector<Region> regions; // of each line
};

// The case for `database`; `traced` records @m before each
// `SET sql_mode=@m`.
Rendered render(const Case& item, const std::string& database, bool traced) {
    Rendered out;
    const auto add = [&](const std::string& text, Region region) {
        out.text += text;
        out.regions.insert(out.regions.end(), std::count(text.begin(), text.end(), '\n'), region);
    };
    std::optional<Region> previous;
    for (const auto& [region, text] : item.parts) {
        if (traced && region != previous && (region == Region::known || region == Region::reached))
            add("INSERT INTO trace VALUES (" + std::to_string(item.id) + ", " +
                    std::to_string(int(region)) + ", @m" + std::to_string(item.id) + ");\n",
                region);
        add(replaced(text, "{db}", database), region);
        previous = region;
    }
    return out;
}

// Code a statement runs by its name.
struct Entry {
    std::string kind; // procedure, function or view
    std::string name;
    bool reaches = false; // running it assigns @m
};

// The object whose body is being written.
struct Code {
    std::string kind;
    bool assigns = false;  // assigns @m wherever its code runs
    bool placed = false;   // such an assignment was written
    bool anywhere = false; // an event's body, which never runs in the session
    bool dynamic = false;  // a procedure no code calls: it may run dynamic SQL
    bool writes = false;   // may update the table t
    bool setsNew = false;  // a BEFORE INSERT or UPDATE trigger
    bool reached = false;  // it calls, where it runs, code that assigns @m
    bool callsOn = false;  // assigns no @m itself, but calls code that does
    // A package's body: the server fails to find a routine it calls by two
    // spellings, so it calls each by the name it was made with.
    bool madeNames = false;
    std::vector<Entry> callees;
};

// Words that end names in another script, each with the spellings the
// server weighs alike in utf8mb3_general_ci (as its WEIGHT_STRING shows),
// the one names are made with first.
struct Script {
    std::string name;
    std::vector<std::vector<std::string>> words;
};

const std::vector<Script>& scripts() {
    static const std::vector<Script> all{
        {"Latin with accents", {{"ä", "Ä", "a", "A", "á", "ḁ"}, {"ß", "s", "S", "ſ"}}},
        {"Latin Extended Additional", {{"ḁ", "Ḁ", "a", "A", "ä", "ǎ"}, {"ḃ", "Ḃ", "b", "ḅ"}}},
        {"Greek", {{"ος", "ΟΣ", "όσ", "Ός", "ὀς", "οσ"}}},
        {"Cyrillic", {{"ёж", "ЁЖ", "еж", "Еж", "ЕЖ"}}},
        {"CJK", {{"计算"}, {"更新"}, {"削除"}, {"日志"}}},
        {"Arabic", {{"حساب"}, {"سجل"}}},
        {"Korean", {{"계산"}, {"기록"}}}};
    return all;
}

// The letters of ASCII routine names, each spelled as the server weighs it
// alike.
const std::map<char, std::vector<std::string>>& letterSpellings() {
    static const std::map<char, std::vector<std::string>> all{{'p', {"P", "ṗ", "Ṗ"}},
                                                              {'f', {"F", "ḟ", "Ḟ"}},
                                                              {'a', {"A", "á", "ä", "ḁ", "Ḁ", "ǎ"}},
                                                              {'b', {"B", "ḃ", "Ḃ", "ḅ"}},
                                                              {'c', {"C", "ç", "Ç", "ć", "ḉ"}}};
    return all;
}

// One case from a seeded stream. Every assignment of @m is written where
// the code runs each time the code does (branches taken, loops entered),
// and with a value the dump's own SET statements never give, so that @m
// changes exactly when code that names it runs; what runs nowhere (a
// branch not taken, a handler, an event) assigns other variables, or is
// called only when it names no @m. Writes change rows that exist, so a
// trigger fires whenever its statement kind is written.
class Generator {
public:
    explicit Generator(std::uint32_t seed) : random_(seed) {}

    Case make(int id, bool oracle);

private:
    struct Object {
        std::string kind; // procedure, function, trigger, event, package, view
        std::string name;
        bool assigns = false;
        bool reaches = false;
        std::string timing, event;  // a trigger's
        std::string definition;     // its text, up to its body's end
        bool memberAssigns = false; // a package's function
        bool initAssigns = false;   // a package's initialization
        bool init = false;
        bool functionReaches = false;
        bool initReaches = false;
    };

    std::size_t below(std::size_t n) { return n == 0 ? 0 : random_() % n; }
    bool chance(unsigned percent) { return random_() % 100 < percent; }
    template <class T>
    const T& oneOf(const std::vector<T>& items) {
        return items[below(items.size())];
    }
    void feature(const std::string& name) { item_.features.insert(name); }
    static std::string line(int depth, const std::string& text) {
        return std::string(2 * std::size_t(depth), ' ') + text + "\n";
    }
    std::string label() { return "l" + std::to_string(++labels_); }
    std::string k() const { return std::to_string(item_.id); }
    std::string t() const { return "t" + k() + tableWord_; }
    std::string notes() const { return "notes" + k() + tableWord_; }
    std::string notesColumn() const { return "s" + tableWord_; }
    // The table the triggers are made on.
    std::string w() const { return table_; }
    std::string v() const { return "@v" + k(); }
    std::string quoted(const std::string& name) const {
        return item_.oracle ? "\"" + name + "\"" : "`" + name + "`";
    }

    // @m in one of the spellings the server takes for the same variable.
    std::string variable();
    // With `sameQuotes`, one that turns ANSI_QUOTES on where the case's
    // first value does; none turns NO_BACKSLASH_ESCAPES on.
    std::string literalMode(bool sameQuotes = false) {
        const std::vector<std::string> names{"ANSI_QUOTES", "ANSI", "ORACLE",
                                             "PIPES_AS_CONCAT,ANSI_QUOTES"};
        const std::vector<std::string> plain{"STRICT_ALL_TABLES", "TRADITIONAL", ""};
        if (sameQuotes)
            return oneOf(namesQuoted_ ? names : plain);
        return oneOf<std::string>({"ANSI_QUOTES", "STRICT_ALL_TABLES", "ANSI", "ORACLE",
                                   "TRADITIONAL", "PIPES_AS_CONCAT,ANSI_QUOTES", ""});
    }
    // Values code gives @m: none of the literal ones, and read with other
    // quotes than those, so that every change shows in the rows.
    std::string codeMode() {
        return namesQuoted_
                   ? oneOf<std::string>({"no_backslash_escapes", "strict_all_tables",
                                         "ansi_quotes,no_backslash_escapes", "real_as_float"})
                   : oneOf<std::string>({"ansi_quotes", "no_backslash_escapes", "oracle",
                                         "ansi_quotes,no_backslash_escapes"});
    }
    std::string truth(bool value);

    std::string statements(int depth, bool runs, Code& code, int least = 1);
    std::string statement(int depth, bool runs, Code& code);
    std::string assignment(bool runs, Code& code, bool forceVariable = false);
    std::string keywordStatement(Code& code);
    // A call of one of the code's callees; with `reaching`, of one that
    // assigns @m.
    std::string callOf(bool runs, Code& code, bool reaching = false);
    std::string compound(int depth, bool runs, Code& code);
    std::string block(int depth, bool runs, Code& code);
    std::string ifStatement(int depth, bool runs, Code& code);
    std::string caseStatement(int depth, bool runs, Code& code);
    std::string loop(int depth, bool runs, Code& code);
    std::string whileLoop(int depth, bool runs, Code& code);
    std::string repeat(int depth, bool runs, Code& code);
    std::string forLoop(int depth, bool runs, Code& code);
    // A routine's body from BEGIN (or its one statement) to its end.
    std::string body(Code& code, const std::string& returns);
    void ensurePlaced(std::string& text, Code& code, int depth);

    void define(Object& object, std::vector<Entry> callees, bool calledByCode);
    std::string calls(std::vector<Object>& objects, std::vector<Entry>& entries);
    std::string setFromVariable();
    std::string rows(Region region) const;
    // A routine's name as a call may spell it: the server compares routine
    // names by its collation, case and accents aside.
    std::string spelling(const std::string& name);
    // `form` with a padding in place of "{int}" (an INT expression) or
    // "{text}" (a quoted value), a quoted text or an executable comment the
    // server skips, so long that the head preparation examines ends a few
    // bytes before or after the padding's text does.
    std::string pastHead(const std::string& form);
    // An INSERT longer than the part preparation examines, whose quoted
    // values say what code would: call, write, rename, prepare.
    std::string longInsert(const std::vector<Object>& objects);

    std::mt19937 random_;
    Case item_;
    int labels_ = 0;
    int counters_ = 0;
    int newRows_ = 0;
    int deletedRow_ = 9;
    std::string table_;
    // ORACLE procedures whose END repeats their name: the server fails to
    // load one first called by another spelling.
    std::set<std::string> exactNames_;
    // The form of a statement that fires a trigger only past the head, if
    // the case has one (the kinds pastHeadWrite() names).
    std::string pastForm_;
    const Script* script_ = nullptr; // names in another script
    std::string tableWord_;          // that ends the tables' names
    bool namesQuoted_ = false;       // the dump's own values of @m turn ANSI_QUOTES on
    // Small cases show a fault best: many have one object and shallow code.
    int depthLimit_ = 4;
    std::size_t spread_ = 3;
    std::size_t most_ = 3;
};

std::string Generator::variable() {
    switch (below(6)) {
    case 0:
        feature("@M spelled in capitals");
        return "@M" + k();
    case 1:
        feature("@`m` quoted");
        return "@`m" + k() + "`";
    case 2:
        feature("@'m' quoted");
        return "@'m" + k() + "'";
    default:
        return "@m" + k();
    }
}

std::string Generator::truth(bool value) {
    if (chance(70))
        return value ? "1 = 1" : "1 = 0";
    feature("condition reads a keyword column");
    return value ? "(SELECT end FROM " + t() + " WHERE id = 1) > 0"
                 : "(SELECT do FROM " + t() + " WHERE id = 1) < 0";
}

std::string Generator::assignment(bool runs, Code& code, bool forceVariable) {
    const bool mode =
        forceVariable || (code.anywhere ? chance(50) : runs && code.assigns && chance(60));
    const std::string target = mode ? variable() : v();
    const std::string value = mode ? "'" + codeMode() + "'" : "'v'";
    if (mode && runs)
        code.placed = true;
    const std::size_t forms = code.dynamic && mode && runs ? 8 : 7;
    switch (below(forms)) {
    case 0:
        feature("SET @");
        return "SET " + target + " = " + value;
    case 1:
        feature("SET of two variables");
        return "SET @w" + k() + " = 1, " + target + " = " + value;
    case 2:
        feature("SELECT INTO @");
        return "SELECT " + value + " INTO " + target;
    case 3:
        feature("SELECT INTO@");
        return "SELECT " + value + " INTO" + target;
    case 4:
        feature("SELECT@ :=");
        return "SELECT" + target + ":=" + value + " INTO @w" + k();
    case 5:
        feature("WHERE@ :=");
        return "SELECT COUNT(*) INTO @w" + k() + " FROM DUAL WHERE" + target + ":=" + value;
    case 6:
        feature("THEN@ :=");
        return "SELECT CASE WHEN 1 = 1 THEN" + target + ":=" + value + " END INTO @w" + k();
    default:
        feature("EXECUTE IMMEDIATE");
        return "EXECUTE IMMEDIATE '" + replaced("SET " + target + " = " + value, "'", "''") + "'";
    }
}

std::string Generator::keywordStatement(Code& code) {
    const std::string into = " INTO @w" + k() + " FROM " + t() + " WHERE id = 1";
    switch (below(code.setsNew ? 11 : code.writes ? 10 : 9)) {
    case 0:
        feature("do begin (alias)");
        return "SELECT do begin" + into;
    case 1:
        feature("CASE expression THEN begin ELSE end END");
        return "SELECT CASE WHEN 1 = 0 THEN begin ELSE end END" + into;
    case 2:
        feature("tb.end");
        return "SELECT " + t() + ".end" + into;
    case 3:
        feature("ORDER BY end FOR UPDATE");
        return "SELECT end" + into + " ORDER BY end FOR UPDATE";
    case 4:
        feature("quoted if and loop");
        return "SELECT " + quoted("if") + " + " + quoted("loop") + into;
    case 5:
        feature("until column");
        return "SELECT until" + into;
    case 6:
        feature("CASE end WHEN");
        return "SELECT CASE end WHEN 4 THEN 'four' ELSE 'other' END" + into;
    case 7:
        feature("IF(end, begin, do)");
        return "SELECT IF(end > 0, begin, do)" + into;
    case 8:
        feature("end IS NOT NULL");
        return "SELECT begin" + into + " AND end IS NOT NULL LOCK IN SHARE MODE";
    case 9:
        feature("UPDATE SET end = end");
        return "UPDATE " + t() + " SET end = end + 1, begin = begin WHERE id = 1";
    default:
        feature("NEW.end");
        return item_.oracle && chance(50) ? ":NEW.end := :NEW.begin + 1"
                                          : "SET NEW.end = NEW.begin + 1";
    }
}

std::string Generator::callOf(bool runs, Code& code, bool reaching) {
    std::vector<const Entry*> eligible;
    for (const Entry& entry : code.callees)
        if ((runs || !entry.reaches) && (entry.reaches || !reaching))
            eligible.push_back(&entry);
    if (eligible.empty())
        return "";
    const Entry& entry = *oneOf(eligible);
    if (entry.reaches)
        code.reached = true;
    const auto spelling = [&](const std::string& name) {
        return code.madeNames ? name : this->spelling(name);
    };
    if (entry.kind == "procedure") {
        feature("code calls a procedure");
        if (item_.oracle && chance(50)) {
            feature("ORACLE call without CALL");
            return spelling(entry.name) + (chance(50) ? "()" : "");
        }
        return "CALL " + spelling(entry.name) + "()";
    }
    if (entry.kind == "view") {
        feature("code reads a view");
        return "SELECT x INTO @w" + k() + " FROM " + entry.name;
    }
    feature("code calls a function");
    return chance(50) ? "SET @w" + k() + " = " + spelling(entry.name) + "()"
                      : "SELECT " + spelling(entry.name) + "() INTO @w" + k();
}

std::string Generator::statements(int depth, bool runs, Code& code, int least) {
    std::string out;
    const int count = least + int(below(spread_));
    for (int i = 0; i < count; ++i)
        out += statement(depth, runs, code);
    return out;
}

std::string Generator::statement(int depth, bool runs, Code& code) {
    const std::size_t roll = below(100);
    if (depth < depthLimit_ && roll < 35)
        return compound(depth, runs, code);
    if (roll < 50) {
        const std::string call = callOf(runs, code);
        if (!call.empty())
            return line(depth, call + ";");
    }
    if (roll < 68)
        return line(depth, keywordStatement(code) + ";");
    return line(depth, assignment(runs, code) + ";");
}

std::string Generator::compound(int depth, bool runs, Code& code) {
    switch (below(7)) {
    case 0:
        return block(depth, runs, code);
    case 1:
        return ifStatement(depth, runs, code);
    case 2:
        return caseStatement(depth, runs, code);
    case 3:
        return loop(depth, runs, code);
    case 4:
        return whileLoop(depth, runs, code);
    case 5:
        return repeat(depth, runs, code);
    default:
        return forLoop(depth, runs, code);
    }
}

std::string Generator::block(int depth, bool runs, Code& code) {
    const std::string name = chance(40) ? label() : "";
    std::string out;
    if (item_.oracle) {
        if (chance(30)) {
            // An anonymous block with its own declarations.
            feature("ORACLE DECLARE block");
            out += line(depth, "DECLARE");
            if (chance(50)) {
                feature("handler");
                out += line(depth + 1, "CONTINUE HANDLER FOR SQLEXCEPTION");
                out += line(depth + 1, "BEGIN");
                out += statements(depth + 2, false, code);
                out += line(depth + 1, "END;");
            } else {
                out += line(depth + 1, "x" + std::to_string(++counters_) + " INT := 0;");
            }
            out += line(depth, "BEGIN");
            out += statements(depth + 1, runs, code);
            return out + line(depth, "END;");
        }
        feature(name.empty() ? "nested BEGIN" : "<<label>> BEGIN");
        if (!name.empty())
            out += line(depth, "<<" + name + ">>");
        out += line(depth, "BEGIN");
        out += statements(depth + 1, runs, code);
        if (chance(30)) {
            feature("EXCEPTION WHEN OTHERS");
            out += line(depth, "EXCEPTION WHEN OTHERS THEN");
            out += statements(depth + 1, false, code);
        }
        return out + line(depth, "END" + (name.empty() ? "" : " " + name) + ";");
    }
    feature(name.empty() ? "nested BEGIN" : "label: BEGIN");
    out += line(depth, (name.empty() ? "" : name + ": ") + "BEGIN");
    if (chance(25))
        out += line(depth + 1, "DECLARE x" + std::to_string(++counters_) + " INT DEFAULT 0;");
    if (chance(35)) {
        feature("handler");
        switch (below(3)) {
        case 0:
            out += line(depth + 1, "DECLARE CONTINUE HANDLER FOR SQLEXCEPTION");
            out += line(depth + 1, "BEGIN");
            out += statements(depth + 2, false, code, 0);
            out += line(depth + 1, "END;");
            break;
        case 1:
            out += line(depth + 1, "DECLARE EXIT HANDLER FOR SQLSTATE '42S02' " +
                                       assignment(false, code) + ";");
            break;
        default:
            out += line(depth + 1, "DECLARE CONTINUE HANDLER FOR SQLWARNING, NOT FOUND BEGIN END;");
            break;
        }
    }
    out += statements(depth + 1, runs, code, chance(20) ? 0 : 1);
    return out + line(depth, "END" + (name.empty() ? "" : " " + name) + ";");
}

std::string Generator::ifStatement(int depth, bool runs, Code& code) {
    const std::size_t branches = 1 + below(3);
    const bool otherwise = chance(60);
    // The branch taken: one of them, the ELSE, or none.
    const std::size_t taken = below(branches + (otherwise ? 1 : 2));
    feature(branches > 1 ? (item_.oracle ? "IF ELSIF" : "IF ELSEIF") : "IF");
    std::string out;
    for (std::size_t i = 0; i < branches; ++i) {
        const std::string head = i == 0 ? "IF " : item_.oracle ? "ELSIF " : "ELSEIF ";
        out += line(depth, head + truth(i == taken) + " THEN");
        out += statements(depth + 1, runs && i == taken, code);
    }
    if (otherwise) {
        out += line(depth, "ELSE");
        out += statements(depth + 1, runs && taken == branches, code);
    }
    return out + line(depth, "END IF;");
}

std::string Generator::caseStatement(int depth, bool runs, Code& code) {
    const std::size_t branches = 1 + below(3);
    const bool otherwise = chance(50);
    // A CASE statement whose value no branch matches fails: one is taken.
    const std::size_t taken = below(branches + (otherwise ? 1 : 0));
    const bool simple = chance(50);
    feature(simple ? "CASE value statement" : "CASE WHEN statement");
    std::string out = line(depth, simple ? "CASE 2" : "CASE");
    for (std::size_t i = 0; i < branches; ++i) {
        out += line(depth, simple ? "WHEN " + std::string(i == taken ? "2" : "3") + " THEN"
                                  : "WHEN " + truth(i == taken) + " THEN");
        out += statements(depth + 1, runs && i == taken, code);
    }
    if (otherwise) {
        out += line(depth, "ELSE");
        out += statements(depth + 1, runs && taken == branches, code);
    }
    return out + line(depth, "END CASE;");
}

std::string Generator::loop(int depth, bool runs, Code& code) {
    const std::string name = label();
    feature("LOOP");
    std::string out;
    if (item_.oracle) {
        const bool named = chance(60);
        if (named)
            out += line(depth, "<<" + name + ">>");
        out += line(depth, "LOOP");
        out += statements(depth + 1, runs, code);
        out += line(depth + 1, std::string("EXIT") + (named ? " " + name : "") +
                                   (chance(50) ? " WHEN 1 = 1" : "") + ";");
        return out + line(depth, "END LOOP" + (named ? " " + name : "") + ";");
    }
    out += line(depth, name + ": LOOP");
    out += statements(depth + 1, runs, code);
    if (chance(50)) {
        out += line(depth + 1, "IF 1 = 1 THEN LEAVE " + name + "; END IF;");
    } else {
        out += line(depth + 1, "LEAVE " + name + ";");
    }
    return out + line(depth, "END LOOP " + name + ";");
}

std::string Generator::whileLoop(int depth, bool runs, Code& code) {
    feature("WHILE");
    const bool entered = chance(60);
    // Entered the first time its code runs: what it assigns then stays.
    const std::string counter = "@c" + k() + "_" + std::to_string(++counters_);
    const std::string name = chance(40) ? label() : "";
    std::string out;
    const std::string condition = entered ? "COALESCE(" + counter + ", 0) < 1" : truth(false);
    if (item_.oracle) {
        if (!name.empty())
            out += line(depth, "<<" + name + ">>");
        out += line(depth, "WHILE " + condition + " LOOP");
    } else {
        out += line(depth, (name.empty() ? "" : name + ": ") + "WHILE " + condition + " DO");
    }
    if (entered)
        out += line(depth + 1, "SET " + counter + " = 1;");
    out += statements(depth + 1, runs && entered, code);
    return out + line(depth, std::string(item_.oracle ? "END LOOP" : "END WHILE") +
                                 (name.empty() ? "" : " " + name) + ";");
}

std::string Generator::repeat(int depth, bool runs, Code& code) {
    feature("REPEAT");
    const std::string name = !item_.oracle && chance(40) ? label() : "";
    std::string out = line(depth, (name.empty() ? "" : name + ": ") + "REPEAT");
    out += statements(depth + 1, runs, code);
    std::string until = "1 = 1";
    if (chance(40)) {
        feature("UNTIL reads the until column");
        until = "(SELECT until FROM " + t() + " WHERE id = 1) > 0";
    }
    return out +
           line(depth, "UNTIL " + until + " END REPEAT" + (name.empty() ? "" : " " + name) + ";");
}

std::string Generator::forLoop(int depth, bool runs, Code& code) {
    feature("FOR");
    const std::string index = "i" + std::to_string(++counters_);
    const std::string name = chance(40) ? label() : "";
    const std::string range = std::string(chance(30) ? "REVERSE " : "") + "1..2";
    std::string out;
    if (item_.oracle) {
        if (!name.empty())
            out += line(depth, "<<" + name + ">>");
        out += line(depth, "FOR " + index + " IN " + range + " LOOP");
    } else {
        out += line(depth,
                    (name.empty() ? "" : name + ": ") + "FOR " + index + " IN " + range + " DO");
    }
    out += statements(depth + 1, runs, code);
    return out + line(depth, std::string(item_.oracle ? "END LOOP" : "END FOR") +
                                 (name.empty() ? "" : " " + name) + ";");
}

void Generator::ensurePlaced(std::string& text, Code& code, int depth) {
    if (code.assigns && !code.placed)
        text += line(depth, assignment(true, code, true) + ";");
    if (code.callsOn && !code.reached) {
        const std::string call = callOf(true, code, true);
        if (!call.empty()) {
            feature("code assigns @m only through a call");
            text += line(depth, call + ";");
        }
    }
}

std::string Generator::body(Code& code, const std::string& returns) {
    const bool single = !item_.oracle && chance(25);
    if (single) {
        feature("body of one statement");
        if (!returns.empty()) {
            if (code.assigns) {
                code.placed = true;
                const std::string target = variable();
                return "RETURN LENGTH(" + target + ":='" + codeMode() + "')";
            }
            feature("RETURN CASE expression");
            return chance(50) ? "RETURN CASE WHEN 1 = 1 THEN 1 ELSE 2 END"
                              : "RETURN (SELECT end FROM " + t() + " WHERE id = 1)";
        }
        std::string text = chance(50) ? compound(0, true, code) : statement(0, true, code);
        if (code.assigns && !code.placed) {
            code.placed = true;
            return assignment(true, code, true);
        }
        // Without its own ";": the text's delimiter ends it.
        while (!text.empty() && (text.back() == '\n' || text.back() == ';'))
            text.pop_back();
        return text;
    }
    std::string out;
    bool handled = false;
    if (item_.oracle) {
        if (chance(40)) {
            feature("ORACLE declarations");
            // A trigger's or event's declarations open with DECLARE.
            if (code.kind == "trigger" || code.kind == "event")
                out += "DECLARE\n";
            out += line(1, "x0 INT := 0;");
            if (chance(40)) {
                feature("handler");
                handled = true;
                out += line(1, "CONTINUE HANDLER FOR SQLEXCEPTION BEGIN SET @w" + k() +
                                   " = 'handled'; END;");
            }
        }
        out += "BEGIN\n";
    } else {
        const std::string name = chance(30) ? label() : "";
        if (!name.empty())
            feature("label: BEGIN");
        out += (name.empty() ? "" : name + ": ") + std::string("BEGIN\n");
        if (chance(30)) {
            feature("handler");
            out += line(1, "DECLARE CONTINUE HANDLER FOR SQLEXCEPTION");
            out += line(1, "BEGIN");
            out += statements(2, false, code);
            out += line(1, "END;");
        }
        std::string inner = statements(1, true, code);
        ensurePlaced(inner, code, 1);
        out += inner;
        if (!returns.empty())
            out += line(1, "RETURN " + returns + ";");
        return out + "END" + (name.empty() ? "" : " " + name);
    }
    std::string inner = statements(1, true, code);
    ensurePlaced(inner, code, 1);
    out += inner;
    if (!returns.empty())
        out += line(1, "RETURN " + returns + ";");
    // A block takes one handler for a condition: EXCEPTION adds another.
    if (!handled && chance(25)) {
        feature("EXCEPTION WHEN OTHERS");
        out += "EXCEPTION WHEN OTHERS THEN\n" + line(1, "SET @w" + k() + " = 'failed';");
    }
    return out + "END";
}

void Generator::define(Object& object, std::vector<Entry> callees, bool calledByCode) {
    Code code;
    code.kind = object.kind;
    code.madeNames = object.kind == "package";
    code.assigns = object.assigns;
    code.callsOn = !object.assigns && object.kind != "event" && chance(50);
    code.callees = std::move(callees);
    code.dynamic = object.kind == "procedure" && !calledByCode;
    code.writes = object.kind != "function";
    std::string text;
    const auto reaches = [](const Code& written) { return written.assigns || written.reached; };
    if (object.kind == "procedure") {
        feature(item_.oracle ? "ORACLE procedure" : "procedure");
        text = "CREATE PROCEDURE " + object.name;
        if (item_.oracle) {
            if (chance(50))
                text += "()";
            text += chance(50) ? " AS\n" : " IS\n";
            text += body(code, "");
            if (chance(30)) {
                text += " " + object.name;
                exactNames_.insert(object.name);
            }
        } else {
            text += "()";
            if (chance(30))
                text += " MODIFIES SQL DATA";
            if (chance(20))
                text += " COMMENT 'begin; end'";
            text += "\n" + body(code, "");
        }
    } else if (object.kind == "function") {
        feature(item_.oracle ? "ORACLE function" : "function");
        if (item_.oracle) {
            text = "CREATE FUNCTION " + object.name + " RETURN INT";
            if (chance(40))
                text += " DETERMINISTIC";
            text += chance(50) ? " AS\n" : " IS\n";
            text += body(code, chance(50) ? "1" : "CASE WHEN 1 = 1 THEN 1 ELSE 2 END");
        } else {
            text = "CREATE FUNCTION " + object.name + "() RETURNS INT" +
                   (chance(50) ? " DETERMINISTIC" : " READS SQL DATA") + "\n";
            text += body(code, "1");
        }
    } else if (object.kind == "trigger") {
        feature("trigger " + object.timing + " " + object.event);
        code.setsNew = object.timing == "BEFORE" && object.event != "DELETE";
        const std::string head = "TRIGGER " + object.name + " " + object.timing + " " +
                                 object.event + " ON " + w() + " FOR EACH ROW\n";
        if (chance(30)) {
            // As mariadb-dump writes a trigger.
            feature("made in executable comments");
            text = "/*!50003 CREATE*/ /*!50003 " + head + body(code, "") + " */";
        } else {
            text = "CREATE " + head + body(code, "");
        }
    } else if (object.kind == "event") {
        feature("event");
        code.anywhere = true;
        code.writes = true;
        const std::string schedule =
            oneOf<std::string>({"EVERY 1 DAY", "EVERY 2 HOUR STARTS '2035-01-01 00:00:00'",
                                "AT '2035-01-01 00:00:00' ON COMPLETION PRESERVE"});
        const std::string head = "EVENT " + object.name + " ON SCHEDULE " + schedule + " DISABLE" +
                                 (chance(30) ? " COMMENT 'do begin end'" : "") + " DO\n";
        if (chance(30)) {
            feature("made in executable comments");
            text = "/*!50106 CREATE*/ /*!50106 " + head + body(code, "") + " */";
        } else {
            text = "CREATE " + head + body(code, "");
        }
    } else if (object.kind == "package") {
        feature("package");
        Code member = code;
        member.kind = "procedure";
        std::string declared = "CREATE PACKAGE " + object.name + " AS\n  PROCEDURE pp;\n" +
                               "  FUNCTION pf RETURN INT;\nEND" +
                               (chance(50) ? " " + object.name : "");
        std::string bodies = "CREATE PACKAGE BODY " + object.name + " AS\n";
        bodies += "  PROCEDURE pp AS\n  BEGIN\n";
        std::string inner = statements(2, true, member);
        ensurePlaced(inner, member, 2);
        bodies += inner + "  END;\n";
        Code function = code;
        function.kind = "function";
        function.writes = false;
        function.assigns = object.memberAssigns;
        bodies += "  FUNCTION pf RETURN INT AS\n  BEGIN\n";
        inner = statements(2, true, function);
        ensurePlaced(inner, function, 2);
        bodies += inner + "    RETURN 1;\n  END;\n";
        if (object.init) {
            feature("package initialization");
            Code init = code;
            init.assigns = object.initAssigns;
            inner = statements(1, true, init);
            ensurePlaced(inner, init, 1);
            bodies += "BEGIN\n" + inner;
            object.initReaches = reaches(init);
        }
        bodies += "END" + std::string(chance(50) ? " " + object.name : "");
        object.definition = declared + "\x01" + bodies; // two statements make it
        object.reaches = reaches(member);
        object.functionReaches = reaches(function);
        return;
    } else {
        feature("view");
        text = "CREATE ";
        if (chance(40))
            text += "ALGORITHM=MERGE ";
        if (chance(40))
            text += "SQL SECURITY INVOKER ";
        text += "VIEW " + object.name + " AS SELECT " + object.definition + "() AS x";
    }
    object.definition = text;
    object.reaches = reaches(code);
}

std::string Generator::setFromVariable() {
    const std::string name = variable();
    switch (below(5)) {
    case 0:
        return "SET SESSION sql_mode = " + name + ";\n";
    case 1:
        return "SET @@sql_mode:=" + name + ";\n";
    case 2:
        return "SET @@session.sql_mode=" + name + ";\n";
    case 3:
        return "SET LOCAL sql_mode=" + name + ";\n";
    default:
        return "SET sql_mode=" + name + ";\n";
    }
}

// The rows whose values show how the client read each quote: a text when
// it takes the backslash as an escape; with ANSI_QUOTES "\" names src's
// column \, under NO_BACKSLASH_ESCAPES '\' is a backslash, and in both the
// statement ends there and a USE follows, which preparation must exchange
// for the target's and otherwise leave alone. A last row shows that the
// case's rows stayed in its database.
std::string Generator::rows(Region region) const {
    const std::string base = k() + ", " + std::to_string(int(region) * 10);
    return "INSERT INTO probe SELECT " + base + " + 1, \"\\\" FROM src; USE `{db}`; -- \" " +
           "FROM src;\n" + "INSERT INTO probe SELECT " + base +
           " + 2, '\\' FROM src; USE `{db}`; -- ' FROM src;\n" + "INSERT INTO probe VALUES (" +
           base + " + 3, 'after');\n";
}

std::string Generator::spelling(const std::string& name) {
    // A package's routines keep their names.
    if (name.find('.') != std::string::npos || exactNames_.contains(name))
        return name;
    std::size_t stem = 0;
    while (stem < name.size() && static_cast<unsigned char>(name[stem]) < 0x80)
        ++stem;
    std::string spelled;
    const bool letters = chance(50);
    for (std::size_t i = 0; i < stem; ++i) {
        const auto others = letterSpellings().find(name[i]);
        if (letters && others != letterSpellings().end() && chance(50)) {
            feature("call spells an ASCII letter otherwise");
            spelled += oneOf(others->second);
        } else {
            spelled += name[i];
        }
    }
    const std::string word = name.substr(stem);
    if (script_ != nullptr)
        for (const std::vector<std::string>& spellings : script_->words)
            if (spellings.front() == word && spellings.size() > 1 && chance(70)) {
                feature("call spells a word in " + script_->name + " otherwise");
                return spelled + oneOf(spellings);
            }
    return spelled + word;
}

std::string Generator::pastHead(const std::string& form) {
    const bool comment = chance(40);
    const bool text = form.find("{text}") != std::string::npos;
    const std::string slot = text ? "{text}" : "{int}";
    const std::size_t at = form.find(slot);
    const std::string before = form.substr(0, at) + (comment ? "/*!99999 "
                                                     : text  ? "'"
                                                             : "LENGTH('");
    const std::string after = (comment ? text ? " */ ''" : " */ 0"
                               : text  ? "'"
                                       : "')") +
                              form.substr(at + slot.size());
    // Where the head ends, from the padding's last byte on: within the
    // padding, its quote or comment, a word after it, between words.
    const int delta = int(below(81)) - 40;
    feature(comment ? "padded by an executable comment" : "padded by a quoted text");
    feature(delta < 0 ? "the head ends within the padding" : "the head ends after the padding");
    const std::size_t fill = std::size_t(int(SQLDumpStatement::headLimit) - delta) - before.size();
    return before + std::string(fill, 'x') + after;
}

std::string Generator::longInsert(const std::vector<Object>& objects) {
    feature("long INSERT whose values name code");
    std::string words = "Please prepare order 12 for Ann, then execute the plan: UPDATE " + w() +
                        " SET n = 0; RENAME TABLE " + w() + " TO y; SELECT @m" + k() + ":=1";
    for (const Object& object : objects)
        words += "; CALL " + object.name + "(); DO " + object.name + "()";
    std::string out = "INSERT INTO " + notes() + " VALUES ";
    for (int row = 0; out.size() < 10000; ++row)
        out += std::string(row ? ", " : "") + "(" + std::to_string(row) + ", '" + words + " (" +
               std::to_string(row) + ")')";
    return out + ";\n";
}

std::string Generator::calls(std::vector<Object>& objects, std::vector<Entry>& entries) {
    std::string out;
    std::vector<Object*> triggers;
    for (Object& object : objects)
        if (object.kind == "trigger")
            triggers.push_back(&object);
    std::string table = w();
    bool afterInsertReaches = false;
    for (const Object* trigger : triggers)
        afterInsertReaches |=
            trigger->timing == "AFTER" && trigger->event == "INSERT" && trigger->reaches;

    // A write, of the kind `only` where given: INSERT, UPDATE or DELETE.
    const auto write = [&](const std::string& only = {}) {
        const std::string id = std::to_string(100 + ++newRows_);
        std::vector<std::pair<std::string, std::string>> kinds{
            {"INSERT", "INSERT INTO " + table + " (id, n) VALUES (" + id + ", 0)"},
            {"INSERT SELECT", "INSERT INTO " + table + " (id, n) SELECT " + id + ", 0 FROM DUAL"},
            {"SET STATEMENT FOR INSERT", "SET STATEMENT max_statement_time=0 FOR INSERT INTO " +
                                             table + " (id, n) VALUES (" + id + ", 0)"},
            {"REPLACE", "REPLACE INTO " + table + " (id, n) VALUES (1, 5)"},
            {"UPDATE", "UPDATE " + table + " SET n = n + 1 WHERE id = 1"},
            {"ANALYZE UPDATE", "ANALYZE UPDATE " + table + " SET n = n + 1 WHERE id = 1"},
            {"ANALYZE FORMAT=JSON UPDATE",
             "ANALYZE FORMAT=JSON UPDATE " + table + " SET n = n + 1 WHERE id = 1"},
            {"ANALYZE FORMAT=JSON INSERT",
             "ANALYZE FORMAT=JSON INSERT INTO " + table + " (id, n) VALUES (" + id + ", 0)"},
            {"DELETE", "DELETE FROM " + table + " WHERE id = " + std::to_string(deletedRow_)},
            {"EXPLAIN UPDATE", "EXPLAIN UPDATE " + table + " SET n = n + 1 WHERE id = 1"},
            {"INSERT into t SELECT FROM w", "INSERT INTO " + t() + " (id, n) SELECT " + id +
                                                ", n FROM " + table + " WHERE id = 1"},
            {"SELECT FROM w", "SELECT COUNT(*) FROM " + table},
            {"INSERT INTO notes",
             "INSERT INTO " + notes() + " (id, " + notesColumn() + ") VALUES (" + id + ", 'x')"},
            {"SELECT FROM notes", "SELECT COUNT(" + notesColumn() + ") FROM " + notes()}};
        // Whether an AFTER INSERT trigger fires on a duplicate key depends
        // on the rows: only where none names @m.
        if (!afterInsertReaches)
            kinds.push_back({"INSERT ON DUPLICATE KEY UPDATE",
                             "INSERT INTO " + table +
                                 " (id, n) VALUES (1, 0) ON DUPLICATE KEY UPDATE n = n + 1"});
        if (!only.empty())
            std::erase_if(kinds, [&](const auto& form) { return form.first != only; });
        const auto& [kind, text] = oneOf(kinds);
        if (kind == "DELETE")
            --deletedRow_;
        feature("write: " + kind);
        out += text + ";\n";
    };

    // A statement longer than the head preparation examines that fires a
    // trigger (one that assigns @m where there is one) only by words past
    // that head: its table, ON DUPLICATE KEY UPDATE, a rename.
    const auto pastHeadWrite = [&] {
        std::vector<Object*> assigning;
        for (Object* trigger : triggers)
            if (trigger->reaches)
                assigning.push_back(trigger);
        // The forms that fire one of them, by their kinds, with its event.
        const std::string joined = "(SELECT {int} AS pad) AS x JOIN " + table + " AS u ON u.id = ";
        std::vector<std::pair<std::string, std::string>> forms;
        for (const Object* trigger : assigning.empty() ? triggers : assigning) {
            if (trigger->event == "UPDATE")
                forms.push_back({"UPDATE of the table joined", "UPDATE"});
            if (trigger->event == "UPDATE" && !afterInsertReaches)
                forms.push_back({"INSERT ON DUPLICATE KEY UPDATE", "UPDATE"});
            if (trigger->event == "DELETE")
                forms.push_back({"DELETE of the table joined", "DELETE"});
            if (table == w())
                forms.push_back({"ALTER TABLE RENAME then writes", trigger->event});
        }
        if (forms.empty()) {
            write();
            return;
        }
        const auto made = std::find_if(forms.begin(), forms.end(),
                                       [&](const auto& form) { return form.first == pastForm_; });
        const auto& [kind, event] = made != forms.end() ? *made : oneOf(forms);
        feature("past the head: " + kind);
        if (kind.starts_with("UPDATE")) {
            out += pastHead("UPDATE " + joined + "1 SET u.n = 1") + ";\n";
        } else if (kind.starts_with("INSERT")) {
            out += pastHead("INSERT INTO " + table +
                            " (id, n) VALUES (1, {int}) ON DUPLICATE KEY UPDATE n = 2") +
                   ";\n";
        } else if (kind.starts_with("DELETE")) {
            out += pastHead("DELETE u FROM " + joined + std::to_string(deletedRow_--)) + ";\n";
        } else {
            out += pastHead("ALTER TABLE " + table + " ADD COLUMN pad TEXT DEFAULT {text}, " +
                            "RENAME TO x" + k() + tableWord_) +
                   ";\n";
            table = "x" + k() + tableWord_;
            write(event);
        }
    };

    // Packages answer to their names, and a routine made here parses, in
    // the case's own mode.
    out += item_.oracle ? "SET sql_mode=ORACLE;\n" : "SET sql_mode=DEFAULT;\n";
    if (chance(20))
        out += longInsert(objects);
    const std::size_t count = 1 + below(most_ + 1);
    const std::size_t pastAt =
        !triggers.empty() && (!pastForm_.empty() || chance(20)) ? below(count) : count;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t roll = below(100);
        if (i == pastAt && !triggers.empty()) {
            pastHeadWrite();
        } else if (roll < 45 && !entries.empty()) {
            const Entry& entry = oneOf(entries);
            if (entry.kind == "procedure") {
                feature("call: CALL");
                out += "CALL " + spelling(entry.name) + (chance(70) ? "()" : "") + ";\n";
            } else if (entry.kind == "view" && chance(25)) {
                feature("call: SELECT FROM view past the head");
                out += pastHead("SELECT {int} + x FROM " + entry.name) + ";\n";
            } else if (entry.kind == "view") {
                feature("call: SELECT FROM view");
                out += "SELECT x FROM " + entry.name + ";\n";
            } else if (chance(25)) {
                const std::string form =
                    oneOf<std::string>({"SELECT {int} + %()", "DO {int}, %()"});
                feature("call past the head: " + replaced(form, "%", "f"));
                out += pastHead(replaced(form, "%", spelling(entry.name))) + ";\n";
            } else {
                const std::string form = oneOf<std::string>(
                    {"SELECT %()", "DO %()", "SELECT %() FROM DUAL", "SET @v# = %()"});
                feature("call: " + replaced(replaced(form, "%", "f"), "#", ""));
                out += replaced(replaced(form, "%", spelling(entry.name)), "#", k()) + ";\n";
            }
        } else if (roll < 75) {
            write();
        } else if (roll < 80 && !triggers.empty() && table == w()) {
            // The triggers move with the table, however it is renamed.
            const std::string renamed = "x" + k() + tableWord_;
            const std::string plain = "RENAME TABLE " + table + " TO " + renamed;
            std::vector<std::pair<std::string, std::string>> forms{
                {"RENAME TABLE", plain + ";\n"},
                {"ALTER TABLE RENAME", "ALTER TABLE " + table + " RENAME TO " + renamed + ";\n"},
                {"RENAME TABLES", "RENAME TABLES " + table + " TO " + renamed + ";\n"},
                {"RENAME TABLE IF EXISTS",
                 "RENAME TABLE IF EXISTS " + table + " TO " + renamed + ";\n"},
                {"RENAME TABLE NOWAIT", "RENAME TABLE " + table + " NOWAIT TO " + renamed + ";\n"},
                {"RENAME TABLE WAIT", "RENAME TABLE " + table + " WAIT 1 TO " + renamed + ";\n"},
                {"ALTER IGNORE TABLE RENAME",
                 "ALTER IGNORE TABLE " + table + " RENAME TO " + renamed + ";\n"},
                {"IF in place",
                 "DELIMITER ;;\nIF 1 = 1 THEN " + plain + "; END IF;;\nDELIMITER ;\n"},
                {"in a procedure",
                 item_.oracle
                     ? "DELIMITER ;;\nCREATE PROCEDURE rn" + k() + " AS BEGIN " + plain +
                           "; END;;\nDELIMITER ;\nCALL rn" + k() + ";\n"
                     : "CREATE PROCEDURE rn" + k() + "() " + plain + ";\nCALL rn" + k() + "();\n"}};
            if (!item_.oracle)
                forms.push_back({"BEGIN NOT ATOMIC", "DELIMITER ;;\nBEGIN NOT ATOMIC " + plain +
                                                         "; END;;\nDELIMITER ;\n"});
            const auto& [kind, text] = oneOf(forms);
            feature("renamed by " + kind + " then writes");
            out += text;
            table = renamed;
            // The procedure names the table, so preparation takes its call
            // to fire the table's triggers: the write fires one that assigns
            // @m, where there is one.
            std::string event;
            if (kind == "in a procedure")
                for (const Object* trigger : triggers)
                    if (trigger->reaches)
                        event = trigger->event;
            write(event);
        } else if (roll < 84 && !triggers.empty()) {
            // One that assigns @m where there is one: only its drop shows.
            std::vector<Object*> assigning;
            for (Object* trigger : triggers)
                if (trigger->reaches)
                    assigning.push_back(trigger);
            Object& dropped = *oneOf(assigning.empty() ? triggers : assigning);
            switch (below(4)) {
            case 0:
                feature("DROP TRIGGER then writes");
                out += "DROP TRIGGER " + dropped.name + ";\n";
                triggers.erase(std::find(triggers.begin(), triggers.end(), &dropped));
                break;
            case 1:
                // No such trigger there: the server drops nothing.
                feature("DROP TRIGGER of another database then writes");
                out += "DROP TRIGGER IF EXISTS nowhere" + k() + "." + dropped.name + ";\n";
                break;
            case 2: {
                // Trigger names differ by case there: the server drops nothing.
                feature("DROP TRIGGER of the name in capitals then writes");
                std::string capitals = dropped.name;
                for (char& c : capitals)
                    if (c >= 'a' && c <= 'z')
                        c = char(c - 'a' + 'A');
                out += "DROP TRIGGER IF EXISTS " + capitals + ";\n";
                break;
            }
            default:
                // The trigger of that name stays.
                feature("CREATE TRIGGER IF NOT EXISTS of a name made then writes");
                out += "CREATE TRIGGER IF NOT EXISTS " + dropped.name + " BEFORE INSERT ON " +
                       table + " FOR EACH ROW SET @w" + k() + " = 3;\n";
                break;
            }
            // A write that fires the trigger named, had it stayed.
            write(dropped.event);
        } else if (roll < 88) {
            // Runs where the dump's SET statements cannot show the value.
            const std::size_t form = below(5);
            const std::string target = variable();
            const std::string value = "'" + codeMode() + "'";
            const std::vector<std::pair<std::string, std::string>> forms{
                {"INTO@", "SELECT " + value + " INTO" + target},
                {"SELECT@ :=", "SELECT" + target + ":=" + value},
                {"WHERE@ :=", "SELECT 1 FROM DUAL WHERE" + target + ":=" + value},
                {"THEN@ :=", "SELECT CASE WHEN 1 = 1 THEN" + target + ":=" + value + " END"},
                // Preparation refuses a SET that names NO_BACKSLASH_ESCAPES.
                {"SET of an expression", "SET " + target + " = CONCAT('ansi', '_quotes')"}};
            feature("statement assigns @m: " + forms[form].first);
            out += forms[form].second + ";\n";
        } else if (roll < 92) {
            feature("statement assigns another variable");
            out += oneOf<std::string>(
                       {"SELECT 'x' INTO" + v(), "SELECT" + v() + ":='x'",
                        "SELECT 1 FROM DUAL WHERE" + v() + ":=1",
                        "SELECT 'x' INTO " + v() + " FROM " + t() + " WHERE end > 0 AND id = 1"}) +
                   ";\n";
        } else if (roll < 96) {
            const std::size_t form = below(3);
            const std::string target = variable();
            const std::vector<std::pair<std::string, std::string>> forms{
                {"IS NOT NULL", "SELECT " + target + " IS NOT NULL"},
                {"SET @v = @m", "SET " + v() + " = " + target},
                {"LENGTH(@m)", "SELECT LENGTH(" + target + ")"}};
            feature("statement reads @m: " + forms[form].first);
            out += forms[form].second + ";\n";
        } else {
            // A procedure made anew: what the old one assigned no longer runs.
            std::string name;
            for (Object& object : objects)
                if (object.kind == "procedure")
                    name = object.name;
            if (name.empty()) {
                write();
                continue;
            }
            // Made again under a name the server takes for the same.
            const std::string again = spelling(name);
            if (chance(40)) {
                // The server keeps the procedure there is.
                feature("procedure made IF NOT EXISTS then called");
                out += item_.oracle ? "DELIMITER ;;\nCREATE PROCEDURE IF NOT EXISTS " + again +
                                          " AS BEGIN SET @w" + k() + " = 2; END;;\nDELIMITER ;\n"
                                    : "CREATE PROCEDURE IF NOT EXISTS " + again + "() SET @w" +
                                          k() + " = 2;\n";
                out += "CALL " + spelling(name) + "();\n";
                continue;
            }
            feature("procedure replaced then called");
            if (item_.oracle)
                out += "DELIMITER ;;\nCREATE OR REPLACE PROCEDURE " + again + " AS BEGIN SET @w" +
                       k() + " = 2; END;;\nDELIMITER ;\n";
            else
                out += "CREATE OR REPLACE PROCEDURE " + again + "() SET @w" + k() + " = 2;\n";
            out += "CALL " + spelling(name) + "();\n";
            std::erase_if(entries, [&](const Entry& entry) { return entry.name == name; });
            entries.push_back({"procedure", name, false});
        }
    }
    if (chance(20))
        out += longInsert(objects);
    return out;
}

Case Generator::make(int id, bool oracle) {
    item_ = Case{};
    item_.id = id;
    item_.oracle = oracle;
    labels_ = counters_ = newRows_ = 0;
    exactNames_.clear();
    deletedRow_ = 9;
    const bool small = chance(40);
    depthLimit_ = small ? 2 : 4;
    spread_ = small ? 2 : 3;
    most_ = small ? 1 : 3;
    feature(oracle ? "ORACLE mode" : "default mode");
    script_ = chance(50) ? &oneOf(scripts()) : nullptr;
    tableWord_.clear();
    if (script_ != nullptr && chance(50)) {
        feature("tables named in " + script_->name);
        tableWord_ = oneOf(script_->words).front();
    }

    const std::string initial = literalMode();
    namesQuoted_ = initial.find("ANSI") != std::string::npos || initial == "ORACLE";
    std::string setup =
        "USE `{db}`;\nSET sql_mode=DEFAULT;\nSET @m" + k() + " = '" + initial + "';\n";
    const std::string columns = "(id INT PRIMARY KEY, n INT, do INT, begin INT, end INT, "
                                "`if` INT, `loop` INT, until INT)";
    setup += "CREATE TABLE " + t() + " " + columns + ";\n";
    setup += "INSERT INTO " + t() + " VALUES (1, 0, 2, 3, 4, 6, 5, 7);\n";
    setup += "CREATE TABLE " + notes() + " (id INT, " + notesColumn() + " TEXT);\n";
    table_ = "w" + k() + tableWord_;
    if (chance(20)) {
        // The server takes these words as names without quotes; one case at
        // a time holds such a table.
        table_ = oneOf<std::string>({"do", "begin", "end"});
        feature("triggers on a table named " + table_);
        setup += "DROP TABLE IF EXISTS " + table_ + ";\n";
    }
    setup += "CREATE TABLE " + w() + " " + columns + ";\n";
    setup += "INSERT INTO " + w() + " SELECT seq, 0, 2, 3, 4, 6, 5, 7 FROM seq_1_to_9;\n";
    item_.parts.push_back({Region::setup, setup});

    // The objects, each calling only those after it.
    const bool keywordTable = table_ != "w" + k() + tableWord_;
    std::vector<Object> objects(1 + below(most_));
    // A trigger that a statement past the head fires, for its event.
    pastForm_ =
        chance(45)
            ? oneOf<std::string>({"INSERT ON DUPLICATE KEY UPDATE",
                                  "INSERT ON DUPLICATE KEY UPDATE", "UPDATE of the table joined",
                                  "DELETE of the table joined", "ALTER TABLE RENAME then writes"})
            : "";
    const std::size_t fired = pastForm_.empty() ? objects.size() : below(objects.size());
    const std::vector<std::string> kinds =
        oracle ? std::vector<std::string>{"procedure", "function", "trigger", "event", "package"}
               : std::vector<std::string>{"procedure", "function", "trigger", "event"};
    for (std::size_t i = 0; i < objects.size(); ++i) {
        Object& object = objects[i];
        object.kind = i == fired ? "trigger" : oneOf(kinds);
        const std::string letter(1, char('a' + i));
        object.name = (object.kind == "procedure"  ? "p"
                       : object.kind == "function" ? "f"
                       : object.kind == "trigger"  ? "tr"
                       : object.kind == "event"    ? "e"
                                                   : "pk") +
                      k() + letter;
        if ((object.kind == "procedure" || object.kind == "function") && script_ != nullptr &&
            chance(80)) {
            feature("routine named in " + script_->name);
            object.name += oneOf(script_->words).front();
        }
        // Every body's BEGIN, END or DO names a table called so, and
        // preparation takes code that names a table to fire its triggers:
        // those assign no @m, nor call code that does.
        object.assigns =
            chance(i == fired ? 85 : 50) && !(object.kind == "trigger" && keywordTable);
        if (object.kind == "trigger") {
            object.timing = chance(50) ? "BEFORE" : "AFTER";
            object.event = oneOf<std::string>({"INSERT", "UPDATE", "DELETE"});
            if (i == fired && !pastForm_.starts_with("ALTER"))
                object.event = pastForm_.starts_with("DELETE") ? "DELETE" : "UPDATE";
        }
        if (object.kind == "package") {
            object.memberAssigns = chance(80) ? object.assigns : !object.assigns;
            object.init = chance(30);
            object.initAssigns = object.init && chance(40);
        }
    }
    // Which objects other code calls, from bodies written last first.
    std::vector<Entry> entries;
    for (std::size_t i = objects.size(); i-- > 0;) {
        Object& object = objects[i];
        std::vector<Entry> callees;
        for (const Entry& entry : entries)
            if (chance(entry.reaches && !object.assigns ? 80 : 50) &&
                !(object.kind == "trigger" && keywordTable && entry.reaches))
                callees.push_back(entry);
        // The first object no code calls: it alone may run dynamic SQL.
        define(object, callees, i > 0);
        if (object.kind == "procedure" || object.kind == "function")
            entries.push_back({object.kind, object.name, object.reaches});
        if (object.kind == "package") {
            entries.push_back(
                {"procedure", object.name + ".pp", object.reaches || object.initReaches});
            entries.push_back(
                {"function", object.name + ".pf", object.functionReaches || object.initReaches});
        }
    }
    // A view over one of the functions.
    for (const Entry& entry : entries)
        if (entry.kind == "function" && entry.name.find('.') == std::string::npos && chance(60)) {
            Object view;
            view.kind = "view";
            view.name = "v" + k();
            view.definition = spelling(entry.name);
            define(view, {}, false);
            view.reaches = entry.reaches;
            objects.push_back(view);
            entries.push_back({"view", view.name, view.reaches});
            break;
        }

    // The definitions: one or two to a DELIMITER text, the last with a
    // statement after its body.
    std::string definitions;
    if (oracle)
        definitions += oneOf<std::string>({"SET sql_mode=ORACLE;\n", "SET sql_mode='ORACLE';\n",
                                           "SET SESSION sql_mode = 'oracle';\n"});
    const std::string delimiter = oneOf<std::string>({";;", ";;", ";;", "//", "$$"});
    if (delimiter != ";;")
        feature("DELIMITER " + delimiter);
    definitions += "DELIMITER " + delimiter + "\n";
    std::vector<std::string> texts;
    for (const Object& object : objects) {
        std::istringstream pieces(object.definition);
        for (std::string piece; std::getline(pieces, piece, '\x01');)
            texts.push_back(piece);
    }
    item_.known = initial;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        std::string text = texts[i];
        const bool last = i + 1 == texts.size();
        if (!last && chance(30)) {
            feature("two definitions in one text");
            text += ";\n" + texts[++i];
        }
        const bool end = i + 1 == texts.size();
        if (end) {
            const std::string gap = oneOf<std::string>({"", " ", "\n"});
            const std::size_t roll = below(100);
            if (roll < 30) {
                feature("after the body: SET sql_mode");
                const std::string mode = literalMode();
                text +=
                    ";" + gap +
                    oneOf<std::string>(
                        {"SET sql_mode='" + mode + "'", "SET SESSION sql_mode = '" + mode + "'",
                         "SET @@sql_mode:='" + mode + "'", "SET LOCAL sql_mode='" + mode + "'"});
            } else if (roll < 60) {
                feature("after the body: SET @m");
                item_.known = literalMode(true);
                text += ";" + gap + "SET " + variable() + " = '" + item_.known + "'";
            } else if (roll < 70) {
                feature("after the body: SELECT INTO@m");
                const std::string value = codeMode();
                text += ";" + gap + "SELECT '" + value + "' INTO" + variable();
            } else if (roll < 80) {
                feature("after the body: SET another variable");
                text += ";" + gap + "SET " + v() + " = 1";
            }
        }
        // The client ends "*///" at its first "//".
        const std::string gap =
            text.ends_with("*/") && delimiter == "//" ? " " : oneOf<std::string>({"", " ", "\n"});
        definitions += text + gap + delimiter + "\n";
    }
    definitions += "DELIMITER ;\n";
    item_.parts.push_back({Region::definitions, definitions});
    item_.parts.push_back({Region::made, rows(Region::made)});
    item_.parts.push_back({Region::known, setFromVariable() + rows(Region::known)});
    item_.parts.push_back({Region::calls, calls(objects, entries)});
    item_.parts.push_back({Region::reached, setFromVariable() + rows(Region::reached)});
    return item_;
}

// How a stored canary text shows the client read its quote.
std::string readingOf(const std::string& stored) {
    if (stored == "ansi")
        return "a name (ANSI_QUOTES)";
    if (stored == "\\")
        return "a byte (NO_BACKSLASH_ESCAPES)";
    if (stored == "after")
        return "after";
    return "an escape";
}

struct Tally {
    int generated = 0;
    int created = 0;
    int refusedRightly = 0;
    int refusedWrongly = 0;
    int identical = 0;
    int differing = 0;
    int changed = 0; // cases whose code changed @m where a SET read it
    int unchanged = 0;
    std::map<std::string, int> readings; // of the rows after a SET sql_mode=@m
    std::map<std::string, int> serverErrors;
    // Failing cases: signature, then the case's description and text.
    std::multimap<std::string, std::pair<std::string, std::string>> failures;
    std::map<std::string, std::pair<int, int>> features; // failing, created
};

class SQLDumpServerReadingIntegrationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (::geteuid() == 0)
            return;
        try {
            folder = std::make_unique<TemporaryFolder>("vessora-reading");
            server = std::make_unique<ScratchMariaDB>(folder->path() / "server");
        } catch (const std::exception& error) {
            setUpFailure = error.what();
        }
    }
    static void TearDownTestSuite() {
        server.reset();
        folder.reset();
    }
    void SetUp() override {
        if (::geteuid() == 0)
            GTEST_SKIP() << "MariaDB refuses to run as root: run as an unprivileged user";
        ASSERT_EQ(setUpFailure, "") << "The server could not be started.";
        UserDefaults::setStandard(UserDefaults::inMemory());
    }
    void TearDown() override { UserDefaults::setStandard(nullptr); }

    static fs::path path(const std::string& name) { return folder->path() / name; }

    static void fresh(const std::string& database) {
        const CommandResult made =
            server->sql("DROP DATABASE IF EXISTS `" + database + "`; CREATE DATABASE `" + database +
                        "` CHARACTER SET utf8mb4; USE `" + database +
                        "`; CREATE TABLE probe (k INT, n INT, s TEXT);"
                        "CREATE TABLE src (`\\` VARCHAR(10)); INSERT INTO src VALUES ('ansi');"
                        "CREATE TABLE trace (k INT, region INT, v TEXT);");
        ASSERT_EQ(made.status, 0) << made.output;
    }

    // The answer's rows, split into their fields.
    static std::vector<std::vector<std::string>> table(const std::string& query) {
        const std::string answer = server->value(query);
        EXPECT_FALSE(answer.starts_with("failed")) << answer;
        std::vector<std::vector<std::string>> rows;
        for (const std::string& row : lines(answer)) {
            std::istringstream fields(row);
            rows.emplace_back();
            for (std::string field; std::getline(fields, field, '\t');)
                rows.back().push_back(field);
            rows.back().resize(3);
        }
        return rows;
    }

    // Each case's probe rows as "n: text".
    static std::map<int, std::vector<std::string>> probeRows(const std::string& database) {
        std::map<int, std::vector<std::string>> rows;
        for (const auto& row : table("SELECT k, n, COALESCE(HEX(s), '-') FROM `" + database +
                                     "`.probe ORDER BY k, n, s"))
            rows[std::stoi(row[0])].push_back(row[1] + ": " + unhex(row[2]));
        return rows;
    }

    // The first line of each case in `texts` put one after another.
    static std::vector<std::size_t> firstLines(const std::vector<std::string>& texts) {
        std::vector<std::size_t> first;
        std::size_t line = 1;
        for (const std::string& text : texts) {
            first.push_back(line);
            line += std::size_t(std::count(text.begin(), text.end(), '\n'));
        }
        return first;
    }

    // The client's errors past --force, by the case whose lines hold them.
    static std::map<std::size_t, std::string> errorsByCase(const std::string& output,
                                                           const std::vector<std::size_t>& first) {
        std::map<std::size_t, std::string> errors;
        static const std::regex error("ERROR [0-9]+ \\([0-9A-Z]+\\) at line ([0-9]+): ([^\n]*)");
        for (auto it = std::sregex_iterator(output.begin(), output.end(), error);
             it != std::sregex_iterator(); ++it) {
            const std::size_t at = std::stoul((*it)[1]);
            const auto after = std::upper_bound(first.begin(), first.end(), at);
            if (after == first.begin())
                continue;
            errors.emplace(std::size_t(after - first.begin()) - 1, (*it)[2].str());
        }
        return errors;
    }

    // One dump of generated cases from `seed`, loaded three ways.
    static void check(bool oracle, std::uint32_t seed, int firstId, Tally& tally) {
        Generator generator(seed);
        std::vector<Case> cases;
        for (int i = 0; i < kCasesPerDump; ++i)
            cases.push_back(generator.make(firstId + i, oracle));
        tally.generated += int(cases.size());

        std::vector<Rendered> byHand;
        std::vector<std::string> handTexts, tracedTexts, preparedTexts, refusals;
        std::vector<std::size_t> preparedCase;
        for (const Case& item : cases) {
            byHand.push_back(render(item, kByHand, false));
            handTexts.push_back(byHand.back().text);
            tracedTexts.push_back(render(item, kTraced, true).text);
            const fs::path source = path("case.sql");
            const fs::path prepared = path("case-prepared.sql");
            writeFile(source, byHand.back().text);
            refusals.push_back(
                thrownMessage([&] { SQLDump::prepare(source, prepared, kPrepared); }));
            if (refusals.back().empty()) {
                preparedCase.push_back(std::size_t(&item - cases.data()));
                preparedTexts.push_back(readFile(prepared));
            }
        }
        const auto joined = [](const std::vector<std::string>& texts) {
            std::string all;
            for (const std::string& text : texts)
                all += text;
            return all;
        };
        for (const std::string& database : {kByHand, kPrepared, kTraced})
            fresh(database);
        writeFile(path("by-hand.sql"), joined(handTexts));
        writeFile(path("traced.sql"), joined(tracedTexts));
        writeFile(path("prepared.sql"), joined(preparedTexts));
        // Each read before the next load: a prepared copy that selects
        // another database writes there.
        const CommandResult hand = server->load(path("by-hand.sql"), kByHand, "", true);
        const auto handRows = probeRows(kByHand);
        const CommandResult traced = server->load(path("traced.sql"), kTraced, "", true);
        EXPECT_EQ(errorsByCase(traced.output, firstLines(tracedTexts)).size(),
                  errorsByCase(hand.output, firstLines(handTexts)).size())
            << traced.output;
        std::map<std::pair<int, int>, std::string> trace;
        for (const auto& row :
             table("SELECT k, region, COALESCE(HEX(v), '-') FROM `" + kTraced + "`.trace"))
            trace[{std::stoi(row[0]), std::stoi(row[1])}] = unhex(row[2]);
        const CommandResult loaded = server->load(path("prepared.sql"), kPrepared, "", true);
        const auto preparedRows = probeRows(kPrepared);
        const std::map<std::size_t, std::string> handErrors =
            errorsByCase(hand.output, firstLines(handTexts));
        std::map<std::size_t, std::string> preparedErrors;
        for (const auto& [at, error] : errorsByCase(loaded.output, firstLines(preparedTexts)))
            preparedErrors.emplace(preparedCase[at], error);

        for (std::size_t i = 0; i < cases.size(); ++i) {
            const Case& item = cases[i];
            const std::vector<std::string>& rows =
                handRows.count(item.id) ? handRows.at(item.id) : std::vector<std::string>{};
            if (const auto error = handErrors.find(i); error != handErrors.end()) {
                // The server refuses what was generated: left out.
                ++tally.serverErrors[std::regex_replace(error->second, std::regex("'[^']*'|[0-9]+"),
                                                        "…")];
                continue;
            }
            if (rows.size() != 9) {
                // A case before it ran on into it.
                ++tally.serverErrors["rows missing"];
                continue;
            }
            ++tally.created;
            const auto changedAt = [&](Region region) {
                const auto value = trace.find({item.id, int(region)});
                return value != trace.end() && value->second != item.known;
            };
            (changedAt(Region::reached) ? tally.changed : tally.unchanged) += 1;
            for (const std::string& row : rows)
                if (row.starts_with("3") || row.starts_with("5"))
                    ++tally.readings[readingOf(row.substr(row.find(": ") + 2))];

            std::string signature, detail;
            if (!refusals[i].empty()) {
                std::vector<std::size_t> named;
                static const std::regex numbered("[Ll]ine ([0-9]+)");
                for (auto it =
                         std::sregex_iterator(refusals[i].begin(), refusals[i].end(), numbered);
                     it != std::sregex_iterator(); ++it)
                    named.push_back(std::stoul((*it)[1]));
                const auto regionOf = [&](std::size_t line) -> std::optional<Region> {
                    if (line == 0 || line > byHand[i].regions.size())
                        return std::nullopt;
                    return byHand[i].regions[line - 1];
                };
                const std::optional<Region> at =
                    named.empty() ? std::nullopt : regionOf(named.front());
                const bool right = at && (at == Region::known || at == Region::reached) &&
                                   named.size() == 2 && regionOf(named[1]) == at && changedAt(*at);
                if (right) {
                    ++tally.refusedRightly;
                } else {
                    ++tally.refusedWrongly;
                    signature = "refused in the " + std::string(at ? nameOf(*at) : "?") + ": " +
                                std::regex_replace(refusals[i], std::regex("[0-9]+"), "#");
                    detail = refusals[i];
                }
            } else {
                const std::vector<std::string>& copy = preparedRows.count(item.id)
                                                           ? preparedRows.at(item.id)
                                                           : std::vector<std::string>{};
                if (copy == rows) {
                    ++tally.identical;
                } else {
                    ++tally.differing;
                    std::string first;
                    for (std::size_t r = 0; r < std::max(rows.size(), copy.size()); ++r) {
                        const std::string mine = r < copy.size() ? copy[r] : "(none)";
                        const std::string theirs = r < rows.size() ? rows[r] : "(none)";
                        if (mine != theirs && first.empty()) {
                            const std::string n = theirs != "(none)" ? theirs : mine;
                            const int region = std::stoi(n.substr(0, n.find(':'))) / 10;
                            first = nameOf(Region(region));
                        }
                        detail += "  by hand [" + theirs + "]  prepared [" + mine + "]\n";
                    }
                    signature = "a row differs in the " + first;
                    if (preparedErrors.count(i))
                        detail += "  the prepared copy failed: " + preparedErrors.at(i) + "\n";
                }
            }
            for (const std::string& feature : item.features) {
                auto& [failing, created] = tally.features[feature];
                ++created;
                failing += signature.empty() ? 0 : 1;
            }
            if (!signature.empty())
                tally.failures.emplace(signature,
                                       std::pair{"case " + std::to_string(item.id) + " (seed " +
                                                     std::to_string(seed) + "): " + detail,
                                                 byHand[i].text});
        }
    }

    static void run(bool oracle, const std::vector<std::uint32_t>& seeds) {
        Tally tally;
        for (std::size_t i = 0; i < seeds.size(); ++i)
            check(oracle, seeds[i], (oracle ? 5000 : 1000) + int(i) * 100, tally);

        std::ostringstream report;
        report << (oracle ? "ORACLE" : "default") << " mode: " << tally.generated
               << " cases generated, " << tally.created << " made by the server, "
               << tally.identical << " prepared and identical, " << tally.refusedRightly
               << " refused where the server changed @m, " << tally.refusedWrongly
               << " refused wrongly, " << tally.differing << " with a differing row\n";
        for (const auto& [error, count] : tally.serverErrors)
            report << "  left out " << count << " the server refused: " << error << "\n";
        std::cout << report.str();

        // Most of what was generated makes, and the rows read every way.
        EXPECT_GE(tally.created * 10, tally.generated * 8) << report.str();
        EXPECT_GT(tally.changed, 0);
        EXPECT_GT(tally.unchanged, 0);
        EXPECT_GT(tally.readings["an escape"], 0);
        EXPECT_GT(tally.readings["a name (ANSI_QUOTES)"], 0);
        EXPECT_GT(tally.readings["a byte (NO_BACKSLASH_ESCAPES)"], 0);
        EXPECT_EQ(tally.identical + tally.refusedRightly + tally.refusedWrongly + tally.differing,
                  tally.created);

        if (tally.failures.empty())
            return;
        // Each kind of failure with its count and shortest case; then the
        // constructs by the share of their cases that fail.
        std::ostringstream failed;
        for (auto it = tally.failures.begin(); it != tally.failures.end();
             it = tally.failures.upper_bound(it->first)) {
            const auto [from, to] = tally.failures.equal_range(it->first);
            auto shortest = from;
            std::string ids;
            for (auto one = from; one != to; ++one) {
                if (one->second.second.size() < shortest->second.second.size())
                    shortest = one;
                ids += one->second.first.substr(5, one->second.first.find(' ', 5) - 5) + " ";
            }
            failed << "\n"
                   << std::distance(from, to) << " × " << it->first << "\n  cases: " << ids
                   << "\n  shortest: " << shortest->second.first << "\n"
                   << shortest->second.second;
        }
        std::vector<std::pair<double, std::string>> shares;
        for (const auto& [feature, counts] : tally.features)
            if (counts.first > 0)
                shares.push_back({double(counts.first) / counts.second,
                                  feature + ": " + std::to_string(counts.first) + " of " +
                                      std::to_string(counts.second) + " fail"});
        std::sort(shares.rbegin(), shares.rend());
        failed << "\nConstructs by the share of their cases that fail:\n";
        for (const auto& [share, text] : shares)
            failed << "  " << text << "\n";
        ADD_FAILURE() << report.str() << failed.str();
    }

    static inline std::unique_ptr<TemporaryFolder> folder;
    static inline std::unique_ptr<ScratchMariaDB> server;
    static inline std::string setUpFailure;
};

TEST_F(SQLDumpServerReadingIntegrationTest,
       DefaultModeBodiesEndAndAssignVariablesAsTheServerRunsThem) {
    run(false, {0x5eed0001, 0x5eed0002});
}

TEST_F(SQLDumpServerReadingIntegrationTest,
       OracleModeBodiesEndAndAssignVariablesAsTheServerRunsThem) {
    run(true, {0x5eed0101, 0x5eed0102});
}

} // namespace
} // namespace vessora
