/*
 * Test support for the SQL dump scanner: a source that hands out bytes in chosen piece sizes, a
 * string sink, and `scanned`, which runs SQLDumpScanner::scan over them. Reference is an
 * independent line-by-line model of the client reading the same dump; it yields the expected
 * output, summary, statement heads and the spans of inserted statements, with ModeReading
 * following sql_mode through SQLDumpSqlMode. Errors from both sides are reduced by refusal to the
 * same message texts, so that `differences` can run the scanner in several configurations against
 * the reference and report any mismatch as text. The remaining functions rewrite dumps or parse
 * releases for tests.
 */
#include "tests/Support/SQLDumpReference.hpp"

#include "VessoraCore/Foundation/L10n.hpp"
#include "VessoraCore/Foundation/VessoraError.hpp"
#include "VessoraCore/Import/SQLDumpDefiner.hpp"
#include "VessoraCore/Import/SQLDumpResync.hpp"
#include "VessoraCore/Import/SQLDumpSqlMode.hpp"
#include "VessoraCore/Import/SQLDumpStatement.hpp"
#include "VessoraCore/Import/SQLDumpTokens.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>

#include <unicode/uchar.h>

namespace vessora::SQLDumpTesting {

// Copies at most `capacity` bytes from the current offset; when piece sizes are given, each call
// is further capped by the next size in cyclic order, with a size of 0 counting as 1. For example,
// pieces {3, 0} make successive reads return 3, 1, 3, 1 bytes. At the end it returns 0 without
// using up a piece size.
std::size_t PieceSource::read(char* into, std::size_t capacity) {
    std::size_t count = std::min(capacity, data_.size() - offset_);
    if (!pieces_.empty() && count > 0)
        count = std::min(count, std::max<std::size_t>(1, pieces_[next_++ % pieces_.size()]));
    std::memcpy(into, data_.data() + offset_, count);
    offset_ += count;
    return count;
}

// Only bytes already written may be replaced, so an out-of-range offset shows up as a logic_error
// rather than growing the string.
void StringSink::overwrite(std::uint64_t offset, std::string_view bytes) {
    if (offset + bytes.size() > bytes_.size())
        throw std::logic_error("overwrite beyond the written bytes");
    bytes_.replace(offset, bytes.size(), bytes);
}

// Only shrinking is allowed; asking for a larger size throws.
void StringSink::truncate(std::uint64_t size) {
    if (size > bytes_.size())
        throw std::logic_error("truncate beyond the written bytes");
    bytes_.resize(size);
}

namespace {

// The text of a refusal both readings give alike, from within a catch; any
// other exception goes on.
std::string refusal() {
    // Rethrows the exception being handled so that its type selects the text, which is why this
    // must be called inside a catch block; each offset is a byte offset into the dump, matching
    // the reference's texts.
    try {
        throw;
    } catch (const VessoraError& error) {
        return error.what();
    } catch (const SQLDumpScanner::CharsetCommand& command) {
        return "charset command at byte " + std::to_string(command.offset);
    } catch (const SQLDumpScanner::SelectionWithin& within) {
        return "selection within at byte " + std::to_string(within.offset);
    } catch (const SQLDumpScanner::AmbiguousQuote& quote) {
        return "ambiguous quote at byte " + std::to_string(quote.offset) + " since " +
               std::to_string(quote.since);
    } catch (const SQLDumpScanner::EscapedLineEnd& lineEnd) {
        return "escaped line end at byte " + std::to_string(lineEnd.offset);
    } catch (const SQLDumpScanner::AmbiguousEscape& escape) {
        return "ambiguous escape at byte " + std::to_string(escape.offset) + " since " +
               std::to_string(escape.since);
    } catch (const SQLDumpScanner::MultibyteTrail& trail) {
        return "multibyte trail at byte " + std::to_string(trail.offset);
    } catch (const SQLDumpScanner::ModeWithin& within) {
        return "mode within at byte " + std::to_string(within.offset) + " read apart at " +
               std::to_string(within.piece);
    }
}

} // namespace

// Runs the scanner with the given window and read piece sizes. UnendedSelection becomes the same
// text the reference gives for RunsOn, and the output the sink holds is kept even after an error.
Prepared scanned(std::string_view dump, std::string_view database, std::size_t window,
                 std::vector<std::size_t> pieces, bool observed) {
    Prepared result;
    PieceSource source(dump, std::move(pieces));
    StringSink sink;
    SQLDumpScanner::Observer observer;
    // Without an observer the scanner is given no callback, and result.statements stays empty.
    if (observed)
        observer = [&result](std::string_view sent) { result.statements.emplace_back(sent); };
    try {
        result.summary = SQLDumpScanner::scan(source, sink, database, window, observer);
    } catch (const SQLDumpScanner::UnendedSelection& unended) {
        result.error = "unended selection at byte " + std::to_string(unended.offset);
    } catch (...) {
        result.error = refusal();
    }
    result.output = sink.bytes();
    return result;
}

namespace {

// Largest statement size, in bytes, that the reference accepts.
constexpr std::uint64_t limit = SQLDumpScanner::statementLimit;

// Space and the ASCII controls from tab to carriage return (9 to 13).
bool blank(int c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The client's DELIMITER command, read here on its own: the client keeps
// 255 bytes of the command's line (or of the statement that is one), and
// compares the name in Latin-1's case- and accent-blind order.
constexpr std::size_t commandKept = 255;

// Matches a lowercase ASCII letter of the name or its uppercase form (letter - 32), and for 'd',
// 'e' and 'i' also the Latin-1 letters that fold to them: 0xD0 or 0xF0 for d; for e and i, masking
// 0x20 maps the lowercase accented bytes 0xE8 to 0xEF onto 0xC8 to 0xCF before the range test.
bool nameByte(unsigned char byte, char letter) {
    if (byte == static_cast<unsigned char>(letter) ||
        byte == static_cast<unsigned char>(letter - 32))
        return true;
    if (letter == 'd')
        return byte == 0xD0 || byte == 0xF0;
    if (letter == 'e')
        return (byte & 0xDF) >= 0xC8 && (byte & 0xDF) <= 0xCB;
    if (letter == 'i')
        return (byte & 0xDF) >= 0xCC && (byte & 0xDF) <= 0xCF;
    return false;
}

// Only a prefix is tested, so "delimiterX" and "DELIMITER$$" both count as naming the command.
bool beginsWithName(std::string_view text) {
    const std::string_view name = "delimiter";
    if (text.size() < name.size())
        return false;
    for (std::size_t k = 0; k < name.size(); ++k) {
        if (!nameByte(static_cast<unsigned char>(text[k]), name[k]))
            return false;
    }
    return true;
}

// Leading blanks are skipped before the name is tested.
bool namesCommand(std::string_view text) {
    std::size_t k = 0;
    while (k < text.size() && blank(static_cast<unsigned char>(text[k])))
        ++k;
    return beginsWithName(text.substr(k));
}

// The code points of `text`, or nothing when it is not well-formed UTF-8.
std::optional<std::vector<UChar32>> codePoints(std::string_view text) {
    std::vector<UChar32> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // Bytes 0x80 to 0xC1 are continuation bytes or leads that could only form overlong forms,
        // and 0xF5 and above would exceed U+10FFFF, so both give length 0 and the text is refused.
        const std::size_t length = lead < 0x80   ? 1
                                   : lead < 0xC2 ? 0
                                   : lead < 0xE0 ? 2
                                   : lead < 0xF0 ? 3
                                   : lead < 0xF5 ? 4
                                                 : 0;
        if (length == 0 || i + length > text.size())
            return std::nullopt;
        // The mask keeps the lead's payload bits: 0x7F >> 2 = 0x1F for two bytes, 0x0F for three,
        // 0x07 for four.
        UChar32 c = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return std::nullopt;
            c = (c << 6) | (next & 0x3F);
        }
        // Rejects overlong encodings (E0 80 80 decodes to 0, below 0x800), values past U+10FFFF
        // and UTF-16 surrogates.
        const UChar32 least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < least[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return std::nullopt;
        out.push_back(c);
        i += length;
    }
    return out;
}

[[noreturn]] void unsupportedDelimiter() {
    throw VessoraError(L10n::text("The dump uses an unsupported SQL delimiter."));
}

// The delimiter a command sets, in the only form preparation takes: the
// plain name, blanks, 1 to 16 bytes that hold no letter, number, blank,
// control, quote or backslash and begin with an ASCII byte, then blanks. On
// a line a last carriage return belongs to it; in a statement's text a
// space must end it.
std::string commandDelimiter(std::string_view text, bool line) {
    // A text longer than the part the client keeps is refused outright rather than cut to 255
    // bytes.
    if (text.size() > commandKept)
        unsupportedDelimiter();
    std::size_t k = 0;
    while (k < text.size() && blank(static_cast<unsigned char>(text[k])))
        ++k;
    const std::string_view name = "delimiter";
    // Here the name must be plain ASCII letters in either case, unlike beginsWithName, so a
    // command written with accented Latin-1 letters is recognized there but refused here.
    for (char letter : name) {
        if (k >= text.size() || (text[k] != letter && text[k] != letter - 32))
            unsupportedDelimiter();
        ++k;
    }
    // The name must be followed by a blank or by the end of the text.
    if (k < text.size() && !blank(static_cast<unsigned char>(text[k])))
        unsupportedDelimiter();
    while (k < text.size() && blank(static_cast<unsigned char>(text[k])))
        ++k;
    std::size_t end = k;
    // The delimiter runs up to the first space; any other blank inside it stays part of it and is
    // refused later as white space or control.
    while (end < text.size() && text[end] != ' ')
        ++end;
    // Only blanks may follow the delimiter.
    for (std::size_t rest = end; rest < text.size(); ++rest) {
        if (!blank(static_cast<unsigned char>(text[rest])))
            unsupportedDelimiter();
    }
    // Statement text reaching its end right after the delimiter, with no space, is refused.
    if (!line && end == text.size())
        unsupportedDelimiter();
    const std::string delimiter(text.substr(k, end - k));
    std::string_view checked = delimiter;
    // With CRLF line ends the carriage return stays in the returned delimiter but is left out of
    // the character checks; a delimiter that is only "\r" keeps it and fails as a control.
    if (line && end == text.size() && checked.size() >= 2 && checked.back() == '\r')
        checked.remove_suffix(1);
    const std::optional<std::vector<UChar32>> characters = codePoints(checked);
    // The 16-byte limit counts bytes, a kept carriage return included; "$$" and "//" pass, while
    // "é;" fails because its first code point is not ASCII.
    if (!characters || characters->empty() || characters->front() >= 0x80 || delimiter.size() > 16)
        unsupportedDelimiter();
    // Character classes come from ICU's Unicode properties, so letters and digits of any script,
    // Unicode white space and controls are all refused.
    for (const UChar32 c : *characters) {
        if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) ||
            u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE ||
            u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) || u_iscntrl(c) || c == '\'' || c == '"' ||
            c == '`' || c == '\\')
            unsupportedDelimiter();
    }
    return delimiter;
}
// The words and quoted names outside quotes of a text the client sends that
// end past its examined bytes; none when there are more than 1024.
std::optional<std::set<std::string>> pastWords(std::string_view text, bool ansiQuotes,
                                               bool escapes) {
    std::set<std::string> words;
    // Any byte of 0x80 or above counts as part of a word, so multibyte characters never split one.
    const auto wordByte = [](char c) {
        return static_cast<unsigned char>(c) >= 0x80 ||
               std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
    };
    // Words ending inside the examined head are skipped, as are unquoted number-like words (a
    // digit followed only by hex, x or b characters). The rest are lowercased in ASCII only and
    // collected, and false is returned once more than 1024 distinct words are held.
    const auto keep = [&](std::string word, std::size_t end, bool name) {
        if (end <= SQLDumpStatement::headLimit || word.empty())
            return true;
        if (!name && std::isdigit(static_cast<unsigned char>(word[0])) &&
            word.find_first_not_of("0123456789abcdefABCDEFxXbB") == std::string::npos)
            return true;
        std::transform(word.begin(), word.end(), word.begin(), [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        });
        words.insert(std::move(word));
        return words.size() <= 1024;
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        // A doubled quote inside a quoted name stands for one quote character; an unclosed name
        // runs to the end of the text, where j equals its size.
        if (c == '`' || (c == '"' && ansiQuotes)) {
            std::string name;
            std::size_t j = i + 1;
            for (; j < text.size(); ++j) {
                if (text[j] == c && j + 1 < text.size() && text[j + 1] == c) {
                    name += c;
                    ++j;
                } else if (text[j] == c) {
                    break;
                } else {
                    name += text[j];
                }
            }
            if (!keep(name, j, true))
                return std::nullopt;
            i = j + 1;
        } else if (c == '\\') {
            i += 2; // outside quotes too, the client takes the next byte with it
        } else if (c == '\'' || c == '"') {
            std::size_t j = i + 1;
            // String literals are skipped whole; a backslash skips the byte after it only when
            // escapes are on.
            while (j < text.size() && text[j] != c)
                j += text[j] == '\\' && escapes ? 2 : 1;
            i = j + 1;
        } else if (wordByte(c)) {
            std::size_t j = i;
            while (j < text.size() && wordByte(text[j]))
                ++j;
            if (!keep(std::string(text.substr(i, j - i)), j, false))
                return std::nullopt;
            i = j;
        } else {
            ++i;
        }
    }
    return words;
}

