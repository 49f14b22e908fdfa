/*
 * The storage-management windows: the main window of one object server,
 * its worker thread's object window, the windows that list one kind of
 * storage entity, and what their settings dialogs share.
 */
#ifndef KQZ_SA_SMS_H
#define KQZ_SA_SMS_H

#include "sacnr.h"

#include "kqzsasms.h"
#include "kqzsms.h"

#include <string>

namespace kqz::sa {

// The managed object server, written on the first thread only: at the
// logon of the main window and at its end.
struct SmsState {
    HWND frame = 0; // the main window's frame; 0 while none is open
    SMSSESSION *session = nullptr;
    char objServer[9] = {}; // at most 8 characters
    // The same server as the library server names it (a network's servers
    // go by "<network id>.<server>"): what the library's calls about it take.
    char libraryName[27] = {};
    int16_t platform = 0; // 0 this system's servers, 2 the swapped-order ones
};
extern SmsState gSms;

// Platform codes of the servers offered for storage management.
inline constexpr int16_t kSmsPlatformOwn = 0, kSmsPlatformSwapped = 2;

// Messages of the storage-management windows (WM_USER block).
inline constexpr ULONG kSmsMsgInUse = WM_USER + 1;
inline constexpr ULONG kSmsMsgThreadFailed = WM_USER + 40, kSmsMsgThreadReady = WM_USER + 41,
                       kSmsMsgObjectGone = WM_USER + 42, kSmsMsgSetUp = WM_USER + 43, kSmsMsgCloseNow = WM_USER + 45;
inline constexpr ULONG kSmsMsgFirstQuery = WM_USER + 46, kSmsMsgRefreshQuery = WM_USER + 47;
inline constexpr ULONG kSmsReqFill = WM_USER + 56, kSmsReqRefresh = WM_USER + 57, kSmsReqDelete = WM_USER + 64,
                       kSmsReqClassDevMgrs = WM_USER + 65, kSmsReqVolumeGroups = WM_USER + 66,
                       kSmsReqGroupVolumes = WM_USER + 67;

// Error kinds of SASmsShowError and states of the worker's replies.
inline constexpr ULONG kSmsKindWindow = 1000, kSmsKindSms = 1001, kSmsKindIsolator = 1002, kSmsKindLibrary = 1003,
                       kSmsKindNoMemory = 1005, kSmsKindThread = 1006, kSmsKindNoData = 1007,
                       kSmsKindCollectionInUse = 8545;

// Object types of the main window's records and of the entity records.
inline constexpr ULONG kSmsTypeMain = 0x10009, kSmsTypeStager = 101;
inline constexpr ULONG kSmsTypeStgClasses = 0x10060, kSmsTypeStgGroups = 0x10061, kSmsTypeVolumes = 0x10062,
                       kSmsTypeMgtClasses = 0x10063, kSmsTypeCollections = 0x10064, kSmsTypeConfigs = 0x10066,
                       kSmsTypeDevMgrs = 0x10067, kSmsTypeObjServers = 0x10168;
inline constexpr ULONG kSmsRecCollection = 119, kSmsRecStgGroup = 113, kSmsRecLocalClass = 105,
                       kSmsRecRemoteClass = 246, kSmsRecVolume = 115, kSmsRecOutsideVolume = 248, kSmsRecDevMgr = 129,
                       kSmsRecDevMgrDrives = 130, kSmsRecMgtClass = 117, kSmsRecConfig = 121, kSmsRecConfigFlag = 128,
                       kSmsRecObjServer = 244;

// Controls every storage-management settings dialog has: 191 holds its
// record, 190 the window it reports its end to, and Cancel's word the
// close-when-idle flag.
inline constexpr ULONG kSmsCtlRecord = 191, kSmsCtlOwner = 190, kSmsCtlOk = 155, kSmsCtlCancel = 156;
inline constexpr ULONG kSmsCnr = 102;

// Window data of the main window's client.
struct SmsMainData {
    HWND cnr = 0, menuRecord = 0, menuBackground = 0, openAsMenu = 0;
    HWND object = 0; // the worker's object window once it reported
    bool detailColumns = false;
};

// Window data of a secondary window's client.
struct SmsWindowData {
    ULONG entityType = 0;
    SaCnrRecord *mainRecord = nullptr;
    HWND frame = 0, client = 0, cnr = 0, menuRecord = 0, menuBackground = 0, openAsMenu = 0;
    HPOINTER icon1 = 0, icon2 = 0, frameIcon = 0;
    bool detailColumns = false;
    std::string columnTitles[2];
    size_t slot = 0;
    ULONG helpPanel = 0;
    int busy = 0; // requests whose reply has not come
};

// The detail texts of the records that show two extra columns, owned by the record.
struct SmsDetails {
    char first[40];
    char second[1024];
};

// Shows a storage-management error (and writes its problem report). A
// nonzero control of win gets the close-when-idle flag first.
void SASmsShowError(HWND win, ULONG flagControl, ULONG kind, ULONG code);
void SASmsSetTitle(HWND frame, ULONG objectType, ULONG viewString);
// 1 when the columns are in, else 0 with every detail column gone again.
LONG SASmsInsertColumns(const SmsWindowData *wd, HWND cnr, ULONG objectType);

// The entity records of a query as this process lays them out, their
// size, name and container object type.
size_t SASmsEntitySize(ULONG entityType);
// The name a record is known by (a long platform-2 path by its last 79 characters).
std::string SASmsEntityName(ULONG entityType, const void *entity);
// 0, or 1005 when the detail block cannot be had.
ULONG SASmsEntityToRecord(ULONG entityType, const void *entity, SaCnrRecord *rec, bool allocate);
// The first entity of a reply's count named exactly name, or none.
const void *SASmsFindEntity(const std::string &name, ULONG entityType, const void *array, ULONG count);
// The record's open dialog closed (WM_USER+45), its data freed, and the record removed.
LONG SASmsRemoveRecord(HWND cnr, SaCnrRecord *rec, bool destroyIcon);
bool SASmsTurnToPageControl(HWND dlg, ULONG control, ULONG page);

// The main window: opened (or brought up) by the administration main window.
LONG SASmsOpenMain(HWND owner);
// Asks the storage-management window to close: false when it stays.
bool SASmsCloseMain();
MRESULT SASmsMainWndProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT SASelectObjServerDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT SASmsObjectWndProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT SASmsSecondaryWndProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2);

