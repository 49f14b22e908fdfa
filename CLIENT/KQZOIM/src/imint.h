// The import manager's request block and the parts of the module that its
// dialog, settings and import thread share.
#ifndef KQZ_IMINT_H
#define KQZ_IMINT_H

#include "imcore.h"
#include "kqzcomponents.h"
#include "kqzoem.h"
#include "kqzowb.h"
#include "kqzrqfr.h"

#include <atomic>
#include <string>
#include <vector>

namespace kqz::im {

inline constexpr const char *kSource = "kqzoim";

// Resources and messages of the manager.
inline constexpr ULONG kDlgImport = 19000, kDlgProgress = 19030;
inline constexpr USHORT kStrCaption = 19201, kStrTaskTitle = 19202, kStrFilesHeading = 19203,
                        kStrSelectedHeading = 19204, kStrNoBasket = 19205, kStrSaveText = 19206,
                        kStrProgressTitle = 19220, kStrProgressText = 19221, kIconImport = 24014;
inline constexpr ULONG kIdInterchange = 19002, kIdPlain = 19003, kIdClasses = 19004, kIdNoBasket = 19006,
                       kIdToBasket = 19007, kIdBaskets = 19008, kIdPath = 19011, kIdDrives = 19013, kIdDirs = 19015,
                       kIdFiles = 19017, kIdSelected = 19019, kIdAdd = 19020, kIdRemove = 19021, kIdImport = 19022,
                       kIdReset = 19023, kIdCancel = 2, kIdOther = 0xFFFF;
inline constexpr ULONG kIdProgressText = 19031, kIdProgressFile = 19032, kIdProgressSlider = 19033,
                       kIdProgressHide = 19035, kIdProgressStop = 19036;
inline constexpr ULONG kMsgProgress = 19305, kMsgQuestion = 19309;
// The dialog's own: select every file of a list (mp1 its id), posted.
inline constexpr ULONG kMsgSelectAll = WM_USER;
// The dialog's own: an import run has ended, sent by the run's thread.
inline constexpr ULONG kMsgRunEnded = WM_USER + 1;
inline constexpr ULONG kMsgStopPending = 2916, kMsgFileFailed = 4463, kMsgFileNotOpened = 4465, kMsgStartFailed = 6916,
                       kMsgDriveUnusable = 6917, kMsgDriveNotReady = 6918, kMsgNoDrives = 6919, kMsgNoClasses = 6920,
                       kMsgNoBaskets = 6921, kMsgNoClass6 = 6922, kMsgPathTooLong = 6923, kLogSettings = 6540;
inline constexpr ULONG kRcFileNotOpened = 6073;
inline constexpr USHORT kDocumentClass = 6, kAttrText = 40, kAttrUser = 41, kAttrStamp = 42;
inline constexpr USHORT kPrivAddToBasket = 169, kImportAction = 5;
inline constexpr USHORT kWindowNumber = 38;
inline constexpr size_t kValueSize = 28; // an attribute value: 27 characters and a NUL
inline constexpr ULONG kKeysHelpQuery = 560, kKeysHelpPanel = 10542;

// One attribute of the document class and its value.
struct AttrSlot {
    USHORT id = 0;
    USHORT type = 0;
    size_t maxLength = kValueSize - 1; // what the library takes
    char value[kValueSize] = {};
};

struct ImportRequest : rq::RequestHead {
    ~ImportRequest() override;
    std::atomic<ULONG> running{0};
    USHORT toImport = 0, imported = 0;
    USHORT indexClass = kDocumentClass;
    std::vector<AttrSlot> attrs;
    std::vector<ATTRLISTSTRUCT> attrList; // points into attrs
    bool hasStamp = false;
    USHORT stampPos = 0;
    CONTENTCLASSINFO *classes = nullptr; // from Qx3ListContentClasses
    ULONG classCount = 0;
    ULONG contentClass = 1;
    WBLISTENTRY *baskets = nullptr; // from GetListOfWorkbaskets
    ULONG basketCount = 0;
    std::vector<ULONG> usableBaskets; // indexes into baskets of those the user may add to
    std::string basketId;
    bool interchange = false, addToBasket = true;
    std::atomic<ULONG> cancel{0};
    USHORT answer = 0;
    bool initialising = false;
    char currentPath[EU_CURDIR_SIZE] = {};
    std::string savedPath;
    EU_CURDIRARRAY curDir{};
    ULONG curDrive = EU_DRIVE_DEFAULT;
    std::string mask = "*.*";
    char lastListed[EU_CURDIR_SIZE] = {};
    bool refreshPending = false;
    PFNWP dirListProc = nullptr;
    bool selectAllGuard = false;
    std::atomic<HWND> progress{0};
};

ImportRequest *RequestOf(HWND dialog);
rq::Frame &TheFrame();

void Log(uint32_t line, ULONG msg, ULONG rc, const char *call = nullptr);
std::string LoadText(HMODULE res, USHORT id);

// Settings.
void GetSavedWindowPos(SIMSESSION *session, HWND hwnd, USHORT number);
void PutSavedWindowPos(SIMSESSION *session, HWND hwnd, USHORT number);
bool GetSavedDlgSettings(SIMSESSION *session, ImportRequest *r);
void PutSavedDlgSettings(SIMSESSION *session, ImportRequest *r);
void ResetDlgSettings(HWND dialog, ImportRequest *r);
void SetRequestData(HWND dialog, ImportRequest *r);
void FreeRequestMemory(ImportRequest *r);

// The dialog and the import.
ULONG StartImportDlg(HWND object, rq::RequestHead *request, HWND *dialog);
void DisableImportDlgControls(HWND dialog);
void EnableImportDlgControls(HWND dialog);
ULONG GetIndexClassAttrs(ImportRequest *r, HWND owner);
void ImportFilesThread(void *arg);
MRESULT ProgressDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
void ShowControlWindows(HWND hwnd, bool show);

} // namespace kqz::im

#endif
