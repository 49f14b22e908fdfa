/*
 * Renders the mounter's operator windows to PNG files in OUTPUT_DIR (scripts/
 * screenshot runs it on a virtual display): the Load Offline Volumes window
 * with two requested volumes, the device-manager choice (dialog 1875) and
 * the drive choice (dialog 160). The mount manager is played here: nothing is
 * routed and no volume is ever in.
 *
 *   kqzmntshot OUTPUT_DIR
 */
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "kqzolbmt.h"
#include "shot.h"

#include "kqz/dos_mem.h"
#include "kqz/dos_proc.h"

extern "C" uint16_t MntRouteOfflineRequest(uint16_t, uint8_t, uint16_t, MNT_RESULT *pResult)
{
    pResult->ulRC = 0;
    return 0;
}

extern "C" uint16_t MntQueryVolume(uint16_t, MNT_VOLKEY *, MNT_VOLINFO *pInfo, uint32_t, MNT_RESULT *pResult)
{
    pInfo->usState = MNT_VOLSTATE_NONE;
    pResult->ulRC = 0;
    return 0;
}

namespace {

// Once posted, the block belongs to the window, which frees it, so nothing here may touch it
// afterwards. The class id 5 in the key must match the storage class that main puts in the anchor.
void Notice(HWND window, uint16_t id, const char *label, uint32_t serial, uint8_t hour, uint8_t minute)
{
    void *block = nullptr;
    if (DosAllocMem(&block, sizeof(MNT_OPERMSG), PAG_READ | PAG_WRITE | PAG_COMMIT) != NO_ERROR)
        return;
    MNT_OPERMSG n{};
    n.usMountId = id;
    kqz::devmgr::EncodeVolKey({label, serial, 5}, &n.key);
    n.when = MNT_DATETIME{hour, minute, 0, 0, 17, 12, 2026, 0, 4};
    std::memcpy(block, &n, sizeof n);
    WinPostMsg(window, MNT_WM_OFFLINE, MPFROMP(block), MPVOID);
}

// Bit 0 of the drive mask is A:, so 0x3 means A: and B:, and 1u << 9 means J:. Longer texts are
// cut to their fields.
LBS_DEVMGRINFO DevMgr(uint16_t number, const char *module, const char *text, uint32_t drives)
{
    LBS_DEVMGRINFO d{};
    d.usNumber = number;
    std::snprintf(d.szModule, sizeof d.szModule, "%s", module);
    std::snprintf(d.szText, sizeof d.szText, "%s", text);
    d.ulDrives = drives;
    return d;
}

// Posting returns at once, which leaves main free to wait for the dialog the button brings up.
void Press(HWND dlg, ULONG id)
{
    WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
}

} // namespace

int main(int argc, char **argv)
{
    std::string out;
    if (!kqz::win::shot::OutputDir(argc, argv, "kqzmntshot", out))
        return 2;
    const HMODULE res = kqz::win::shot::LoadResources("KQZOLBRS");
    if (!res)
        return 1;
    static LBS_MOUNTER_ANCHOR anchor;
    LBS_STGCLASS_DEVMGRS cls;
    cls.usStgClassId = 5;
    // Two device managers make Load ask for one, and the two diskette drives then lead to the
    // drive list.
    cls.devmgrs = {DevMgr(2, "KQZOFDDM", "Diskette drives A: and B:", 0x3),
                   DevMgr(3, "KQZOKDDM", "Optical jukebox", 1u << 9)};
    anchor.stgClasses = {cls};
    HWND window = 0;
    std::thread t([&] {
        HAB hab = WinInitialize(0);
        HMQ hmq = WinCreateMsgQueue(hab, 0);
        LbsSetOperatorResources(res, 0);
        WinRegisterClass(hab, "SHOTEUI", LbsOfflineRequestWindowProc, 0, 4);
        HWND w = WinCreateWindow(HWND_OBJECT, "SHOTEUI", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 4, nullptr, nullptr);
        // Sent, not posted, so the window has its anchor before the handle is given out.
        WinSendMsg(w, LBSOPCODE_INITIALIZE, MPFROMP(&anchor), MPVOID);
        window = w;
        QMSG q;
        while (WinGetMsg(hab, &q, 0, 0, 0))
            WinDispatchMsg(hab, &q);
        WinDestroyWindow(w);
        WinDestroyMsgQueue(hmq);
    });
    while (!window)
        usleep(5000);
    // The latest notice goes to the top of the list: DISK12 becomes item 0 and ARCH0007 item 1.
    Notice(window, 4, "ARCH0007", 0x3c21a0f4, 9, 5);
    Notice(window, 6, "DISK12", 0, 10, 42);
    bool ok = false;
    if (HWND load = kqz::win::shot::WaitVisible(LBS_DLG_LOAD_OFFLINE)) {
        ok = kqz::win::shot::Shoot(load, out + "/kqzolbmt-load-offline-volumes.png");
        // The volume with a serial number shows it in both dialogs.
        WinSendDlgItemMsg(load, LBS_ID_OFFLINE_LIST, LM_SELECTITEM, MPFROMLONG(1), MPFROMLONG(TRUE));
        Press(load, LBS_ID_LOAD);
        if (HWND choose = kqz::win::shot::WaitVisible(LBS_DLG_SELECT_DEVMGR)) {
            ok = kqz::win::shot::Shoot(choose, out + "/kqzolbmt-dialog-1875.png") && ok;
            // The descriptions are sorted and the first is selected, so this takes the diskette
            // drives.
            Press(choose, LBS_ID_DM_LOAD);
        }
        if (HWND drives = kqz::win::shot::WaitVisible(LBS_DLG_ENTER_DRIVES)) {
            ok = kqz::win::shot::Shoot(drives, out + "/kqzolbmt-dialog-160.png") && ok;
            Press(drives, DID_CANCEL);
        }
        // Cancel in the drive choice leads back here, so this dialog has to be cancelled as well.
        if (HWND choose = kqz::win::shot::WaitVisible(LBS_DLG_SELECT_DEVMGR))
            Press(choose, DID_CANCEL);
    }
    WinPostMsg(window, WM_QUIT, MPVOID, MPVOID);
    // The thread uses locals of main by reference, and destroying a joinable std::thread would end
    // the process.
    t.join();
    return ok ? 0 : 1;
}
