// The client program under the test driver: its start and end through the
// kernel layer, and the driver's calls a person's steps are made of.
#include "clientrun.h"
#include "drvkit.h"

#include "kqzfmobj.h"
#include "kqzlm.h"
#include "kqzoar.h"
#include "kqzofrmg.h"
#include "kqzosrqf.h"

#include "kqz/sim_dsp.h"

#include "kqz/dos_nls.h"
#include "kqz/dos_proc.h"
#include "kqz/dos_queue.h"
#include "kqz/win.h"

#include <fcntl.h>
#include <string.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <span>
#include <sstream>
#include <thread>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QString>

namespace kqz::walk {
namespace {

// The loops that tally their waiting add this pause per round and not the time the calls
// themselves take. A limit of 200 gives looks at 0, 50, 100, 150 and 200, and the whole can last
// longer than 200 ms.
constexpr int kPollMs = 50;

// The standard error a started program inherits is this process's own for
// the moment of the start: starts are one at a time.
std::mutex &StartLock()
{
    // Built on the first call, which the language makes safe between threads, so a ClientProgram
    // made during static initialization finds it ready.
    static std::mutex m;
    return m;
}

} // namespace

// A failed start throws nothing: pid_ is set only when DosExecPgm succeeds, and both Ended and the
// destructor go by pid_ to know whether there is a program to deal with.
ClientProgram::ClientProgram(const std::string &program, const std::vector<std::string> &env,
                             const std::string &errPath, const std::vector<std::string> &args)
{
    std::vector<const char *> argv;
    for (const std::string &a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    std::vector<std::string> settings = env;
    // Added before any pointer is taken: envp points into the strings of settings, and a later
    // append could move them and leave those pointers dangling.
    settings.emplace_back(std::string(WDRV_SETTING) + "=1");
    std::vector<const char *> envp;
    for (const std::string &s : settings)
        envp.push_back(s.c_str());
    envp.push_back(nullptr);
    // Held to the end of the constructor, since descriptor 2 belongs to the whole process and must
    // be back in place before another start redirects it.
    std::lock_guard lk(StartLock());
    int saved = -1;
    if (!errPath.empty()) {
        // O_TRUNC drops what an earlier run wrote, and O_NOFOLLOW makes the open fail if the last
        // part of the path is a symbolic link. O_CLOEXEC keeps this descriptor out of the started
        // program, while the copy dup2 puts at 2 does not carry that flag and is inherited.
        const int fd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        saved = dup(2);
        dup2(fd, 2);
        close(fd);
    }
    char failing[256] = {};
    RESULTCODES res{};
    const APIRET rc = DosExecPgm(failing, sizeof failing, EXEC_ASYNC, args.empty() ? nullptr : argv.data(), envp.data(),
                                 &res, program.c_str());
    // saved is still -1 when no error path was given, so there is then nothing to put back. The
    // restore comes before the result is looked at, so it happens for a failed start too.
    if (saved >= 0) {
        dup2(saved, 2);
        close(saved);
    }
    // For an asynchronous start codeTerminate carries the new process's id, not a way of ending.
    if (rc == NO_ERROR)
        pid_ = static_cast<pid_t>(res.codeTerminate);
}

ClientProgram::~ClientProgram()
{
    // Once Ended has collected the program its id may be given to another process, so a kill here
    // could hit a stranger.
    if (pid_ <= 0 || waited_)
        return;
    kill(pid_, SIGKILL);
    RESULTCODES res{};
    PID ended = 0;
    // SIGKILL alone would leave a dead child in the process table until this process ends; the
    // blocking wait collects it.
    DosWaitChild(DCWA_PROCESS, DCWW_WAIT, &res, &ended, static_cast<PID>(pid_));
}

// The end is told once: the call that collects the program returns its result, and later calls
// return kNotEnded because waited_ is set. Callers must keep the first answer. With ms of 0 it
// looks once and does not sleep.
int64_t ClientProgram::Ended(int ms)
{
    if (pid_ <= 0 || waited_)
        return kNotEnded;
    for (int waitedMs = 0;; waitedMs += kPollMs) {
        RESULTCODES res{};
        PID ended = 0;
        if (DosWaitChild(DCWA_PROCESS, DCWW_NOWAIT, &res, &ended, static_cast<PID>(pid_)) == NO_ERROR) {
            waited_ = true;
            // An exit code counts only if the program ended by its own exit; for another kind of
            // ending codeResult is not passed on.
            return res.codeTerminate == TC_EXIT ? static_cast<int64_t>(res.codeResult) : kEndedAbnormally;
        }
        if (waitedMs >= ms)
            return kNotEnded;
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
}

// Returns the first expected line not found in its order, or an empty string when all are there.
// Each search starts where the previous line was found: with A then B expected and a log holding B
// before A only, A is found, B is not found from there on, and B is returned.
std::string MissingEndLine(const std::string &log, size_t from)
{
    size_t at = from;
    for (const char *line : kOrderedEndLines) {
        const size_t next = log.find(line, at);
        if (next == std::string::npos)
            return line;
        at = next;
    }
    return {};
}

std::string ResourceText(ULONG id)
{
    HMODULE hmod = 0;
    if (GetResourceDLLHandle(&hmod) != 0)
        return {};
    char buf[256] = {};
    const LONG n = WinLoadString(0, hmod, id, sizeof buf, buf);
    // A missing module and a missing string both come back as empty text, which FillSearchForm
    // tests for before it uses the caption.
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string MessageText(ULONG message, const std::vector<std::string> &inserts)
{
    std::vector<const char *> table;
    for (const std::string &s : inserts)
        table.push_back(s.c_str());
    char buf[1024] = {};
    ULONG cb = 0;
    if (DosGetMessage(table.empty() ? nullptr : table.data(), static_cast<ULONG>(table.size()), buf, sizeof buf - 1,
                      message, "KQZOUTMS.MSG", &cb) != NO_ERROR)
        return {};
    // The text is built from the returned length cb, not from a terminator. Message file texts
    // usually end in a line end, which is stripped below so that the result can be compared with a
    // box's text.
    std::string text(buf, cb);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    // A file that cannot be opened gives an empty string, the same as an empty file.
    return s.str();
}

std::vector<std::string> AnsweredBoxTexts(const std::string &errPath)
{
    std::ifstream in(errPath);
    std::vector<std::string> texts;
    const std::string mark = "message box ";
    for (std::string l; std::getline(in, l);) {
        // PROGRAM: message box <id> "<caption>": <text>: answered ...
        const size_t at = l.find(": " + mark);
        if (at == std::string::npos)
            continue;
        // The caption ends at the first quote, colon and space after the mark, but the answer is
        // searched from the line's end, so a text that itself contains ": answered" stays whole.
        // From P: message box 7 "Note": Save it?: answered 1 comes Save it?
        const size_t q = l.find("\": ", at);
        const size_t a = l.rfind(": answered");
        if (q == std::string::npos || a == std::string::npos || a <= q)
            continue;
        // The text's line ends are told escaped.
        std::string text = l.substr(q + 3, a - q - 3);
        // These are a backslash and a letter, two characters each. The order matters: Done\r\n
        // loses \n in the first pass and \r in the second. Escapes inside the text stay as they
        // are.
        for (const std::string end : {"\\n", "\\r"})
            while (text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0)
                text.erase(text.size() - end.size());
        texts.push_back(text);
    }
    return texts;
}

std::vector<std::string> Lines(HWND h)
{
    return drvkit::Lines(h);
}

std::vector<std::string> LinesOnceFilled(HWND h, int ms)
{
    for (int waitedMs = 0;; waitedMs += kPollMs) {
        std::vector<std::string> lines = Lines(h);
        if (!lines.empty() || waitedMs >= ms)
            return lines;
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
}

WDRVINFO Query(HWND h)
{
    WDRVINFO info{};
    // A failed query yields an all-zero record, so a window that no longer exists reads as
    // invisible and untitled. WaitHidden therefore succeeds for it, and WaitText would match it
    // against an empty text.
    if (WinDrvQueryWindow(h, &info) != NO_ERROR)
        info = WDRVINFO{};
    return info;
}

HWND Control(HWND dlg, ULONG id)
{
    HWND c = 0;
    return WinDrvControl(dlg, id, &c) == NO_ERROR ? c : 0;
}

// Text is typed literally, while after goes to the driver unchanged and so may hold key names in
// braces, such as {Tab}.
APIRET TypeInField(HWND dlg, ULONG field, const std::string &text, const std::string &after)
{
    const HWND f = Control(dlg, field);
    if (!f)
        return WDRV_NOT_FOUND;
    // What the field held goes as a person clears it: to its end, then back.
    std::string keys = "{End}";
    for (size_t i = 0, n = std::string(Query(f).szText).size(); i < n; ++i)
        keys += "{Back}";
    // A brace opens a key name, so a literal one is sent as {{}. For a field holding xy and the
    // text a{b the keys are {End}{Back}{Back}a{{}b, followed by after.
    for (char ch : text)
        keys += ch == '{' ? std::string("{{}") : std::string(1, ch);
    return WinDrvType(f, (keys + after).c_str());
}

bool Gone(ULONG id, int ms)
{
    for (int waitedMs = 0;; waitedMs += kPollMs) {
        HWND h = 0;
        // The search is given no waiting time of its own, so the loop sets the pace. Only visible
        // windows are looked for: one that is hidden but still exists counts as gone.
        if (WinDrvFindWindow(0, nullptr, id, nullptr, WDRV_VISIBLE_ONLY, 0, &h) != NO_ERROR)
            return true;
        if (waitedMs >= ms)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
}

namespace {

// Waits at most ms until the window's title holds part.
bool TitleNames(HWND h, const std::string &part, int ms)
{
    for (int waited = 0; waited <= ms; waited += kPollMs) {
        if (std::string(Query(h).szText).find(part) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
    return false;
}

} // namespace

// The steps form one chain in which each runs only if those before it succeeded, so the reason
// names the first that failed. On success why is left untouched. Each wait has its own 30 seconds,
// so the whole call can take several times that.
HWND FillSearchForm(HWND mainFrame, const std::string &cls, ULONG field, const std::string &value, std::string *why)
{
    constexpr int kWaitMs = 30000;
    // The form is found by this caption as a prefix, because its title grows once a class is
    // picked. With the caption Search and the class Letters, TitleNames then waits for " -
    // Letters" in the title. The value is typed only after that, when the fields belong to the
    // class.
    const std::string title = ResourceText(kFormCaption);
    HWND form = 0, classField = 0;
    const char *failed = nullptr;
    if (title.empty())
        failed = "string 11101 is missing";
    else if (WinDrvChooseMenu(mainFrame, kSearchCommand) != NO_ERROR)
        failed = "the search command could not be chosen";
    else if (WinDrvFindWindow(0, nullptr, WDRV_ANY_ID, title.c_str(), WDRV_TITLE_PREFIX | WDRV_VISIBLE_ONLY, kWaitMs,
                              &form) != NO_ERROR)
        failed = "no query form";
    else if (WinDrvControl(form, FM_ID_FIELD0, &classField) != NO_ERROR || LinesOnceFilled(classField, kWaitMs).empty())
        failed = "the form offers no class";
    else if (WinDrvType(classField, ("{Home}{Shift+End}{Delete}" + cls + "{Tab}").c_str()) != NO_ERROR ||
             !TitleNames(form, " - " + cls, kWaitMs))
        failed = "the form does not show the class picked";
    else if (!TypeKept(form, FM_ID_FIELD0 + field, value, kWaitMs))
        failed = "the value could not be typed";
    if (failed && why)
        *why = failed;
    return failed ? 0 : form;
}

// The limit applies to each of the two window searches, so the call can last about twice ms; the
// three controls are looked up once. The caller's view is written only when all five handles were
// found.
bool WaitDocumentView(int ms, DocumentView *view)
{
    DocumentView v;
    if (WinDrvFindWindow(0, kObjectWindowClass, WDRV_ANY_ID, nullptr, WDRV_VISIBLE_ONLY, ms, &v.window) != NO_ERROR ||
        WinDrvFindWindow(v.window, SIMDSP_CLIENT_CLASS, WDRV_ANY_ID, nullptr, WDRV_VISIBLE_ONLY, ms, &v.display) !=
            NO_ERROR ||
        WinDrvControl(v.display, SIMDSP_ID_PAGE, &v.page) != NO_ERROR ||
        WinDrvControl(v.display, SIMDSP_ID_INDICATOR, &v.indicator) != NO_ERROR ||
        WinDrvControl(v.display, SIMDSP_ID_STATUS, &v.status) != NO_ERROR)
        return false;
    *view = v;
    return true;
}

bool WaitHidden(HWND h, int ms)
{
    for (int waited = 0; waited <= ms; waited += kPollMs) {
        if (!Query(h).fVisible)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
    return false;
}

// Types the text, then watches that it stays for kKeptMs, since a field may be replaced or reset
// just after typing. If it does not stay, the whole round starts again until the time is up.
bool TypeKept(HWND form, ULONG id, const std::string &text, int ms, HWND *field)
{
    constexpr int kKeptMs = 300;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        // Looked up afresh each round, as a remade field has a new window and the old handle would
        // be of no use.
        HWND h = 0;
        if (WinDrvControl(form, id, &h) != NO_ERROR || !h ||
            WinDrvType(h, ("{Home}{Shift+End}{Delete}" + text).c_str()) != NO_ERROR) {
            // The field is being made anew.
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
            // In a do loop this jumps to the condition, so the deadline still ends the retries.
            continue;
        }
        bool kept = true;
        // Six looks, at 0 to 250 ms; the check after the loop is the seventh, after the last
        // pause.
        for (int waited = 0; kept && waited < kKeptMs; waited += kPollMs) {
            kept = Query(h).szText == text;
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        }
        if (kept && Query(h).szText == text) {
            if (field)
                *field = h;
            return true;
        }
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

bool WaitText(HWND h, const std::string &text, int ms)
{
    for (int waited = 0; waited <= ms; waited += kPollMs) {
        if (Query(h).szText == text)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
    return false;
}

// On success the file at png holds the very picture that was accepted, as each round writes it
// anew. On a timeout it may hold a later grab that was not accepted.
bool WaitPageDrawn(HWND page, const std::string &png, int ms, const std::string &unlike)
{
    // Loaded before the first grab, so unlike may name the same file as png. Without it the
    // picture is null and differs from every grab that loaded.
    const QImage before = unlike.empty() ? QImage() : QImage(QString::fromStdString(unlike));
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        QImage img;
        if (WinDrvGrab(page, png.c_str()) == NO_ERROR)
            img.load(QString::fromStdString(png));
        // A page's paper is white; the sheet of a page being prepared and the
        // area around a page are grey.
        long white = 0, samples = 0;
        // Every fourth pixel both ways is enough: a page of 800 by 1000 gives 200 x 250 = 50000
        // samples, and more than 12500 must be white. After a failed grab img has no size, so
        // samples stays 0 and the round fails.
        for (int y = 0; y < img.height(); y += 4)
            for (int x = 0; x < img.width(); x += 4, ++samples)
                white += (img.pixel(x, y) | 0xff000000u) == QColor(Qt::white).rgb();
        if (samples && white * 4 > samples && img != before)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

bool ShootWindow(HWND h, const std::string &path)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    bool ok = false;
    // The tool is handed the path alone, so h has no part in that way of grabbing; only the
    // driver's own grab uses it.
    if (const char *tool = std::getenv("KQZ_GRAB_TOOL"); tool && *tool) {
        const char *args[] = {path.c_str(), nullptr};
        char failing[256] = {};
        RESULTCODES res{};
        // Empties the buffer first, so that lines printed so far stand ahead of what the tool may
        // write to the same output.
        std::fflush(stdout);
        // The grab tool is no program of the kernel layer: its status alone comes back.
        ok = DosExecPgm(failing, sizeof failing, EXEC_SYNC, args, nullptr, &res, tool) == NO_ERROR &&
             (res.codeTerminate == TC_EXIT || res.codeTerminate == TC_EXIT_UNCARRIED) && res.codeResult == 0;
    } else {
        ok = WinDrvGrab(h, path.c_str()) == NO_ERROR;
    }
    std::printf("%s: %s\n", path.c_str(), ok ? "written" : "FAILED");
    std::fflush(stdout);
    return ok;
}

// The order of windows is from the lowest to the topmost: later ones are painted over earlier
// ones. With a grab tool set, or with one window, only the last is handed on to ShootWindow.
bool ShootWindows(const std::vector<HWND> &windows, const std::string &path)
{
    if (windows.empty())
        return false;
    if (const char *tool = std::getenv("KQZ_GRAB_TOOL"); (tool && *tool) || windows.size() == 1)
        return ShootWindow(windows.back(), path);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    // The driver grabs a window alone: each is laid where the screen shows it.
    struct Piece {
        QImage image;
        int left, top;
    };
    std::vector<Piece> pieces;
    QRect all;
    bool ok = true;
    for (size_t i = 0; ok && i < windows.size(); ++i) {
        // The part files lie beside the result and are removed as soon as they are loaded, also
        // when the grab failed.
        const std::string part = path + ".part" + std::to_string(i) + ".png";
        SWP swp{};
        ok = WinDrvGrab(windows[i], part.c_str()) == NO_ERROR && WinDrvQueryPos(windows[i], &swp) == NO_ERROR;
        QImage image(QString::fromStdString(part));
        std::remove(part.c_str());
        ok = ok && !image.isNull();
        // The layer's heights run up from the foot of the screen.
        const int top = -static_cast<int>(swp.y + swp.cy);
        // The screen's height is not needed, since only differences count. A window with y 100 and
        // height 300 gets top -400, one with y 50 and height 200 gets -250; in the picture they
        // start at rows 0 and 150.
        pieces.push_back({image, static_cast<int>(swp.x), top});
        // Uniting with the empty starting rectangle gives the other one, so the first window needs
        // no special case.
        all |= QRect(static_cast<int>(swp.x), top, image.width(), image.height());
    }
    if (ok) {
        QImage out(all.size(), QImage::Format_RGB32);
        // A new QImage has undefined pixels; the fill also decides how places no window covers
        // look.
        out.fill(Qt::white);
        QPainter painter(&out);
        // Each window within a dark line, as a frame would border it, so that one on top
        // reads apart from the one under it.
        painter.setPen(QColor(64, 64, 64));
        for (const Piece &piece : pieces) {
            const QPoint at(piece.left - all.left(), piece.top - all.top());
            painter.drawImage(at, piece.image);
            // A one-pixel pen draws a rectangle one pixel wider and higher than its size, so it is
            // reduced by one to lie on the window's own edge.
            painter.drawRect(QRect(at, piece.image.size()).adjusted(0, 0, -1, -1));
        }
        // Ends painting before out is saved, so that nothing drawn is still pending.
        painter.end();
        ok = out.save(QString::fromStdString(path), "PNG");
    }
    std::printf("%s: %s\n", path.c_str(), ok ? "written" : "FAILED");
    std::fflush(stdout);
    return ok;
}

SecondSession::~SecondSession()
{
    if (session_)
        LogOffSession(session_);
}

SIMSESSION *SecondSession::get()
{
    // The logon waits for the first use. If it fails session_ stays null, so the next call tries
    // again and the destructor has nothing to log off.
    if (!session_)
        session_ = LogOnSession(library_.c_str(), user_, password_);
    return session_;
}

SIMSESSION *LogOnSession(const char *library, const std::string &user, const std::string &password, LONG *code,
                         ULONG *extended, ULONG sessionType)
{
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    const LONG r = ZarUdiLogon(library, nullptr, user.c_str(), password.c_str(), nullptr, nullptr, nullptr, sessionType,
                               nullptr, &rc);
    // Both codes are passed out before the result is judged, so a caller can learn why a null
    // session came back.
    if (code)
        *code = r;
    if (extended)
        *extended = rc.ulExtRC;
    auto *session = reinterpret_cast<SIMSESSION *>(rc.ulParam1);
    if (r != 0)
        return nullptr;
    RCSTRUCT f{};
    f.ulStruct = RCSTRUCT_STRUCT;
    // The logon may also hand back a block of memory in ulParam2. It is released through the
    // session just made, with a result structure of its own.
    if (rc.ulParam2)
        ZarUdiFree(session, reinterpret_cast<void *>(rc.ulParam2), &f);
    return session;
}

// A part that cannot be opened gives the text "(not opened)", which tells it from a part that is
// open but empty.
std::string PartBytes(SIMSESSION *session, const std::string &item, ULONG part)
{
    OBJ o{};
    o.ulStruct = OBJ_STRUCT;
    o.ulPart = part;
    std::snprintf(o.szItemID, sizeof o.szItemID, "%s", item.c_str());
    RCSTRUCT rc{};
    if (!session || ZarUdiOpenObject(session, &o, FM_OBJ_ACCESS_READ0, 2, 0, FM_OPEN_MEMORY, nullptr, &rc) != 0)
        return "(not opened)";
    auto *acc = reinterpret_cast<OBJACC *>(rc.ulParam1);
    // ulParam1 still holds the object's handle here; it is cleared so that the length taken below
    // comes from the seek.
    rc = RCSTRUCT{};
    ZarUdiSeekObject(session, acc, FM_SEEK_END, 0, nullptr, &rc);
    std::string out(rc.ulParam1, '\0');
    rc = RCSTRUCT{};
    // The seek to the end gave the length, so the position must go back to the start or the read
    // would begin past the last byte.
    ZarUdiSeekObject(session, acc, FM_SEEK_SET, 0, nullptr, &rc);
    rc = RCSTRUCT{};
    if (!out.empty())
        ZarUdiReadObject(session, acc, out.data(), static_cast<ULONG>(out.size()), nullptr, &rc);
    rc = RCSTRUCT{};
    ZarUdiCloseObject(session, acc, 0, nullptr, &rc);
    return out;
}

bool LogOffSession(SIMSESSION *session)
{
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    // A null session gives false without a call to the server library.
    return session && ZarUdiLogoff(session, nullptr, &rc) == 0;
}

// The session supplies a ticket, and the ticket opens the configuration server, so no password is
// needed here. Each later step runs only while c is NO_ERROR, and the cleanup runs in either case.
// A failure is told in out.read.
MainSettings ReadMainSettings(SIMSESSION *session, const char *configServer, const char *library,
                              const std::string &user)
{
    // Where the main window's place is kept among the user's windows.
    constexpr size_t kMainWindowSlot = 31;
    MainSettings out;
    CNFTICKET ticket{};
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    if (const LONG r = Qx3GetConfigTicket(session, &ticket, &rc); r != 0) {
        out.read = static_cast<uint32_t>(r);
        return out;
    }
    LSTSESSION *cnf = nullptr;
    APIRET c = CnfLogon(configServer, user.c_str(), 0, &cnf);
    if (c == NO_ERROR)
        c = CnfPresentTicket(cnf, &ticket);
    // Wiped as soon as it has been presented, and also when the logon failed. A plain memset could
    // be dropped by the optimizer, as ticket is not used again.
    explicit_bzero(&ticket, sizeof ticket);
    ULONG count = 0;
    void *records = nullptr;
    if (c == NO_ERROR)
        c = CnfReadData(cnf, user.c_str(), kqz::aucf::kMainRecGroup,
                        kqz::aucf::GroupName(kqz::aucf::kSettingsStem, library).c_str(),
                        static_cast<ULONG>(kqz::aucf::kMainRecLen), 0, &count, &records, nullptr);
    std::optional<kqz::aucf::MainRec> main;
    // The record's data starts after a CNFRECORD header. It is decoded before CnfFree releases the
    // memory the span points into.
    if (c == NO_ERROR && count >= 1 && records)
        main = kqz::aucf::DecodeMainRec(std::span<const uint8_t>(
            static_cast<const uint8_t *>(records) + sizeof(CNFRECORD), kqz::aucf::kMainRecLen));
    CnfFree(&records);
    if (cnf)
        CnfLogoff(cnf);
    if (!main) {
        // A read that succeeded but brought no record, or one that could not be decoded, is told
        // as invalid data.
        out.read = c != NO_ERROR ? c : ERROR_INVALID_DATA;
        return out;
    }
    out.autoClose = main->autoClose;
    out.consoleToc = main->consoleToc;
    out.place = main->windows[kMainWindowSlot];
    return out;
}

void Boxes::Ask()
{
    WDRVBOX got[32];
    for (;;) {
        ULONG n = 0;
        if (WinDrvQueryBoxes(got, static_cast<ULONG>(std::size(got)), &n) != NO_ERROR || n == 0)
            return;
        seen_.insert(seen_.end(), got, got + n);
        // A full batch means more may be waiting, a short one is the last. With 70 boxes the
        // batches are 32, 32 and 6.
        if (n < std::size(got))
            return;
    }
}

bool Boxes::WaitOpen(ULONG message, int ms, WDRVBOX *box)
{
    for (int waitedMs = 0;; waitedMs += kPollMs) {
        // Only what this ask adds is examined, as older entries may tell of boxes closed since. A
        // box opened earlier is not missed, because an open one is told again on each ask. An
        // index is kept since the insert can move the elements.
        const size_t from = seen_.size();
        Ask();
        for (size_t i = from; i < seen_.size(); ++i)
            if (seen_[i].fOpen && seen_[i].hwnd && seen_[i].ulMessage == message) {
                *box = seen_[i];
                return true;
            }
        if (waitedMs >= ms)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
}

const std::vector<WDRVBOX> &Boxes::Seen()
{
    Ask();
    // The list is returned by reference and grows with later asks, so pointers or iterators into
    // it must not be kept across another call on this object.
    return seen_;
}

std::vector<ULONG> Boxes::MessageNumbers()
{
    Ask();
    std::vector<ULONG> numbers;
    // A box that waits is told on each ask while it is open, and once more
    // when it ended (without its window then); a box answered unattended is
    // told once, without a window.
    std::vector<HWND> open;
    std::vector<std::pair<ULONG, ULONG>> awaitingEnd;
    for (const WDRVBOX &b : seen_) {
        if (b.fDialog)
            continue;
        const std::pair<ULONG, ULONG> key{b.idWindow, b.ulMessage};
        if (b.hwnd) {
            if (std::find(open.begin(), open.end(), b.hwnd) == open.end()) {
                open.push_back(b.hwnd);
                awaitingEnd.push_back(key);
                numbers.push_back(b.ulMessage);
            }
            continue;
        }
        // An entry without a window either closes a box counted above or is one answered
        // unattended. If 5/900 is told twice with a window and then twice without, the first adds
        // 900, the second is skipped, the third uses up the awaited end and the fourth adds 900
        // again. Erasing the key is what lets the fourth count.
        if (auto it = std::find(awaitingEnd.begin(), awaitingEnd.end(), key); it != awaitingEnd.end()) {
            awaitingEnd.erase(it);
            continue;
        }
        numbers.push_back(b.ulMessage);
    }
    return numbers;
}

} // namespace kqz::walk
