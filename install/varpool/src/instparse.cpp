/*
 * Readers of the installation's text files (see kqzinstparse.h). Each takes
 * whatever bytes it is given: a file written by hand, cut short or damaged
 * gives fewer lines, never a fault.
 */
#include "kqzinstparse.h"

#include <algorithm>
#include <cctype>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include "kqz/instfile.h"

namespace kqz::inst {
namespace {

constexpr size_t kMaxVariableName = 64;
constexpr size_t kMaxProgramName = 8;
constexpr std::string_view kAttendedMark = "ATTENDED";

// Works on a view into the caller's text, so the result lives only as long as that text. An
// all-blank input gives an empty view.
std::string_view Trim(std::string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r'))
        --e;
    return s.substr(b, e - b);
}

// The sizes are compared first, so strncasecmp stays inside both views, which need not end in NUL.
bool SameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Calls fn(lineNumber, line) for each line without its "\n" (and "\r").
template <class Fn>
void EachLine(std::string_view text, Fn fn)
{
    size_t number = 0;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        fn(++number, line);
        if (nl == std::string_view::npos)
            break;
        text.remove_prefix(nl + 1);
    }
}

bool NameChar(char c)
{
    // The cast matters: isalnum is undefined for negative values, which bytes above 127 have where
    // char is signed.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}

bool IsName(std::string_view s, size_t max)
{
    return !s.empty() && s.size() <= max && std::all_of(s.begin(), s.end(), NameChar);
}

} // namespace

// A section of the same name that lacks the key does not end the search. A key with an empty value
// returns an empty string, not nullopt.
std::optional<std::string> IniFile::Get(std::string_view section, std::string_view key) const
{
    for (const auto &s : sections)
        if (SameName(s.name, section))
            for (const auto &[k, v] : s.keys)
                if (SameName(k, key))
                    return v;
    return std::nullopt;
}

bool IniFile::HasSection(std::string_view section) const
{
    return std::any_of(sections.begin(), sections.end(),
                       [&](const IniSection &s) { return SameName(s.name, section); });
}

void IniFile::Set(std::string_view section, std::string_view key, std::string_view value)
{
    auto s =
        std::find_if(sections.begin(), sections.end(), [&](const IniSection &x) { return SameName(x.name, section); });
    // push_back may move the sections and invalidate s, so s is taken again from the new end.
    if (s == sections.end()) {
        sections.push_back({std::string(section), {}});
        s = sections.end() - 1;
    }
    // An existing key keeps its place and its spelling; only the value changes.
    for (auto &[k, v] : s->keys)
        if (SameName(k, key)) {
            v = value;
            return;
        }
    s->keys.emplace_back(std::string(key), std::string(value));
}

IniFile ParseIni(std::string_view text)
{
    IniFile ini;
    // Points into ini.sections, which push_back may reallocate; it stays valid because it is set
    // again right after each push. While it is null, before the first header, key lines are
    // dropped.
    IniSection *current = nullptr;
    EachLine(text, [&](size_t, std::string_view raw) {
        if (raw.find('\0') != std::string_view::npos)
            return;
        std::string_view line = Trim(raw);
        if (line.empty() || line[0] == ';' || line[0] == '#')
            return;
        if (line[0] == '[') {
            // A malformed header is skipped and leaves current as it was. "[]" fails on its size;
            // "[ ]" passes here and is dropped below, once its name is trimmed to nothing.
            if (line.back() != ']' || line.size() < 3)
                return;
            std::string_view name = Trim(line.substr(1, line.size() - 2));
            if (name.empty())
                return;
            // A header seen before reopens its section, so ParseIni holds each name once, whatever
            // its case.
            auto s = std::find_if(ini.sections.begin(), ini.sections.end(),
                                  [&](const IniSection &x) { return SameName(x.name, name); });
            if (s == ini.sections.end()) {
                ini.sections.push_back({std::string(name), {}});
                current = &ini.sections.back();
            } else {
                current = &*s;
            }
            return;
        }
        // Only the first equals sign splits the line: "A=b=c" gives key A and value "b=c".
        size_t eq = line.find('=');
        if (!current || eq == std::string_view::npos)
            return;
        std::string_view key = Trim(line.substr(0, eq));
        if (key.empty())
            return;
        std::string_view value = Trim(line.substr(eq + 1));
        // For a repeated key the last value wins, in the position of the first.
        for (auto &[k, v] : current->keys)
            if (SameName(k, key)) {
                v = value;
                return;
            }
        current->keys.emplace_back(std::string(key), std::string(value));
    });
    return ini;
}

// Writes sections and keys in stored order. Comments and blank lines of a parsed text are not in
// IniFile, so they do not come back.
std::string FormatIni(const IniFile &ini)
{
    std::string out;
    for (const auto &s : ini.sections) {
        out += "[" + s.name + "]\n";
        for (const auto &[k, v] : s.keys)
            out += k + "=" + v + "\n";
    }
    return out;
}

ResponseFile ParseResponse(std::string_view text)
{
    ResponseFile r;
    EachLine(text, [&](size_t number, std::string_view line) {
        std::string_view t = Trim(line);
        if (t.empty() || t[0] == '#' || t[0] == ';')
            return;
        size_t eq = line.find('=');
        // A line without an equals sign gets an empty name, which IsName refuses, so eq is a real
        // position by the time the value is cut out.
        std::string_view name = eq == std::string_view::npos ? std::string_view() : Trim(line.substr(0, eq));
        if (!IsName(name, kMaxVariableName) || line.find('\0') != std::string_view::npos) {
            r.badLines.push_back(number);
            return;
        }
        // The value comes from the untrimmed line, so blanks around it are kept. Repeated names
        // are all stored, in file order.
        r.values.emplace_back(std::string(name), std::string(line.substr(eq + 1)));
    });
    return r;
}

// Turns each line into a feature, a program and arguments. ATTENDED CORE SETUP "a b" gives
// attendedOnly, feature CORE, program SETUP and the single argument "a b". Any line that breaks
// the form goes into badLines by number and yields no step.
StepList ParseStepList(std::string_view text)
{
    StepList list;
    EachLine(text, [&](size_t number, std::string_view line) {
        std::string_view t = Trim(line);
        if (t.empty() || t[0] == '#')
            return;
        std::vector<std::string> words;
        // A NUL byte makes the line bad at once; the word loop then never starts.
        bool ok = line.find('\0') == std::string_view::npos;
        for (size_t i = 0; ok && i < t.size();) {
            if (t[i] == ' ' || t[i] == '\t') {
                ++i;
                continue;
            }
            // A quoted word may hold blanks or be empty, and there is no escape for a quote inside
            // it. The closing quote ends the word even with no blank behind it.
            if (t[i] == '"') {
                size_t end = t.find('"', i + 1);
                if (end == std::string_view::npos) {
                    ok = false;
                    break;
                }
                words.emplace_back(t.substr(i + 1, end - i - 1));
                i = end + 1;
                continue;
            }
            size_t end = t.find_first_of(" \t", i);
            std::string_view w = t.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
            if (w.find('"') != std::string_view::npos) {
                ok = false;
                break;
            }
            words.emplace_back(w);
            i += w.size();
        }
        // The mark is taken off before the count below, so "ATTENDED CORE" has one word left and
        // is a bad line. It matches in capitals only.
        bool attendedOnly = !words.empty() && words[0] == kAttendedMark;
        if (attendedOnly)
            words.erase(words.begin());
        if (!ok || words.size() < 2 || !IsName(words[0], kMaxVariableName) || !IsName(words[1], kMaxProgramName)) {
            list.badLines.push_back(number);
            return;
        }
        Step s;
        s.attendedOnly = attendedOnly;
        s.feature = words[0];
        s.program = words[1];
        // At least two words are certain here, so begin() + 2 is valid; with exactly two, args is
        // empty.
        s.args.assign(words.begin() + 2, words.end());
        list.steps.push_back(std::move(s));
    });
    return list;
}

namespace {

bool IsLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// From the first letter at or after from up to the next "'": false when either is missing
// or the part is longer than max.
bool QuotedPart(std::string_view line, size_t from, size_t max, std::string &out, size_t &after)
{
    size_t start = from;
    while (start < line.size() && !IsLetter(line[start]))
        ++start;
    if (start >= line.size())
        return false;
    // A part of exactly max characters still passes. out and after are written only on success,
    // after being the index behind the closing quote.
    size_t end = line.find('\'', start);
    if (end == std::string_view::npos || end - start > max)
        return false;
    out.assign(line.substr(start, end - start));
    after = end + 1;
    return true;
}

// Only letters, digits, dot, underscore and hyphen pass, so the name can hold no path separator.
bool PlainFileName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (char c : name)
        if (!(IsLetter(c) || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-'))
            return false;
    return true;
}

} // namespace

// Reads either a quoted statement or a file name followed by a quoted action and an optional
// modifier. "a.dat 'insert' 'fast'" gives dataFile A.DAT, action INSERT and modifier FAST. Callers
// must go by kind: it is set last, and action may already be filled when the modifier fails.
ImportLine ParseImportLine(std::string_view raw, size_t folderLength)
{
    ImportLine out;
    if (raw.size() > kImportLineMax)
        return out;
    std::string line(raw);
    for (char &c : line)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    // Both forms need a blank somewhere in the line. Finding one also proves the line is not
    // empty, so line[0] below is valid.
    size_t blank = line.find(' ');
    if (blank == std::string::npos)
        return out;
    size_t after = 0;
    if (line[0] == '\'') {
        if (!QuotedPart(line, 1, kImportStatementMax, out.statement, after))
            return out;
        out.kind = ImportLine::Kind::kStatement;
        return out;
    }
    std::string name = line.substr(0, blank);
    // The 1 stands for the separator between folder and name. A line starting with a blank has an
    // empty name and is refused here.
    if (!PlainFileName(name) || folderLength + 1 + name.size() > kImportPathMax)
        return out;
    if (!QuotedPart(line, blank + 1, kImportActionMax, out.action, after))
        return out;
    // No further letter means no modifier, which is fine; once a letter follows, its closing quote
    // is required.
    size_t next = after;
    while (next < line.size() && !IsLetter(line[next]))
        ++next;
    if (next < line.size() && !QuotedPart(line, next, kImportActionMax, out.modifier, after))
        return out;
    out.dataFile = std::move(name);
    out.kind = ImportLine::Kind::kImport;
    return out;
}

std::vector<std::string> SplitImportList(std::string_view text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.emplace_back(line);
        if (end == std::string_view::npos)
            break;
        at = end + 1;
    }
    return lines;
}

TextStatus ReadInstallText(const char *path, size_t maxBytes, bool ownerOnly, std::string &out)
{
    out.clear();
    struct stat st {};
    InstFileStatus why = InstFileStatus::Ok;
    int fd = OpenInstallationFile(path, &st, &why);
    if (fd < 0)
        return why == InstFileStatus::NotFound     ? TextStatus::NotFound
               : why == InstFileStatus::NotRegular ? TextStatus::Refused
                                                   : TextStatus::Unreadable;
    // Any permission bit for group or others refuses the file: mode 0600 passes, 0640 does not.
    // The file must also belong to the effective user.
    if (ownerOnly && ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0 || st.st_uid != geteuid())) {
        close(fd);
        return TextStatus::Refused;
    }
    std::vector<uint8_t> bytes;
    InstFileStatus rs = ReadOpenedInstallationFile(fd, maxBytes, bytes);
    // Closed before the result is looked at, so the returns below need no close of their own.
    close(fd);
    if (rs == InstFileStatus::TooLarge)
        return TextStatus::TooLarge;
    if (rs != InstFileStatus::Ok)
        return TextStatus::Unreadable;
    out.assign(bytes.begin(), bytes.end());
    return TextStatus::Ok;
}

bool WriteInstallText(const std::string &path, const std::string &text)
{
    int fd = OpenInstallationOutput(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = true;
    // write may take fewer bytes than asked, so the loop goes on from done until all are out; a
    // result of zero or less ends it. An empty text skips the loop and counts as success.
    for (size_t done = 0; ok && done < text.size();) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        ok = n > 0;
        done += n > 0 ? static_cast<size_t>(n) : 0;
    }
    // close stands first so that it also runs after a failed write, and its own error makes the
    // result false.
    return close(fd) == 0 && ok;
}

} // namespace kqz::inst