// The session's sql_mode flags, followed by the production reading
// (SQLDumpSqlMode, tested against the server on its own), with where they
// went unknown and where a text began to be read apart.
class ModeReading {
public:
    struct Pair {
        int ansi = 0;
        int noEscapes = 0;
        int multibyte = 0;
    };

    // The Flag values converted to ints, which Reference::line compares by number.
    Pair now() const {
        const SQLDumpSqlMode::Flags flags = mode_.reading();
        return {static_cast<int>(flags.ansiQuotes), static_cast<int>(flags.noBackslashEscapes),
                static_cast<int>(flags.multibyte)};
    }
    std::size_t quotesSince() const { return quotesSince_; }
    std::size_t escapesSince() const { return escapesSince_; }

    // `whole`: all the text the client sends for it.
    void statement(const std::string& text, bool cut, bool namesVariables, std::size_t at,
                   const std::string& whole) {
        // Words past the head are gathered only for a cut statement whose names matter to the
        // mode; ANSI quotes count as on only when the flag is surely on, while escapes count as on
        // unless the flag is surely on.
        const SQLDumpSqlMode::Flags before = mode_.flags();
        const SQLDumpSqlMode::Flags flags = mode_.reading();
        const std::optional<std::set<std::string>> past =
            cut && mode_.namesMatter()
                ? pastWords(whole, flags.ansiQuotes == SQLDumpSqlMode::Flag::on,
                            flags.noBackslashEscapes != SQLDumpSqlMode::Flag::on)
                : std::nullopt;
        mode_.ran(text, cut, namesVariables, past ? &*past : nullptr);
        note(before, at);
        // A statement is read whole, so the offset where reading apart began no longer applies.
        apart_.reset();
    }

