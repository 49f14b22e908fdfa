// The index form pane's record and the routines its source files share.
// The pane runs on its library object window's thread; the open and save
// threads read and write the record while the window thread keeps its hands
// off (the state bits below), and every form-manager call is made on the
// window thread (OnPane).
#ifndef KQZ_IFDATA_H
#define KQZ_IFDATA_H

#include "kqzofrmg.h"
#include "kqzoif.h"
#include "kqzolw.h"
#include "kqzosrqf.h"

#include "kqzapi.h"
#include "kqzaumem.h"

#include "kqz/win.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kqz::ifm {

// State bits.
constexpr USHORT kSaving = 0x0001;
constexpr USHORT kOpening = 0x0002;

// Window-thread work of the other threads: mp1 the address of a
// std::function<void()>.
constexpr ULONG WM_IF_RUN = 14110;

// Messages (client message file) and strings (client resource module).
constexpr ULONG kMsgNoMemory = 5001;
constexpr ULONG kMsgRegister = 6500;
constexpr ULONG kMsgNoString = 6501;
constexpr ULONG kMsgAlloc = 6505;
constexpr ULONG kMsgLibCall = 6506;
constexpr ULONG kMsgWindowCall = 6511;
constexpr ULONG kMsgNoThread = 6516;
constexpr ULONG kMsgNewWindow = 6536;
constexpr ULONG kMsgConfig = 6540;
constexpr ULONG kMsgOpenRequest = 6557;
constexpr ULONG kMsgForm = 6573;
constexpr ULONG kMsgCreate = 6579;
constexpr ULONG kMsgStep = 6580;
constexpr ULONG kMsgValue = 6581;
constexpr ULONG kMsgNameField = 6582;
constexpr ULONG kMsgFolderProblems = 6583;
constexpr ULONG kMsgFolderRefused = 6584;
constexpr ULONG kMsgClearFailed = 6585;
constexpr ULONG kMsgClassFailed = 6586;
constexpr ULONG kMsgUnknownClass = 6587;
constexpr ULONG kMsgWorkFlow = 6588;
constexpr ULONG kMsgFiling = 6589;
constexpr ULONG kMsgRemoval = 6590;
constexpr ULONG kMsgNotSaved = 6591;
constexpr ULONG kMsgFolderInUse = 2523;
constexpr ULONG kMsgNewFolderWindow = 2524;
constexpr ULONG kMsgCheckIn = 4101;
constexpr ULONG kMsgDefaults = 10805;
constexpr ULONG kMsgOverload = 10933;
constexpr ULONG kMsgCaption = 36015;
constexpr USHORT kStrCaption = 10000;
constexpr USHORT kStrErrTitle = 10001;
constexpr USHORT kStrErrLine = 10002;
constexpr USHORT kStrRequired = 10005;
constexpr USHORT kStrTitle = 10800;
constexpr USHORT kStrRegister = 10802;
constexpr USHORT kStrClassRead = 10803;
constexpr USHORT kStrRemoval = 10810;
constexpr USHORT kStrClassTitle = 10816;
constexpr USHORT kStrChooseWindow = 16406;

// Help panels.
constexpr USHORT kHelpWorkFlow = 10807;
constexpr USHORT kHelpNotSaved = 10809;
constexpr USHORT kHelpRemoval = 10810;
constexpr USHORT kHelpFolderProblems = 10813;
constexpr USHORT kHelpFolderRefused = 10815;
constexpr USHORT kHelpFiling = 10050;
constexpr USHORT kHelpFolderInUse = 10049;
constexpr USHORT kHelpNewFolderWindow = 10048;
constexpr USHORT kHelpUnknownClass = 10044;
constexpr USHORT kHelpClassFailed = 10806;
constexpr USHORT kHelpClearFailed = 10804;
constexpr USHORT kHelpDefaults = 10041;
constexpr USHORT kHelpKeys = 10542;

// Library and configuration codes the pane tells apart.
constexpr LONG kRcAttrNotInClass = 6216;
constexpr ULONG kRcWriteTolerated = 6237;
constexpr LONG kRcNoWorkFlowData = 6066;
constexpr LONG kRcFolderInUse = 6250;
constexpr LONG kRcCreateRefused = 6228;
constexpr LONG kRcPartStays = 6089;
constexpr LONG kRcBasketFull = 8472;
constexpr LONG kRcNotInBasket = 8486;

// Privileges.
constexpr USHORT kPrivChangeClass = 156;
constexpr USHORT kPrivRemoveFromBasket = 170;
constexpr USHORT kPrivCheckIn = 153;
constexpr USHORT kPrivStartFlow = 172;
constexpr USHORT kPrivStartFlow2 = 169;

// Settings.
constexpr USHORT kCnfDefaultView = 3010;
constexpr USHORT kCnfFieldOrder = 3014;
constexpr USHORT kCnfFieldDefaults = 3025;
constexpr USHORT kCnfPriority = 3307;
constexpr USHORT kCnfStartFlow = 3308;
constexpr USHORT kCnfFlow = 3309;
constexpr USHORT kCnfKeyFlag = 3310;
constexpr USHORT kCnfKeyAttr = 3311;
constexpr USHORT kCnfKeyClass = 3312;
constexpr USHORT kCnfNameAttr = 3501;

// Exit kinds of the client base's one module rule.
constexpr USHORT kExitSaveRecord = 0;
constexpr USHORT kExitStorageGroup = 3;
constexpr USHORT kExitAutoWip = 5;
constexpr USHORT kExitOverload = 10;

