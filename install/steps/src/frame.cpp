/*
 * The install step frame (see kqzinstep.h).
 *
 * The error log is opened and closed for each message, so a step that ends
 * abnormally has still written what it recorded before.
 */
#include "kqzinstep.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <unistd.h>

#include "kqz/dos.h"
#include "kqz/instfile.h"
#include "kqzvarpool.h"

namespace kqz::instep {
namespace {

constexpr uint32_t kLogPathBuffer = 99;  // a path of up to 98 characters
constexpr uint32_t kMessageBuffer = 256; // a message is cut to 255 characters
constexpr uint32_t kStartBeepHz = 2000;
constexpr uint32_t kStartBeepMs = 100;
constexpr const char kYes[] = "YES";

std::mutex g_logLock;
std::string g_errorLog = kFallbackLog;

} // namespace

std::string OwnFolder()
{
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return ".";
    std::string s(path, static_cast<size_t>(n));
    size_t slash = s.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : s.substr(0, slash);
}

std::string ImageFolder()
{
    std::string dir = OwnFolder();
    if (dir.size() >= 4 && dir.compare(dir.size() - 4, 4, "/BIN") == 0)
        dir.resize(dir.size() - 4);
    return dir.empty() ? "/" : dir;
}

ProgramWindow::~ProgramWindow()
{
    if (frame)
        WinDestroyWindow(frame);
    if (hmq)
        WinDestroyMsgQueue(hmq);
    if (hab)
        WinTerminate(hab);
}

const char *StartProgramWindow(ProgramWindow &w, const char *cls, PFNWP proc, const char *title, bool visible)
{
    w.hab = WinInitialize(0);
    if (!w.hab)
        return "WinInitialize can't Initialize PM rc = %ld\n";
    w.hmq = WinCreateMsgQueue(w.hab, 0);
    if (!w.hmq)
        return "WinCreateMsgQueue can't create msg queue rc = %ld\n";
    if (!WinRegisterClass(w.hab, cls, proc, 0, 0))
        return "WinRegisterClass can't register PM class rc = %ld\n";
    ULONG flags = FCF_TITLEBAR | FCF_SYSMENU;
    w.frame = WinCreateStdWindow(HWND_DESKTOP, visible ? WS_VISIBLE : 0, &flags, cls, title, 0, 0, 0, &w.client);
    if (!w.frame)
        return "WinCreateStdWindow failed rc = %ld\n";
    return nullptr;
}

void RunMessageLoop(const ProgramWindow &w)
{
    QMSG qmsg;
    while (WinGetMsg(w.hab, &qmsg, 0, 0, 0))
        WinDispatchMsg(w.hab, &qmsg);
}

StepFrame::~StepFrame()
{
    if (resources)
        DosFreeModule(resources);
    if (hmq)
        WinDestroyMsgQueue(hmq);
    if (hab)
        WinTerminate(hab);
}

void Beep(uint32_t, uint32_t)
{
    // No tone generator here: the terminal's bell stands for any pitch and length.
    ssize_t ignored = write(STDERR_FILENO, "\a", 1);
    (void)ignored;
}

std::string FetchMessage(uint32_t number, const char *insert)
{
    const char *table[1] = {insert};
    char buf[kMessageBuffer];
    ULONG len = 0;
    DosGetMessage(table, insert ? 1 : 0, buf, sizeof buf - 1, number, kMessageFile, &len);
    if (len > sizeof buf - 1)
        len = sizeof buf - 1;
    return std::string(buf, len);
}

void RecordMessage(uint32_t number, const char *insert)
{
    INLogErrorMsg(FetchMessage(number, insert).c_str());
}

std::string LoadResourceString(const StepFrame &frame, ULONG id, LONG cchMax)
{
    std::string s(static_cast<size_t>(cchMax), '\0');
    LONG n = WinLoadString(frame.hab, frame.resources, id, cchMax, s.data());
    s.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return s;
}

bool IsDatabaseName(const StepFrame &frame, const std::string &name)
{
    constexpr size_t kMaxDatabaseName = 8;
    constexpr ULONG kStrFirstChars = 125, kStrOtherChars = 126;
    if (name.empty() || name.size() > kMaxDatabaseName)
        return false;
    const std::string first = LoadResourceString(frame, kStrFirstChars);
    const std::string other = LoadResourceString(frame, kStrOtherChars);
    if (first.empty() || other.empty())
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
        if ((i == 0 ? first : other).find(c) == std::string::npos)
            return false;
    }
    return true;
}

