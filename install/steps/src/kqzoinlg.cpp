/*
 * KQZOINLG: the language step. It takes the installation image's language
 * from the source folder's name (QJVISOURCEDIR; the first of its codes that
 * the name holds, else ENU), stores it as KQZLANGINST, asks in dialog 401
 * which language the installed product shall use (that one preselected),
 * and stores the answer as KQZLANGUAGE with KQZASKLANG = "NO", however the
 * dialog ends.
 *
 * Exit codes: 0; 8962 when the window system cannot start.
 */
#include <cstdio>
#include <string>

#include "kqz/win.h"
#include "kqzinstep.h"
#include "kqzvarpool.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitNoWindows = 8962;
constexpr const char *kClass = "QM_NLV_SELECTION";
constexpr const char *kTitle = "kqzoinlg.exe";
constexpr ULONG kStartCommand = WM_USER + 1;
constexpr ULONG kDlgLanguage = 401;
constexpr ULONG kIdList = 406;
constexpr LONG kNameLength = 51; // names of up to 50 characters
constexpr uint32_t kSourceBuffer = 256;

struct Language {
    const char *code;
    ULONG string;
};
constexpr Language kLanguages[] = {
    {"ARA", 508}, {"CHS", 515}, {"CHT", 509}, {"DAN", 510}, {"NLD", 507}, {"FIN", 511},
    {"FRA", 504}, {"DEU", 502}, {"HEB", 516}, {"ITA", 505}, {"JPN", 506}, {"KOR", 512},
    {"NOR", 513}, {"PTB", 517}, {"ESP", 503}, {"SVE", 514}, {"ENU", 501},
};
constexpr int kLanguageCount = sizeof kLanguages / sizeof kLanguages[0];
constexpr int kDefaultLanguage = 16; // ENU

struct DialogState {
    int index = kDefaultLanguage;
    char names[kLanguageCount][kNameLength] = {};
};

MRESULT LanguageDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    auto *st = static_cast<DialogState *>(WinQueryWindowPtr(hwnd, QWL_USER));
    switch (msg) {
    case WM_INITDLG:
        st = static_cast<DialogState *>(PVOIDFROMMP(mp2));
        WinSetWindowPtr(hwnd, QWL_USER, st);
        for (const auto &name : st->names)
            WinSendDlgItemMsg(hwnd, kIdList, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(name));
        WinSendDlgItemMsg(hwnd, kIdList, LM_SELECTITEM, MPFROMSHORT(st->index), MPFROMSHORT(TRUE));
        break;
    case WM_CONTROL:
        if (st && SHORT1FROMMP(mp1) == kIdList && (SHORT2FROMMP(mp1) == LN_SELECT || SHORT2FROMMP(mp1) == CBN_ENTER)) {
            auto sel = static_cast<SHORT>(
                SHORT1FROMMR(WinSendDlgItemMsg(hwnd, kIdList, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID)));
            if (sel >= 0 && sel < kLanguageCount)
                st->index = sel;
        }
        return nullptr;
    case WM_COMMAND:
        // OK, Enter or Esc: the dialog ends with the language chosen so far.
        WinDismissDlg(hwnd, SHORT1FROMMP(mp1) == DID_OK ? DID_OK : DID_CANCEL);
        return nullptr;
    default: break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

int FromSource()
{
    char source[kSourceBuffer];
    uint32_t cb = sizeof source;
    if (getvar("QJVISOURCEDIR", source, &cb) == QJV_VAR_MISSING)
        return kDefaultLanguage;
    std::string s(source);
    for (int i = 0; i < kLanguageCount; ++i)
        if (s.find(kLanguages[i].code) != std::string::npos)
            return i;
    return kDefaultLanguage;
}

MRESULT StepWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == kStartCommand) {
        DialogState st;
        HAB hab = WinQueryAnchorBlock(hwnd);
        for (int i = 0; i < kLanguageCount; ++i)
            WinLoadString(hab, 0, kLanguages[i].string, kNameLength, st.names[i]);
        st.index = FromSource();
        putvar("KQZLANGINST", kLanguages[st.index].code);
        WinDlgBox(HWND_DESKTOP, hwnd, LanguageDlgProc, 0, kDlgLanguage, &st);
        putvar("KQZLANGUAGE", kLanguages[st.index].code);
        putvar("KQZASKLANG", "NO");
        WinPostMsg(hwnd, WM_CLOSE, MPVOID, MPVOID);
        return nullptr;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

} // namespace

int main()
{
    kqz::instep::ProgramWindow window;
    if (const char *failed = kqz::instep::StartProgramWindow(window, kClass, StepWndProc, kTitle, true)) {
        std::printf(failed, static_cast<long>(kExitNoWindows));
        return kExitNoWindows;
    }
    WinPostMsg(window.client, kStartCommand, MPVOID, MPVOID);
    kqz::instep::RunMessageLoop(window);
    return kExitOk;
}
