// Content classes: the container of the library's classes, and the settings
// dialog of one class with the handler clients use for it, kept by the
// configuration server for this workstation or as every workstation's default.
#include "sacnr.h"
#include "sadlg.h"

#include "kqz/win.h"

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>

namespace kqz::sa {
namespace {

constexpr const char *kSourceFill = "SAWUCC", *kSourceDlg = "SAWPCC";
// Ids of the dialog's controls. The two scope buttons choose whether the default list or this
// workstation's list is shown and written.
constexpr ULONG kDlgClass = 7650, kName = 7651, kDesc = 7652, kScopeDefault = 7653, kScopeHere = 7654;
constexpr ULONG kProgram = 7655, kParms = 7656, kWorkDir = 7657, kLoadDll = 7658, kImportParms = 7659,
                kExportParms = 7660, kDisplayDll = 7661, kExtension = 7663, kOk = 155, kCancel = 156;
// The first three bring back a library reply, with its RCSTRUCT in mp2. kMsgWriteHandler is posted
// by the dialog to itself and carries the class id in mp2 instead.
constexpr ULONG kMsgListed = WM_USER + 90, kMsgModified = WM_USER + 91, kMsgAdded = WM_USER + 92,
                kMsgWriteHandler = WM_USER + 93;
constexpr ULONG kMsgNoConfig = 8539, kMsgNoMemory = 8012, kMsgNoProgram = 4601, kMsgNoWorkDir = 4608,
                kMsgBadName = 8540, kMsgNoReply = 8503, kMsgWindowError = 8515, kMsgFailed = 2003, kMsgApi = 8517;
// kRcPending from a request counts as started, just like 0. The two kCnf codes mean that nothing
// is stored, which the dialog shows as empty fields and not as an error.
constexpr ULONG kRcPending = 1001, kRcNameTaken = 8276, kCnfNoList = 9121, kCnfNoItem = 9123;
constexpr ULONG kStrTitle = 56, kStrNewClass = 216;
constexpr ULONG kStyleQuestion = MB_MOVEABLE | MB_HELP | MB_WARNING | MB_YESNO;

// The eight handler fields a scope shows, in the order they are cached.
struct HandlerField {
    ULONG id;
    // Size of the array in CONTENTCLASSHANDLER, terminator included, so the entry field accepts
    // size - 1 characters.
    size_t size;
    size_t offset;
};
// Reading, showing, caching, limiting and writing all loop over this table, and a Fields array is
// indexed by it. A new handler field needs an entry here and a control in the dialog.
constexpr HandlerField kFields[] = {
    {kProgram, FM_CCH_PATH_SIZE, offsetof(CONTENTCLASSHANDLER, szPathAndPgm)},
    {kParms, FM_CCH_PARMS_SIZE, offsetof(CONTENTCLASSHANDLER, szParmString)},
    {kWorkDir, FM_CCH_PATH_SIZE, offsetof(CONTENTCLASSHANDLER, szWorkDir)},
    {kExtension, FM_CCH_EXTENSION_SIZE, offsetof(CONTENTCLASSHANDLER, szExtension)},
    {kLoadDll, FM_CCH_MODULE_SIZE, offsetof(CONTENTCLASSHANDLER, szLoadDll)},
    {kImportParms, FM_CCH_PARMS_SIZE, offsetof(CONTENTCLASSHANDLER, szImportParmString)},
    {kExportParms, FM_CCH_PARMS_SIZE, offsetof(CONTENTCLASSHANDLER, szExportParmString)},
    {kDisplayDll, FM_CCH_MODULE_SIZE, offsetof(CONTENTCLASSHANDLER, szDisplayDll)},
};
using Fields = std::array<std::string, std::size(kFields)>;

// State of one open dialog, reached through the window's QWL_USER pointer. It is created in
// WM_INITDLG and deleted in Close.
struct ClassDlg {
    // Null for a new class, which is how the code tells adding from modifying.
    SaCnrRecord *rec = nullptr;
    SaCnrRecord *opened = nullptr; // the record it was opened from (the template for a new class)
    // Owned by the dialog: opened in Init and logged off in Close.
    LSTSESSION *config = nullptr;
    bool showingDefault = false;
    // Text of each scope as the user last left it. An empty optional means that scope has not been
    // left yet, so its handler must come from the server.
    std::optional<Fields> cacheDefault, cacheHere;
    // Above 0 while a listing, a scope read or an apply is under way. ClassProc then drops control
    // notices, keys and commands, but still lets WM_CLOSE through.
    int busy = 0;
    // Tracks the library replies still owed; the dialog's data must outlive them, because each one
    // is delivered to this window.
    ReplyWait wait;
    // Container that receives the record of an added class; 0 when there is none.
    HWND owningCnr = 0;
};

// Null before WM_INITDLG has stored the data and again once Close has cleared it, so callers must
// check.
ClassDlg *DataOf(HWND dlg)
{
    return static_cast<ClassDlg *>(WinQueryWindowPtr(dlg, QWL_USER));
}

bool Administers()
{
    return (g.privFlags & kPrivContentClasses) != 0;
}

std::string Field(HWND dlg, ULONG id, size_t size)
{
    // The size counts the terminator: a size of 9 reads at most 8 characters. Surrounding blanks
    // are dropped, so a field of blanks counts as empty.
    return StripBlanks(SAQueryWindowText(WinWindowFromID(dlg, id), static_cast<LONG>(size - 1)));
}

Fields ShownFields(HWND dlg)
{
    Fields f;
    for (size_t i = 0; i < std::size(kFields); ++i)
        f[i] = Field(dlg, kFields[i].id, kFields[i].size);
    return f;
}

void ShowFields(HWND dlg, const Fields &f)
{
    for (size_t i = 0; i < std::size(kFields); ++i)
        SASetDlgItemText(dlg, kFields[i].id, f[i]);
}

Fields FieldsOf(const CONTENTCLASSHANDLER &h)
{
    Fields f;
    const auto *base = reinterpret_cast<const char *>(&h);
    // strnlen stops at the array's size, so a stored field that fills its array without a
    // terminator is still read within bounds.
    for (size_t i = 0; i < std::size(kFields); ++i)
        f[i] = std::string(base + kFields[i].offset, strnlen(base + kFields[i].offset, kFields[i].size));
    return f;
}

void SetReadOnly(HWND dlg, ULONG id, bool on)
{
    WinSendDlgItemMsg(dlg, id, EM_SETREADONLY, MPFROMLONG(on), MPVOID);
}

void EnableOk(HWND dlg, bool on)
{
    // The default button moves along with the enabled state: Cancel takes it whenever OK is
    // disabled.
    WinEnableWindow(WinWindowFromID(dlg, kOk), on);
    WinSendDlgItemMsg(dlg, kOk, BM_SETDEFAULT, MPFROMLONG(on), MPVOID);
    WinSendDlgItemMsg(dlg, kCancel, BM_SETDEFAULT, MPFROMLONG(!on), MPVOID);
}

void FieldsReadOnly(HWND dlg, bool on)
{
    for (const HandlerField &f : kFields)
        SetReadOnly(dlg, f.id, on);
}

const char *ListOf(bool dflt)
{
    // The workstation pointer belongs to g.workstation and holds only as long as that string is
    // not changed.
    return dflt ? FM_CCH_DEFAULTLIST : g.workstation.c_str();
}

// The stored handler of a scope: 0 with it, or the configuration server's code.
APIRET ReadHandler(ClassDlg *d, bool dflt, const std::string &name, CONTENTCLASSHANDLER *h)
{
    ULONG count = 0;
    void *records = nullptr;
    APIRET r = CnfReadData(d->config, ListOf(dflt), FM_CCH_GROUP, name.c_str(), FM_CCH_RECORD_SIZE, 0, &count, &records,
                           nullptr);
    if (r == 0) {
        // A successful read that yields no record, or several, is turned into kCnfNoItem, so
        // callers handle it like a missing item.
        if (count != 1)
            r = kCnfNoItem;
        else
            FmDecodeContentClassHandler(static_cast<const uint8_t *>(records) + sizeof(CNFRECORD), h);
    }
    // Runs after a failed read too; the decoded handler is a copy in h, so the records can go.
    CnfFree(&records);
    return r;
}

void Radio(HWND dlg, bool dflt)
{
    // Both buttons are set explicitly, so exactly one is checked whatever the state was before.
    WinSendDlgItemMsg(dlg, dflt ? kScopeDefault : kScopeHere, BM_SETCHECK, MPFROMLONG(TRUE), MPVOID);
    WinSendDlgItemMsg(dlg, dflt ? kScopeHere : kScopeDefault, BM_SETCHECK, MPFROMLONG(FALSE), MPVOID);
}

// false when the dialog should close.
bool ShowHandler(ClassDlg *d, HWND dlg, const std::string &name)
{
    // The workstation's own handler wins. The default is read only if that read fails, and empty
    // fields remain if neither scope has one.
    CONTENTCLASSHANDLER h{};
    APIRET r = ReadHandler(d, false, name, &h);
    if (r == 0) {
        d->showingDefault = false;
        Radio(dlg, false);
        ShowFields(dlg, FieldsOf(h));
        return true;
    }
    r = ReadHandler(d, true, name, &h);
    if (r == 0) {
        d->showingDefault = true;
        Radio(dlg, true);
        ShowFields(dlg, FieldsOf(h));
        // Without the privilege the default can be looked at but not changed. Switching to the
        // workstation scope makes the fields and OK usable again.
        if (!Administers()) {
            FieldsReadOnly(dlg, true);
            EnableOk(dlg, false);
        }
        return true;
    }
    // Nothing is stored in either scope. An administrator starts on the default, anyone else on
    // the workstation, the scope they may write.
    if (r == kCnfNoList || r == kCnfNoItem) {
        d->showingDefault = Administers();
        Radio(dlg, d->showingDefault);
        return true;
    }
    SAMessageBox(dlg, kStyleNoHelp, kMsgNoConfig, kMsgNoConfig, {});
    return false;
}

void SwitchScope(ClassDlg *d, HWND dlg, bool toDefault)
{
    // A new class has no stored handler to fetch, so its typed text simply stays for either scope.
    // Choosing the scope already shown must not touch the caches.
    if (!d->rec || d->showingDefault == toDefault)
        return;
    // The text on show is cached before the scope changes, so unsaved edits survive. Starting on
    // the default, a click on the workstation fills cacheDefault and reads the server; a click
    // back fills cacheHere and restores cacheDefault without a read.
    const std::string name = Field(dlg, kName, FM_CCH_CLASSNAME_SIZE);
    (toDefault ? d->cacheHere : d->cacheDefault) = ShownFields(dlg);
    d->showingDefault = toDefault;
    if (toDefault && !Administers()) {
        FieldsReadOnly(dlg, true);
        EnableOk(dlg, false);
    } else if (!toDefault) {
        FieldsReadOnly(dlg, false);
        EnableOk(dlg, !name.empty());
    }
    if (const std::optional<Fields> &cached = toDefault ? d->cacheDefault : d->cacheHere) {
        ShowFields(dlg, *cached);
        return;
    }
    // Keeps control notices out while the fields are replaced or a message box is up, so one
    // switch cannot start inside another.
    ++d->busy;
    CONTENTCLASSHANDLER h{};
    const APIRET r = ReadHandler(d, toDefault, name, &h);
    if (r == 0)
        ShowFields(dlg, FieldsOf(h));
    else if (r == kCnfNoList || r == kCnfNoItem)
        ShowFields(dlg, Fields{});
    else
        SAMessageBox(dlg, kStyleNoHelp, kMsgNoConfig, kMsgNoConfig, {});
    --d->busy;
}

// A refusal shows its question or message and puts the focus on the field.
bool Refuse(HWND dlg, ULONG field)
{
    WinSetFocus(HWND_DESKTOP, WinWindowFromID(dlg, field));
    // Constant false, so a failed check can end in "return Refuse(...)".
    return false;
}

bool FieldsAcceptable(HWND dlg)
{
    // An unusable program or a missing directory is only questioned, and Yes keeps it. The names
    // checked further down are refused outright.
    const std::string program = Field(dlg, kProgram, FM_CCH_PATH_SIZE);
    if (!HandlerProgramUsable(program) &&
        SAMessageBox(dlg, kStyleQuestion, kMsgNoProgram, kMsgNoProgram, {program}) != MBID_YES)
        return Refuse(dlg, kProgram);
    std::string dir = Field(dlg, kWorkDir, FM_CCH_PATH_SIZE);
    if (!dir.empty()) {
        dir = NormalWorkDir(dir);
        // The normalised path goes back into the dialog because WriteHandler reads the fields
        // again later; a path changed only here would be lost.
        SASetDlgItemText(dlg, kWorkDir, dir);
        struct stat st {};
        const bool exists = stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        if (!exists && SAMessageBox(dlg, kStyleQuestion, kMsgNoWorkDir, kMsgNoWorkDir, {dir}) != MBID_YES)
            return Refuse(dlg, kWorkDir);
    }
    for (const auto &[id, size] : {std::pair{kExtension, FM_CCH_EXTENSION_SIZE},
                                   std::pair{kLoadDll, FM_CCH_MODULE_SIZE}, std::pair{kDisplayDll, FM_CCH_MODULE_SIZE}})
        if (!IsHandlerNameText(Field(dlg, id, size))) {
            SAMessageBox(dlg, kStyleNormal, kMsgBadName, kMsgBadName, {});
            return Refuse(dlg, id);
        }
    return true;
}

bool StartClassCall(HWND dlg, ULONG msg, bool add, USHORT id)
{
    // Both blocks must outlive this function once the request is started: ClassCallDone or
    // FreeClassReply deletes them. On a failed start no reply is due, so they are deleted here.
    auto *info = new (std::nothrow) CONTENTCLASSINFO{};
    auto *rc = new (std::nothrow) RCSTRUCT{};
    if (!info || !rc) {
        delete info;
        delete rc;
        SAMessageBox(dlg, kStyleNormal, kMsgNoMemory, kMsgNoMemory, {});
        return false;
    }
    info->cbStruct = CONTENTCLASSINFO_STRUCT;
    // An add goes out with id 0; the new class's id is read from this same block when the reply
    // arrives.
    info->usContentClsID = add ? 0 : id;
    std::snprintf(info->szCCName, sizeof info->szCCName, "%s", Field(dlg, kName, FM_CCNAME_SIZE).c_str());
    std::snprintf(info->szCCDesc, sizeof info->szCCDesc, "%s", Field(dlg, kDesc, FM_CCDESC_SIZE).c_str());
    rc->ulStruct = RCSTRUCT_STRUCT;
    // Ties the request block to its reply, and also marks the reply as an add or modify for
    // FreeClassReply.
    rc->pApplData = info;
    ASYNCCTLSTRUCT async = SAAsyncToWindow(dlg, msg);
    const LONG r =
        add ? Qx3AddContentClass(g.session, info, &async, rc) : Qx3ModifyContentClass(g.session, info, &async, rc);
    if (r != 0 && static_cast<ULONG>(r) != kRcPending) {
        SAMessageBox(dlg, kStyleNormal, static_cast<ULONG>(r), static_cast<ULONG>(r), {});
        delete info;
        delete rc;
        return false;
    }
    return true;
}

void Apply(ClassDlg *d, HWND dlg)
{
    // Held over the whole apply. Going from 0 to 1, it returns to 0 here if a check or the start
    // fails, in ClassCallDone if the library refuses, and otherwise in WriteHandler.
    ++d->busy;
    if (!FieldsAcceptable(dlg)) {
        --d->busy;
        return;
    }
    // A library request is a reply owed; the handler of a system class is
    // written by the dialog's own message.
    bool started = false, owed = false;
    if (!d->rec)
        started = owed = StartClassCall(dlg, kMsgAdded, true, 0);
    else if (d->rec->type == kTypeContentClass)
        started = owed = StartClassCall(dlg, kMsgModified, false, static_cast<USHORT>(d->rec->extra));
    else if (d->rec->type == kTypeSystemContentClass)
        started = WinPostMsg(dlg, kMsgWriteHandler, MPVOID, MPFROMLONG(d->rec->extra));
    else
        SAMessageBox(dlg, kStyleNormal, kMsgFailed, kMsgFailed, {});
    if (!started)
        --d->busy;
    // Counted only for library requests. The posted kMsgWriteHandler brings no block to free, so
    // Close need not wait for it.
    if (owed)
        ++d->wait.outstanding;
}

void ClassCallDone(ClassDlg *d, HWND dlg, ULONG msg, RCSTRUCT *rc)
{
    // The id and code are taken out and the RCSTRUCT is copied before both blocks are deleted,
    // since the error display below still needs them.
    auto *info = rc ? static_cast<CONTENTCLASSINFO *>(rc->pApplData) : nullptr;
    const ULONG code = !rc ? kMsgNoReply : rc->ulRC;
    const USHORT id = info ? info->usContentClsID : 0;
    delete info;
    RCSTRUCT shown = rc ? *rc : RCSTRUCT{};
    delete rc;
    if (code != 0) {
        // The dialog stays open and becomes usable again, so the user can correct the entry and
        // retry.
        --d->busy;
        SAShowApiError(dlg, &shown, kSourceDlg, __LINE__, code);
        if (code == kRcNameTaken)
            WinSetFocus(HWND_DESKTOP, WinWindowFromID(dlg, kName));
        return;
    }
    // The container may have been closed while the request ran, so its handle is checked before a
    // record is inserted.
    if (msg == kMsgAdded && d->owningCnr && WinIsWindow(g.hab, d->owningCnr)) {
        SaCnrRecord t{};
        t.type = kTypeContentClass;
        t.extra = id;
        std::snprintf(t.name, sizeof t.name, "%s", Field(dlg, kName, FM_CCNAME_SIZE).c_str());
        std::snprintf(t.text, sizeof t.text, "%s", Field(dlg, kDesc, FM_CCDESC_SIZE).c_str());
        if (!SAInsertRecord(d->owningCnr, t, nullptr, true))
            SAMessageBox(dlg, kStyleNormal, kMsgWindowError, kMsgWindowError, {});
    }
    // The handler is written only after the library has accepted the class, because it is stored
    // with the class id. busy stays raised until then.
    WinPostMsg(dlg, kMsgWriteHandler, MPVOID, MPFROMLONG(msg == kMsgAdded ? id : d->rec->extra));
}

void WriteHandler(ClassDlg *d, HWND dlg, ULONG id)
{
    CONTENTCLASSHANDLER h{};
    h.ulStruct = 0;
    h.ulContentClassID = id;
    std::snprintf(h.szContentClassName, sizeof h.szContentClassName, "%s",
                  Field(dlg, kName, FM_CCH_CLASSNAME_SIZE).c_str());
    std::snprintf(h.szContentClsDescription, sizeof h.szContentClsDescription, "%s",
                  Field(dlg, kDesc, FM_CCH_DESCRIPTION_SIZE).c_str());
    auto *base = reinterpret_cast<char *>(&h);
    const Fields f = ShownFields(dlg);
    // Each text is cut to its array and terminated by snprintf, using the same offsets that
    // FieldsOf reads from.
    for (size_t i = 0; i < std::size(kFields); ++i)
        std::snprintf(base + kFields[i].offset, kFields[i].size, "%s", f[i].c_str());
    uint8_t record[FM_CCH_RECORD_SIZE];
    FmEncodeContentClassHandler(&h, record);
    // The button is asked rather than showingDefault, which stays true for a new class because
    // SwitchScope returns early without a record. Without the privilege the workstation's list is
    // always the target.
    const bool dflt =
        Administers() && LONGFROMMR(WinSendDlgItemMsg(dlg, kScopeDefault, BM_QUERYCHECK, MPVOID, MPVOID)) != 0;
    const APIRET r = CnfWriteData(d->config, ListOf(dflt), FM_CCH_GROUP, h.szContentClassName, record,
                                  FM_CCH_RECORD_SIZE, 0, nullptr);
    // Gives back the count Apply took, which ends the apply.
    --d->busy;
    if (r != 0)
        SAMessageBox(dlg, kStyleNoHelp, kMsgNoConfig, kMsgNoConfig, {});
    WinSendMsg(dlg, WM_CLOSE, MPVOID, MPVOID);
}

void Listed(ClassDlg *d, HWND dlg, RCSTRUCT *rc)
{
    ULONG code = 0;
    const CONTENTCLASSINFO *found = nullptr;
    if (!rc || !rc->ulParam1)
        code = kMsgApi;
    else if (rc->ulRC != 0)
        code = rc->ulRC;
    else if (!d->rec)
        code = kMsgFailed;
    else {
        const auto *list = reinterpret_cast<const CONTENTCLASSINFO *>(rc->ulParam1);
        // The reply lists all classes, so the one being shown is picked out by its id.
        for (ULONG i = 0; i < rc->ulParam2 && !found; ++i)
            if (list[i].usContentClsID == d->rec->extra)
                found = &list[i];
        if (!found)
            code = kMsgApi;
    }
    bool keep = code == 0;
    if (found) {
        SASetDlgItemText(dlg, kName,
                         StripBlanks(std::string(found->szCCName, strnlen(found->szCCName, FM_CCNAME_SIZE))));
        SASetDlgItemText(dlg, kDesc,
                         StripBlanks(std::string(found->szCCDesc, strnlen(found->szCCDesc, FM_CCDESC_SIZE))));
        // The handler is stored under the class name, so an edited name would read or write a
        // different item. Only a new class may have its name typed.
        SetReadOnly(dlg, kName, true);
        SetReadOnly(dlg, kDesc, !Administers() || d->rec->type == kTypeSystemContentClass);
        // Reads the handler by the name just put into the field, so the name must be set first. A
        // server error here makes the dialog close.
        keep = ShowHandler(d, dlg, Field(dlg, kName, FM_CCH_CLASSNAME_SIZE));
    }
    // found points into this block, so it is freed only after the last use of found.
    if (rc && rc->ulParam1) {
        RCSTRUCT freed{};
        ZarUdiFree(g.session, reinterpret_cast<void *>(rc->ulParam1), &freed);
    }
    delete rc;
    --d->busy;
    if (code != 0)
        SAMessageBox(dlg, kStyleNormal, kMsgFailed, kMsgFailed, {});
    // Posted rather than sent, so Close, which may delete d, runs after this function has
    // returned.
    if (!keep)
        WinPostMsg(dlg, WM_CLOSE, MPVOID, MPVOID);
}

// The dialog lets go of its record and its configuration session at once;
// it goes itself once every reply still to come has come and been freed.
void Close(HWND dlg)
{
    // When this returns true nothing has been released yet, and the dialog keeps all its state.
    if (SACloseAfterBoxes(dlg))
        return;
    ClassDlg *d = DataOf(dlg);
    // Close can run several times while replies are awaited; the flag makes the release happen
    // once.
    if (d && !d->wait.closing) {
        d->wait.closing = true;
        SASettingsClosed(d->opened, d->owningCnr);
        d->opened = d->rec = nullptr;
        d->owningCnr = 0;
        if (d->config)
            CnfLogoff(d->config);
        d->config = nullptr;
    }
    // d stays allocated while replies are due, since their count lives in it. SATakeReply is given
    // Close so that the closing can be resumed.
    if (d && !SAMayGo(dlg, d->wait))
        return;
    // Cleared before the delete, so messages sent during WinDestroyWindow find null and not freed
    // memory.
    WinSetWindowPtr(dlg, QWL_USER, nullptr);
    delete d;
    WinDestroyWindow(dlg);
}

// A reply of a dialog that has closed: an add or modify carries its
// request block, a listing its result block.
void FreeClassReply(RCSTRUCT *rc)
{
    // Only StartClassCall sets pApplData; the RCSTRUCT of a listing starts zeroed and leaves it
    // null.
    if (auto *info = static_cast<CONTENTCLASSINFO *>(rc->pApplData)) {
        delete info;
        delete rc;
        return;
    }
    SAFreeReply(rc);
}

bool Init(ClassDlg *d, HWND dlg)
{
    // A false return makes ClassProc post WM_CLOSE, and Close then logs off a session opened here.
    d->config = SAOpenConfig();
    if (!d->config) {
        SAMessageBox(dlg, kStyleNormal, kMsgNoConfig, kMsgNoConfig, {});
        return false;
    }
    std::string insert;
    if (d->rec) {
        auto *rc = new (std::nothrow) RCSTRUCT{};
        if (!rc) {
            SAMessageBox(dlg, kStyleNormal, kMsgNoMemory, kMsgNoMemory, {});
            return false;
        }
        rc->ulStruct = RCSTRUCT_STRUCT;
        ASYNCCTLSTRUCT async = SAAsyncToWindow(dlg, kMsgListed);
        const LONG r = Qx3ListContentClasses(g.session, FM_CC_LIST_ALL, &async, rc);
        if (r != 0 && static_cast<ULONG>(r) != kRcPending) {
            // The call can fail without filling in ulRC, so its return value is put there for the
            // error display.
            if (rc->ulRC == 0)
                rc->ulRC = static_cast<ULONG>(r);
            SAShowApiError(dlg, rc, kSourceDlg, __LINE__, rc->ulRC);
            delete rc;
            return false;
        }
        // Input stays blocked until Listed has filled the fields, and the reply is counted so that
        // Close waits for it.
        ++d->busy;
        ++d->wait.outstanding;
        EnableOk(dlg, true);
        insert = d->rec->name;
    } else {
        // A new class needs no listing. OK stays disabled until a name is typed, which the
        // EN_CHANGE case in ClassProc watches for.
        Radio(dlg, true);
        d->showingDefault = true;
        EnableOk(dlg, false);
        insert = SALoadString(kStrNewClass, 80);
    }
    std::string title = SALoadString(kStrTitle, 80);
    // Only the first %1 is replaced: with the insert "Memo", a title "%1 - Settings" becomes "Memo
    // - Settings". The result is then cut to 80 characters.
    if (const size_t at = title.find("%1"); at != std::string::npos)
        title.replace(at, 2, insert);
    SASetWindowText(dlg, title.substr(0, 80));
    return true;
}

MRESULT ClassProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    ClassDlg *d = msg == WM_INITDLG ? nullptr : DataOf(dlg);
    switch (msg) {
    case WM_INITDLG: {
        d = new (std::nothrow) ClassDlg;
        if (!d)
            return MRFROMLONG(TRUE);
        WinSetWindowPtr(dlg, QWL_USER, d);
        // The creation parameter is the record, or null for a new class; SAOpenContentClass fills
        // in opened and owningCnr afterwards in that case.
        d->rec = d->opened = static_cast<SaCnrRecord *>(PVOIDFROMMP(mp2));
        d->owningCnr = d->rec ? d->rec->owningCnr : 0;
        WinSendDlgItemMsg(dlg, kName, EM_SETTEXTLIMIT, MPFROMSHORT(FM_CCH_CLASSNAME_SIZE - 1), MPVOID);
        WinSendDlgItemMsg(dlg, kDesc, EM_SETTEXTLIMIT, MPFROMSHORT(FM_CCH_DESCRIPTION_SIZE - 1), MPVOID);
        for (const HandlerField &f : kFields)
            WinSendDlgItemMsg(dlg, f.id, EM_SETTEXTLIMIT, MPFROMSHORT(f.size - 1), MPVOID);
        // Posted, so the window is not destroyed inside its own WM_INITDLG.
        if (!Init(d, dlg))
            WinPostMsg(dlg, WM_CLOSE, MPVOID, MPVOID);
        return MRFROMLONG(FALSE);
    }
    case kMsgListed:
    case kMsgAdded:
    case kMsgModified: {
        // Asked before anything is touched: if it returns true, this delivery of the message must
        // not be processed.
        if (SAHoldReply(dlg, msg, mp1, mp2))
            return MRFROMLONG(0);
        auto *rc = static_cast<RCSTRUCT *>(PVOIDFROMMP(mp2));
        // After false neither d nor rc may be used, because the two callbacks can delete them.
        if (!d || !SATakeReply(dlg, d->wait, rc, Close, FreeClassReply))
            return MRFROMLONG(0);
        if (msg == kMsgListed)
            Listed(d, dlg, rc);
        else
            ClassCallDone(d, dlg, msg, rc);
        return MRFROMLONG(0);
    }
    case kMsgWriteHandler:
        if (SAHoldReply(dlg, msg, mp1, mp2))
            return MRFROMLONG(0);
        // After closing has begun the configuration session and the record are gone, so a write
        // still queued is dropped.
        if (d && !d->wait.closing)
            WriteHandler(d, dlg, static_cast<ULONG>(LONGFROMMP(mp2)));
        return MRFROMLONG(0);
    case WM_CONTROL:
        if (!d || d->busy > 0 || d->wait.closing)
            return MRFROMLONG(0);
        if (SHORT1FROMMP(mp1) == kScopeDefault || SHORT1FROMMP(mp1) == kScopeHere) {
            if (SHORT2FROMMP(mp1) == BN_CLICKED)
                SwitchScope(d, dlg, SHORT1FROMMP(mp1) == kScopeDefault);
        } else if (SHORT1FROMMP(mp1) == kName && SHORT2FROMMP(mp1) == EN_CHANGE && !d->rec) {
            EnableOk(dlg, !Field(dlg, kName, FM_CCH_CLASSNAME_SIZE).empty());
        }
        return MRFROMLONG(0);
    case WM_CHAR:
        // TRUE swallows the key, so nothing can be typed while the fields are being read or
        // written.
        if (d && (d->busy > 0 || d->wait.closing))
            return MRFROMLONG(TRUE);
        break;
    case WM_COMMAND:
        if (!d || d->busy > 0 || d->wait.closing)
            return MRFROMLONG(0);
        if (SHORT1FROMMP(mp1) == kOk)
            Apply(d, dlg);
        else
            WinSendMsg(dlg, WM_CLOSE, MPVOID, MPVOID);
        return MRFROMLONG(0);
    // Not held back by busy: the dialog can be closed with requests under way, and Close waits for
    // their replies.
    case WM_CLOSE:
        if (d)
            Close(dlg);
        return MRFROMLONG(0);
    default: break;
    }
    return WinDefDlgProc(dlg, msg, mp1, mp2);
}

} // namespace

