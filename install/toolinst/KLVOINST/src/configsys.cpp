// The root's start-up file and the tool's statements in it (see configsys.h).
#include "configsys.h"

#include <vector>

#include "kqz/hostpath.h"
#include "kqz/ascii.h"
#include "kqz/dos_file.h"
#include "kqz/instfile.h"
#include "kqz/wholefile.h"

namespace kqz::toolinst {
namespace {

bool IsLineEnd(char c)
{
    return c == '\r' || c == '\n' || c == kEndOfFile;
}
bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// A line's text as statements are recognised: upper case, without leading
// blanks, and without the first run of blanks that stands before the first
// "=" ("run = x" reads "RUN= X").
std::string Normalized(std::string_view line)
{
    std::string text = AsciiUpper(line);
    size_t lead = 0;
    while (lead < text.size() && IsBlank(text[lead]))
        ++lead;
    text.erase(0, lead);
    size_t eq = text.find('=');
    size_t blank = text.find_first_of(" \t");
    if (eq != std::string::npos && blank < eq) {
        size_t end = blank;
        while (end < text.size() && IsBlank(text[end]))
            ++end;
        text.erase(blank, end - blank);
    }
    return text;
}

// Visits the non-empty lines from start: f(begin, end) returns false to stop.
template <typename F>
void ForEachLine(const std::string &copy, size_t start, F &&f)
{
    size_t pos = start;
    while (pos < copy.size()) {
        while (pos < copy.size() && IsLineEnd(copy[pos]))
            ++pos;
        if (pos >= copy.size())
            return;
        size_t end = pos;
        while (end < copy.size() && !IsLineEnd(copy[end]))
            ++end;
        if (!f(pos, end))
            return;
        pos = end;
    }
}

bool IsStatementOf(std::string_view normalized, std::string_view kind)
{
    return normalized.size() > kind.size() && normalized.substr(0, kind.size()) == kind &&
           normalized[kind.size()] == '=';
}

// Where the line that ends at end is followed by the next: past its one line end.
size_t PastLineEnd(const std::string &copy, size_t end)
{
    if (end < copy.size() && copy[end] == '\r' && end + 1 < copy.size() && copy[end + 1] == '\n')
        return end + 2;
    if (end < copy.size() && copy[end] != kEndOfFile)
        return end + 1;
    return end;
}

} // namespace

std::string StartupCopy(std::string_view file)
{
    size_t end = file.size();
    while (end > 0) {
        auto c = static_cast<unsigned char>(file[end - 1]);
        if (c <= 13 || c == static_cast<unsigned char>(kEndOfFile) || c == ' ')
            --end;
        else
            break;
    }
    std::string copy(file.substr(0, end));
    copy += "\r\n";
    copy += kEndOfFile;
    return copy;
}

std::optional<Statement> FindStatement(const std::string &copy, size_t start, std::string_view kind,
                                       std::string_view key)
{
    std::optional<Statement> found;
    const std::string upperKey = AsciiUpper(key);
    ForEachLine(copy, start, [&](size_t begin, size_t end) {
        std::string_view line(copy.data() + begin, end - begin);
        std::string text = Normalized(line);
        if (!IsStatementOf(text, kind) || (!upperKey.empty() && text.find(upperKey) == std::string::npos))
            return true;
        size_t eq = line.find('=');
        found = Statement{begin, end, begin + eq + 1, std::string(line.substr(eq + 1))};
        return false;
    });
    return found;
}

void EditStatement(std::string &copy, std::string_view kind, std::string_view key, std::string_view value,
                   Placement place)
{
    if (auto s = FindStatement(copy, 0, kind, key)) {
        copy.replace(s->valueBegin, s->lineEnd - s->valueBegin, value);
        return;
    }
    const size_t endMark = copy.size() - 1; // the copy always ends in its end-of-file mark
    size_t at = endMark;
    if (place == Placement::BeforeFirst) {
        if (auto first = FindStatement(copy, 0, kind, {}))
            at = first->lineBegin;
    } else {
        std::optional<Statement> last;
        for (auto s = FindStatement(copy, 0, kind, {}); s; s = FindStatement(copy, s->lineEnd, kind, {}))
            last = s;
        if (last)
            at = std::min(PastLineEnd(copy, last->lineEnd), endMark);
    }
    // A last statement ended by an end-of-file mark inside the text has no line end of its
    // own: the new statement gets one first, never glued onto that line.
    const std::string lead = at > 0 && copy[at - 1] != '\n' && copy[at - 1] != '\r' ? "\r\n" : "";
    copy.insert(at, lead + std::string(kind) + "=" + std::string(value) + "\r\n");
}

std::string RoutArguments(std::string_view rout)
{
    if (!rout.empty() && rout[0] == '2')
        return std::string("2 ") + (rout.size() > 1 ? std::string(1, rout[1]) : std::string());
    return std::string(rout);
}

bool RoutWanted(const std::optional<std::string> &rout)
{
    return rout && !rout->empty() && (*rout)[0] != '0';
}

void EditToolStatements(std::string &copy, std::string_view drive, const std::optional<std::string> &rout, bool full)
{
    const std::string dir = std::string(drive) + "\\ZYR\\";
    if (full) {
        EditStatement(copy, "RUN", dir + "PRB.EXE", dir + "PRB.EXE", Placement::BeforeFirst);
        EditStatement(copy, "RUN", dir + "SYSTEM\\LOGDAEM.EXE", dir + "SYSTEM\\LOGDAEM.EXE", Placement::AfterLast);
    }
    if (RoutWanted(rout))
        EditStatement(copy, "RUN", dir + "PRBROUT.EXE", dir + "PRBROUT.EXE " + RoutArguments(*rout),
                      Placement::AfterLast);
    if (full)
        EditStatement(copy, "DEVICE", dir + "LOG.SYS", dir + "LOG.SYS", Placement::BeforeFirst);
}

APIRET ReadStartupFile(const std::string &path, std::string &copy)
{
    std::string host;
    if (APIRET rc = kqz::HostPathOf(path.c_str(), host, false); rc != NO_ERROR)
        return rc;
    std::vector<uint8_t> bytes;
    switch (ReadInstallationFile(host.c_str(), kStartupFileMax, bytes)) {
    case InstFileStatus::Ok: break;
    case InstFileStatus::NotFound: return ERROR_FILE_NOT_FOUND;
    case InstFileStatus::NotRegular:
    case InstFileStatus::TooLarge: return ERROR_ACCESS_DENIED;
    case InstFileStatus::Unreadable: return ERROR_READ_FAULT;
    }
    if (bytes.empty())
        return ERROR_READ_FAULT;
    copy = StartupCopy(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
    return NO_ERROR;
}

APIRET WriteStartupFile(const std::string &path, const std::string &copy)
{
    return WriteWholeFile(path, copy, FILE_NORMAL);
}

} // namespace kqz::toolinst
