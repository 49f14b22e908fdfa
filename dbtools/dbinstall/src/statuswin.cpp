/*
 * The status window of an attended install: a read-only text field of the
 * worker's progress texts over the progress bar. The worker never touches a
 * window: it posts its texts (kept in a ring until the window shows them),
 * increments, error reports and the replace question here.
 */
#include <array>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "dbinstall.h"
#include "kqz/win_help.h"
#include "kqz/win_menu.h"
#include "kqz/win_mle.h"
#include "kqzvarpool.h"

namespace kqz::dbinst {
namespace {

namespace step = kqz::instep;

constexpr const char *kStatusClass = "WC_STATUS";
constexpr ULONG kIdText = 998;
constexpr ULONG kIdProgress = 999;
constexpr ULONG kMsgProgressText = WM_USER;
constexpr ULONG kMsgIncrement = WM_USER + 1;
constexpr ULONG kMsgErrorText = WM_USER + 3;
constexpr ULONG kMsgAskReplace = WM_USER + 4;
constexpr size_t kSlots = 100;
constexpr size_t kSlotChars = 124;
constexpr const char *kShortPrefix = "IN:";
constexpr uint32_t kErrorBeepHz = 1380;
constexpr uint32_t kErrorBeepMs = 100;

// The window's record, reached through its window word.
struct Status {
    Session *session = nullptr;
    HWND frame = 0, client = 0, text = 0, progress = 0;
    std::thread worker;
    std::mutex lock;
    std::array<std::string, kSlots> ring;
    size_t next = 0;
};

class WindowReporter final : public Reporter {
public:
    explicit WindowReporter(Status &st) : st_(st) {}
    void Text(uint32_t message, const std::string &insert) override
    {
        std::string text = step::FetchMessage(message, insert.c_str());
        if (text.size() > kSlotChars)
            text.resize(kSlotChars);
        size_t slot;
        {
            std::lock_guard lk(st_.lock);
            slot = st_.next++ % kSlots;
            st_.ring[slot] = std::move(text);
        }
        WinPostMsg(st_.client, kMsgProgressText, MPFROMLONG(static_cast<LONG>(slot)), MPVOID);
    }
    void Increment(int points) override { WinPostMsg(st_.client, kMsgIncrement, MPFROMLONG(points), MPVOID); }
    void Error(const InstallParams &) override { WinPostMsg(st_.client, kMsgErrorText, MPVOID, MPVOID); }
    void AskReplace(InstallParams &) override { WinPostMsg(st_.client, kMsgAskReplace, MPVOID, MPVOID); }
    void Close() override { WinPostMsg(st_.client, WM_CLOSE, MPVOID, MPVOID); }

private:
    Status &st_;
};

// The record of the window being made (one status window per program).
Status *g_creating = nullptr;

void StartWorker(Status &st)
{
    if (st.worker.joinable())
        st.worker.join();
    st.worker = std::thread([&st] {
        WindowReporter r(st);
        (void)RunWorker(st.session->params, r, true);
    });
}

void Layout(Status &st, LONG cx, LONG cy)
{
    WinSetWindowPos(st.text, 0, cx / 20, cy / 3, 9 * cx / 10, 6 * cy / 10, SWP_MOVE | SWP_SIZE);
    WinSetWindowPos(st.progress, 0, cx / 10, cy / 20, 8 * cx / 10, 13 * cy / 60, SWP_MOVE | SWP_SIZE);
}

void AppendText(Status &st, size_t slot)
{
    std::string text;
    {
        std::lock_guard lk(st.lock);
        text = st.ring[slot % kSlots];
    }
    if (text.compare(0, 3, kShortPrefix) == 0)
        text.erase(0, 3);
    text += "\n";
    LONG end = LONGFROMMR(WinSendMsg(st.text, MLM_QUERYTEXTLENGTH, MPVOID, MPVOID));
    WinSendMsg(st.text, MLM_SETSEL, MPFROMLONG(end), MPFROMLONG(end));
    WinSendMsg(st.text, MLM_INSERT, MPFROMP(text.c_str()), MPVOID);
}

MRESULT StatusProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    auto *st = static_cast<Status *>(WinQueryWindowPtr(hwnd, QWL_USER));
    switch (msg) {
    case WM_CREATE: {
        st = g_creating;
        WinSetWindowPtr(hwnd, QWL_USER, st);
        st->client = hwnd;
        st->text =
            WinCreateWindow(hwnd, WC_MLE, "", WS_VISIBLE | MLS_READONLY | MLS_WORDWRAP | MLS_BORDER | MLS_VSCROLL, 0, 0,
                            0, 0, hwnd, HWND_TOP, kIdText, nullptr, nullptr);
        st->progress = WinCreateWindow(hwnd, kProgressClass, "", WS_VISIBLE, 0, 0, 0, 0, hwnd, HWND_TOP, kIdProgress,
                                       nullptr, nullptr);
        return nullptr; // a child missing is told by the window's maker
    }
    case WM_SIZE: Layout(*st, SHORT1FROMMP(mp2), SHORT2FROMMP(mp2)); return nullptr;
    case WM_PAINT: {
        RECTL r{};
        HPS ps = WinBeginPaint(hwnd, 0, &r);
        WinFillRect(ps, &r, CLR_WHITE);
        WinEndPaint(ps);
        return nullptr;
    }
    case kMsgProgressText: AppendText(*st, static_cast<size_t>(LONGFROMMP(mp1))); return nullptr;
    case kMsgIncrement: WinSendMsg(st->progress, kProgressIncrement, mp1, MPVOID); return nullptr;
    case kMsgErrorText: {
        st->session->runState = kRunFailed;
        step::Beep(kErrorBeepHz, kErrorBeepMs);
        std::string caption = step::LoadResourceString(*st->session->frame, kStrErrorTitle);
        // The box takes the number of its title: the text is the worker's, its message and the database's words.
        WinMessageBox(HWND_DESKTOP, st->frame, st->session->params.errorText.c_str(), caption.c_str(), kStrErrorTitle,
                      MB_CANCEL | MB_ERROR | MB_MOVEABLE);
        WinPostMsg(hwnd, WM_CLOSE, MPVOID, MPVOID);
        return nullptr;
    }
    case kMsgAskReplace:
        if (st->worker.joinable())
            st->worker.join();
        if (step::ShowMessage(*st->session->frame, st->frame, kMsgReplace, kStrWarningTitle,
                              MB_YESNO | MB_WARNING | MB_DEFBUTTON2) == MBID_YES) {
            st->session->params.replace = true;
            StartWorker(*st);
        } else {
            putvar("KQZLDBACTION", "NO");
            st->session->runState = kRunDeclined;
            WinPostMsg(hwnd, WM_CLOSE, MPVOID, MPVOID);
        }
        return nullptr;
    case WM_CLOSE:
        if (st->session->runState == kRunFailed)
            step::ShowMessage(*st->session->frame, st->frame, kMsgFailed, kStrWarningTitle, MB_CANCEL | MB_WARNING);
        WinPostMsg(hwnd, WM_QUIT, MPVOID, MPVOID);
        return nullptr;
    case HM_QUERY_KEYS_HELP: return MRFROMSHORT(999);
    default: break;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

} // namespace

bool RunStatusWindow(Session &s)
{
    step::StepFrame &frame = *s.frame;
    Status st;
    st.session = &s;
    if (!WinRegisterClass(frame.hab, kStatusClass, StatusProc, CS_SIZEREDRAW, sizeof(void *)) ||
        !RegisterProgress(frame.hab, frame)) {
        step::ShowMessage(frame, frame.owner, kMsgNoWindow, kStrErrorTitle, MB_CANCEL | MB_ERROR);
        return false;
    }
    ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_MINBUTTON | FCF_MAXBUTTON | FCF_DLGBORDER | FCF_ICON;
    std::string title = step::LoadResourceString(frame, kStrStatusTitle);
    HWND client = 0;
    g_creating = &st;
    st.frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, kStatusClass, title.c_str(), 0, frame.resources, kIconStatus,
                                  &client);
    g_creating = nullptr;
    if (!st.frame || !client || !st.text || !st.progress) {
        if (st.frame)
            WinDestroyWindow(st.frame);
        step::ShowMessage(frame, frame.owner, kMsgNoWindow, kStrErrorTitle, MB_CANCEL | MB_ERROR);
        return false;
    }
    if (s.help)
        WinAssociateHelpInstance(s.help, st.frame);
    if (frame.owner != HWND_DESKTOP) {
        WinSetOwner(st.frame, frame.owner);
        WinEnableWindow(frame.owner, FALSE);
    }
    const LONG screenX = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
    const LONG screenY = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    const LONG cx = 2 * screenX / 3, cy = 7 * screenY / 9;
    WinSetWindowPos(st.frame, HWND_TOP, (screenX - cx) / 2, (screenY - cy) / 2, cx, cy,
                    SWP_SIZE | SWP_MOVE | SWP_ZORDER | SWP_SHOW | SWP_ACTIVATE);
    WinSetWindowText(st.frame, title.c_str());
    WinSendMsg(WinWindowFromID(st.frame, FID_SYSMENU), MM_SETITEMATTR, MPFROM2SHORT(SC_CLOSE, TRUE),
               MPFROM2SHORT(MIA_DISABLED, MIA_DISABLED));
    StartWorker(st);
    QMSG qmsg;
    while (WinGetMsg(frame.hab, &qmsg, 0, 0, 0))
        WinDispatchMsg(frame.hab, &qmsg);
    if (st.worker.joinable())
        st.worker.join();
    if (s.help)
        WinAssociateHelpInstance(0, st.frame);
    WinDestroyWindow(st.frame);
    return true;
}

} // namespace kqz::dbinst