LONG SAFillContentClassCnr(HWND cnr)
{
    RCSTRUCT rc{};
    // No async block is passed, and the result is read from rc as soon as the call returns.
    const LONG r = Qx3ListContentClasses(g.session, FM_CC_LIST_ALL, nullptr, &rc);
    if (r != 0 || rc.ulRC != 0) {
        if (rc.ulRC == 0)
            rc.ulRC = static_cast<ULONG>(r);
        SAShowApiError(WinQueryWindow(cnr, QW_PARENT), &rc, kSourceFill, __LINE__, rc.ulRC);
        return 0;
    }
    const auto *list = reinterpret_cast<const CONTENTCLASSINFO *>(rc.ulParam1);
    const ULONG count = list ? static_cast<ULONG>(rc.ulParam2) : 0;
    // Marks list entries that already have a record. With listed ids 5, 0 and 9 and records for 5
    // and 7, record 7 is removed, 5 is left as it is, 0 is skipped and 9 is inserted.
    std::vector<bool> present(count, false);
    bool anyRecord = false;
    auto *rec = static_cast<SaCnrRecord *>(
        reinterpret_cast<void *>(WinSendMsg(cnr, CM_QUERYRECORD, MPVOID, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER))));
    while (rec) {
        anyRecord = true;
        // The next record is fetched before this one may be removed, as a removed record can no
        // longer serve as the starting point.
        auto *next = static_cast<SaCnrRecord *>(reinterpret_cast<void *>(
            WinSendMsg(cnr, CM_QUERYRECORD, MPFROMP(rec), MPFROM2SHORT(CMA_NEXT, CMA_ITEMORDER))));
        if (rec->type != kTypeNewContentClass) {
            bool listed = false;
            for (ULONG i = 0; i < count && !listed; ++i)
                if (list[i].usContentClsID == rec->extra)
                    listed = present[i] = true;
            if (!listed)
                SARemoveRecord(cnr, rec, false);
        }
        rec = next;
    }
    // anyRecord is set before any removal, so the new-class template is added only to a container
    // that was empty on entry, and only for an administrator.
    if (!anyRecord && (g.privFlags & kPrivContentClasses)) {
        SaCnrRecord t{};
        t.type = kTypeNewContentClass;
        std::snprintf(t.name, sizeof t.name, "%s", SALoadString(kStrNewClass, kRecordNameChars).c_str());
        SAInsertRecord(cnr, t, nullptr, false);
    }
    for (ULONG i = 0; i < count; ++i) {
        if (present[i] || list[i].usContentClsID == 0)
            continue;
        SaCnrRecord t{};
        t.type = ContentClassType(list[i].usContentClsID);
        t.extra = list[i].usContentClsID;
        std::snprintf(t.name, sizeof t.name, "%s",
                      StripBlanks(std::string(list[i].szCCName, strnlen(list[i].szCCName, FM_CCNAME_SIZE))).c_str());
        std::snprintf(t.text, sizeof t.text, "%s",
                      StripBlanks(std::string(list[i].szCCDesc, strnlen(list[i].szCCDesc, FM_CCDESC_SIZE))).c_str());
        // A failed insert ends the filling, but the redraw and the freeing of the list below still
        // take place.
        if (!SAInsertRecord(cnr, t, nullptr, false))
            break;
    }
    SARedrawCnr(cnr);
    if (rc.ulParam1) {
        RCSTRUCT freed{};
        ZarUdiFree(g.session, reinterpret_cast<void *>(rc.ulParam1), &freed);
    }
    return 0;
}

LONG SAOpenContentClass(SaCnrRecord *rec, HWND client)
{
    // The template is passed on as a null record, which makes the dialog start as a new class.
    const bool isNew = rec && rec->type == kTypeNewContentClass;
    const HWND dlg = SAOpenSettingsWindow(rec, client, kDlgClass, ClassProc, isNew ? nullptr : rec, false);
    if (!dlg) {
        SAMessageBox(client, kStyleNormal, kMsgWindowError, kMsgWindowError, {});
        return -1;
    }
    if (isNew) {
        // WM_INITDLG saw no record, so the template and its container are stored now. Without them
        // ClassCallDone would have nowhere to insert the added class.
        if (ClassDlg *d = DataOf(dlg)) {
            d->owningCnr = rec->owningCnr;
            d->opened = rec;
        }
    }
    WinShowWindow(dlg, TRUE);
    return 0;
}

} // namespace kqz::sa
