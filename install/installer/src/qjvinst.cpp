/*
 * QJVINST /T=TARGET [/S:SOURCE] [/A:U] [/P="FEATURES"] [/R:RESPONSE]: our
 * installer. It installs this product from the installation image it lies
 * in (the folder of its BIN folder) into TARGET: the root (0700) with the
 * image's programs, modules, bind files, data and message files copied
 * owner-only, the keys the response file names, the pool of install
 * variables, and then the steps of the image's step list
 * ("DATA/QJVSTEPS.TXT": "[ATTENDED] FEATURE PROGRAM [ARGUMENT...]"; %NAME%
 * in an argument is the pool variable; ATTENDED steps run only attended) for the features chosen, in order, each
 * started from an argument vector with its full code read back; it stops at
 * the first step that fails (the node configuration's 1 is none: it says
 * that an installation without the node's values configured no APPC node). After the last it writes "kqzoinst.ini", its
 * own INI file (QJVINIFILENAME) and turns SYSTEM/KQZOINCK.TMP into .DAT.
 *
 * A root without a drive table gets drive C and the drives its steps are
 * told to use as folders under DRIVES/; a root that installs the library
 * gets its configuration key from the configuration server's -makekey
 * unless the response file names the key of another root.
 *
 * With /R: it runs unattended: the response file (owner-only, one
 * "NAME=value" line per install variable) goes into the pool, and it and
 * every step run with KQZBOXANSWERS set, so nothing waits for a person.
 * Without it, its window lists the steps and their outcomes and owns the
 * steps' dialogs (QJVIOWNER); when a library is made and neither password
 * files nor the settings KQZ_INIT_PUBLIC_PASSWORD and KQZ_INIT_ADMIN_PASSWORD
 * give the initial passwords, it asks them (masked, twice) before the steps
 * and keeps them for the steps in owner-only files of a private folder under
 * LOG/ (KQZPUBLICPWFILE, KQZADMINPWFILE), removed at its end.
 *
 * Each step's outcome is a line "QJVINST: step PROGRAM code CODE" on
 * standard output. Exit codes: 0; a failed step's own full code; 8961 (no
 * target, no response file, or no installation key for a root without a
 * library, or the passwords not given); 8975 (an option, response line,
 * key or password file that is not valid, or a file that others may read); 8962 (the window system, the copy, or a
 * step that cannot be started).
 */
#include <atomic>
#include <climits>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>
#include <variant>

#include "installer.h"
#include "kqz/alarm.h"
#include "kqz/win.h"
#include "kqzinstep.h"