// The pane's record (one per index form window, in window word 0).
struct IfData {
    FRMCLASSINFO cls{};
    USHORT indexClass = 0;
    ULONG updateMode = 0;
    ULONG busy = 1;
    ITEM *hAttr = nullptr;
    char userId[UX_USERID_SIZE] = {};
    HWND form = 0;
    HWND errClient = 0;
    ULONG modified = 0;
    ULONG classChanged = 0;
    ULONG classChangedAtSave = 0;
    ULONG viewChanged = 0;
    ULONG noIndex = 0;
    SWP pos{};
    UID item = {};
    HWND newFolderWin = 0;
    UID newFolder = {};
    std::atomic<USHORT> state{0};
    USHORT storedClass = 0;
    char *storedKey = nullptr;
    USHORT storedKeyType = 0;
    USHORT prevView = 0;
    USHORT prevClass = 0;
    FRMATTRENTRY *savedAttrs = nullptr;
    SHORT savedAttrCount = 0;
    FMFIELDSTRUCT *savedFields = nullptr;
    SHORT savedFieldCount = 0;
    UXITEMSTRUCT *exitRecord = nullptr;
    char *exitCopies = nullptr;
    ULONG rebuild = 0;
    FMFORMSTRUCT formDef{};
    char *prompts = nullptr;
    SIMSESSION *session = nullptr;
    ULONG mayChangeClass = 0;
    USHORT openClass = 0;

    HWND self = 0;
    HWND low = 0;
    HAB hab = 0;
    HMODULE resources = 0;
    const char *userIdAddr = nullptr;
};

IfData *DataOf(HWND pane);

// ---- shared helpers (ifpane.cpp) ----
void Log(unsigned line, ULONG msg, ULONG rc = 0, USHORT text = 0);
void FreeLib(SIMSESSION *h, uintptr_t block);
// Runs fn on the pane's window thread (at once when called there).
void OnPane(IfData *d, const std::function<void()> &fn);
std::string LoadText(IfData *d, USHORT id);
// The first attribute entry with the id, or null.
FRMATTRENTRY *AttrOf(IfData *d, USHORT attrId);
// GetIndexFromId: the field position of the attribute (-1 none); true when above 0.
bool FieldOfAttr(IfData *d, USHORT attrId, SHORT *pos);
const char *FieldValue(IfData *d, SHORT pos);
const DOCCLASSENTRY *CurrentEntry(IfData *d);
std::string ClassText(IfData *d);
// Message boxes shown from the save thread under a help instance of their own.
USHORT ShowOwnHelp(IfData *d, bool error, USHORT title, ULONG msg, ULONG style, USHORT help,
                   const char *insert = nullptr, const char *insert2 = nullptr);
void CloseIndexErrObject(HWND errClient);
void SizeErrWindow(HWND errClient, LONG lines, LONG widest);
HWND ErrList(HWND errClient);
void ResetIndexForm(IfData *d);
bool ChangeDocClass(IfData *d, USHORT view);
void ChangeItemName(IfData *d, SHORT field);
bool SetIndexFormCaption(IfData *d);
void StoreIndexFormSize(IfData *d);
bool ClearFields(IfData *d, SHORT focus);
bool SetFormDefaultValues(IfData *d);
bool GetFormValues(IfData *d);
bool InitForm(IfData *d, SHORT initial);
void ProcessInitMenu(IfData *d, USHORT id, HWND menu);
void ProcIndexFormCmd(IfData *d, ULONG msg, MPARAM mp1, MPARAM mp2);
void ModifyField(IfData *d, ULONG event);
bool ReadConfig(SIMSESSION *h, USHORT group, USHORT item, USHORT key, void *buf, LONG len, USHORT *rc = nullptr);
// The privilege string of the view (401 bytes), or empty.
std::string ViewPrivileges(IfData *d, USHORT view, bool *ok = nullptr);

// ---- saving (ifsave.cpp) ----
void StartSave(IfData *d);
void SaveDone(IfData *d);
void SaveSuccess(IfData *d);
void SaveFailure(IfData *d, bool show, ULONG error);
void ChangeSMS(IfData *d);

// ---- folder keys (iffold.cpp) ----
USHORT ProcessFolderKey(IfData *d, HAB hab, char **folders, USHORT *count, ULONG *error);
USHORT RemoveFromFolders(IfData *d, const char *folders, USHORT count, ULONG *error);
void SaveOrigFolderKey(IfData *d);
void ProcNewFolderCreate(IfData *d, ULONG code, RCSTRUCT *rc);
void ProcNewFolderOpen(IfData *d, ULONG code, RCSTRUCT *rc);
bool GetFolderKeyClass(SIMSESSION *h, USHORT cls, USHORT *folderClass);
bool GetFolderKeyAttr(SIMSESSION *h, USHORT cls, USHORT *attr);

// ---- exits and work flow (ifux.cpp) ----
bool BuildUserExitStruct(IfData *d, UXITEMSTRUCT **record, ULONG *error);
bool SetUserExitFields(IfData *d, bool copy, bool fresh, UXITEMSTRUCT **record);
bool SaveRecordUserExit(IfData *d, LONG *widest, LONG *lines, HPS ps, HWND list);
bool StgGroupUserExit(IfData *d, ULONG *change);
USHORT ProcessWip(IfData *d, USHORT cls, const char *item, bool newFolder, USHORT keyAttr, const char *keyValue,
                  ULONG *error);
void FreeExitRecord(IfData *d);
// The width of a line in the presentation space.
LONG TextWidth(HPS ps, const std::string &line);
// Inserts a line at the cursor of the error list.
void InsertErrLine(HWND list, const std::string &line);

// The field-order dialog of the contents pane's module, bound by name: 1
// when the user changed the order (the text then holds it), 0 otherwise, -1
// when the dialog is not there.
int RunFieldOrderDialog(HWND owner, char *order, size_t size, const char *question, SIMSESSION *h);

} // namespace kqz::ifm

#endif