    // Given the statement's text before its first ";" within it, which may run as a statement of
    // its own.
    void first(const std::string& text, bool cut, std::size_t at) {
        const SQLDumpSqlMode::Flags before = mode_.flags();
        mode_.firstWithin(text, cut);
        note(before, at);
    }

    bool takeResync() { return mode_.takeResync(); }
    std::optional<std::string> takeCheck(std::string_view delimiter) {
        return mode_.takeCheck(delimiter);
    }
    // After a statement, which was read whole: no later text is read
    // apart from it.
    void unsynced(std::size_t at) {
        const SQLDumpSqlMode::Flags before = mode_.flags();
        mode_.unsynced();
        note(before, at);
        apart_.reset();
    }

    bool pieceRunsOnItsOwn() const { return mode_.pieceRunsOnItsOwn(); }
    bool pieceOfBody() const { return mode_.pieceOfBody(); }
    bool bodyLost() const { return mode_.bodyLost(); }

    void within(const std::string& text, bool cut, std::size_t at) {
        const SQLDumpSqlMode::Flags before = mode_.flags();
        try {
            mode_.ranWithin(text, cut);
        } catch (const SQLDumpSqlMode::ReadApart&) {
            // The exception carries where reading apart began, or this piece's offset when none
            // was noted, together with this piece's offset.
            throw SQLDumpScanner::ModeWithin{apart_.value_or(at), at};
        }
        note(before, at);
    }

private:
    // Offsets are recorded only when a flag turns unknown, so each since-offset points at the
    // latest such change; apart_ keeps the first offset only, until a statement or unsynced clears
    // it.
    void note(SQLDumpSqlMode::Flags before, std::size_t at) {
        using Flag = SQLDumpSqlMode::Flag;
        const SQLDumpSqlMode::Flags now = mode_.flags();
        if (now.ansiQuotes == Flag::unknown && before.ansiQuotes != Flag::unknown)
            quotesSince_ = at;
        if (now.noBackslashEscapes == Flag::unknown && before.noBackslashEscapes != Flag::unknown)
            escapesSince_ = at;
        if (mode_.readsApart() && !apart_)
            apart_ = at;
    }