namespace {

namespace ins = kqz::installer;

constexpr ULONG kDlgInstaller = 100;
constexpr ULONG kIdSteps = 101;
constexpr ULONG kIdStatus = 102;
constexpr ULONG kStepDone = WM_USER + 1;
constexpr ULONG kAllDone = WM_USER + 2;
constexpr ULONG kAskPasswords = WM_USER + 3;
constexpr ULONG kDlgPasswords = 110;
constexpr ULONG kIdPassword[4] = {111, 112, 113, 114}; // public, again, administrator, again
constexpr ULONG kBoxPasswordsDiffer = 115;
constexpr LONG kPasswordBuffer = 65;
constexpr const char *kCaption = "Quillmere Installation";

void Told(const ins::Plan &plan, size_t i, int64_t code)
{
    std::printf("QJVINST: step %s code %lld\n", plan.steps[i].program.c_str(), static_cast<long long>(code));
    std::fflush(stdout);
}

std::string StepLine(const kqz::inst::Step &s, const std::string &outcome)
{
    return s.program + "  (" + s.feature + ")  " + outcome;
}

struct Passwords {
    std::string publicPassword, adminPassword;
    ~Passwords()
    {
        explicit_bzero(publicPassword.data(), publicPassword.size());
        explicit_bzero(adminPassword.data(), adminPassword.size());
    }
};

MRESULT PasswordDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    auto *pw = static_cast<Passwords *>(WinQueryWindowPtr(hwnd, QWL_USER));
    switch (msg) {
    case WM_INITDLG:
        WinSetWindowPtr(hwnd, QWL_USER, PVOIDFROMMP(mp2));
        for (ULONG id : kIdPassword)
            WinSendDlgItemMsg(hwnd, id, EM_SETTEXTLIMIT, MPFROMSHORT(kPasswordBuffer - 1), MPVOID);
        break;
    case WM_COMMAND:
        if (SHORT1FROMMP(mp1) == DID_OK) {
            char typed[4][kPasswordBuffer] = {};
            for (int i = 0; i < 4; ++i)
                WinQueryDlgItemText(hwnd, kIdPassword[i], kPasswordBuffer, typed[i]);
            bool ok = typed[0][0] && typed[2][0] && std::strcmp(typed[0], typed[1]) == 0 &&
                      std::strcmp(typed[2], typed[3]) == 0;
            if (ok) {
                pw->publicPassword = typed[0];
                pw->adminPassword = typed[2];
            }
            explicit_bzero(typed, sizeof typed);
            if (!ok) {
                WinAlarm(HWND_DESKTOP, WA_ERROR);
                WinMessageBox(HWND_DESKTOP, hwnd, "Type each password twice, the same both times.", kCaption,
                              kBoxPasswordsDiffer, MB_OK | MB_ERROR | MB_MOVEABLE);
                return nullptr;
            }
            WinDismissDlg(hwnd, DID_OK);
            return nullptr;
        }
        WinDismissDlg(hwnd, DID_CANCEL);
        return nullptr;
    default: break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

struct Window {
    const ins::Plan *plan = nullptr;
    ins::PasswordFiles passwords;
    std::thread worker;
    std::atomic<int64_t> result{ins::kExitOk};
    bool started = false;
    bool done = false;
    bool closeWhenDone = false;
};

MRESULT InstallerDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    auto *w = static_cast<Window *>(WinQueryWindowPtr(hwnd, QWL_USER));
    switch (msg) {
    case WM_INITDLG: {
        w = static_cast<Window *>(PVOIDFROMMP(mp2));
        WinSetWindowPtr(hwnd, QWL_USER, w);
        for (const auto &s : w->plan->steps) {
            std::string line = StepLine(s, "waiting");
            WinSendDlgItemMsg(hwnd, kIdSteps, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(line.c_str()));
        }
        ins::StorePool(*w->plan, hwnd);
        w->started = true;
        WinPostMsg(hwnd, kAskPasswords, MPVOID, MPVOID);
        break;
    }
    case kAskPasswords: {
        if (w->plan->askPasswords) {
            Passwords pw;
            int64_t refused = 0;
            if (WinDlgBox(HWND_DESKTOP, hwnd, PasswordDlgProc, 0, kDlgPasswords, &pw) != DID_OK)
                refused = ins::kExitMissing; // nobody gave them: no library can be made
            else if (!w->passwords.Keep(w->plan->options.target, pw.publicPassword, pw.adminPassword))
                refused = ins::kExitCannotRun;
            if (refused) {
                w->result = refused;
                WinPostMsg(hwnd, kAllDone, MPVOID, MPVOID);
                return nullptr;
            }
        }
        w->worker = std::thread([w, hwnd] {
            int64_t rc = ins::RunSteps(*w->plan, [&](size_t i, int64_t code) {
                Told(*w->plan, i, code);
                WinPostMsg(hwnd, kStepDone, MPFROMLONG(static_cast<LONG>(i)), MPFROMLONG(static_cast<LONG>(code)));
            });
            if (rc == ins::kExitOk)
                rc = ins::WriteRecords(*w->plan);
            w->result = rc;
            WinPostMsg(hwnd, kAllDone, MPVOID, MPVOID);
        });
        return nullptr;
    }
    case kStepDone: {
        auto i = static_cast<size_t>(LONGFROMMP(mp1));
        auto code = static_cast<int32_t>(LONGFROMMP(mp2));
        if (w && i < w->plan->steps.size()) {
            const kqz::inst::Step &s = w->plan->steps[i];
            std::string line = StepLine(s, code == 0                         ? "done"
                                           : ins::NothingConfigured(s, code) ? "done, nothing configured"
                                                                             : "failed, code " + std::to_string(code));
            WinSendDlgItemMsg(hwnd, kIdSteps, LM_SETITEMTEXT, MPFROMSHORT(i), MPFROMP(line.c_str()));
        }
        return nullptr;
    }
    case kAllDone:
        if (w) {
            w->done = true;
            WinSetDlgItemText(hwnd, kIdStatus,
                              w->result == 0 ? "The installation is complete."
                                             : "The installation stopped at a step that failed.");
            INGreyButton(WinWindowFromID(hwnd, DID_OK), FALSE);
            if (w->closeWhenDone)
                WinDismissDlg(hwnd, DID_OK);
        }
        return nullptr;
    case WM_COMMAND:
    case WM_CLOSE:
        // The steps are never left half-run: a close asked for while they run
        // (only an answer given for nobody present can ask, Close is greyed
        // till then) closes the window once they ended.
        if (w && w->done)
            WinDismissDlg(hwnd, DID_OK);
        else if (w)
            w->closeWhenDone = true;
        return nullptr;
    default: break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

int Attended(const ins::Plan &plan)
{
    HAB hab = WinInitialize(0);
    HMQ hmq = hab ? WinCreateMsgQueue(hab, 0) : 0;
    if (!hmq)
        return static_cast<int>(ins::kExitCannotRun);
    Window w;
    w.plan = &plan;
    ULONG r = WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, InstallerDlgProc, 0, kDlgInstaller, &w);
    if (w.worker.joinable())
        w.worker.join();
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    if (r == DID_ERROR || !w.started)
        return static_cast<int>(ins::kExitCannotRun); // the window never stood: nothing ran
    return static_cast<int>(w.result.load());
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    auto parsed = ins::ParseOptions(args);
    if (auto *code = std::get_if<int64_t>(&parsed)) {
        std::fprintf(stderr, "QJVINST: the options are not valid (code %lld)\n", static_cast<long long>(*code));
        return static_cast<int>(*code);
    }
    ins::Plan plan;
    if (int64_t rc = ins::Prepare(std::get<ins::Options>(parsed), kqz::instep::ImageFolder(), plan)) {
        std::fprintf(stderr, "QJVINST: nothing was installed (code %lld)\n", static_cast<long long>(rc));
        return static_cast<int>(rc);
    }
    // The target's own namespace from here on: its pool, its semaphores.
    setenv("KQZROOT", plan.options.target.c_str(), 1);
    if (int64_t rc = ins::LayOut(plan)) {
        std::fprintf(stderr, "QJVINST: the root could not be laid out (code %lld)\n", static_cast<long long>(rc));
        return static_cast<int>(rc);
    }
    if (!plan.unattended())
        return Attended(plan);
    if (!std::getenv("KQZBOXANSWERS"))
        setenv("KQZBOXANSWERS", "", 1);
    ins::StorePool(plan, 0);
    int64_t rc = ins::RunSteps(plan, [&](size_t i, int64_t code) { Told(plan, i, code); });
    if (rc == ins::kExitOk)
        rc = ins::WriteRecords(plan);
    return static_cast<int>(rc);
}
