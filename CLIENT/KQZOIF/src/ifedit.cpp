// Editing on the index form: the document class typed or chosen in field 0,
// the name attribute that renames the window, the edit commands, the
// saved defaults and the field order.
#include "ifcore.h"
#include "ifdata.h"

#include "kqzaucf.h"
#include "kqzaumnu.h"
#include "kqzaumsg.h"
#include "kqzausort.h"
#include "kqzaustr.h"
#include "kqzauwin.h"
#include "kqzdbcs.h"
#include "kqzmdv.h"

#include "kqz/dos_mem.h"
#include "kqz/dos_proc.h"
#include "kqz/win_clip.h"

#include <cstring>
#include <mutex>

namespace kqz::ifm {

namespace {

constexpr USHORT kCmdCut = 10002, kCmdCopy = 10003, kCmdPaste = 10004, kCmdClear = 10005, kCmdClearFields = 10006,
                 kCmdHelp = 10007, kCmdFieldDefaults = 15027, kCmdFieldOrder = 15031, kCmdClassDefault = 15041,
                 kCmdHelpForHelp = 15101, kCmdHelpIndex = 15104, kCmdHowDoI = 15107;
constexpr USHORT kMenuEdit = 10000, kMenuOptions = 15020, kMenuOptions2 = 15021, kMenuOptionsBar = 15040;
constexpr ULONG kHelpPane = 51165, kHelpHowDoI = 51337;
constexpr size_t kOrderSize = 254;
constexpr size_t kDefaultValueSize = 271;
constexpr size_t kDefaultHead = 12;
constexpr size_t kDefaultTextMax = 256;
constexpr USHORT kNoChange = FM_NONE;
constexpr size_t kMatchSize = FRM_TEXT_SIZE;

// Names are compared through this folded copy, so case never decides a match. A null text counts
// as empty.
std::string Upper(IfData *d, const char *text)
{
    char buf[kMatchSize + 1] = {};
    StrCopy(buf, text ? text : "", sizeof buf);
    WinUpper(d->hab, 0, 0, buf);
    return buf;
}

// Resolves typed text to a table entry by trying four spellings of each class: view name,
// mnemonic, display name and list prompt. The first entry that matches decides. The pointer
// returned leads into d->cls.pClassTable, so it is not the caller's to free and holds no longer
// than that table.
const DOCCLASSENTRY *FindDocClass(IfData *d, const char *text)
{
    const std::string want = Upper(d, text);
    for (SHORT i = 0; i < d->cls.sClassCount; ++i) {
        const DOCCLASSENTRY &e = d->cls.pClassTable[i];
        // The prompts lie in one flat block parallel to the class table, with a fixed stride: the
        // prompt of class 3 starts at 3 * FM_LIST_ENTRY_SIZE. The test for a non-empty prompt
        // below keeps a missing one from matching an empty class field.
        const char *prompt = d->prompts ? d->prompts + i * FM_LIST_ENTRY_SIZE : "";
        if (want == Upper(d, e.szViewName) || want == Upper(d, e.szMnemonic) || want == Upper(d, e.szDisplay) ||
            (*prompt && want == Upper(d, prompt))) {
            RCSTRUCT rc{};
            // A hit stands only while the library still names the same view for the class,
            // compared in the low 16 bits. A different view ends the whole search with nullptr
            // instead of trying the next entry. If the library call itself fails, the table's
            // entry is accepted.
            if (ZarUdiGetIndexClassView(d->session, e.usClassID, nullptr, &rc) == 0 &&
                static_cast<USHORT>(rc.ulParam1 & 0xFFFF) != e.usViewID)
                return nullptr;
            return &e;
        }
    }
    return nullptr;
}

// The loop does not stop at a hit, so with several entries for one view the last one gives the
// class. Without a match the result is 0.
USHORT GetIndexFromView(const FRMCLASSINFO &cls, USHORT view)
{
    USHORT out = 0;
    for (SHORT i = 0; i < cls.sClassCount; ++i)
        if (cls.pClassTable[i].usViewID == view)
            out = cls.pClassTable[i].usClassID;
    return out;
}

// Writes the class text into the buffer of field 0 only; the form shows it after the next
// SendData. sTextLimit leaves out the terminator, hence the 1 added for the copy.
void SetClassField(IfData *d)
{
    if (d->cls.pFields && d->cls.pFields[0].pszValue)
        StrCopy(d->cls.pFields[0].pszValue, ClassText(d).c_str(),
                static_cast<uint16_t>(d->cls.pFields[0].sTextLimit + 1));
}

// Field 0 holds the class and every higher field an attribute. An attribute change just marks the
// item and may rename the window. A class change is looked up and ends in one of three ways: same
// view, so the text is tidied; other view, so the form is rebuilt; no usable class, so the old
// text comes back.
void ModifyFieldImpl(IfData *d, SHORT field)
{
    if (field > 0) {
        d->modified = 1;
        ChangeItemName(d, field);
        return;
    }
    const char *typed = FieldValue(d, 0);
    const DOCCLASSENTRY *e = FindDocClass(d, typed);
    // An entry found without fPriv155 takes the same path as a text that matches nothing.
    if (e && e->fPriv155) {
        // Another spelling of the class already shown needs no rebuild. The field gets the
        // standard text back and the error flags are reset, while the other fields stay as typed.
        if (e->usViewID == d->cls.usViewID) {
            SetClassField(d);
            SendData(d->form, kNoChange, kNoChange, nullptr);
            ResetErrFlags(d->form, 0, nullptr);
        } else if (ChangeDocClass(d, e->usViewID)) {
            // Field 0 makes ChangeItemName send the name whichever field holds it, since the name
            // attribute may differ in the new view.
            ChangeItemName(d, 0);
        } else {
            Log(__LINE__, kMsgStep);
            MsgDisplayError(d->self, kStrClassTitle, nullptr, static_cast<uint16_t>(kMsgClassFailed), MB_ERROR,
                            kHelpClassFailed, d->cls.szName, nullptr);
        }
        return;
    }
    const USHORT *sys = d->cls.ausSysClass;
    // An emptied class field is accepted without a message when the current index class is one of
    // the system classes in slots 1 to 3. Slot 0 is not among them, and for other classes an empty
    // field is reported like an unknown name.
    if (!*typed && (d->indexClass == sys[1] || d->indexClass == sys[2] || d->indexClass == sys[3]))
        return;
    const std::string shown = typed;
    MsgDisplayMessage(d->self, kStrClassTitle, nullptr, kMsgUnknownClass, MB_OK | MB_INFORMATION, kHelpUnknownClass,
                      d->cls.szName, shown.c_str(), nullptr);
    // The class in force has not changed, so its text replaces what was typed and the field agrees
    // with the form again.
    SetClassField(d);
    if (SendData(d->form, kNoChange, kNoChange, nullptr) != 0)
        Log(__LINE__, kMsgStep);
}

// Fetches the id of the attribute that the view's configuration names as the item's name. False
// means that the setting could not be read.
bool GetNameFieldId(SIMSESSION *h, USHORT view, USHORT *attr)
{
    *attr = 0;
    return ReadConfig(h, AUCF_GROUP_VIEW, kCnfNameAttr, view, attr, sizeof *attr);
}

// The clipboard takes a text as a giveable block.
void ToClipboard(IfData *d, bool cut)
{
    // The marked text comes back as a block owned here, freed at the end whether or not the
    // clipboard could be opened.
    char *text = QueryMarkedText(d->form, nullptr);
    if (!text)
        return;
    if (WinOpenClipbrd(d->hab)) {
        void *shared = nullptr;
        const ULONG size = static_cast<ULONG>(std::strlen(text) + 1);
        // The clipboard takes over a CF_TEXT block passed by pointer and hands it to other
        // processes. It therefore has to be giveable shared memory, and it is not freed here once
        // set. The old contents are emptied only after the allocation has succeeded, so a lack of
        // memory leaves them in place.
        if (DosAllocSharedMem(&shared, nullptr, size, PAG_READ | PAG_WRITE | PAG_COMMIT | OBJ_GIVEABLE) == 0) {
            std::memcpy(shared, text, size);
            WinEmptyClipbrd(d->hab);
            WinSetClipbrdData(d->hab, reinterpret_cast<uintptr_t>(shared), CF_TEXT, CFI_POINTER);
            // The deletion sits inside the allocation's success branch: if no block could be had,
            // a cut leaves the text in the form.
            if (cut)
                DeleteMarkedText(d->form, nullptr);
        }
        WinCloseClipbrd(d->hab);
    }
    DA_FREE(text);
}

bool SetClassDefault(IfData *d);
bool SetFieldDefaults(IfData *d);
void FieldOrder(IfData *d);

// A window without a help instance makes this a no-op.
void HelpOf(HWND from, ULONG msg, ULONG panel)
{
    if (const HWND help = WinQueryHelpInstance(from))
        WinSendMsg(help, msg, MPFROMLONG(panel), MPFROMSHORT(HM_RESOURCEID));
}

} // namespace

void ModifyField(IfData *d, ULONG event)
{
    // The field number travels in the upper half of the event: 0x00030001 means field 3. The lower
    // half is not looked at.
    ModifyFieldImpl(d, static_cast<SHORT>(event >> 16));
}

// Moves the form to another view in a fixed order: remember the values, park the old tables, build
// the new ones, rebuild the form, fill in defaults, lay the remembered values over them and send
// everything at once. A failure while building the tables is rolled back; a later one resets the
// form. Both return false.
bool ChangeDocClass(IfData *d, USHORT view)
{
    const USHORT newClass = GetIndexFromView(d->cls, view);
    // Class and view are compared separately because two views can belong to the same class. A
    // call with the view already shown, as FieldOrder makes, rebuilds the form and sets neither
    // change flag.
    const bool classChanged = newClass != d->indexClass;
    const bool viewChanged = view != d->cls.usViewID;
    struct Kept {
        SHORT pos;
        USHORT attr;
        std::string value;
    };
    // The values are copied out as strings because the buffers they sit in belong to the tables
    // about to be replaced. The attribute id goes with each one, so a value follows its attribute:
    // what stood in field 2 lands in field 5 if the new view shows that attribute there.
    std::vector<Kept> kept;
    for (SHORT i = 0; i < d->cls.sAttrCount; ++i) {
        const FRMATTRENTRY &a = d->cls.pAttrs[i];
        if (a.sFieldPos >= 0)
            kept.push_back({a.sFieldPos, a.usAttrId, FieldValue(d, a.sFieldPos)});
    }
    d->prevView = d->cls.usViewID;
    d->prevClass = d->indexClass;
    // The old tables are parked by pointer, not copied. Clearing the pointers in d->cls afterwards
    // matters: restore frees whatever d->cls holds, and without the clearing that would be the
    // parked tables themselves.
    d->savedAttrs = d->cls.pAttrs;
    d->savedAttrCount = d->cls.sAttrCount;
    d->savedFields = d->cls.pFields;
    d->savedFieldCount = d->cls.sFieldCount;
    // Has to run before the form is rebuilt, while the frame still has the place and size the user
    // gave it.
    StoreIndexFormSize(d);
    d->cls.usViewID = view;
    d->indexClass = newClass;
    d->cls.pAttrs = nullptr;
    d->cls.pFields = nullptr;
    d->cls.sAttrCount = d->cls.sFieldCount = 0;
    // Undoes the switch while the form itself is still untouched: drops what the failed build left
    // behind, then returns the parked tables, view and class to d->cls. It must not be used once
    // the parked tables have been freed.
    auto restore = [&] {
        DA_FREE(d->cls.pAttrs);
        DA_FREE(d->cls.pFields);
        d->cls.usViewID = d->prevView;
        d->indexClass = d->prevClass;
        d->cls.pAttrs = d->savedAttrs;
        d->cls.sAttrCount = d->savedAttrCount;
        d->cls.pFields = d->savedFields;
        d->cls.sFieldCount = d->savedFieldCount;
        d->savedAttrs = nullptr;
        d->savedFields = nullptr;
        d->savedAttrCount = d->savedFieldCount = 0;
    };
    if (FrmBuildFields(d->session, &d->cls, 0) != 1) {
        Log(__LINE__, kMsgStep);
        restore();
        return false;
    }
    // From here on the form itself has been worked on with the new fields, so a failure is no
    // longer rolled back. The parked tables are given up and the form is reset.
    if (!InitForm(d, 0) || RebuildSession(d->form, d->formDef, nullptr, d->cls.pFields, nullptr) != 0) {
        Log(__LINE__, kMsgStep);
        Log(__LINE__, kMsgForm);
        DA_FREE(d->savedAttrs);
        DA_FREE(d->savedFields);
        d->savedAttrs = nullptr;
        d->savedFields = nullptr;
        ResetIndexForm(d);
        return false;
    }
    // Defaults go in before the remembered values, so a typed value wins. With default "A", a
    // remembered "B" ends as "B"; an empty remembered value is skipped and "A" stays.
    if (!SetFormDefaultValues(d))
        Log(__LINE__, kMsgStep);
    for (const Kept &k : kept) {
        if (k.value.empty())
            continue;
        for (SHORT i = 0; i < d->cls.sAttrCount; ++i) {
            const FRMATTRENTRY &a = d->cls.pAttrs[i];
            if (a.usAttrId != k.attr || a.sFieldPos < 0)
                continue;
            // The new field's own limit bounds the copy, because the same attribute may have a
            // shorter field here.
            FMFIELDSTRUCT &f = d->cls.pFields[a.sFieldPos];
            if (f.pszValue)
                StrCopy(f.pszValue, k.value.c_str(), static_cast<uint16_t>(f.sTextLimit + 1));
        }
    }
    SendData(d->form, kNoChange, kNoChange, nullptr);
    // Posted, not sent, so the focus moves only after the message now being handled is finished.
    WinPostMsg(d->self, WM_IFM_SETFOCUSONE, MPVOID, MPVOID);
    // The new tables are in use and nothing refers to the old ones any more, so the parked pair is
    // released and its pointers and counts are cleared.
    DA_FREE(d->savedAttrs);
    DA_FREE(d->savedFields);
    d->savedAttrs = nullptr;
    d->savedFields = nullptr;
    d->savedAttrCount = d->savedFieldCount = 0;
    d->prevView = view;
    d->prevClass = newClass;
    CloseIndexErrObject(d->errClient);
    // These flags are only ever raised here. Going back to the first class does not lower them.
    if (classChanged) {
        d->modified = 1;
        d->classChanged = 1;
    }
    if (viewChanged)
        d->viewChanged = 1;
    SetIndexFormCaption(d);
    return true;
}

// Passes the value of the name field to the window d->low. Field 0 forces this; any other field
// does so only if it is the name field. A view without a readable name setting, or whose name
// attribute has no field, is logged and the window keeps its name.
void ChangeItemName(IfData *d, SHORT field)
{
    USHORT attr = 0;
    if (!GetNameFieldId(d->session, d->cls.usViewID, &attr)) {
        Log(__LINE__, kMsgValue);
        return;
    }
    const FRMATTRENTRY *a = AttrOf(d, attr);
    if (!a || a->sFieldPos < 0) {
        Log(__LINE__, kMsgNameField);
        return;
    }
    // The message carries a pointer into the form's buffer. That works because WinSendMsg returns
    // only when the receiver is done with it.
    if (field == 0 || field == a->sFieldPos)
        WinSendMsg(d->low, WM_DM_CHANGENAME, MPFROMP(const_cast<char *>(FieldValue(d, a->sFieldPos))), MPVOID);
}

// Looks up the name of the current view, tells the window ring about it and then puts it in the
// frame's title. Without the name neither is touched and the result is false.
bool SetIndexFormCaption(IfData *d)
{
    RCSTRUCT rc{};
    const LONG r = ZarUdiGetClassInfo(d->session, FM_CLASSTYPE_VIEW, d->cls.usViewID, nullptr, &rc);
    if (r != 0 || !rc.ulParam1) {
        Log(__LINE__, kMsgCaption, static_cast<ULONG>(r));
        return false;
    }
    char view[FRM_NAME_SIZE] = {};
    // The name lies inside the library's block, so it is copied out before FreeLib releases that
    // block.
    StrCopy(view, reinterpret_cast<const CLASSINFOSTRUCT *>(rc.ulParam1)->szClassName, sizeof view);
    FreeLib(d->session, rc.ulParam1);
    // The ring learns the new class under the window's own item.
    static const auto change = [] {
        // Runs once, on the first caption set, and keeps the outcome for the life of the process.
        // If the module or its entry point is missing the pointer stays null: the ring is skipped
        // from then on, while the title is still set.
        PFN p = nullptr;
        HMODULE m = 0;
        char fail[64] = {};
        if (DosLoadModule(fail, sizeof fail, "KQZORM", &m) != 0 || DosQueryProcAddr(m, 0, "MDVChangeItem", &p) != 0)
            return static_cast<ULONG (*)(MDVRINGITEM)>(nullptr);
        return reinterpret_cast<ULONG (*)(MDVRINGITEM)>(reinterpret_cast<void (*)()>(p));
    }();
    if (change) {
        MDVRINGITEM ring{};
        DMUIDINFO info{};
        // The window fills in info before WinSendMsg returns, so the item id can be copied on the
        // next line.
        WinSendMsg(d->low, WM_DM_QUERYUID, MPFROMP(&info), MPVOID);
        std::memcpy(ring.achItemID, info.uid, UID_LENGTH);
        ring.hwnd = d->low;
        ring.usStatus = MDV_STATUS_CLASSCHG;
        StrCopy(ring.szClassName, view, sizeof ring.szClassName);
        change(ring);
    }
    char title[DA_MESSAGE_SIZE] = {};
    if (!GetMessage(kStrCaption, title, 0, view, nullptr)) {
        Log(__LINE__, kMsgNoString, kStrCaption);
        return false;
    }
    // The title belongs to the frame, the parent of the form window. With no form yet there is
    // nothing to set, and that still counts as success.
    if (const HWND frame = d->form ? WinQueryWindow(d->form, QW_PARENT) : 0)
        WinSetWindowText(frame, title);
    return true;
}

// Records the frame's position in d->pos. If there is no frame, or its position cannot be read,
// the last recorded one stays.
void StoreIndexFormSize(IfData *d)
{
    const HWND frame = d->form ? WinQueryWindow(d->form, QW_PARENT) : 0;
    if (!frame)
        return;
    SWP now{};
    if (!WinQueryWindowPos(frame, &now))
        return;
    // For a minimized or maximized frame the queried rectangle is that of the icon or the full
    // screen. The normal rectangle is taken from the frame's restore words instead, and the
    // minimize or maximize flag is kept beside it.
    if (now.fl & (SWP_MINIMIZE | SWP_MAXIMIZE)) {
        const ULONG keep = now.fl & (SWP_MINIMIZE | SWP_MAXIMIZE);
        // The window words are unsigned 16-bit values, while a frame may lie partly off the
        // screen. The cast through SHORT restores the sign: 0xFFF8 becomes -8, where a direct
        // widening would give 65528.
        now.x = static_cast<LONG>(static_cast<SHORT>(WinQueryWindowUShort(frame, QWS_XRESTORE)));
        now.y = static_cast<LONG>(static_cast<SHORT>(WinQueryWindowUShort(frame, QWS_YRESTORE)));
        now.cx = static_cast<LONG>(static_cast<SHORT>(WinQueryWindowUShort(frame, QWS_CXRESTORE)));
        now.cy = static_cast<LONG>(static_cast<SHORT>(WinQueryWindowUShort(frame, QWS_CYRESTORE)));
        now.fl = keep;
    } else {
        now.fl = SWP_MOVE | SWP_SIZE;
    }
    d->pos = now;
}

// Fills the field buffers from the defaults the user saved for this view. Nothing reaches the form
// until a later SendData. Missing or unreadable defaults do not fail the call; the fields then
// keep what they hold.
bool SetFormDefaultValues(IfData *d)
{
    // Room for the largest saved string: with three attributes 3 * 271 + 12 = 825 bytes. The
    // buffer is zeroed and one byte longer than the size passed on, so the text is terminated even
    // when it fills that size.
    const size_t size = static_cast<size_t>(d->cls.sAttrCount) * kDefaultValueSize + kDefaultHead;
    std::vector<char> buf(size + 1, 0);
    USHORT rc = 0;
    if (ReadConfig(d->session, AUCF_GROUP_USER, kCnfFieldDefaults, d->cls.usViewID, buf.data(), static_cast<LONG>(size),
                   &rc)) {
        USHORT count = 0;
        PREFPAIR *pairs = nullptr;
        if (ParsePrefString(buf.data(), &count, &pairs) != 0) {
            Log(__LINE__, kMsgValue);
        } else {
            // Pairs are matched by attribute id, not by position, so saved defaults still fit
            // after the field order has changed. The first pair for an attribute is used.
            for (SHORT i = 0; i < d->cls.sAttrCount; ++i) {
                const FRMATTRENTRY &a = d->cls.pAttrs[i];
                if (a.sFieldPos < 0)
                    continue;
                FMFIELDSTRUCT &f = d->cls.pFields[a.sFieldPos];
                for (USHORT k = 0; k < count; ++k)
                    if (pairs[k].usId == a.usAttrId && f.pszValue) {
                        StrCopy(f.pszValue, pairs[k].szText, static_cast<uint16_t>(f.sTextLimit + 1));
                        break;
                    }
            }
            // ParsePrefString allocated the pairs; their texts have been copied into the fields by
            // now.
            DA_FREE(pairs);
        }
    } else if (rc != AUCF_RC_NOT_SET && rc != AUCF_RC_NO_VALUE) {
        // Having saved no defaults is the normal case and stays out of the log; other read errors
        // are noted.
        Log(__LINE__, kMsgConfig, rc);
    }
    // Runs on every path and after the defaults, so field 0 ends up with the class text whatever
    // was loaded.
    SetClassField(d);
    return true;
}

// Empties the attribute fields in place and leaves the class in field 0 alone. Without attributes
// nothing is marked as modified, but the name step at the end still runs.
bool ClearFields(IfData *d, SHORT focus)
{
    if (d->cls.sAttrCount > 0) {
        for (SHORT i = 0; i < d->cls.sAttrCount; ++i) {
            const FRMATTRENTRY &a = d->cls.pAttrs[i];
            if (a.sFieldPos > 0 && d->cls.pFields[a.sFieldPos].pszValue)
                d->cls.pFields[a.sFieldPos].pszValue[0] = 0;
        }
        d->modified = 1;
        // Only the error bit is taken off; the other status bits of each field stay as they are.
        for (SHORT i = 1; i < d->cls.sFieldCount; ++i)
            if (d->cls.pFields[i].pulStatus)
                *d->cls.pFields[i].pulStatus &= ~FMS_ERROR;
        // The requested focus is used only when a field besides the class exists; otherwise the
        // focus goes to field 0.
        if (SendData(d->form, d->cls.sFieldCount >= 2 ? focus : 0, 0, nullptr) != 0) {
            Log(__LINE__, kMsgForm);
            MsgDisplayError(d->self, kStrClassTitle, nullptr, static_cast<uint16_t>(kMsgClearFailed), MB_ERROR,
                            kHelpClearFailed, nullptr);
            return false;
        }
    }
    // The name field has just been emptied too, so the window has to learn its new name. While the
    // form is busy this is left out.
    if (!d->busy)
        ChangeItemName(d, 0);
    return true;
}

namespace {

// Stores the view itself as the value and passes no key, so there is one default class per user,
// unlike the field defaults, which are keyed by view.
bool SetClassDefault(IfData *d)
{
    const USHORT view = d->cls.usViewID;
    RCSTRUCT rc{};
    if (AuCnfPutVal(d->session, AUCF_GROUP_USER, kCnfDefaultView, nullptr, nullptr, &view, sizeof view, &rc) != 0) {
        Log(__LINE__, kMsgConfig);
        return false;
    }
    return true;
}

// The counterpart of SetFormDefaultValues: collects an id and text pair for every attribute that
// has a field and stores them as one string under the current view. Empty fields are stored as
// well, so saving replaces the earlier defaults as a whole.
bool SetFieldDefaults(IfData *d)
{
    std::vector<PREFPAIR> pairs;
    for (SHORT i = 0; i < d->cls.sAttrCount; ++i) {
        const FRMATTRENTRY &a = d->cls.pAttrs[i];
        if (a.sFieldPos < 0)
            continue;
        PREFPAIR p{};
        p.usId = a.usAttrId;
        StrCopy(p.szText, FieldValue(d, a.sFieldPos), static_cast<uint16_t>(kDefaultTextMax + 1));
        pairs.push_back(p);
    }
    char *text = nullptr;
    // Success needs both a zero result and a text, as the text is measured with strlen further
    // down.
    bool ok = BuildPrefString(&text, static_cast<uint16_t>(pairs.size()), pairs.data()) == 0 && text;
    if (!ok) {
        Log(__LINE__, kMsgValue);
    } else {
        RCSTRUCT rc{};
        const USHORT key = d->cls.usViewID;
        ok = AuCnfPutVal(d->session, AUCF_GROUP_USER, kCnfFieldDefaults, &key, nullptr, text,
                         static_cast<LONG>(std::strlen(text) + 1), &rc) == 0;
        if (!ok)
            Log(__LINE__, kMsgConfig);
    }
    DA_FREE(text);
    if (!ok)
        MsgDisplayError(d->self, kStrTitle, nullptr, static_cast<uint16_t>(kMsgDefaults), 0, kHelpDefaults, nullptr);
    return ok;
}

// Offers the saved field order, or the class's own, for editing, stores the result for the view
// and rebuilds the form with it.
void FieldOrder(IfData *d)
{
    char order[kOrderSize + 1] = {};
    USHORT rc = 0;
    const bool read = ReadConfig(d->session, AUCF_GROUP_USER, kCnfFieldOrder, d->cls.usViewID, order, kOrderSize, &rc);
    if (!read && rc != AUCF_RC_NOT_SET && rc != AUCF_RC_BUFFER_SMALL)
        return;
    const std::string question = LoadText(d, kStrTitle);
    // With no order saved yet the dialog starts from the order in which the class lists its
    // attributes. If the class information cannot be read, the id list is empty.
    if (!read && rc == AUCF_RC_NOT_SET) {
        RCSTRUCT crc{};
        std::vector<USHORT> ids;
        if (ZarUdiGetClassInfo(d->session, FM_CLASSTYPE_VIEW, d->cls.usViewID, nullptr, &crc) == 0 && crc.ulParam1) {
            const auto *ci = reinterpret_cast<const CLASSINFOSTRUCT *>(crc.ulParam1);
            for (USHORT i = 0; ci->pClassAttrStruct && i < ci->usNbrAttrIds; ++i)
                ids.push_back(ci->pClassAttrStruct[i].usAttrId);
        }
        FreeLib(d->session, crc.ulParam1);
        StrCopy(order, ClassOrderText(ids).c_str(), sizeof order);
    }
    // Only 1 means a changed order. Unchanged (0) and a dialog that could not be loaded (-1) both
    // leave the setting and the form as they are.
    if (RunFieldOrderDialog(d->self, order, sizeof order, question.c_str(), d->session) != 1)
        return;
    RCSTRUCT prc{};
    const USHORT key = d->cls.usViewID;
    AuCnfPutVal(d->session, AUCF_GROUP_USER, kCnfFieldOrder, &key, nullptr, order,
                static_cast<LONG>(std::strlen(order) + 1), &prc);
    // The order is not handed over, so it has to be stored first. Asking for the view already
    // shown rebuilds the fields and carries the typed values across.
    ChangeDocClass(d, d->cls.usViewID);
}

} // namespace

// Sets the items each time a menu is about to open, because selection, clipboard and busy state
// change between openings. Passing true to DisableMenuItem greys an item out.
void ProcessInitMenu(IfData *d, USHORT id, HWND menu)
{
    if (id == kMenuEdit) {
        const bool readOnly = !d->updateMode || d->busy || (d->state & kSaving);
        // Needed just to learn whether anything is marked; the returned block is freed at once.
        char *marked = d->form ? QueryMarkedText(d->form, nullptr) : nullptr;
        const bool selected = marked && *marked;
        DA_FREE(marked);
        ULONG info = 0;
        const bool clip = WinQueryClipbrdFmtInfo(d->hab, CF_TEXT, &info);
        DisableMenuItem(menu, kCmdCut, !selected || readOnly);
        // Copy does not alter the item, so it depends on the selection alone, while cut also needs
        // an editable form.
        DisableMenuItem(menu, kCmdCopy, !selected);
        DisableMenuItem(menu, kCmdPaste, !clip || readOnly);
        DisableMenuItem(menu, kCmdClear, !selected || readOnly);
        DisableMenuItem(menu, kCmdClearFields, readOnly);
    } else if (id == kMenuOptions || id == kMenuOptions2 || id == kMenuOptionsBar) {
        // One field means that only the class is on the form, so there is nothing to order and
        // there are no values to keep as defaults.
        const bool few = d->cls.sFieldCount <= 1;
        DisableMenuItem(menu, kCmdFieldOrder, d->busy || few);
        const bool noDefaults = d->busy || few || (d->noIndex && !d->classChanged);
        DisableMenuItem(menu, kCmdClassDefault, noDefaults);
        DisableMenuItem(menu, kCmdFieldDefaults, noDefaults);
    }
}

void ProcIndexFormCmd(IfData *d, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // The general help topics are asked of the parent window's help instance, the form's own panel
    // of this window's.
    const HWND parentHelp = WinQueryWindow(d->self, QW_PARENT);
    switch (SHORT1FROMMP(mp1)) {
    case kCmdCut: ToClipboard(d, true); break;
    case kCmdCopy: ToClipboard(d, false); break;
    case kCmdPaste: InsertText(d->form, nullptr); break;
    case kCmdClear: DeleteMarkedText(d->form, nullptr); break;
    case kCmdClearFields: ClearFields(d, 1); break;
    case kCmdHelp: HelpOf(d->self, HM_DISPLAY_HELP, kHelpPane); break;
    case kCmdFieldDefaults: SetFieldDefaults(d); break;
    case kCmdFieldOrder: FieldOrder(d); break;
    case kCmdClassDefault: SetClassDefault(d); break;
    case kCmdHelpForHelp: HelpOf(parentHelp, HM_DISPLAY_HELP, 0); break;
    case kCmdHelpIndex: HelpOf(parentHelp, HM_HELP_INDEX, 0); break;
    case kCmdHowDoI: HelpOf(parentHelp, HM_DISPLAY_HELP, kHelpHowDoI); break;
    // Commands not known here go on to d->low with their parameters unchanged.
    default: PassMessage(d->low, msg, mp1, mp2); break;
    }
}

// Returns 1 for a changed order, 0 for an unchanged one and -1 when the dialog could not be
// loaded. The caller's buffer is written only in the first case.
int RunFieldOrderDialog(HWND owner, char *order, size_t size, const char *question, SIMSESSION *h)
{
    // The contents pane's module carries the dialog and its move buttons.
    using Profile = ULONG (*)(HWND, char *, const char *, SIMSESSION *);
    static std::once_flag once;
    static Profile profile = nullptr;
    // One attempt is made per process. A failed load returns normally, which counts as done for
    // call_once, so it is not tried again and later calls get -1.
    std::call_once(once, [] {
        HMODULE m = 0;
        char fail[64] = {};
        if (DosLoadModule(fail, sizeof fail, "KQZOTC", &m) != 0)
            return;
        PFN p = nullptr;
        if (DosQueryProcAddr(m, 0, "PlixProfileForm", &p) == 0)
            profile = reinterpret_cast<Profile>(reinterpret_cast<void (*)()>(p));
    });
    if (!profile)
        return -1;
    std::string text(order, strnlen(order, size));
    // The dialog edits this copy, so a cancelled dialog cannot leave a half-edited order behind.
    std::vector<char> work(size, 0);
    std::memcpy(work.data(), text.c_str(), text.size());
    // Only the low half of the answer is read: the dialog may answer a 16-bit code.
    const bool changed = (profile(owner, work.data(), question, h) & 0xFFFF) == 1;
    if (changed)
        StrCopy(order, work.data(), static_cast<uint16_t>(size));
    return changed ? 1 : 0;
}

} // namespace kqz::ifm