ULONG ShowMessage(const StepFrame &frame, HWND owner, uint32_t number, ULONG captionString, ULONG style,
                  const char *insert)
{
    std::string text = FetchMessage(number, insert);
    std::string caption = captionString ? LoadResourceString(frame, captionString) : std::string();
    return WinMessageBox(HWND_DESKTOP, owner ? owner : HWND_DESKTOP, text.c_str(),
                         captionString ? caption.c_str() : nullptr, number, style | MB_MOVEABLE);
}

void TellMessage(const StepFrame &frame, uint32_t number, ULONG captionString)
{
    if (frame.nonInteractive)
        RecordMessage(number);
    else
        ShowMessage(frame, frame.owner, number, captionString, MB_OK | MB_ERROR | MB_HELP);
}

uint32_t StartStep(const StartOptions &options, StepFrame &frame)
{
    // 1. The program's own folder is where its relative files lie.
    frame.ownDir = OwnFolder();
    if (chdir(frame.ownDir.c_str()) != 0)
        frame.ownDir = ".";

    // 2. Whether a user is present.
    std::string buf(options.nonInteractiveBuffer < 4 ? 4 : options.nonInteractiveBuffer, '\0');
    uint32_t cb = static_cast<uint32_t>(buf.size());
    if (getvar("QJVINONINTERACT", buf.data(), &cb) != QJV_VAR_MISSING) {
        const char *v = buf.c_str();
        frame.nonInteractive = options.anyCaseYes ? strncasecmp(v, kYes, 3) == 0 : std::strcmp(v, kYes) == 0;
    }

    // 3. The error log: only a value the pool itself holds names one.
    char log[kLogPathBuffer];
    cb = sizeof log;
    frame.errorLog = getvar("QJVIERRORLOG", log, &cb) == QJV_VAR_IN_POOL && log[0] ? log : kFallbackLog;
    {
        std::lock_guard lk(g_logLock);
        g_errorLog = frame.errorLog;
    }

    // 4. The resource module.
    if (options.resourceModule) {
        char failed[260] = "";
        if (DosLoadModule(failed, sizeof failed, options.resourceModule, &frame.resources) != NO_ERROR) {
            frame.resources = 0;
            if (frame.nonInteractive)
                RecordMessage(IN_MSG_CANNOT_START);
            Beep(kStartBeepHz, kStartBeepMs);
            return IN_MSG_CANNOT_START;
        }
    }

    // 5. The window system, with a user (or always, for some steps).
    if (!frame.nonInteractive || options.alwaysWindows) {
        frame.hab = WinInitialize(0);
        frame.hmq = frame.hab ? WinCreateMsgQueue(frame.hab, 0) : 0;
        if (!frame.hmq) {
            Beep(kStartBeepHz, kStartBeepMs);
            return IN_MSG_CANNOT_START;
        }
    }

    // 6. The owner of the step's dialogs.
    int32_t owner = getowner();
    frame.owner = owner ? static_cast<HWND>(owner) : HWND_DESKTOP;
    return 0;
}

} // namespace kqz::instep

using namespace kqz::instep;

extern "C" {

int32_t INLogErrorMsg(const char *pszText)
{
    std::string path;
    {
        std::lock_guard lk(g_logLock);
        path = g_errorLog;
    }
    int fd = kqz::OpenInstallationOutput(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return IN_LOG_NOT_OPENED;
    size_t len = pszText ? std::strlen(pszText) : 0;
    for (size_t done = 0; done < len;) {
        ssize_t n = write(fd, pszText + done, len - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    close(fd);
    return 0;
}

void INGreyButton(HWND hwnd, BOOL fGrey)
{
    if (!hwnd)
        return;
    // The style bit alone would only look disabled: the window layer takes
    // input away from a window that it is told to disable.
    WinEnableWindow(hwnd, !fGrey);
    ULONG style = WinQueryWindowULong(hwnd, QWL_STYLE);
    style = fGrey ? (style | WS_DISABLED) & ~WS_TABSTOP : (style & ~WS_DISABLED) | WS_TABSTOP;
    WinSetWindowULong(hwnd, QWL_STYLE, style);
    WinInvalidateRect(hwnd, nullptr, TRUE);
}

} // extern "C"