    SQLDumpSqlMode mode_;
    std::size_t quotesSince_ = 0;
    std::size_t escapesSince_ = 0;
    std::optional<std::size_t> apart_;
};

// The client's reading of a dump, line by line as it reads its input: a
// dropped comment line or a DELIMITER command line while nothing is
// pending, else the line's bytes one by one into the statement buffer.
class Reference {
public:
    // Only a view of the dump is held, so the dump must outlive the Reference; the database name
    // is copied.
    Reference(std::string_view dump, std::string_view database)
        : dump_(dump), database_(database) {}

    // Output, summary, statement heads and inserted spans gathered up to an error are returned
    // with it.
    Prepared run() {
        Prepared result;
        try {
            split();
        } catch (const SQLDumpStatement::RunsOn&) {
            // Reports the first significant byte of the open statement, in the same words as
            // scanned uses for UnendedSelection.
            result.error = "unended selection at byte " + std::to_string(significant_);
        } catch (...) {
            result.error = refusal();
        }
        result.output = out_;
        result.summary = summary_;
        result.statements = statements_;
        result.inserted = inserted_;
        return result;
    }

private:
    // Gives -1 past the dump's end, so no byte can match.
    int at(std::size_t i) const {
        return i < dump_.size() ? static_cast<unsigned char>(dump_[i]) : -1;
    }
    // Within the line that ends at lineEnd_: the client's NUL past its end.
    int inLine(std::size_t i) const { return i < lineEnd_ ? at(i) : 0; }

    // Length of a well-formed multibyte UTF-8 sequence at `i`, cut at the line's end, and 0 for
    // ASCII or malformed bytes, which are then read one at a time.
    std::size_t utf8Length(std::size_t i) const {
        const int lead = inLine(i);
        const std::size_t length = lead >= 0xF0 && lead < 0xF5   ? 4
                                   : lead >= 0xE0 && lead < 0xF0 ? 3
                                   : lead >= 0xC2 && lead < 0xE0 ? 2
                                                                 : 0;
        if (length == 0)
            return 0;
        for (std::size_t k = 1; k < length; ++k) {
            if ((inLine(i + k) & 0xC0) != 0x80)
                return 0;
        }
        const int second = inLine(i + 1);
        // An E0 lead below A0 or an F0 lead below 90 would be overlong, and F4 above 8F would
        // exceed U+10FFFF.
        if ((lead == 0xE0 && second < 0xA0) || (lead == 0xF0 && second < 0x90) ||
            (lead == 0xF4 && second > 0x8F))
            return 0;
        return length;
    }

    // Only bytes from the statement's start are counted; an offset at or before the start passes.
    void checkLimit(std::size_t i) const {
        if (i > start_ && i - start_ > limit)
            throw VessoraError(
                L10n::text("A SQL statement exceeds 64 MB. Export smaller INSERT batches."));
    }

    // Adds the bytes at `i` (their raw offset) to the statement's text; an
    // ordinary byte after a block comment gets a space before it.
    void add(std::size_t i, std::string_view bytes, bool ordinary) {
        // The first byte added marks the statement pending and becomes its significant offset.
        if (!pending_) {
            pending_ = true;
            significant_ = i;
        }
        // Records the first non-blank byte of the piece after the last ";".
        if (within_ && !within_->first && !blank(static_cast<unsigned char>(bytes.front())))
            within_->first = i;
        // Multibyte and escape bytes pass ordinary as false and leave needSpace_ set for the next
        // ordinary byte.
        if (ordinary) {
            if (needSpace_ && !blank(static_cast<unsigned char>(bytes.front())))
                line_ += ' ';
            needSpace_ = false;
        }
        line_ += bytes;
    }

