/*
 * The administration containers: the record every container shows, the
 * window data of a container window, and the hooks through which the
 * settings windows and the dialogs of copy and delete plug in.
 */
#ifndef KQZ_SA_CNR_H
#define KQZ_SA_CNR_H

#include "saprog.h"

#include "kqzsadefs.h"

#include <atomic>
#include <map>
#include <memory>
#include <vector>

namespace kqz::sa {

// Object types.
inline constexpr ULONG kTypeFolderBit = 0x10000, kTypeTemplateBit = 0x20000;
inline constexpr ULONG kTypePrivSets = 2, kTypeAccessLists = 4, kTypeUser = 7, kTypeGroup = 8;
inline constexpr ULONG kTypeUsersGroups = 0x10003, kTypeNewUser = 0x20005, kTypeNewGroup = 0x20006;

// Window kinds.
inline constexpr LONG kKindWorkBaskets = 1, kKindWorkflows = 2, kKindStorage = 4, kKindAccess = 5, kKindUsersGroups = 6,
                      kKindContentClasses = 7, kKindLibraryDefs = 8, kKindAttributes = 9, kKindIndexClasses = 10,
                      kKindLibraryServer = 11;

// Requests to a task window, replies to it, and what it sends to the container's client.
inline constexpr ULONG kReqFirstList = WM_USER + 2, kReqRefreshList = WM_USER + 10;
inline constexpr ULONG kReplyUsers = WM_USER + 3, kReplyGroups = WM_USER + 4;
inline constexpr ULONG kReplyUsersRefresh = WM_USER + 11, kReplyGroupsRefresh = WM_USER + 12;
inline constexpr ULONG kReqCopy = WM_USER + 18, kReqDelete = WM_USER + 19;
inline constexpr ULONG kMsgApiError = WM_USER + 72, kMsgNewName = WM_USER + 73, kMsgConfirmDelete = WM_USER + 74;
inline constexpr ULONG kMsgTakeListing = WM_USER + 75;

inline constexpr size_t kRecordNameChars = 80;

// Open modes of a privilege-set record: its notebook or its bits.
inline constexpr USHORT kOpenNotebookMode = 8, kOpenBitsMode = 16;

struct SaCnrRecord {
    MINIRECORDCORE core;
    ULONG type;
    char name[kRecordNameChars + 1];
    USHORT valueCount;
    ULONG values[5];
    USHORT openMode;
    ULONG extra;
    void *data;
    HWND openWindow;
    HWND owningCnr;
    char shortName[17];
    char text[1024];
    char *details[2]; // texts of the two extra detail columns, where a kind has them
};

struct CnrWindowData {
    LONG kind = 0;
    HWND owner = 0, frame = 0, client = 0, cnr = 0, menuBar = 0, menuBackground = 0, menuRecord = 0;
    std::atomic<HWND> task{0};
    std::atomic<int16_t> pending{0};
    std::map<ULONG, HPOINTER> icons;
    SaCnrRecord *folder = nullptr; // the folder record that opened it (kinds 6, 9, 10)
    size_t slot = 0;
    // The index-classes window's two definition classes, found by its first
    // list; written and read on its task thread only.
    std::unique_ptr<DefClassPair> defPair;
};

CnrWindowData *SAQueryFrameData(HWND h);
// While its task thread works for it (a list arriving, a copy or a delete),
// a container window takes no commands: its container and menu bar are
// disabled (on) or enabled again.
void SASetCnrBusy(CnrWindowData *wd, bool on);
SaCnrRecord *SAInsertRecord(HWND cnr, const SaCnrRecord &tmpl, SaCnrRecord *parent, bool redraw);
// Records at the end of parent's children, in one insertion.
bool SAInsertChildren(HWND cnr, const std::vector<SaCnrRecord> &tmpls, SaCnrRecord *parent, bool redraw);
// Records at the end of the top level, all or none of each chain of them.
bool SAInsertRecords(HWND cnr, const std::vector<SaCnrRecord> &tmpls, bool redraw,
                     std::vector<SaCnrRecord *> *shown = nullptr);

// A whole listing as the task thread gathered it: the top-level records, and
// for each the children it shows under it (empty, or one list per record).
// A record with children shows expanded, with parentIcon when that is set.
struct SaListing {
    std::vector<SaCnrRecord> records;
    std::vector<std::vector<SaCnrRecord>> children;
    ULONG parentIcon = 0;
};
// On the window thread: the listing inserted in chains with one redraw at
// the end; false when a chain could not go in (what went before stays).
bool SAInsertListing(HWND cnr, const SaListing &listing);
// From a task thread: the listing handed to the window thread in one message.
bool SASendListing(CnrWindowData *wd, const SaListing &listing);
// A record removed and freed after its settings window closed: -1 when
// that window keeps it (its box is up), and the record stays.
LONG SARemoveRecord(HWND cnr, SaCnrRecord *rec, bool redraw);
// The record after after in item order (the first for none), and the next selected one.
SaCnrRecord *SANextRecord(HWND cnr, SaCnrRecord *after);
SaCnrRecord *SANextSelected(HWND cnr, SaCnrRecord *after);
SHORT SACompareRecords(PRECORDCORE a, PRECORDCORE b, void *);
// An icon of the resource module, loaded once per container window.
HPOINTER SACachedIcon(HWND cnr, ULONG icon);
void SARedrawCnr(HWND cnr);
// The details view's columns: one column from its description, inserted at
// the end; the icon and name columns every administration container has.
LONG SAInsertDetailField(HWND cnr, const FIELDINFO &tmpl);
LONG SAInsertNameColumns(HWND cnr);

// Sends WM_CLOSE to each open folder window of the main window's kinds:
// false when one refused.
bool SACloseFolderWindows();
LONG SAOpenCnrWindow(ULONG kind, const std::string &title, ULONG view, HWND owner);
LONG SAStartList(CnrWindowData *wd, ULONG request);
LONG SAStartTaskThread(CnrWindowData *wd);
bool SAPostMsgRetry(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2, ULONG count);

// Where a listed object's settings window opens (the record, the container
// window's client, the view): 0 when it opened. The settings dialogs plug
// in here; until they do a record opens nothing.
using SettingsOpener = LONG (*)(SaCnrRecord *rec, HWND client);
void SASetSettingsOpener(SettingsOpener opener);
// The dialogs the task thread asks for on the window thread (new name,
// delete confirmation): their answer, 1 when confirmed. Until they are
// plugged in nothing is confirmed, so nothing is copied or deleted.
// The content classes: the container filled or refreshed from the library's
// list (0), and the settings dialog of a class or of a new one.
LONG SAFillContentClassCnr(HWND cnr);
LONG SAOpenContentClass(SaCnrRecord *rec, HWND client);

using TaskDialog = ULONG (*)(CnrWindowData *wd, ULONG msg, MPARAM mp1);
void SASetTaskDialog(TaskDialog dialog);

} // namespace kqz::sa

#endif