// What every settings dialog does on its record: tied when it opens, let go when it ends.
void SASmsTieDialog(HWND dlg, SaCnrRecord *rec, HWND owner);
// A record's settings dialog loaded modeless with param, tied to it and shown;
// one already open is brought up and given back its focus.
void SASmsOpenDialog(HWND owner, HWND cnr, SaCnrRecord *rec, ULONG dialog, PFNWP proc, void *param);
void SASmsDialogClosed(HWND dlg);
// The settings dialog of one kind; until a kind's own dialog plugs in its
// record opens with the convention alone.
using SmsDialogProc = PFNWP;
void SASmsSetDialogProc(ULONG dialog, SmsDialogProc proc);
// The procedure plugged in for a dialog, else the convention alone.
SmsDialogProc SASmsDialogProcOf(ULONG dialog);
// A procedure that subclasses a dialog once it loaded (the platform-2 volume
// dialogs): it passes what it does not take to the procedure it replaced,
// kept in one program-wide slot.
void SASmsSetDialogSubclass(ULONG dialog, SmsDialogProc proc);
SmsDialogProc SASmsSubclassedProc();
// The count of replies a storage-management dialog still waits for, shared
// by a dialog's procedure and its subclass: changed by delta (never below
// 0); the dialog takes no input while it is not 0. The count after the change.
int SASmsDialogBusyCount(HWND dlg, int delta);
// Whether an error shown with the close flag asked the settings dialog to
// close once nothing is owed to it any more (kept at its Cancel button).
bool SASmsCloseFlag(HWND dlg);
MRESULT SASmsDefDialogProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2);

// Menus, help, placement and pop-ups as every storage-management window handles them.
void SASmsEnableItem(HWND menu, ULONG id, bool on);
bool SASmsDeleteItem(HWND menu, ULONG id, bool deep = true);
HWND SASmsSubmenuOf(HWND menu, ULONG id);
void SASmsHelp(ULONG msg, MPARAM mp1 = MPVOID, MPARAM mp2 = MPVOID);
// Where the kind's layout slot keeps the frame, else beside the window it opened from.
void SASmsPlaceFrame(HWND frame, size_t slot);
void SASmsPopup(HWND h, HWND cnr, SaCnrRecord *rec, HWND menuRecord, HWND menuBackground);
// The help menu's commands.
void SASmsHelpCommand(HWND h, ULONG cmd);
// The messages every storage-management window answers alike (keyboard
// pop-up, help, activation, size): true when msg was one, its answer in result.
bool SASmsCommonMessage(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2, HWND cnr, HWND frame, ULONG helpPanel,
                        MRESULT *result);

inline constexpr const char *kSmsClassMain = "SMS CLASS", *kSmsClassSecondary = "SMS SECONDARY",
                            *kSmsClassObject = "SMSOBJECT";
inline constexpr const char *kSmsSource = "SAWUSMN";

} // namespace kqz::sa

#endif