    void flush() {
        text_ += line_;
        line_.clear();
    }

    // A line feed ends the line's text unless the line ends inside a block comment or begins with
    // the DELIMITER name outside quotes.
    void endLine() {
        if (!pending_)
            return;
        if (!block_ && (!beginsWithName(line_) || quote_ != 0))
            line_ += '\n';
        flush();
    }

    // Quote, comment and executable state carry across, since a statement may end inside an
    // executable comment.
    void beginStatement(std::size_t at) {
        start_ = at;
        pending_ = false;
        namesVariables_ = false;
        pieces_.clear();
        text_.clear();
        line_.clear();
        within_.reset();
    }

    // The text from after the last ";" within the statement that is not
    // the delimiter up to `end` (`to` in the dump): a statement the server
    // runs on its own, whose DEFINER clause goes unless it is part of a body.
    void checkWithin(std::size_t end, std::size_t to) {
        if (!within_)
            return;
        // Each such piece's dump range is kept, so that its DEFINER clause can be blanked once the
        // statement is written.
        if (mode_.pieceRunsOnItsOwn())
            pieces_.emplace_back(within_->offset, to);
        const std::string text = text_ + line_;
        const std::string after = text.substr(within_->text, end - within_->text);
        const std::size_t at = within_->first.value_or(within_->offset);
        // Only a piece that may run now is a statement: one of a body being
        // made becomes its code.
        const auto check = [&] {
            try {
                SQLDumpStatement::checkWithin(after.substr(0, SQLDumpStatement::headLimit),
                                              after.size() > SQLDumpStatement::headLimit,
                                              mode_.now().ansi != 0);
            } catch (const SQLDumpStatement::SelectsWithin&) {
                throw SQLDumpScanner::SelectionWithin{at};
            }
        };
        // Order matters: a piece outside a body is checked before the mode reads it, while one of
        // a body is checked only if mode_.within reports the body lost.
        const bool ofBody = mode_.pieceOfBody();
        if (!ofBody)
            check();
        mode_.within(after.substr(0, SQLDumpStatement::headLimit),
                     after.size() > SQLDumpStatement::headLimit, at);
        if (ofBody && mode_.bodyLost())
            check();
        within_.reset();
    }

    void statement(std::size_t to) {
        flush();
        checkWithin(text_.size(), to);
        // Text made only of blanks and dropped lines is copied through unchanged and is not
        // counted.
        if (!pending_) {
            out_ += dump_.substr(start_, to - start_);
            return;
        }
        // With multibyte reading on, a lead byte whose trail lies apart from it is refused; the
        // byte before the statement is passed for context.
        if (mode_.now().multibyte != 0) {
            const std::size_t at = SQLDumpSqlMode::trailApart(
                dump_.substr(start_, to - start_),
                start_ > 0 ? static_cast<unsigned char>(dump_[start_ - 1]) : 0);
            if (at != std::string_view::npos)
                throw SQLDumpScanner::MultibyteTrail{start_ + at};
        }
        // Only the text's first bytes are examined.
        const bool cut = text_.size() > SQLDumpStatement::headLimit;
        const std::string examined = text_.substr(0, SQLDumpStatement::headLimit);
        // The examined head is kept for comparison with what the scanner's observer receives.
        statements_.push_back(examined);
        const std::optional<std::string> replacement =
            SQLDumpStatement::adapt(examined, cut, summary_, database_, mode_.now().ansi != 0);
        // The mode reads the statement whether or not adapt replaced it.
        mode_.statement(examined, cut, namesVariables_, significant_, text_);
        if (replacement) {
            out_ += *replacement;
            return;
        }
        // Otherwise the raw bytes go out with DEFINER clauses blanked in place, both at the
        // statement's first significant byte and in each piece that runs on its own; only the
        // first 4096 bytes of each are searched, and from - start_ turns dump offsets into offsets
        // in `bytes`.
        std::string bytes(dump_.substr(start_, to - start_));
        const auto blankDefiner = [&](std::size_t from, std::size_t end) {
            const std::string_view head =
                dump_.substr(from, std::min<std::size_t>(end - from, 4096));
            if (const auto clause = SQLDumpDefiner::find(head))
                for (std::size_t k = 0; k < clause->count; ++k)
                    SQLDumpDefiner::blank(bytes.data() + (from - start_) + clause->parts[k].begin,
                                          clause->parts[k].end - clause->parts[k].begin);
        };
        blankDefiner(significant_, to);
        for (const auto& [from, end] : pieces_)
            blankDefiner(from, end);
        out_ += bytes;
    }

