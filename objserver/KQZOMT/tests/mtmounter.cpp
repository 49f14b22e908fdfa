// The mount manager's test mounter: MTMOUNTER SERVER DATABASE NOTES.
//
// Uses the object-server database, starts the mount manager with an object
// window as its operator window and writes one line to the NOTES file for
// each thing a test looks at:
//   init RC HWND PID          the start-up's answer
//   offline ID LABEL SERIAL CLASS   an offline notice (10019)
//   withdrawn ID LABEL SERIAL       a withdrawal (10020)
//   route ID RC                     the answer of a routing the test posted
//   selfquery RC STATE              a query made by the mounter itself
//   free RC                         MntFreePrimary's answer
// A test steers it by posting to the operator window (numbers only):
//   kRoute (mp1: mount id | action << 16, mp2: DMT index), kSelfQuery
//   (mp1: class id, label "SELFQ"), kQuit.
#include "kqzomt.h"

#include "kqz/dos_mem.h"
#include "kqz/dos_proc.h"
#include "kqz/win.h"
#include "kqzlbdb.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

constexpr ULONG kRoute = WM_USER + 1;
constexpr ULONG kSelfQuery = WM_USER + 2;
constexpr ULONG kQuit = WM_USER + 3;

std::string g_notes;

void Note(const std::string &line)
{
    std::ofstream out(g_notes, std::ios::app);
    out << line << std::endl;
}

uintptr_t Num(MPARAM mp)
{
    return reinterpret_cast<uintptr_t>(mp);
}

MRESULT Operator(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case MNT_WM_OFFLINE: {
        auto *n = static_cast<MNT_OPERMSG *>(mp1);
        Note("offline " + std::to_string(n->usMountId) + " " + n->key.szLabel + " " + std::to_string(n->key.ulSerial) +
             " " + std::to_string(n->key.usClassId));
        DosFreeMem(mp1);
        return nullptr;
    }
    case MNT_WM_WITHDRAWN: {
        auto *w = static_cast<MNT_OFFLINE_WITHDRAWN *>(mp1);
        Note("withdrawn " + std::to_string(Num(mp2)) + " " + w->szLabel + " " + std::to_string(w->ulSerial));
        DosFreeMem(mp1);
        return nullptr;
    }
    case kRoute: {
        MNT_RESULT r{};
        uint16_t id = static_cast<uint16_t>(Num(mp1) & 0xFFFF);
        auto action = static_cast<uint8_t>(Num(mp1) >> 16);
        uint16_t rc = MntRouteOfflineRequest(id, action, static_cast<uint16_t>(Num(mp2)), &r);
        Note("route " + std::to_string(id) + " " + std::to_string(rc));
        return nullptr;
    }
    case kSelfQuery: {
        MNT_VOLKEY key{};
        kqz::devmgr::EncodeVolKey({"SELFQ", 0, static_cast<uint16_t>(Num(mp1))}, &key);
        MNT_VOLINFO info{};
        info.usSize = MNT_VOLINFO_SIZE;
        MNT_RESULT r{};
        uint16_t rc = MntQueryVolume(1, &key, &info, 1, &r);
        Note("selfquery " + std::to_string(rc) + " " + std::to_string(info.usState));
        return nullptr;
    }
    case kQuit: {
        MNT_RESULT r{};
        Note("free " + std::to_string(MntFreePrimary(&r)));
        std::exit(0);
    }
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4)
        return 2;
    g_notes = argv[3];
    if (LbsStartUsingDB(argv[2], "TEST", nullptr) != 0) {
        Note("init db");
        return 3;
    }
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    WinRegisterClass(hab, "MTOPERATOR", Operator, 0, 0);
    HWND hwnd = WinCreateWindow(HWND_OBJECT, "MTOPERATOR", "", 0, 0, 0, 0, 0, 0, 0, 1, nullptr, nullptr);
    MNT_RESULT r{};
    uint16_t rc = MntInitPrimary(hwnd, argv[1], 1, DosQueryPid(), &r);
    Note("init " + std::to_string(rc) + " " + std::to_string(hwnd) + " " + std::to_string(DosQueryPid()));
    if (rc >= 8000)
        return 4;
    QMSG qmsg;
    while (WinGetMsg(hab, &qmsg, 0, 0, 0))
        WinDispatchMsg(hab, &qmsg);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    return 0;
}
