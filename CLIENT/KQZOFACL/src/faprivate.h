// What the fax client's own files share: the request record, the outside
// calls it makes (one table, which the tests may replace), the module-wide
// state and the procedures of its windows.
#ifndef KQZ_FA_PRIVATE_H
#define KQZ_FA_PRIVATE_H

#include "kqzofacl.h"
#include "kqzpmtext.h"

#include "kqz/win_base.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <vector>

namespace kqz::fa {

inline constexpr const char *kSource = "faoclien";

// Message numbers of the error log and of the boxes.
inline constexpr ULONG kMsgNoMemory = 6505, kMsgCallFailed = 6506, kMsgNoThread = 6516, kMsgWindowSystem = 6500,
                       kMsgClass = 6511, kMsgHelpWindow = 6502, kMsgHelp = 6794, kMsgInitMutex = 6292,
                       kMsgNotListed = 6854, kMsgNothingToFax = 6967, kMsgNotSent = 6968, kMsgCloseNotice = 4403;
// The caption of every box of the module (a string of the resource module).
inline constexpr USHORT kStrCaption = 26854;
// Box styles: information with help, moveable; the error icon.
inline constexpr USHORT kStyleInfo = 0x6030, kStyleError = 0x40;

inline constexpr ULONG kKindItems = 1, kKindWorkingSet = 2;
inline constexpr ULONG kManagerId = 26700;
inline constexpr ULONG kThreadStack = 32000, kExportStack = 1048576;
inline constexpr ULONG kUidSize = PMTEXT_ITEMID_SIZE;
// The image file's names run from SCAN1.TIF to SCAN999.TIF.
inline constexpr unsigned kMaxScanFile = 999;
// The working set's content class when it is written for the fax.
inline constexpr ULONG kFaxStoreFormat = 51;

inline constexpr const char *kClassManager = "FaxManager", *kClassHelp = "FaxManagerHelp";

// Private window messages.
inline constexpr ULONG WM_FAX_EXPORTED = 26001, WM_FAX_DECOMPOSED = 26002, WM_FAX_CREATEHELP = 26003;

// One request, owned by its request thread.
struct FADATA {
    SIMSESSION *hSession = nullptr;
    char *pItemIds = nullptr; // item requests: the caller's ids, count x 17 bytes
    HWND hwndNotify = 0;      // working-set requests: the caller's message
    ULONG ulNotifyMsg = 0;
    uintptr_t ulNotifyParm1 = 0, ulNotifyParm2 = 0;
    OUTPUTITEM *pItemList = nullptr; // the documents to fax, in order
    USHORT usItemCount = 0;
    USHORT usInputCount = 0;
    ULONG ulKind = 0;
    HWND hwndMgr = 0;
    HWND hwndHelp = 0;
    ULONG hWorkingSet = 0;
    HMODULE hmodResource = 0;
    HAB habMgr = 0;
    HMQ hmqMgr = 0;
    HAB habWorker = 0;
    HMQ hmqWorker = 0;
    std::string imageFile; // working-set requests: the file written for the spool
    int imageFd = -1;      // its descriptor until the pages are written through it
    std::atomic<ULONG> fErrorShown{0};
    std::vector<std::string> itemNames; // one per node of the item list
};

// The user block of the send records.
struct UserInfo {
    std::string userId, library, application;
};

// The outside calls of the module. Each default calls the real service.
struct Ports {
    // The documents of the caller's ids the user may fax: 0 with the list, or the code.
    std::function<USHORT(SIMSESSION *, const char *ids, USHORT count, OUTPUTITEM **list, USHORT *listCount)> decompose;
    // The item's name from its snapshot: 0, or the code.
    std::function<USHORT(SIMSESSION *, const char *id, std::string *name)> itemName;
    // The session's user, library and application: 0, or the code.
    std::function<ULONG(SIMSESSION *, UserInfo *)> userInfo;
    // The working set's pages as the bytes of one image file: 0, or the code.
    std::function<ULONG(ULONG ws, std::string *bytes)> storeWorkingSet;
    std::function<APIRET(HMODULE *)> resources;
    // Posts the caller's message of a working-set request.
    std::function<void(HWND, ULONG, MPARAM, MPARAM)> notify;
    // An allocation of the entry points; false plays a failed one.
    std::function<bool(size_t)> allocate;
};
Ports &P();
Ports RealPorts();

// Module-wide state, one per load of the module.
struct Globals {
    std::mutex listMutex; // the instance list and the close waiter
    std::mutex initMutex; // the first-request flag and the one-time initialisation
    bool firstRequest = true;
    HMODULE resource = 0;
    std::atomic<HMODULE> sendModule{0}; // FXSSEND, 0 when it could not be loaded
    std::list<HWND> instances;          // manager windows of the running requests, oldest first
    std::atomic<size_t> ended{0};       // requests whose thread has ended, for the tests
    bool closePending = false;
    ASYNCCTLSTRUCT waiter{};
};
Globals &G();

// Loads the spool's send module (again): done when the module is loaded; the
// tests call it after placing a module of their own in the root.
void LoadSendModule();
// The number of requests on the instance list, and of requests ended (for the tests).
size_t RunningRequests();
size_t EndedRequests();

// The image file's name for n in the folder (no separator when it is empty).
std::string ScanFileName(const std::string &folder, unsigned n);
// The send records of a request, one after another: item records for the
// names and nodes, or one file record. Empty when a value does not fit its field.
std::vector<uint8_t> ItemRecords(const FADATA &fa, const UserInfo &user);
std::vector<uint8_t> FileRecord(const std::string &file);

// An error-log entry: message number, code, the failing call (or none).
void Log(int line, ULONG msg, ULONG rc, const char *call = nullptr);

} // namespace kqz::fa

#endif