    void delimiterFound(std::size_t i) {
        flush();
        const std::size_t next = i + delimiter_.size();
        // A statement whose text is a DELIMITER command passes through with its old delimiter and
        // sets the new one; commandDelimiter runs first, so a refused command throws before
        // anything is written.
        if (pending_ && namesCommand(text_)) {
            within_.reset();
            std::string delimiter = commandDelimiter(text_, false);
            out_ += dump_.substr(start_, next - start_);
            delimiter_ = std::move(delimiter);
        } else {
            // Otherwise the statement is finished and the delimiter is written after it.
            statement(i);
            out_ += delimiter_;
            // Where code may have left the server reporting other flags,
            // the statement that has it report its mode's again.
            if (mode_.takeResync()) {
                const std::optional<std::string> resync = SQLDumpResync::statement(delimiter_);
                // Inserted statements are never placed inside an executable comment; when none can
                // be inserted, the mode is told it is unsynced from this statement's significant
                // byte.
                if (resync && !executable_) {
                    // inserted_ records each added statement's offset and length in out_, for
                    // withoutInserted.
                    inserted_.emplace_back(out_.size(), resync->size());
                    out_ += *resync;
                } else
                    mode_.unsynced(significant_);
            }
            if (const std::optional<std::string> check = mode_.takeCheck(delimiter_);
                check && !executable_) {
                inserted_.emplace_back(out_.size(), check->size());
                out_ += *check;
            }
        }
        // The next statement begins right after the delimiter.
        beginStatement(next);
    }

    // A line met while nothing is pending: dropped, a DELIMITER command, or
    // neither.
    bool wholeLine(std::size_t b) {
        if (pending_ || quote_ != 0 || block_)
            return false;
        const int c = inLine(b);
        // A line starting with '#', a NUL byte or "--" is left out of the text but still copied to
        // the output with the next statement's bytes; here "--" needs no blank after it.
        if (b < lineEnd_ && (c == '#' || c == 0 || (c == '-' && inLine(b + 1) == '-')))
            return true;
        const std::string_view line = dump_.substr(b, lineEnd_ - b);
        if (!namesCommand(line))
            return false;
        delimiter_ = commandDelimiter(line, true);
        // Past the line feed, or at the dump's end when the last line has none; everything from
        // the statement's start up to that point is copied.
        const std::size_t next = lineEnd_ < dump_.size() ? lineEnd_ + 1 : lineEnd_;
        out_ += dump_.substr(start_, next - start_);
        beginStatement(next);
        return true;
    }

    void line(std::size_t b) {
        // An executable opener is tracked only within its own line.
        executableLine_ = false;
        needSpace_ = false;
        if (wholeLine(b))
            return;
        std::size_t i = b;
        while (i < lineEnd_) {
            checkLimit(i);
            const int c = inLine(i);
            // Blanks before any statement text are skipped, though they remain in the copied
            // bytes.
            if (!pending_ && quote_ == 0 && !block_ && blank(c)) {
                ++i;
                continue;
            }
            // A whole multibyte character is added at once, so none of its bytes is read as a
            // quote, backslash or delimiter.
            if (const std::size_t length = utf8Length(i)) {
                if (!block_)
                    add(i, dump_.substr(i, length), false);
                i += length;
                continue;
            }
            const int next = inLine(i + 1);
            // By the flags in force: an ordinary byte, an escape, or either.
            const ModeReading::Pair flags = mode_.now();
            // Inside backticks, inside ANSI double quotes, or with backslash escapes off, a
            // backslash is an ordinary byte.
            const bool ordinary = quote_ == '`' || (quote_ == '"' && flags.ansi == 1) ||
                                  (quote_ != 0 && flags.noEscapes == 1);
            if (!block_ && c == '\\' && !ordinary) {
                if (i + 1 >= lineEnd_) {
                    // In a quote the client sends a NUL byte for the line
                    // feed and overwrites the next line's first byte.
                    if (quote_ != 0 && lineEnd_ < dump_.size())
                        throw SQLDumpScanner::EscapedLineEnd{i};
                    // Outside a quote, a backslash that ends the line is not added to the text.
                    break;
                }
                // "\C" outside quotes is the client's charset command.
                if (next == 'C' && quote_ == 0)
                    throw SQLDumpScanner::CharsetCommand{i};
                // When a flag's state is unknown, the escape cannot be read one way only, so it is
                // refused with the offset where the flag became unknown.
                if (quote_ == '"' && next == '"' && flags.ansi == 2)
                    throw SQLDumpScanner::AmbiguousQuote{i, mode_.quotesSince()};
                if (quote_ != 0 && next == quote_ && flags.noEscapes == 2)
                    throw SQLDumpScanner::AmbiguousEscape{i, mode_.escapesSince()};
                // "\-" outside quotes adds neither byte to the text.
                if (next == '-' && quote_ == 0) {
                    flush();
                } else {
                    add(i, "\\", false);
                    add(i + 1, dump_.substr(i + 1, 1), false);
                }
                i += 2;
                continue;
            }
            // The delimiter is matched only outside quotes and comments, against the rest of the
            // dump.
            if (!block_ && quote_ == 0 && dump_.substr(i).starts_with(delimiter_)) {
                delimiterFound(i);
                // delimiterFound has set start_ just past the delimiter, so the loop resumes
                // there.
                i = start_;
                continue;
            }
            // Within a statement, "--" starts a comment only when a blank, a NUL or the line's end
            // follows it.
            if (!block_ && quote_ == 0 &&
                (c == '#' || (c == '-' && next == '-' &&
                              (!pending_ || inLine(i + 2) == 0 || blank(inLine(i + 2)))))) {
                flush();
                break;
            }
            const bool executableOpener =
                c == '/' && next == '*' &&
                (inLine(i + 2) == '!' || (inLine(i + 2) == 'M' && inLine(i + 3) == '!'));
            if (quote_ == 0 && c == '/' && next == '*' && !executableOpener) {
                block_ = true;
                flush();
                i += 2;
                continue;
            }
            if (block_ && !executableLine_ && c == '*' && next == '/') {
                block_ = false;
                flush();
                needSpace_ = true;
                i += 2;
                continue;
            }
            if (quote_ == 0 && executableOpener && inLine(i + 2) == '!')
                executableLine_ = true;
            else if (quote_ == 0 && executableLine_ && c == '*' && next == '/')
                executableLine_ = false;
            // Where the server's executable comments open and close.
            if (quote_ == 0 && !block_) {
                // executable_ follows the executable comment across lines; it stops statements
                // from being inserted, and split refuses a dump that ends inside one.
                if (executableOpener)
                    executable_ = true;
                else if (c == '*' && next == '/')
                    executable_ = false;
            }
            // A doubled quote closes and reopens: in 'it''s' the second quote closes and the third
            // opens again, so the state stays right.
            if (c == quote_)
                quote_ = 0;
            else if (!block_ && quote_ == 0 && (c == '\'' || c == '"' || c == '`'))
                quote_ = static_cast<char>(c);
            else if (!block_ && quote_ == 0 && c == '@')
                namesVariables_ = true;
            if (!block_)
                add(i, dump_.substr(i, 1), true);
            // A ";" that is not the delimiter, as under DELIMITER $$, splits the statement into
            // pieces; for the first piece, the mode reads the text before the ";".
            if (!block_ && quote_ == 0 && c == ';') {
                if (!within_ && pending_) {
                    const std::string text = text_ + line_;
                    const std::size_t size = text.size() - 1;
                    mode_.first(text.substr(0, std::min(size, SQLDumpStatement::headLimit)),
                                size > SQLDumpStatement::headLimit, significant_);
                }
                // Closes the previous piece just before this ";", then a new piece starts after it
                // in both the text and the dump.
                checkWithin((text_ + line_).size() - 1, i);
                within_ = Within{(text_ + line_).size(), i + 1, std::nullopt};
            }
            ++i;
        }
        // Only a line that ends in a line feed gets endLine; the dump's last line without one is
        // left unended.
        if (lineEnd_ < dump_.size())
            endLine();
    }

