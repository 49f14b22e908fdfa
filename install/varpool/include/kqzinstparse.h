/*
 * Readers of the installation's own text files: INI files (the product's
 * "kqzoinst.ini" and the installer's INI file), response files and step
 * lists. They take the text as it was read (through the kernel layer's
 * installation-file readers: ReadInstallText) and never fail on it: a line
 * they cannot take is skipped, or told back where the caller must refuse the
 * whole file. None of them touches a window.
 */
#ifndef KQZINSTPARSE_H
#define KQZINSTPARSE_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kqz::inst {

// An INI file: sections in file order, each with its keys in file order.
// Section and key names compare without regard to letter case; a key given
// twice keeps its last value.
struct IniSection {
    std::string name;
    std::vector<std::pair<std::string, std::string>> keys;
};
struct IniFile {
    std::vector<IniSection> sections;

    std::optional<std::string> Get(std::string_view section, std::string_view key) const;
    bool HasSection(std::string_view section) const;
    void Set(std::string_view section, std::string_view key, std::string_view value);
};

// "[section]" lines, "key=value" lines (both trimmed of blanks), ";" or "#"
// comments. A line that is none of these, a key before any section, and a
// line with a NUL are skipped.
IniFile ParseIni(std::string_view text);
// The file's text, one line per section header and key, "\n" line ends.
std::string FormatIni(const IniFile &ini);

// A response file: one "NAME=value" line per install variable (blank lines
// and lines beginning with "#" or ";" aside). A name is 1 to 64 letters,
// digits, "_" or "$"; the value is the rest of the line without its line end.
struct ResponseFile {
    std::vector<std::pair<std::string, std::string>> values;
    std::vector<size_t> badLines; // 1-based numbers of lines that are no such line
};
ResponseFile ParseResponse(std::string_view text);

// A step list: one step a line, "[ATTENDED] FEATURE PROGRAM [ARGUMENT...]"
// (ATTENDED: a step that only runs when a person is present), words
// separated by blanks or tabs, a word in double quotes may hold blanks (no
// escapes inside); blank lines and lines beginning with "#" aside. A program
// is a bare name (of the root's BIN folder): 1 to 8 letters, digits, "_" or
// "$". An argument may name pool variables as %NAME%, filled in when the step
// runs ("%%" is one "%").
struct Step {
    bool attendedOnly = false;
    std::string feature;
    std::string program;
    std::vector<std::string> args;
};
struct StepList {
    std::vector<Step> steps;
    std::vector<size_t> badLines;
};
StepList ParseStepList(std::string_view text);

// Fills the %NAME% references of one argument with lookup(NAME) (a missing
// variable gives ""); the result is one argument whatever the values hold.
template <class Lookup>
std::string ExpandArgument(std::string_view arg, Lookup lookup)
{
    std::string out;
    for (size_t i = 0; i < arg.size();) {
        if (arg[i] != '%') {
            out += arg[i++];
            continue;
        }
        size_t end = arg.find('%', i + 1);
        if (end == std::string_view::npos) {
            out += arg.substr(i);
            break;
        }
        if (end == i + 1)
            out += '%';
        else
            out += lookup(std::string(arg.substr(i + 1, end - i - 1)));
        i = end + 1;
    }
    return out;
}

// One line of a database install's import list, read as the database
// install reads it: upper-cased first; a line without a blank is malformed.
// A statement line begins with "'" and holds the statement from its first
// letter up to the next "'" (at most 128 characters). An import line holds
// a data file's plain name (letters, digits, '.', '_', '-') up to its first
// blank, the folder and the name together at most 128 characters with their
// separator; then the action from the next letter up to the following "'"
// (at most 129 characters); then, when a letter follows, the file-type
// modifier from it up to the next "'" (at most 129). A part missing, too
// long or unclosed makes the line malformed.
inline constexpr size_t kImportLineMax = 127;
inline constexpr size_t kImportStatementMax = 128;
inline constexpr size_t kImportPathMax = 128;
inline constexpr size_t kImportActionMax = 129;
struct ImportLine {
    enum class Kind { kStatement, kImport, kMalformed };
    Kind kind = Kind::kMalformed;
    std::string statement;
    std::string dataFile, action, modifier;
};
ImportLine ParseImportLine(std::string_view line, size_t folderLength);
// The lines of an import list (line ends "\n" or "\r\n"; empty lines kept as
// malformed ones, since every line must hold a blank).
std::vector<std::string> SplitImportList(std::string_view text);

// Reading an installation text file through the kernel layer's readers:
// regular files only, opened without waiting, at most maxBytes. With
// ownerOnly, a file that anyone but its owner may read or write, or that is
// not the installation user's, is refused.
enum class TextStatus { Ok, NotFound, Refused, TooLarge, Unreadable };
TextStatus ReadInstallText(const char *path, size_t maxBytes, bool ownerOnly, std::string &out);
// Writes an installation text file whole, owner-only, through the kernel
// layer's output opener (never through a link put in its place).
bool WriteInstallText(const std::string &path, const std::string &text);

} // namespace kqz::inst

#endif
