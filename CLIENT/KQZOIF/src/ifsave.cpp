// Saving index values: the values are checked and every problem listed
// before anything is written; then the class, the values, the work flow and
// the folder key, on a save thread of their own. Exactly one save result is
// posted for each save that started.
#include "ifdata.h"

#include "kqzauattr.h"
#include "kqzaulkup.h"
#include "kqzaumsg.h"
#include "kqzaustr.h"
#include "kqzfmobj.h"
#include "kqzfmtoc.h"

#include "kqz/win_gpi.h"
#include "kqz/win_mle.h"

#include <cstring>

namespace kqz::ifm {

namespace {

constexpr ULONG kThreadStack = 65536;
constexpr LONG kThreadQueue = 50;
constexpr int16_t kNoChange = FM_NONE;
constexpr size_t kAuditTextSize = 256;
constexpr USHORT kAffiliatedParts = 256;
constexpr ULONG kResultRecordSize = 44;
static_assert(sizeof(RCSTRUCT) >= kResultRecordSize, "the reply record holds a whole RCSTRUCT");

void PostSaveResult(IfData *d, LONG code)
{
    WinPostMsg(d->low, WM_DM_SAVERESULT, MPFROMP(AllocDmMsgReturn(code, nullptr)), MPFROMLONG(LOW_PANE_INDEX));
}

// Locks the form for the length of a save; RestoreFlags is the other half. The result stays false
// when there is no form. It is read right after OnPane, so the lambda has to be finished by the
// time OnPane returns.
bool SetAllReadOnly(IfData *d)
{
    bool ok = false;
    OnPane(d, [&] {
        for (SHORT i = 0; i < d->cls.sFieldCount; ++i)
            d->cls.pFields[i].usFlags = static_cast<uint16_t>(d->cls.pFields[i].usFlags | FMF_READONLY);
        ok = d->form && SendFlags(d->form, d->cls.pFields, nullptr) == 0;
    });
    return ok;
}

bool IsTrimmedType(int16_t t)
{
    return t == FMT_SMALLINT || t == FMT_INTEGER || t == FMT_DECIMAL || t == FMT_DATE || t == FMT_TIME ||
           t == FMT_TIMESTAMP;
}

std::string ErrLine(IfData *d, SHORT field, const char *problem, bool *found)
{
    char line[DA_MESSAGE_SIZE] = {};
    *found = GetMessage(kStrErrLine, line, 0, d->cls.pFields[field].szLabel, problem, "\r\n", nullptr) != 0;
    if (!*found)
        Log(__LINE__, kMsgNoString, kStrErrLine);
    return line;
}

// 1 values acceptable, 0 not (reported).
bool AuditIndexFormData(IfData *d)
{
    const HWND list = ErrList(d->errClient);
    LONG lines = 0, widest = 0;
    bool ok = true;
    OnPane(d, [&] { CloseIndexErrObject(d->errClient); });
    const HPS ps = WinGetScreenPS(HWND_DESKTOP);
    bool exitOk = true;
    // The exit has to run before the form's own checks: it works on the pane's own value buffers,
    // so what it changes there is then stripped, audited and sent to the form below. Its messages
    // add to the same lines and widest.
    OnPane(d, [&] { exitOk = SaveRecordUserExit(d, &widest, &lines, ps, list); });
    if (!exitOk) {
        Log(__LINE__, kMsgStep);
        WinReleasePS(ps);
        SaveFailure(d, true, 0);
        return false;
    }
    OnPane(d, [&] {
        // Starts at 1 because field 0 is the class (see RestoreFlags), not an attribute value.
        for (SHORT i = 1; i < d->cls.sFieldCount; ++i)
            if (IsTrimmedType(d->cls.pFields[i].sType) && d->cls.pFields[i].pszValue)
                PlixStripBlanks(d->cls.pFields[i].pszValue);
        SendData(d->form, kNoChange, kNoChange, nullptr);
        for (SHORT i = 0; i < d->cls.sFieldCount; ++i) {
            FMFIELDSTRUCT &f = d->cls.pFields[i];
            const char *value = f.pszValue ? f.pszValue : "";
            const FRMATTRENTRY *a = nullptr;
            for (SHORT k = 0; k < d->cls.sAttrCount; ++k)
                if (d->cls.pAttrs[k].sFieldPos == i) {
                    a = &d->cls.pAttrs[k];
                    break;
                }
            std::string problem;
            // An empty value is a problem only for a required attribute and is not handed to the
            // audit function; an empty optional one passes.
            if (a && a->fFlags && !*value) {
                problem = LoadText(d, kStrRequired);
                if (problem.empty())
                    Log(__LINE__, kMsgNoString, kStrRequired);
            } else if (f.pfnAudit && *value) {
                char text[kAuditTextSize] = {};
                if (f.pfnAudit(&f, sizeof text, text, 0, nullptr) == FM_RC_REJECTED)
                    problem = text;
                else
                    continue;
            } else {
                continue;
            }
            // Counted before the text is looked up: with two bad fields and no message text
            // nothing is inserted, yet lines is 2 and the save is still refused.
            ++lines;
            bool found = false;
            const std::string line = ErrLine(d, i, problem.c_str(), &found);
            if (found)
                InsertErrLine(list, line);
            if (f.pulStatus)
                *f.pulStatus |= FMS_ERROR;
            widest = std::max(widest, TextWidth(ps, line));
        }
        WinReleasePS(ps);
        // TextWidth gives at least 1, so widest above 0 means some line was measured. The form is
        // sent again to take the error states just set. If that fails, lines is not -1 and the
        // message box below reports it.
        if (widest > 0 && SendData(d->form, kNoChange, kNoChange, nullptr) != 0) {
            Log(__LINE__, kMsgForm);
            ok = false;
            return;
        }
        if (lines == 0) {
            for (SHORT k = 0; k < d->cls.sAttrCount; ++k) {
                const SHORT p = d->cls.pAttrs[k].sFieldPos;
                if (p >= 0 && d->cls.pFields[p].pulStatus)
                    *d->cls.pFields[p].pulStatus &= ~(FMS_MODIFIED | FMS_ERROR);
            }
            SendData(d->form, kNoChange, kNoChange, nullptr);
            return;
        }
        SizeErrWindow(d->errClient, lines, widest);
        WinSendMsg(list, MLM_SETSEL, MPFROMLONG(0), MPFROMLONG(0));
        WinSetFocus(HWND_DESKTOP, list);
        ok = false;
        lines = -1; // reported here: the error window is the answer
    });
    if (!ok) {
        // Shows the message box for a failed form update, but not when the error window is already
        // the answer (lines is -1). The failed result is posted either way.
        SaveFailure(d, lines != -1, 0);
        return false;
    }
    return true;
}

// Each way out of SaveThread comes through here once, after the result was posted or left to the
// new folder window's reply. The queue is destroyed before the anchor block it was created under.
void EndThread(IfData *d, HAB hab, HMQ hmq)
{
    d->state &= static_cast<USHORT>(~kSaving);
    WinPostMsg(d->self, WM_IFM_SAVEDONE, MPVOID, MPVOID);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
}

void SaveThread(void *arg)
{
    IfData *d = static_cast<IfData *>(arg);
    const HAB hab = WinInitialize(0);
    const HMQ hmq = WinCreateMsgQueue(hab, kThreadQueue);
    // newFolder stays set while the folder window of an earlier save is outstanding; until then
    // another save is refused, with no message box.
    if (!IsNullUid(d->newFolder)) {
        SaveFailure(d, false, 0);
        EndThread(d, hab, hmq);
        return;
    }
    uint16_t mods = FM_NO_FIELD;
    OnPane(d, [&] { mods = d->form ? QueryModFlags(d->form, nullptr) : FM_NO_FIELD; });
    // FM_NO_FIELD stands for no changed field, and a missing form counts as that. With d->modified
    // clear too, the save succeeds without a write.
    if (!d->modified && mods == FM_NO_FIELD) {
        SaveSuccess(d);
        EndThread(d, hab, hmq);
        return;
    }
    if (!AuditIndexFormData(d)) {
        EndThread(d, hab, hmq);
        return;
    }
    // The class goes first, ahead of the attribute values written for it below. The call has
    // failed if either its return value or ulRC is set; the log takes the return value if that is
    // not 0, else ulRC.
    if (d->classChanged) {
        RCSTRUCT rc{};
        const LONG r = ZarUdiChangeIndexClass(d->session, d->hAttr, d->indexClass, nullptr, &rc);
        if (r != 0 || rc.ulRC != 0) {
            Log(__LINE__, kMsgLibCall, static_cast<ULONG>(r ? r : static_cast<LONG>(rc.ulRC)));
            SaveFailure(d, true, rc.hErrLog);
            EndThread(d, hab, hmq);
            return;
        }
    }
    if (d->viewChanged)
        WinSendMsg(d->low, WM_DM_CLASSCHANGE, MPFROMLONG(d->cls.usViewID), MPVOID);
    // Attributes without a field on the form (sFieldPos below 0) have no value to write and are
    // skipped. ZarUdiSaveAttr follows once, after the loop, so a failed write ends the save before
    // it.
    for (SHORT i = 0; i < d->cls.sAttrCount; ++i) {
        const FRMATTRENTRY &a = d->cls.pAttrs[i];
        if (a.sFieldPos < 0)
            continue;
        const uint16_t r =
            WriteAttr(d->session, d->hAttr, a.usAttrId, a.usAttrType, FieldValue(d, a.sFieldPos), nullptr);
        if (r != 0 && r != kRcWriteTolerated) {
            Log(__LINE__, kMsgValue, r);
            SaveFailure(d, true, r);
            EndThread(d, hab, hmq);
            return;
        }
    }
    RCSTRUCT src{};
    const LONG sr = ZarUdiSaveAttr(d->session, d->hAttr, nullptr, &src);
    if (sr != 0 || src.ulRC != 0) {
        Log(__LINE__, kMsgLibCall, static_cast<ULONG>(sr));
        SaveFailure(d, true, src.hErrLog);
        EndThread(d, hab, hmq);
        return;
    }
    ULONG error = 0;
    // The values are stored by now, so a failed work-flow step (1) is shown and the save goes on.
    // The call has to come before storedClass is updated below, since ProcessWip tests the class
    // the item had before this save.
    if (ProcessWip(d, d->indexClass, d->item, false, 0, nullptr, &error) == 1)
        ShowOwnHelp(d, true, 0, kMsgWorkFlow, MB_HELP, kHelpWorkFlow);
    char *folders = nullptr;
    USHORT count = 0;
    // What follows depends on the result: 1 and 5 show a message and skip the removal, 2 fails the
    // save, 3 skips the removal silently, and the rest go on to RemoveFromFolders.
    USHORT fr = ProcessFolderKey(d, hab, &folders, &count, &error);
    if (fr == 1) {
        ShowOwnHelp(d, false, kStrTitle, kMsgFiling, MB_OK | MB_INFORMATION, kHelpFiling);
    } else if (fr == 5) {
        ShowOwnHelp(d, false, kStrTitle, kMsgFolderRefused, MB_OK | MB_INFORMATION, kHelpFolderRefused);
        fr = 1;
    } else if (fr == 2) {
        FreeLib(d->session, reinterpret_cast<uintptr_t>(folders));
        SaveFailure(d, false, 0);
        EndThread(d, hab, hmq);
        return;
    }
    if (fr != 1 && fr != 3) {
        // From here fr is the removal's result. As 1 and 3 bypass this block unchanged,
        // SaveOrigFolderKey runs below only after a removal that returned 0.
        fr = RemoveFromFolders(d, folders, count, &error);
        if (fr == 1 || fr == 4) {
            Log(__LINE__, kMsgStep, 0, kStrRemoval);
            ShowOwnHelp(d, true, kStrTitle, kMsgRemoval, MB_HELP, kHelpRemoval);
        }
    }
    FreeLib(d->session, reinterpret_cast<uintptr_t>(folders));
    if (fr == 0)
        OnPane(d, [&] { SaveOrigFolderKey(d); });
    d->storedClass = d->indexClass;
    d->modified = 0;
    // Kept for ChangeSMS, which has to know of the class change after classChanged is cleared for
    // the next save.
    d->classChangedAtSave = d->classChanged;
    d->classChanged = 0;
    d->viewChanged = 0;
    // The ID was null at the top of this thread, so it was set during this save. Success is then
    // not posted yet: WM_IFM_NEWFOLDERWIN brings the reply record to d->self first. If the record
    // or the window can't be had, the ID is cleared and success posted here.
    if (!IsNullUid(d->newFolder)) {
        auto *rc = static_cast<RCSTRUCT *>(DA_ALLOC(sizeof(RCSTRUCT)));
        if (!rc) {
            ClearUid(d->newFolder);
            SaveSuccess(d);
        } else if (d->newFolderWin) {
            WinPostMsg(d->self, WM_IFM_NEWFOLDERWIN, MPVOID, MPFROMP(rc));
        } else {
            rc->ulStruct = RCSTRUCT_STRUCT;
            const ULONG r = Qx3LibObjCreateWin(d->session, d->self, d->userIdAddr, 0, 0, 0, 0, 0,
                                               static_cast<USHORT>(WM_IFM_NEWFOLDERWIN), rc);
            if (r != 0) {
                // No answer will come for this window: the reply record is
                // ours to free, and the save is reported at once.
                Log(__LINE__, kMsgNewWindow, rc->hErrLog);
                DA_FREE(rc);
                ClearUid(d->newFolder);
                SaveSuccess(d);
            }
        }
    } else {
        SaveSuccess(d);
    }
    EndThread(d, hab, hmq);
}

// Undoes SetAllReadOnly. The class field is opened only if the class may change; the others are
// all opened first, and then those the view holds read-only are locked again. Outside update mode
// nothing is touched.
void RestoreFlags(IfData *d)
{
    if (!d->updateMode || !d->cls.pFields)
        return;
    if (d->mayChangeClass)
        d->cls.pFields[0].usFlags = static_cast<uint16_t>(d->cls.pFields[0].usFlags & ~FMF_READONLY);
    for (SHORT i = 1; i < d->cls.sFieldCount; ++i)
        d->cls.pFields[i].usFlags = static_cast<uint16_t>(d->cls.pFields[i].usFlags & ~FMF_READONLY);
    RCSTRUCT rc{};
    const LONG r = ZarUdiGetClassInfo(d->session, FM_CLASSTYPE_VIEW, d->cls.usViewID, nullptr, &rc);
    if (r == 0 && rc.ulParam1) {
        const auto *ci = reinterpret_cast<const CLASSINFOSTRUCT *>(rc.ulParam1);
        for (SHORT i = 0; i < d->cls.sAttrCount; ++i) {
            const FRMATTRENTRY &a = d->cls.pAttrs[i];
            // fAttrAccess 2 marks an attribute that is read-only in this view. The test on
            // sFieldPos keeps out field 0, the class, and attributes with no field.
            for (USHORT k = 0; a.sFieldPos > 0 && ci->pClassAttrStruct && k < ci->usNbrAttrIds; ++k)
                if (ci->pClassAttrStruct[k].usAttrId == a.usAttrId && ci->pClassAttrStruct[k].fAttrAccess == 2)
                    d->cls.pFields[a.sFieldPos].usFlags =
                        static_cast<uint16_t>(d->cls.pFields[a.sFieldPos].usFlags | FMF_READONLY);
        }
    } else {
        Log(__LINE__, kMsgStep, static_cast<ULONG>(r));
    }
    FreeLib(d->session, rc.ulParam1);
    if (d->form && SendFlags(d->form, d->cls.pFields, nullptr) != 0)
        Log(__LINE__, kMsgStep);
}

} // namespace

// Width of a line without its line end, at least 1. With no presentation space, or if the query
// fails, 8 per character plus 1 is taken: "abc\r\n" gives 3 * 8 + 1 = 25.
LONG TextWidth(HPS ps, const std::string &line)
{
    POINTL box[TXTBOX_COUNT] = {};
    std::string shown = line;
    while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r'))
        shown.pop_back();
    if (ps && GpiQueryTextBox(ps, static_cast<LONG>(shown.size()), shown.c_str(), TXTBOX_COUNT, box))
        return box[TXTBOX_TOPRIGHT].x > 0 ? box[TXTBOX_TOPRIGHT].x : 1;
    return static_cast<LONG>(shown.size()) * 8 + 1;
}

void InsertErrLine(HWND list, const std::string &line)
{
    if (list)
        WinSendMsg(list, MLM_INSERT, MPFROMP(const_cast<char *>(line.c_str())), MPVOID);
}

void StartSave(IfData *d)
{
    // The fields are locked before the thread starts, because the thread reads their values while
    // the user could still be typing.
    if (!SetAllReadOnly(d)) {
        Log(__LINE__, kMsgForm);
        PostSaveResult(d, DM_SAVE_FAILED);
        return;
    }
    // Set before the start: the thread may get as far as EndThread, which clears the bit, before
    // PlixStartAsync returns.
    d->state |= kSaving;
    if (PlixStartAsync(SaveThread, kThreadStack, d) < 0) {
        d->state &= static_cast<USHORT>(~kSaving);
        Log(__LINE__, kMsgStep);
        RestoreFlags(d);
        SendData(d->form, kNoChange, kNoChange, nullptr);
        PostSaveResult(d, DM_SAVE_FAILED);
    }
}

void SaveDone(IfData *d)
{
    d->state &= static_cast<USHORT>(~kSaving);
    RestoreFlags(d);
    // The window brings its panes forward when it hears the result; the
    // list of what was rejected stays in front of them.
    const HWND errFrame = d->errClient ? WinQueryWindow(d->errClient, QW_PARENT) : 0;
    if (errFrame && WinIsWindowVisible(errFrame))
        WinSetWindowPos(errFrame, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER | SWP_ACTIVATE);
}

void SaveSuccess(IfData *d)
{
    // BuildUserExitStruct keeps a record that exists, so without this the exits of the next save
    // would be given the old one again.
    FreeExitRecord(d);
    PostSaveResult(d, DM_SAVE_OK);
}

void SaveFailure(IfData *d, bool show, ULONG error)
{
    FreeExitRecord(d);
    if (show) {
        const std::string code = std::to_string(error);
        ShowOwnHelp(d, true, kStrTitle, kMsgNotSaved, MB_HELP, kHelpNotSaved, code.c_str());
    }
    PostSaveResult(d, DM_SAVE_FAILED);
}

void ChangeSMS(IfData *d)
{
    // Starts at 1, so the parts move unless the exit sets it to 0. With no exit for the class it
    // stays 1.
    ULONG change = 1;
    if (!StgGroupUserExit(d, &change))
        Log(__LINE__, kMsgStep);
    FreeExitRecord(d);
    if (!change || !d->classChangedAtSave)
        return;
    RCSTRUCT rc{};
    const LONG r = ZarUdiGetItemAffiliatedTOC(d->session, d->item, kAffiliatedParts, nullptr, &rc);
    if (r != 0) {
        Log(__LINE__, kMsgLibCall, static_cast<ULONG>(r));
        return;
    }
    auto *entries = reinterpret_cast<AFFTOCENTRYSTRUCT *>(rc.ulParam1);
    for (uintptr_t i = 0; entries && i < rc.ulParam2; ++i) {
        // The storage depends on both the part's object type and the new class, so it is looked up
        // for each entry. A part that can't be moved is logged and the loop goes on; kRcPartStays
        // is an accepted answer.
        SMS sms{};
        GetSMS(d->session, entries[i].ulObjType, d->indexClass, &sms);
        RCSTRUCT mrc{};
        const LONG m = ZarUdiChangeObjectSMS(d->session, &entries[i].Obj, &sms, 0, nullptr, &mrc);
        if (m != 0 && m != kRcPartStays)
            Log(__LINE__, kMsgLibCall, static_cast<ULONG>(m));
    }
    FreeLib(d->session, rc.ulParam1);
    // Cleared so that a second call without another class change moves nothing.
    d->classChangedAtSave = 0;
}

} // namespace kqz::ifm
