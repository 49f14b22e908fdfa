/*
 * Message boxes and modal dialogs on a machine without an operator.
 *
 * A server or an installation step may show a box nobody will ever see: the
 * layer then writes each box and modal dialog, with the answer it got, to
 * the program's standard error (its log, kept by whoever started it), and
 * the setting KQZBOXANSWERS lets the installation answer them at once.
 *
 *   KQZBOXANSWERS="304=CANCEL 8948=OK 2230=CANCEL"
 *
 * Entries are separated by blanks or commas; each names a window id (the id
 * a message box is shown with, or a dialog's resource id) and its answer: a
 * button word (OK, CANCEL, YES, NO, ABORT, RETRY, IGNORE, ENTER) or a number.
 * While the setting is present, even empty, no box waits: a message box
 * without an entry takes its default button, a dialog without one is
 * cancelled (a dialog's default button may well show it again). Without the
 * setting boxes wait for a person (or a test that posts to them), and are
 * still written to the log when no display is shown.
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kqz/ascii.h"
#include "kqz/proglog.h"
#include "winimpl.h"

namespace kqz::win {
namespace {

constexpr const char *kAnswersSetting = "KQZBOXANSWERS";

struct Word {
    const char *name;
    ULONG box;    // the answer of a message box
    ULONG dialog; // the command a dialog receives
};
constexpr Word kWords[] = {
    {"OK", MBID_OK, DID_OK},
    {"CANCEL", MBID_CANCEL, DID_CANCEL},
    {"YES", MBID_YES, MBID_YES},
    {"NO", MBID_NO, MBID_NO},
    {"ABORT", MBID_ABORT, MBID_ABORT},
    {"RETRY", MBID_RETRY, MBID_RETRY},
    {"IGNORE", MBID_IGNORE, MBID_IGNORE},
    {"ENTER", MBID_ENTER, MBID_ENTER},
};

// The answer text the setting gives window id, or empty.
std::string EntryFor(ULONG id)
{
    const char *all = std::getenv(kAnswersSetting);
    if (!all)
        return {};
    std::string want = std::to_string(id) + "=";
    std::string s(all);
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t e = s.find_first_of(" ,\t", i);
        if (e == std::string::npos)
            e = s.size();
        std::string entry = s.substr(i, e - i);
        if (entry.compare(0, want.size(), want) == 0)
            return kqz::AsciiUpper(entry.substr(want.size()));
        i = e + 1;
    }
    return {};
}

bool Resolve(const std::string &answer, bool box, ULONG &out)
{
    for (const Word &w : kWords)
        if (answer == w.name) {
            out = box ? w.box : w.dialog;
            return true;
        }
    char *end = nullptr;
    errno = 0;
    unsigned long n = std::strtoul(answer.c_str(), &end, 0);
    if (answer.empty() || *end || errno || n > 0xFFFF)
        return false;
    out = static_cast<ULONG>(n);
    return true;
}

const char *WordOf(ULONG id)
{
    for (const Word &w : kWords)
        if (w.box == id)
            return w.name;
    return nullptr;
}

// The text on one line: a line break shows as "\n".
std::string OneLine(const char *text)
{
    std::string out;
    for (const char *p = text ? text : ""; *p; ++p) {
        if (*p == '\n')
            out += "\\n";
        else if (*p != '\r')
            out += *p;
    }
    return out;
}

} // namespace

bool Unattended()
{
    return std::getenv(kAnswersSetting) != nullptr;
}

bool Unseen()
{
    const char *platform = std::getenv("QT_QPA_PLATFORM");
    return Unattended() || (platform && std::strcmp(platform, "offscreen") == 0);
}

ULONG UnattendedAnswer(ULONG id, bool box, ULONG fallback)
{
    ULONG answer = fallback;
    if (!Resolve(EntryFor(id), box, answer))
        answer = fallback;
    return answer;
}

void LogModal(const char *kind, ULONG id, const char *title, const char *text, ULONG answer, bool waited)
{
    static const kqz::ProgramLog log(program_invocation_short_name);
    char number[16];
    const char *word = WordOf(answer);
    if (!word) {
        std::snprintf(number, sizeof number, "%lu", static_cast<unsigned long>(answer));
        word = number;
    }
    std::string body = OneLine(text);
    log.Error("%s %lu \"%s\"%s%s: answered %s%s", kind, static_cast<unsigned long>(id), OneLine(title).c_str(),
              body.empty() ? "" : ": ", body.c_str(), word, waited ? "" : " (unattended)");
}

} // namespace kqz::win