    void split() {
        constexpr std::string_view mark = "\xEF\xBB\xBF";
        // A leading byte-order mark never reaches out_, because the first statement starts after
        // it.
        std::size_t position = dump_.starts_with(mark) ? 3 : 0;
        // The client drops a mark that begins what it reads: a second one.
        if (position == 3 && dump_.substr(3).starts_with(mark)) {
            out_ += mark;
            position = 6;
        }
        beginStatement(position);
        while (position < dump_.size()) {
            // lineEnd_ is the line feed's offset, or the dump's size for a last line without one.
            lineEnd_ = std::min(dump_.find('\n', position), dump_.size());
            line(position);
            checkLimit(std::min(lineEnd_, dump_.size()));
            position = lineEnd_ + 1;
        }
        if (dump_.size() - start_ > limit)
            throw VessoraError(
                L10n::text("A SQL statement exceeds 64 MB. Export smaller INSERT batches."));
        // An open quote, block comment or executable comment at the end of the dump is refused.
        if (quote_ != 0 || block_ || executable_)
            throw VessoraError(L10n::text("The SQL file ends inside a quoted value or comment."));
        // Bytes after the last delimiter form a last statement, copied through as they are when
        // they hold no text.
        if (start_ < dump_.size())
            statement(dump_.size());
        // The statement count comes from adapt, through summary_.
        if (summary_.statementCount < 1)
            throw VessoraError(L10n::text("The SQL file contains no statements."));
    }

    std::string_view dump_;
    std::string database_;
    std::string out_;
    std::string delimiter_ = ";";
    std::size_t lineEnd_ = 0;
    std::size_t start_ = 0;       // where the statement's bytes begin
    bool pending_ = false;        // the client holds statement text
    bool namesVariables_ = false; // an "@" in it outside quotes and comments
    std::size_t significant_ = 0; // its first byte
    std::string text_;            // what the client sends
    std::string line_;            // this line's part of it, not yet added
    // Set when a block comment closes, until the next ordinary byte is added.
    bool needSpace_ = false;
    // The open quote character, or 0 outside quotes.
    char quote_ = 0;
    bool block_ = false;
    bool executableLine_ = false;
    bool executable_ = false;
    // Where the text after the last ";" within the statement begins, in the
    // text and in the dump.
    struct Within {
        std::size_t text;
        std::size_t offset;
        std::optional<std::size_t> first; // its first byte of text but blanks
    };
    std::optional<Within> within_;
    // Where the statements within it that run on their own begin and end.
    std::vector<std::pair<std::size_t, std::size_t>> pieces_;
    SQLDump::Summary summary_;
    std::vector<std::string> statements_;
    std::vector<std::pair<std::size_t, std::size_t>> inserted_;
    ModeReading mode_;
};

// One line per result, giving either the error or the counts the comparison rests on.
std::string describe(const char* name, const Prepared& p) {
    std::string text = std::string(name) + ": ";
    if (!p.error.empty())
        return text + "error \"" + p.error + "\"";
    return text + std::to_string(p.summary.statementCount) + " statements, database " +
           p.summary.sourceDatabase.value_or("(none)") + ", " + std::to_string(p.output.size()) +
           " bytes out";
}

