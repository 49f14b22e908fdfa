// The first-failure log's records (kqz/prblog.h).

#include "kqz/prblog.h"

namespace kqz::prblog {

// A severity counts as an error when it is all digits and its last digit is odd. Only that digit
// is computed with, so no length of number can overflow: "1" and "13" are errors, while "2", "1x"
// and an empty field are not.
bool Record::IsError() const
{
    const std::string &s = fields[kSeverity];
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos && (s.back() - '0') % 2 == 1;
}

// The line is split in one pass into a local record, which is moved to out only once the whole
// line is accepted. A refused line therefore leaves the caller's record as it was.
bool DecodeLine(std::string_view line, Record &out)
{
    Record r;
    size_t field = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '|') {
            // The bound is tested before the next character is stored, so fields is never indexed
            // past its end.
            if (++field >= kFieldCount)
                return false;
            continue;
        }
        std::string &into = r.fields[field];
        // An escape takes both characters at once, so the separator in "a\|b" never reaches the
        // test above and the field becomes "a|b". An unknown escape such as "\q" keeps its
        // backslash, and so does a backslash that ends the line.
        if (c == '\\' && i + 1 < line.size()) {
            const char next = line[i + 1];
            const char meant = next == 'n' ? '\n' : next == 'r' ? '\r' : next;
            if (next == '|' || next == '\\' || next == 'n' || next == 'r') {
                into += meant;
                ++i;
                continue;
            }
        }
        into += c;
    }
    if (field != kFieldCount - 1)
        return false;
    out = std::move(r);
    return true;
}

// Each control byte becomes one dot, so the length stays the same and an escape sequence in a
// record cannot steer the terminal. Bytes from 0x80 up pass unchanged, which keeps UTF-8 text
// whole.
std::string Shown(std::string_view text, bool keepLineEnds)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Where char is signed, a byte from 0x80 up would be negative and fall under the test for
        // control bytes.
        const auto u = static_cast<unsigned char>(c);
        if (keepLineEnds && c == '\n')
            out += c;
        else if (u < 0x20 || u == 0x7F)
            out += '.';
        else
            out += c;
    }
    return out;
}

namespace {

// Errors are asked for first, so every odd number gives E. Otherwise only the exact texts "2" and
// "4" have a letter; "6" is shown as "(6)".
std::string SeverityLetter(const Record &r)
{
    if (r.IsError())
        return "E";
    if (r[kSeverity] == "2")
        return "I";
    if (r[kSeverity] == "4")
        return "D";
    return "(" + Shown(r[kSeverity]) + ")";
}

std::string SeverityName(const Record &r)
{
    if (r.IsError())
        return "error";
    if (r[kSeverity] == "2")
        return "information";
    if (r[kSeverity] == "4")
        return "detail";
    return "other";
}

// Empty inserts are passed over without a gap: "value", "", "x", "" gives "value x".
std::string Inserts(const Record &r)
{
    std::string out;
    for (Field f : {kInsert1, kInsert2, kInsert3, kInsert4}) {
        if (r[f].empty())
            continue;
        if (!out.empty())
            out += ' ';
        out += Shown(r[f]);
    }
    return out;
}

} // namespace

std::string OneLine(const Record &r)
{
    // A message is named by its product code and number; a probe record
    // by its probe id, its number following.
    const bool message = !r[kText].empty();
    std::string number = r[kMsgNumber];
    // Pads the number of a message to four digits, "55" to "0055"; longer numbers and those of
    // probe records stay as they are.
    if (message && number.size() < 4)
        number.insert(0, 4 - number.size(), '0');
    std::string line = Shown(r[kTime]) + " " + Shown(r[kComponent]) + " " + Shown(r[kProbeId]) +
                       (message ? Shown(number) + SeverityLetter(r) : std::string()) + " " + Shown(r[kSource]) + "(" +
                       Shown(r[kLine]) + ") rc " + Shown(r[kReturnCode]) + ": ";
    if (message)
        return line + Shown(r[kText]);
    const std::string inserts = Inserts(r);
    return line + "probe " + Shown(number) + (inserts.empty() ? "" : " " + inserts);
}

std::string Whole(const Record &r, size_t number, size_t count)
{
    struct Row {
        const char *label;
        Field field;
    } rows[] = {
        {"Time stamp", kTime},
        {"Probe id", kProbeId},
        {"Message number", kMsgNumber},
        {"Severity", kSeverity},
        {"Component", kComponent},
        {"Source file", kSource},
        {"Line", kLine},
        {"Process", kPid},
        {"Thread", kTid},
        {"Return code", kReturnCode},
        {"Insert 1", kInsert1},
        {"Insert 2", kInsert2},
        {"Insert 3", kInsert3},
        {"Insert 4", kInsert4},
        {"Message text", kText},
    };
    std::string out = "Problem report " + std::to_string(number) + " of " + std::to_string(count) + "\n";
    for (const Row &row : rows) {
        std::string label = row.label;
        label += ':';
        // Two leading blanks and 17 columns of label put each value at column 19, the same width
        // by which further lines of a value are indented below. The two must change together.
        label.resize(17, ' ');
        std::string value = Shown(r[row.field], true);
        // A text of several lines keeps them under its label.
        for (size_t at = value.find('\n'); at != std::string::npos; at = value.find('\n', at + 1))
            value.insert(at + 1, std::string(19, ' '));
        if (row.field == kSeverity)
            value += " (" + SeverityName(r) + ")";
        out += "  " + label + value + "\n";
    }
    return out;
}

} // namespace kqz::prblog
