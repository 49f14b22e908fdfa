// What the print module's own files share: the outside calls it makes (one
// table, which the tests replace to play the library, the settings store and
// the imaging layer), the module-wide state and the procedures of its
// windows.
#ifndef KQZ_PM_PRIVATE_H
#define KQZ_PM_PRIVATE_H

#include "kqzpmdata.h"

#include "kqz/win_base.h"

#include <functional>
#include <list>
#include <mutex>

namespace kqz::pm {

inline constexpr const char *kSource = "KQZOPM";

// Message numbers of the error log and of the boxes.
inline constexpr ULONG kMsgNoMemory = 6505, kMsgCallFailed = 6506, kMsgConfig = 6540, kMsgInitMutex = 6292,
                       kMsgHelp = 6794, kMsgCloseQuestion = 4400, kMsgRangeBackwards = 6969;
// Strings of the resource module.
inline constexpr USHORT kStrCaption = 26215, kStrNoProfilesCaption = 26277;
inline constexpr ULONG kHelpKeys = 10542;
// Item types the library answers.
inline constexpr LONG kTypeDocument = 1, kTypeFolder = 2;
// Privileges the dialog tests.
inline constexpr USHORT kPrivImages = 164, kPrivFolderToc = 161, kPrivIndexData = 154, kPrivNotes = 157,
                        kPrivHistory = 160;
// The code page under which notes and annotations are not offered.
inline constexpr ULONG kCodePageNoNotes = 1381;

// The outside calls of the module. Each default calls the real service.
struct Ports {
    // The library's type of an item (1 document, 2 folder): 0 and *type, or the library's code.
    std::function<ULONG(SIMSESSION *, const char *uid, LONG *type)> itemType;
    // The user's privilege string (401 bytes); false when there is none.
    std::function<bool(char *priv)> privileges;
    // Whether the privilege string grants the code.
    std::function<bool(const char *priv, USHORT code)> granted;
    std::function<ULONG()> codePage;
    // The user's settings of group 3000: 0 with *got bytes read, or the store's code.
    std::function<USHORT(SIMSESSION *, USHORT item, const USHORT *key, void *buf, LONG len, ULONG *got)> cfgGet;
    std::function<USHORT(SIMSESSION *, USHORT item, const USHORT *key, const void *buf, LONG len)> cfgPut;
    // The print-option profiles: 0 with the image services' list, or their code.
    std::function<ULONG(ULONG *count, void **list)> queryProfiles;
    // Gives a block of the image services back.
    std::function<void(void *)> freeMem;
    // Shows the profile's adjust dialog: 0 with the answered name (image-services memory) or their code.
    std::function<ULONG(const char *name, char **answered)> adjustProfile;
    // Copies the viewer's working set: the copy and, inside it, the page at the shown page's position.
    std::function<ULONG(ULONG ws, ULONG page, ULONG *copy, ULONG *copyPage)> copyOpenItem;
    std::function<void(ULONG ws)> deleteWorkingSet;
    std::function<APIRET(HMODULE *)> resources;
    std::function<ULONG(PMDATA *)> startPrintThread;
    std::function<ULONG(PMDATA *)> createProgressWindow;
    // An allocation of the entry points; false plays a failed one.
    std::function<bool(size_t)> allocate;
    std::function<void()> alarm;
    // Told when a print dialog has been filled and shown.
    std::function<void(HWND)> dialogShown;
};
Ports &P();
// The real services.
Ports RealPorts();

// Module-wide state, one per load of the module.
struct Globals {
    std::mutex listMutex; // the instance list and the close waiter
    std::mutex initMutex; // the first-request flag and the one-time initialisation
    bool firstRequest = true;
    ULONG initCode = 0; // the one-time initialisation's result
    HMODULE resource = 0;
    ULONG codePage = 0;
    LONG country = 1;
    std::list<HWND> instances; // manager windows of the running requests, oldest first
    bool waiterSet = false;
    ASYNCCTLSTRUCT waiter{};
};
Globals &G();

// The number of requests on the instance list (for the tests).
size_t RunningRequests();
// Forgets the first-request flag's state, for the tests of the one-time initialisation.
void ResetModuleState();

MRESULT PrintMgrWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT PrintDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2);

// An error-log entry: message number, code, the failing call (or none).
void Log(int line, ULONG msg, ULONG rc, const char *call = nullptr);

} // namespace kqz::pm

#endif