// `statements`: b kept the text of each statement.
std::string compare(const char* name, const Prepared& a, const Prepared& b,
                    bool statements = true) {
    // When both fail with the same text, outputs are not compared; an empty string means the
    // results agree.
    const bool same = a.error == b.error &&
                      (!a.error.empty() || (a.summary == b.summary && a.output == b.output &&
                                            (!statements || a.statements == b.statements)));
    if (same)
        return "";
    return describe("reference", a) + " / " + describe(name, b) + "\n";
}

} // namespace

// Replaces each statement holding `marker`, from after the previous ';' up to the next one, with a
// USE of `target`; with no ';' before, the replacement starts at the beginning. For example "a;x
// MARK y;b" becomes "a;\nUSE `t`;b" for target t.
std::string selecting(std::string dump, std::string_view marker, std::string_view target) {
    const std::string selection = "\nUSE `" + std::string(target) + "`";
    for (std::size_t at = dump.find(marker); at != std::string::npos;
         at = dump.find(marker, at + 1)) {
        const std::size_t start = dump.rfind(';', at) + 1;
        const std::size_t end = dump.find(';', at);
        dump.replace(start, end - start, selection);
        at = start;
    }
    return dump;
}

// Each DEFINER=`user`@`host` is overwritten with as many spaces as it had bytes, so every later
// offset stays put; 9 is the length of "DEFINER=`". The first clause without a closing backtick
// ends the search.
std::string withoutDefiners(std::string dump) {
    for (std::size_t at = dump.find("DEFINER=`"); at != std::string::npos;
         at = dump.find("DEFINER=`", at + 1)) {
        const std::size_t user = dump.find("`@`", at + 9);
        const std::size_t end = user == std::string::npos ? user : dump.find('`', user + 3);
        if (end == std::string::npos)
            break;
        dump.replace(at, end + 1 - at, std::string(end + 1 - at, ' '));
    }
    return dump;
}

// Reads the leading major.minor.patch digits, with anything after the patch ignored: "8.0.36-log"
// gives 8 * 10000 + 0 * 100 + 36 = 80036. A missing number or dot throws invalid_argument.
SQLDumpRelease releaseOf(std::string_view version) {
    long parts[3] = {};
    std::size_t at = 0;
    for (long& part : parts) {
        const std::size_t begin = at;
        while (at < version.size() && version[at] >= '0' && version[at] <= '9')
            part = part * 10 + (version[at++] - '0');
        if (at == begin || (&part != &parts[2] && (at >= version.size() || version[at++] != '.')))
            throw std::invalid_argument("no release in " + std::string(version));
    }
    const long release = parts[0] * 10000 + parts[1] * 100 + parts[2];
    return {release, release};
}

// Spans are in ascending offset order, since the reference appends them as out_ grows.
std::string withoutInserted(const Prepared& prepared) {
    std::string output;
    std::size_t from = 0;
    for (const auto& [at, length] : prepared.inserted) {
        output.append(prepared.output, from, at - from);
        from = at + length;
    }
    output.append(prepared.output, std::min(from, prepared.output.size()));
    return output;
}

Prepared reference(std::string_view dump, std::string_view database) {
    return Reference(dump, database).run();
}

// Takes a fuzz input: its first byte selects the read piece sizes and the window, and the rest is
// the dump; it returns one line per mismatch.
std::string differences(std::string_view input) {
    if (input.empty())
        return "";
    const auto selector = static_cast<unsigned char>(input[0]);
    const std::string_view dump = input.substr(1);
    std::vector<std::size_t> pieces;
    for (std::size_t i = 0; i < 5; ++i)
        pieces.push_back(((selector >> i) & 7) * 97 + 1 + i);
    // Adds 0 to 63 steps of 29 bytes to the smallest window.
    const std::size_t window = SQLDumpScanner::smallestWindow + (selector & 0x3F) * 29;
    const Prepared expected = reference(dump, "target");
    // Everything in one window, and a window edge every few bytes.
    const std::size_t whole = std::max(SQLDumpScanner::smallestWindow, dump.size() + 1024);
    std::string report = compare("scanner", expected, scanned(dump, "target", whole));
    report += compare("small window", expected, scanned(dump, "target", window, pieces));
    // Statements left unread change nothing a reading would.
    report += compare("unread", expected, scanned(dump, "target", window, pieces, false), false);
    // When the reference succeeded and found no source database, the output without inserted
    // statements must match the dump after its first mark byte for byte, except for bytes blanked
    // to spaces, which may never replace a line feed.
    if (expected.error.empty() && !expected.summary.sourceDatabase) {
        const std::string_view body = dump.starts_with("\xEF\xBB\xBF") ? dump.substr(3) : dump;
        // Only a DEFINER clause may be blanked, line feeds kept.
        const std::string output = withoutInserted(expected);
        bool same = output.size() == body.size();
        for (std::size_t i = 0; same && i < body.size(); ++i)
            same = output[i] == body[i] || (output[i] == ' ' && body[i] != '\n');
        if (!same)
            report += "output differs from the dump although nothing was replaced\n";
    }
    return report;
}

} // namespace vessora::SQLDumpTesting
