// Folder keys: a class configured with a key attribute and a folder class
// files each saved item into the folders of that class whose key holds the
// item's value, fills their empty shared values from the item, offers to
// create a folder when none matches, and takes the item out of the folders
// of the value it had before.
#include "ifcore.h"
#include "ifdata.h"

#include "kqzaucf.h"
#include "kqzaumsg.h"
#include "kqzauoim.h"
#include "kqzaustr.h"
#include "kqzauwin.h"
#include "kqzfmitem.h"
#include "kqzfmsearch.h"

#include "kqz/alarm.h"
#include "kqz/win_controls.h"

#include <cstring>
#include <memory>

namespace kqz::ifm {

namespace {

constexpr USHORT kStatDyn = 1;
constexpr USHORT kTypeFolders = 2;
constexpr ULONG kAllStates = 128;
constexpr USHORT kAllSuspends = 128;
constexpr ULONG kMemListIds = 1;
constexpr USHORT kItemFolder = 2;
constexpr ULONG kOpenForUpdate = 2;
constexpr ULONG kOpenForDisplay = 0;
constexpr ULONG kCloseStore = 0;
constexpr ULONG kCloseDisplay = 1;
constexpr USHORT kNotifyDoubleClick = 2;
constexpr size_t kTemplateSize = 256;
constexpr size_t kWindowTextSize = 128;
constexpr const char *kLowClass = "PLIX_LOW";

// A value of the form in the library's form: empty on a failed conversion
// (ok false).
std::string ToOim(const char *value, USHORT type, bool *ok)
{
    // The converted text is allocated by ConvertToOim and released here; the caller gets its own
    // copy.
    char *out = nullptr;
    uint16_t size = 0;
    *ok = ConvertToOim(value ? value : "", type, &out, &size) != 0;
    std::string s = *ok && out ? out : "";
    DA_FREE(out);
    // Numbers carry the library's padding; the criterion compares the value.
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// Folder ids of the folder class whose key holds the value; false when the
// search failed (error set).
bool SearchKeyFolders(IfData *d, USHORT folderClass, USHORT attr, const std::string &oimValue, char **ids,
                      USHORT *count, ULONG *error)
{
    // The criterion is copied into a writable, terminated buffer because the search structure
    // holds a plain char pointer. The buffer has to live until ZarUdiSearch returns.
    const std::string text = KeyCriterion(attr, oimValue.c_str());
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back(0);
    LIBSEARCHCRITERIASTRUCT c{};
    c.ulStruct = LIBSEARCHCRITERIASTRUCT_STRUCT;
    c.fSearch = FM_SEARCH_VIEW;
    c.pszSearchString = buf.data();
    // The folder class goes in as the view to search, and the type argument below limits the hits
    // to folders.
    c.usViewID = folderClass;
    RCSTRUCT rc{};
    const LONG r = ZarUdiSearch(d->session, nullptr, nullptr, kStatDyn, kTypeFolders, kAllStates, kAllSuspends, 0, 1,
                                &c, kMemListIds, nullptr, &rc);
    if (r != 0) {
        *error = rc.hErrLog;
        Log(__LINE__, kMsgLibCall, static_cast<ULONG>(r));
        FreeLib(d->session, rc.ulParam1);
        return false;
    }
    *ids = reinterpret_cast<char *>(rc.ulParam1);
    *count = static_cast<USHORT>(rc.ulParam2);
    // An empty result is released here and *ids set to null, so a caller that sees a count of 0
    // has nothing to free. Otherwise the block passes to the caller, who releases it with FreeLib.
    // It holds count ids in a row, UID_LENGTH bytes each.
    if (*count == 0 && *ids) {
        FreeLib(d->session, rc.ulParam1);
        *ids = nullptr;
    }
    return true;
}

// Two parallel lists: entries[i] describes an attribute and values[i] owns its text.
struct Common {
    std::vector<ATTRLISTSTRUCT> entries;
    std::vector<std::string> values;
    // The pointers are set only once both lists are complete. A growing vector moves its strings,
    // and a short string keeps its characters inside itself, so pointers taken earlier would
    // dangle. Nothing may be added after this call.
    void Finish()
    {
        for (size_t i = 0; i < entries.size(); ++i)
            entries[i].pszAttributeValue = values[i].data();
    }
};

// Gathers the attributes that both the item's form and the folder class have, with their values in
// the library's form. They serve to create a folder or to fill the empty values of an existing
// one. Having nothing in common is a failure.
bool CollectCommonAttrs(IfData *d, USHORT folderClass, Common &out, ULONG *error)
{
    RCSTRUCT rc{};
    const LONG r = ZarUdiGetClassInfo(d->session, FM_CLASSTYPE_CLASS, folderClass, nullptr, &rc);
    if (r != 0 || !rc.ulParam1) {
        *error = rc.hErrLog;
        Log(__LINE__, kMsgLibCall, static_cast<ULONG>(r));
        return false;
    }
    const auto *ci = reinterpret_cast<const CLASSINFOSTRUCT *>(rc.ulParam1);
    for (SHORT i = 0; i < d->cls.sAttrCount; ++i) {
        const FRMATTRENTRY &a = d->cls.pAttrs[i];
        if (a.sFieldPos < 0)
            continue;
        bool listed = false;
        for (USHORT k = 0; ci->pClassAttrStruct && k < ci->usNbrAttrIds && !listed; ++k)
            listed = ci->pClassAttrStruct[k].usAttrId == a.usAttrId;
        const char *value = FieldValue(d, a.sFieldPos);
        // An empty date, time or timestamp is left out altogether, whereas an empty text or number
        // is listed.
        const bool timeLike = a.usAttrType == FMT_DATE || a.usAttrType == FMT_TIME || a.usAttrType == FMT_TIMESTAMP;
        if (!listed || (timeLike && !*value))
            continue;
        bool ok = false;
        char *conv = nullptr;
        uint16_t size = 0;
        ok = ConvertToOim(value, a.usAttrType, &conv, &size) != 0;
        ATTRLISTSTRUCT e{};
        e.ulStruct = ATTRLISTSTRUCT_STRUCT;
        e.usAttrId = a.usAttrId;
        out.entries.push_back(e);
        // A failed conversion adds an empty text. Both lists thus grow together, which Finish
        // relies on when it indexes them alike.
        out.values.emplace_back(ok && conv ? conv : "");
        DA_FREE(conv);
    }
    FreeLib(d->session, rc.ulParam1);
    if (out.entries.empty()) {
        Log(__LINE__, kMsgStep);
        return false;
    }
    out.Finish();
    return true;
}

// Lives on the stack of ProcessNoFolderMatch. The dialog may keep a pointer to it because
// WinDlgBox returns only after the dialog has ended.
struct NoMatchData {
    IfData *pane;
    const char *keyValue;
};

// Asks what to do when no folder holds the key, then creates one and files the item in it if
// wanted. The result is 0 when done or when no folder is wanted, 2 when the user cancelled, 5 when
// the library refused to create the folder and 1 for other failures.
USHORT ProcessNoFolderMatch(IfData *d, USHORT folderClass, USHORT keyAttr, const char *keyValue, ULONG *error)
{
    NoMatchData nd{d, keyValue};
    const ULONG answer = WinDlgBox(HWND_DESKTOP, d->self, FolderNoMatchDlgProc, d->resources, IF_DLG_NOMATCH, &nd);
    if (answer == DID_CANCEL)
        return 2;
    // Any answer but the two create choices leaves the item unfiled and counts as success.
    if (answer != IF_DID_CREATE && answer != IF_DID_CREATE_SHOW)
        return 0;
    Common common;
    if (!CollectCommonAttrs(d, folderClass, common, error)) {
        Log(__LINE__, kMsgStep);
        return 1;
    }
    RCSTRUCT rc{};
    const LONG r = ZarUdiCreateItem(d->session, kItemFolder, folderClass, static_cast<USHORT>(common.entries.size()),
                                    common.entries.data(), 0, nullptr, &rc);
    if (r != 0 || !rc.ulParam1) {
        *error = rc.hErrLog;
        Log(__LINE__, kMsgLibCall, static_cast<ULONG>(r));
        // The refusal can arrive as the return value or in ulRC, so both are checked before it is
        // told apart from a general failure.
        return rc.ulRC == static_cast<ULONG>(kRcCreateRefused) || r == kRcCreateRefused ? 5 : 1;
    }
    UID folder;
    // The new id sits in the library's block and must be copied before that block is released.
    CopyUid(folder, reinterpret_cast<const char *>(rc.ulParam1));
    FreeLib(d->session, rc.ulParam1);
    RCSTRUCT arc{};
    if (ZarUdiAddFolderItem(d->session, folder, d->item, nullptr, &arc) != 0) {
        *error = arc.hErrLog;
        Log(__LINE__, kMsgLibCall);
        return 1;
    }
    // The folder exists and holds the item by now, so this part decides only where it is shown.
    // The id is stored first because SelectLowDlgProc reads the folder's name through it.
    // Cancelling clears the id, so the folder stays but is not opened; choosing a new window
    // zeroes newFolderWin, which ProcNewFolderCreate reads as "no existing window".
    if (answer == IF_DID_CREATE_SHOW) {
        CopyUid(d->newFolder, folder);
        const ULONG chosen = WinDlgBox(HWND_DESKTOP, d->self, SelectLowDlgProc, d->resources, IF_DLG_SELECTLOW, d);
        if (chosen == DID_CANCEL)
            ClearUid(d->newFolder);
        else if (chosen == IF_DID_NEW_WINDOW)
            d->newFolderWin = 0;
    }
    ULONG werr = 0;
    ProcessWip(d, folderClass, folder, true, keyAttr, keyValue, &werr);
    return 0;
}

// Recognises a window by the class name of its client, not by its title. A frame without a client,
// or with a hidden one, does not count.
bool IsLOW(HWND frame)
{
    const HWND client = WinWindowFromID(frame, FID_CLIENT);
    if (!client || !WinIsWindowVisible(client))
        return false;
    char cls[kWindowTextSize + 1] = {};
    WinQueryClassName(client, sizeof cls, cls);
    return std::strcmp(cls, kLowClass) == 0;
}

// Reads the folder's name attribute for the dialog title. Each failure, as well as a class without
// a name attribute, gives a single blank, so the caller can insert the result unchecked.
std::string NewFolderName(IfData *d)
{
    RCSTRUCT rc{};
    if (ZarUdiGetItemInfo(d->session, d->newFolder, 0, nullptr, &rc) != 0 || !rc.ulParam1)
        return " ";
    // The class is taken out before the item information is released.
    const USHORT cls = reinterpret_cast<const ITEMINFOSTRUCT *>(rc.ulParam1)->usIndexClass;
    FreeLib(d->session, rc.ulParam1);
    USHORT attr = 0;
    if (!ReadConfig(d->session, AUCF_GROUP_VIEW, kCnfNameAttr, cls, &attr, sizeof attr) || !attr)
        return " ";
    RCSTRUCT orc{};
    if (ZarUdiOpenItemAttr(d->session, d->newFolder, 0, kOpenForDisplay, nullptr, &orc) != 0 || !orc.ulParam1)
        return " ";
    auto *h = reinterpret_cast<ITEM *>(orc.ulParam1);
    std::string name = " ";
    RCSTRUCT vrc{};
    // A failed read does not return at once, because the attributes opened above still have to be
    // closed.
    if (ZarUdiReadAttr(d->session, h, attr, nullptr, &vrc) == 0 && vrc.ulParam1) {
        name = reinterpret_cast<const char *>(vrc.ulParam1);
        FreeLib(d->session, vrc.ulParam1);
    }
    RCSTRUCT crc{};
    ZarUdiCloseAttr(d->session, h, kCloseDisplay, nullptr, &crc);
    return name;
}

} // namespace

namespace {

// One setting of the class's folder key (its class or its attribute), read
// only when the class has a folder key at all: 0 and true without one.
bool GetFolderKeySetting(SIMSESSION *h, USHORT cls, USHORT item, USHORT *value)
{
    *value = 0;
    ULONG flag = 0;
    USHORT rc = 0;
    if (!ReadConfig(h, AUCF_GROUP_CLASS, kCnfKeyFlag, cls, &flag, sizeof flag, &rc)) {
        // A class without the flag simply has no folder key: the result is true with a value of 0.
        // Callers therefore have to tell false, a read error, from a zero value.
        if (rc == AUCF_RC_NO_VALUE || rc == AUCF_RC_NOT_SET)
            return true;
        Log(__LINE__, kMsgConfig, rc);
        return false;
    }
    if (!flag)
        return true;
    // Once the flag is set the setting has to exist, so here even a missing value is an error.
    if (!ReadConfig(h, AUCF_GROUP_CLASS, item, cls, value, sizeof *value, &rc)) {
        Log(__LINE__, kMsgConfig, rc);
        return false;
    }
    return true;
}

} // namespace

bool GetFolderKeyClass(SIMSESSION *h, USHORT cls, USHORT *folderClass)
{
    return GetFolderKeySetting(h, cls, kCnfKeyClass, folderClass);
}

bool GetFolderKeyAttr(SIMSESSION *h, USHORT cls, USHORT *attr)
{
    return GetFolderKeySetting(h, cls, kCnfKeyAttr, attr);
}

// Files the item in the folders matching its key. The result is 0 when done, 3 when there is
// nothing to change, 1 on failure, and also 2 or 5 from ProcessNoFolderMatch. When folders
// matched, *folders receives their ids in a block the caller must release with FreeLib; on the
// other paths it stays null with a count of 0. RemoveFromFolders takes the same list as the
// folders to keep.
USHORT ProcessFolderKey(IfData *d, HAB hab, char **folders, USHORT *count, ULONG *error)
{
    *folders = nullptr;
    *count = 0;
    USHORT folderClass = 0;
    if (!GetFolderKeyClass(d->session, d->indexClass, &folderClass)) {
        Log(__LINE__, kMsgStep);
        return 1;
    }
    // Without a folder class there is nothing to file; the result tells merely whether the class
    // is the one held before.
    if (folderClass == 0)
        return d->prevClass == d->indexClass ? 3 : 0;
    USHORT attr = 0;
    if (!GetFolderKeyAttr(d->session, d->indexClass, &attr)) {
        Log(__LINE__, kMsgStep);
        return 1;
    }
    SHORT pos = -1;
    // A folder class whose key attribute is not set or has no field on the form counts as a
    // failure, not as "no key".
    if (attr == 0 || !FieldOfAttr(d, attr, &pos))
        return 1;
    const std::string value = FieldValue(d, pos);
    if (value.empty())
        return 0;
    // The key is compared in the form's notation, as SaveOrigFolderKey stored it, before any
    // conversion. Same class and same value mean that the item is already filed, so the library is
    // not searched at all.
    if (d->storedKey && d->prevClass == d->indexClass &&
        WinCompareStrings(hab, 0, 0, value.c_str(), d->storedKey, 0) == WCS_EQ)
        return 3;
    bool ok = false;
    const std::string oim = ToOim(value.c_str(), AttrOf(d, attr)->usAttrType, &ok);
    if (!ok) {
        Log(__LINE__, kMsgValue);
        return 1;
    }
    char *ids = nullptr;
    USHORT n = 0;
    if (!SearchKeyFolders(d, folderClass, attr, oim, &ids, &n, error))
        return 1;
    if (n == 0)
        return ProcessNoFolderMatch(d, folderClass, attr, value.c_str(), error);
    Common common;
    if (!CollectCommonAttrs(d, folderClass, common, error)) {
        Log(__LINE__, kMsgStep);
        FreeLib(d->session, reinterpret_cast<uintptr_t>(ids));
        return 1;
    }
    bool problem = false;
    // For each folder the item is added first and the shared values are filled in afterwards.
    // Failing to add ends the call with 1; trouble with the values is merely remembered, because
    // the item is in the folder by then.
    for (USHORT f = 0; f < n; ++f) {
        char *folder = ids + f * UID_LENGTH;
        RCSTRUCT arc{};
        if (ZarUdiAddFolderItem(d->session, folder, d->item, nullptr, &arc) != 0) {
            *error = arc.hErrLog;
            Log(__LINE__, kMsgLibCall);
            FreeLib(d->session, reinterpret_cast<uintptr_t>(ids));
            return 1;
        }
        RCSTRUCT orc{};
        const LONG o = ZarUdiOpenItemAttr(d->session, folder, folderClass, kOpenForUpdate, nullptr, &orc);
        if (o != 0 || !orc.ulParam1) {
            problem = true;
            // A folder in use elsewhere is an expected case and stays out of the log, but it still
            // counts towards the message at the end.
            if (o != kRcFolderInUse)
                Log(__LINE__, kMsgLibCall, static_cast<ULONG>(o));
            if (o != 0)
                FreeLib(d->session, orc.ulParam1);
            continue;
        }
        auto *h = reinterpret_cast<ITEM *>(orc.ulParam1);
        for (const ATTRLISTSTRUCT &e : common.entries) {
            RCSTRUCT vrc{};
            const LONG rr = ZarUdiReadAttr(d->session, h, e.usAttrId, nullptr, &vrc);
            if (rr != 0) {
                Log(__LINE__, kMsgLibCall, static_cast<ULONG>(rr));
                problem = true;
            }
            const char *held = rr == 0 ? reinterpret_cast<const char *>(vrc.ulParam1) : nullptr;
            bool empty = !held;
            if (held) {
                // Values can be padded with blanks, so a value of blanks alone counts as empty: "
                // " is filled from the item, while "AB " is left as it is. The check uses a copy
                // and finishes before the block is released.
                std::string t = held;
                while (!t.empty() && t.back() == ' ')
                    t.pop_back();
                empty = t.empty();
            }
            FreeLib(d->session, vrc.ulParam1);
            if (!empty)
                continue;
            RCSTRUCT wrc{};
            // The value was converted to the library's form by CollectCommonAttrs, so it can be
            // written as it stands.
            if (ZarUdiWriteAttr(d->session, h, e.usAttrId, e.pszAttributeValue, nullptr, &wrc) != 0) {
                Log(__LINE__, kMsgLibCall);
                problem = true;
            }
        }
        RCSTRUCT crc{};
        // The folder is closed with kCloseStore, so a failure here counts as a problem even if
        // each write succeeded.
        if (ZarUdiCloseAttr(d->session, h, kCloseStore, nullptr, &crc) != 0) {
            Log(__LINE__, kMsgLibCall);
            problem = true;
        }
    }
    // One message covers all folders that had trouble. The result stays 0, since the item was
    // added to every one of them.
    if (problem)
        ShowOwnHelp(d, false, 0, kMsgFolderProblems, MB_HELP | MB_INFORMATION | MB_OK, kHelpFolderProblems);
    *folders = ids;
    *count = n;
    return 0;
}

// Takes the item out of the folders that match its earlier key, except those passed in as still
// matching. If the old value matched folders A and B and the new one B and C, only A loses the
// item. Without a stored key, or without a folder class for the earlier class, there is nothing to
// do.
USHORT RemoveFromFolders(IfData *d, const char *folders, USHORT count, ULONG *error)
{
    if (!d->storedKey || !*d->storedKey)
        return 0;
    USHORT folderClass = 0, attr = 0;
    // The settings come from prevClass, not indexClass, because the stored key was filed under the
    // rules of the class the item had before.
    if (!GetFolderKeyClass(d->session, d->prevClass, &folderClass)) {
        Log(__LINE__, kMsgStep);
        return 1;
    }
    if (folderClass == 0)
        return 0;
    if (!GetFolderKeyAttr(d->session, d->prevClass, &attr)) {
        Log(__LINE__, kMsgStep);
        return 1;
    }
    if (attr == 0)
        return 1;
    bool ok = false;
    // Uses the type stored along with the key; the form may by now show a class that lacks this
    // attribute.
    const std::string oim = ToOim(d->storedKey, d->storedKeyType, &ok);
    if (!ok)
        return 1;
    char *ids = nullptr;
    USHORT n = 0;
    if (!SearchKeyFolders(d, folderClass, attr, oim, &ids, &n, error))
        return 1;
    for (USHORT f = 0; f < n; ++f) {
        char *folder = ids + f * UID_LENGTH;
        bool kept = false;
        // Ids are compared as UID_LENGTH raw bytes, as they stand back to back in both lists
        // without a terminator between them.
        for (USHORT k = 0; folders && k < count && !kept; ++k)
            kept = std::memcmp(folders + k * UID_LENGTH, folder, UID_LENGTH) == 0;
        if (kept)
            continue;
        RCSTRUCT rrc{};
        const LONG r = ZarUdiRemoveFolderItem(d->session, folder, d->item, nullptr, &rrc);
        // The user is told that a folder is in use and the loop carries on; the item stays in that
        // folder. Other failures are reported through *error, where a later one replaces an
        // earlier one, and the result is still 0.
        if (r == kRcFolderInUse)
            ShowOwnHelp(d, false, kStrTitle, kMsgFolderInUse, MB_OK | MB_INFORMATION, kHelpFolderInUse);
        else if (r != 0) {
            *error = rrc.hErrLog;
            Log(__LINE__, kMsgLibCall, static_cast<ULONG>(r));
        }
    }
    FreeLib(d->session, reinterpret_cast<uintptr_t>(ids));
    return 0;
}

// Remembers the key value now on the form, with its type. ProcessFolderKey compares against it to
// see whether the key changed, and RemoveFromFolders searches by it, so it has to be taken while
// the form still shows the value the item is filed under.
void SaveOrigFolderKey(IfData *d)
{
    USHORT attr = 0;
    if (!GetFolderKeyAttr(d->session, d->indexClass, &attr)) {
        Log(__LINE__, kMsgStep);
        return;
    }
    SHORT pos = -1;
    if (!FieldOfAttr(d, attr, &pos))
        return;
    const FRMATTRENTRY *a = AttrOf(d, attr);
    if (!a)
        return;
    d->storedKeyType = a->usAttrType;
    DA_FREE(d->storedKey);
    // Cleared before the allocation, so a lack of memory leaves no stored key rather than a
    // pointer to freed memory. Both readers handle a null key.
    d->storedKey = nullptr;
    const char *value = FieldValue(d, pos);
    const size_t n = std::strlen(value) + 1;
    if (auto *copy = static_cast<char *>(DA_ALLOC(static_cast<uint32_t>(n)))) {
        std::memcpy(copy, value, n);
        d->storedKey = copy;
    }
}

// Second step of showing a new folder, once a window for it is there: asks that window to open the
// folder. Each failure ends in SaveFailure with the folder id cleared.
void ProcNewFolderCreate(IfData *d, ULONG code, RCSTRUCT *rc)
{
    if (!rc) {
        ClearUid(d->newFolder);
        SaveFailure(d, false, 0);
        return;
    }
    // A window picked in SelectLowDlgProc takes precedence: it replaces the one in rc, and code is
    // not looked at. Zeroing newFolderWin keeps the choice from being applied a second time.
    if (d->newFolderWin) {
        rc->ulParam1 = d->newFolderWin;
        d->newFolderWin = 0;
    } else if (code != 0) {
        Log(__LINE__, kMsgNewWindow, rc->hErrLog);
        // The error is read out first because rc is freed before SaveFailure needs it.
        const ULONG err = rc->hErrLog;
        ClearUid(d->newFolder);
        DA_FREE(rc);
        MsgDisplayMessage(d->self, kStrTitle, nullptr, kMsgNewFolderWindow, MB_OK | MB_INFORMATION,
                          kHelpNewFolderWindow, nullptr);
        SaveFailure(d, false, err);
        return;
    }
    LOWITEM item{};
    item.ulStruct = LOWITEM_STRUCT;
    item.usObjType = LOW_OBJ_FOLDER;
    CopyUid(item.uid, d->newFolder);
    const HWND low = static_cast<HWND>(rc->ulParam1);
    // The answer comes back as WM_IFM_NEWFOLDEROPEN. After a successful request rc is still in use
    // and is not freed here; ProcNewFolderOpen releases it. Only a refused request frees it on the
    // spot.
    const ULONG r = Qx3LibObjOpenObject(d->session, d->self, low, &item, LOW_OPT_UPDATE, 0, 0, 0, 0, 0, 0,
                                        WM_IFM_NEWFOLDEROPEN, rc);
    if (r != 0) {
        const ULONG err = rc->hErrLog;
        Log(__LINE__, kMsgOpenRequest, err);
        ClearUid(d->newFolder);
        DA_FREE(rc);
        SaveFailure(d, true, err);
    }
}

// Final step: the save counts as a success whatever code says, because the item has been stored
// and filed already and only the display of the folder is at stake.
void ProcNewFolderOpen(IfData *d, ULONG code, RCSTRUCT *rc)
{
    SaveSuccess(d);
    ClearUid(d->newFolder);
    if (code != 0) {
        // The window handle is read from rc, so the close has to be posted before rc is freed.
        if (rc)
            WinPostMsg(static_cast<HWND>(rc->ulParam1), WM_CLOSE, MPVOID, MPVOID);
        Log(__LINE__, kMsgOpenRequest, code);
        DA_FREE(rc);
        MsgDisplayMessage(d->self, kStrTitle, nullptr, kMsgNewFolderWindow, MB_OK | MB_INFORMATION,
                          kHelpNewFolderWindow, nullptr);
        return;
    }
    DA_FREE(rc);
}

} // namespace kqz::ifm

using namespace kqz::ifm;

KQZ_BEGIN_C

MRESULT FolderNoMatchDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // The help instance is tied to the dialog window, so it goes first, while that window still
    // exists.
    auto dismiss = [hwnd](ULONG answer) {
        DestroyHelpInstance(hwnd, 0);
        WinDismissDlg(hwnd, answer);
    };
    switch (msg) {
    case WM_INITDLG: {
        WinAlarm(HWND_DESKTOP, WA_WARNING);
        // mp2 brings the pointer that ProcessNoFolderMatch gave to WinDlgBox.
        const auto *nd = static_cast<const NoMatchData *>(PVOIDFROMMP(mp2));
        WinSetWindowPtr(hwnd, QWL_USER, const_cast<NoMatchData *>(nd));
        // The text control itself holds the message template. It is read, completed with the key
        // value and written back, so the wording stays in the dialog resource.
        char templ[kTemplateSize] = {};
        WinQueryDlgItemText(hwnd, IF_DID_NOMATCH_TEXT, sizeof templ, templ);
        char text[DA_MESSAGE_SIZE] = {};
        InsertMessage(templ, text, 0, nd && nd->keyValue ? nd->keyValue : "", nullptr);
        WinSetDlgItemText(hwnd, IF_DID_NOMATCH_TEXT, text);
        CreateHelpInstance(hwnd, 0);
        WinCenterWindow(HWND_DESKTOP, hwnd, TRUE);
        return MRFROMLONG(0);
    }
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case DID_OK:
            // The id of the checked button becomes the dialog's answer. With none checked the
            // dialog stays open.
            for (ULONG id : {IF_DID_CREATE, IF_DID_CREATE_SHOW, IF_DID_NO_FOLDER})
                if (SHORT1FROMMR(WinSendDlgItemMsg(hwnd, id, BM_QUERYCHECK, MPVOID, MPVOID))) {
                    dismiss(id);
                    break;
                }
            return MRFROMLONG(0);
        case DID_CANCEL: dismiss(DID_CANCEL); return MRFROMLONG(0);
        // A choice given as a command (the keyboard's or an installation's answer) chooses it.
        case IF_DID_CREATE:
        case IF_DID_CREATE_SHOW:
        case IF_DID_NO_FOLDER: dismiss(SHORT1FROMMP(mp1)); return MRFROMLONG(0);
        default: return MRFROMLONG(0);
        }
    case WM_CONTROL: {
        const USHORT id = SHORT1FROMMP(mp1);
        // A double click on a choice selects and confirms it in one go.
        if (SHORT2FROMMP(mp1) == kNotifyDoubleClick &&
            (id == IF_DID_CREATE || id == IF_DID_CREATE_SHOW || id == IF_DID_NO_FOLDER)) {
            dismiss(id);
            return MRFROMLONG(0);
        }
        break;
    }
    case HM_QUERY_KEYS_HELP: return MRFROMLONG(kHelpKeys);
    default: break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// Lets the user pick the open window in which the new folder is shown. DID_OK comes with the
// window in d->newFolderWin; DID_CANCEL and IF_DID_NEW_WINDOW are answers by themselves.
MRESULT SelectLowDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // Null until WM_INITDLG has stored the pointer, which is why DID_OK checks it.
    auto *d = static_cast<IfData *>(WinQueryWindowPtr(hwnd, QWL_USER));
    auto dismiss = [hwnd](ULONG answer) {
        DestroyHelpInstance(hwnd, 0);
        WinDismissDlg(hwnd, answer);
    };
    switch (msg) {
    case WM_INITDLG: {
        d = static_cast<IfData *>(PVOIDFROMMP(mp2));
        if (!d || !WinSetWindowPtr(hwnd, QWL_USER, d)) {
            WinDismissDlg(hwnd, 0);
            return MRFROMLONG(0);
        }
        const HWND list = WinWindowFromID(hwnd, IF_DID_WINDOW_LIST);
        // d->low is a client window while the enumeration yields frames, so its parent is needed
        // to leave the item's own window out.
        const HWND ownLow = WinQueryWindow(d->low, QW_PARENT);
        int listed = 0;
        const HENUM e = WinBeginEnumWindows(HWND_DESKTOP);
        for (HWND w = WinGetNextWindow(e); w; w = WinGetNextWindow(e)) {
            if (w == ownLow || w == hwnd || !IsLOW(w))
                continue;
            char text[kWindowTextSize + 1] = {};
            WinQueryWindowText(w, sizeof text, text);
            // The list is sorted, so the position is known only from the insertion. The client's
            // handle is attached to it at once, before a later insertion can shift the entry.
            const SHORT at = InsertListBoxItem(list, text, 0, LIT_SORTASCENDING);
            if (at < 0)
                break;
            if (WinIsWindowVisible(w))
                WinSendMsg(list, LM_SETITEMHANDLE, MPFROMSHORT(at), MPFROMLONG(WinWindowFromID(w, FID_CLIENT)));
            ++listed;
        }
        WinEndEnumWindows(e);
        // With no other window to choose, the question is pointless and a new window is answered
        // straight away. No help instance exists yet, so the dismiss helper is not used.
        if (listed == 0) {
            WinDismissDlg(hwnd, IF_DID_NEW_WINDOW);
            return MRFROMLONG(0);
        }
        WinSendMsg(list, LM_SELECTITEM, MPFROMSHORT(0), MPFROMLONG(TRUE));
        char title[DA_MESSAGE_SIZE] = {};
        const std::string name = NewFolderName(d);
        if (GetMessage(kStrChooseWindow, title, 0, name.c_str(), nullptr))
            WinSetWindowText(hwnd, title);
        CreateHelpInstance(hwnd, 0);
        WinCenterWindow(HWND_DESKTOP, hwnd, TRUE);
        WinSetFocus(HWND_DESKTOP, list);
        return MRFROMLONG(0);
    }
    case WM_CONTROL:
        if (SHORT1FROMMP(mp1) == IF_DID_WINDOW_LIST && SHORT2FROMMP(mp1) == LN_ENTER) {
            // Enter or a double click in the list follows the same path as the OK button.
            WinSendMsg(hwnd, WM_COMMAND, MPFROMSHORT(DID_OK), MPVOID);
            return MRFROMLONG(0);
        }
        break;
    // Closing the dialog counts as cancelling, and goes through the command so that the help
    // instance is destroyed too.
    case WM_CLOSE: WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPVOID); return MRFROMLONG(0);
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case DID_OK: {
            const SHORT sel = SHORT1FROMMR(
                WinSendDlgItemMsg(hwnd, IF_DID_WINDOW_LIST, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID));
            // With nothing selected the query gives a negative index, and the dialog stays open.
            if (sel < 0 || !d)
                return MRFROMLONG(0);
            d->newFolderWin = static_cast<HWND>(
                LONGFROMMR(WinSendDlgItemMsg(hwnd, IF_DID_WINDOW_LIST, LM_QUERYITEMHANDLE, MPFROMSHORT(sel), MPVOID)));
            dismiss(DID_OK);
            return MRFROMLONG(0);
        }
        case DID_CANCEL:
        case IF_DID_NEW_WINDOW: dismiss(SHORT1FROMMP(mp1)); return MRFROMLONG(0);
        default: return MRFROMLONG(0);
        }
    default: break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

KQZ_END_C
