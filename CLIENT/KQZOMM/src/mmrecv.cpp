// The receive windows of the mail manager: the receive dialog over the
// inbox, the attachment format dialog, and the receive thread that stores
// each chosen message in the library, everything of a message undone when
// one of its steps fails. The inbox is read and changed on the VIM thread;
// the receive thread waits on its own event for the person's choice.
#include "mmrecv.h"
#include "mmcont.h"
#include "mmrecvcore.h"

#include "kqzaucf.h"
#include "kqzaucfrec.h"
#include "kqzaumem.h"
#include "kqzauoim.h"
#include "kqzaumsg.h"
#include "kqzautrace.h"
#include "kqzauwin.h"
#include "kqzcifimp.h"
#include "kqzowb.h"

#include "kqz/dos_file.h"
#include "kqz/dos_nls.h"
#include "kqz/dos_proc.h"
#include "kqz/dos_queue.h"
#include "kqz/dos_sem.h"
#include "kqz/kqzroot.h"

#include <cstring>
#include <string>
#include <vector>

namespace kqz::mm {

namespace {

// Receives chosen messages through two dialogs and one worker thread that share a MailRequest. The
// receive dialog loads settings, baskets and class attributes, has the VIM thread list the inbox,
// then opens the format dialog and starts the worker. For each message the worker sends the format
// dialog a ReceiveRecord, waits on the request's event, and reads the person's decision from
// answer before storing. Cancel flags are looked at between steps, and whoever sets one during a
// wait must also post the event. The receive dialog's WM_DESTROY waits for the worker before it
// frees the request's data.
constexpr ULONG kDlgFormats = 33090;
constexpr ULONG kIdOneDocument = 33072, kIdFolderEach = 33073, kIdNoBasket = 33075, kIdToBasket = 33076,
                kIdBaskets = 33077, kIdRefresh = 33080, kIdDelete = 33081, kIdReceive = 33082, kIdUnread = 33083,
                kIdOther = 0xFFFF;
constexpr ULONG kIdFmtStatus = 33092, kIdFmtSubject = 33094, kIdFmtSender = 33096, kIdFmtInterchange = 33098,
                kIdFmtClass = 33099, kIdFmtClasses = 33100, kIdFmtByName = 33101, kIdFmtApply = 33104,
                kIdFmtSkip = 33106;
constexpr USHORT kStrCaptionRcv = 33206, kStrTitle = 33207, kStrFirstStatus = 33208, kStrNoBasket = 33209,
                 kStrAttrText = 33210, kStrStatusMessage = 33241, kStrStatusStoring = 33242, kStrStatusReady = 33243;
constexpr USHORT kIconMail = 24018, kPrivAddToBasket = 169, kDocumentClass = 6, kAttrText = 40, kAttrUser = 41,
                 kAttrStamp = 42;
constexpr ULONG kMsgStopPending = 2940, kMsgNoEnvironment = 6986, kMsgRefreshFailed = 6970, kMsgNoClasses = 6920,
                kMsgNoBaskets = 6921, kMsgNoClass6 = 6922, kMsgNoClassInfo = 6924, kRcNoClassInfo = 6065;
constexpr ULONG kMsgInitDone = 33322, kMsgFailedReceive = 4492;
constexpr ULONG kKeysHelpQuery = 560, kKeysHelpPanel = 10542;
constexpr USHORT kSubjectLimit = 1024, kSenderLimit = 255;
// Values of the request's answer field while the format dialog is asked. The same field later
// carries a message box's MBID value, so the worker sets it to 0 before each use.
constexpr SHORT kAnswerFailed = -1, kAnswerReceive = 1, kAnswerSkip = 2;
constexpr ULONG kBasketAction = 60001;
// After WM_CLOSE the format dialog stays up for this many milliseconds, until the timer destroys
// it.
constexpr ULONG kProgressCloseWaitMs = 500, kCloseTimer = 1;

// Library calls hand back results in this structure (ulParam1, ulParam2, usParam), so each call
// gets a fresh, zeroed one with its identifier filled in. Reusing one could leave an earlier
// call's pointer to be read as a new result.
RCSTRUCT Rc()
{
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    return rc;
}

USHORT ShowError(HWND owner, ULONG msg, USHORT style = MB_OK)
{
    return MsgDisplayError(owner, kStrCaptionRcv, nullptr, static_cast<USHORT>(msg), style, static_cast<USHORT>(msg),
                           nullptr);
}

// A status text with its markers %0 and %1 filled in.
std::string Status(HMODULE res, USHORT id, unsigned m0, unsigned m1)
{
    std::string s = LoadText(res, id);
    // Each marker is replaced once, at its first place, and a missing one is passed over. With 3
    // and 7, "%0 of %1" becomes "3 of 7".
    for (const auto &[mark, value] : {std::pair{"%0", m0}, std::pair{"%1", m1}})
        if (const size_t at = s.find(mark); at != std::string::npos)
            s.replace(at, 2, std::to_string(value));
    return s;
}

// Library results arrive as integers in ulParam1, hence the casts at the callers. A null block is
// passed over, so callers need no test of their own.
void FreeLibraryBlock(SIMSESSION *s, void *p)
{
    if (p) {
        RCSTRUCT rc = Rc();
        ZarUdiFree(s, p, &rc);
    }
}

// ---- settings -----------------------------------------------------------

void GetSaved(MailRequest *r)
{
    // Fills the request's choices from the saved record. A failed read is logged, and it leaves c
    // empty just as a record that can't be converted does; both end in the default ReceiveChoices,
    // so the dialog can open without saved settings.
    std::vector<uint8_t> record(aucf::kReceiveMailLen);
    RCSTRUCT rc = Rc();
    std::optional<ReceiveChoices> c;
    if (const USHORT g = AuCnfGetVal(r->session, AUCF_GROUP_USER, AUCF_RECEIVE_MAIL, nullptr, nullptr, record.data(),
                                     static_cast<LONG>(record.size()), &rc);
        g != 0)
        Log(kSource, __LINE__, kLogSettings, g, "AuCnfGetVal");
    else
        c = ReceiveChoicesFromRecord(record);
    const ReceiveChoices choices = c ? *c : ReceiveChoices{};
    r->formatChoice = static_cast<SHORT>(choices.format);
    r->formatClass = choices.contentClass;
    r->addToBasket = choices.addToBasket;
    r->basketId = choices.basketId;
    r->folderPerMessage = choices.folderPerMessage;
    r->unreadFilter = choices.unreadOnly ? 1 : 0;
}

// The counterpart of GetSaved. A failed write is only logged: the current choices stay in the
// request, and the receive goes on with them.
void PutSaved(MailRequest *r)
{
    ReceiveChoices c;
    c.format = static_cast<uint16_t>(r->formatChoice);
    c.contentClass = r->formatClass;
    c.addToBasket = r->addToBasket;
    c.basketId = r->basketId;
    c.folderPerMessage = r->folderPerMessage;
    c.unreadOnly = r->unreadFilter != 0;
    const std::vector<uint8_t> record = RecordFromReceiveChoices(c);
    RCSTRUCT rc = Rc();
    if (const USHORT p = AuCnfPutVal(r->session, AUCF_GROUP_USER, AUCF_RECEIVE_MAIL, nullptr, nullptr, record.data(),
                                     static_cast<LONG>(record.size()), &rc);
        p != 0)
        Log(kSource, __LINE__, kLogSettings, p, "AuCnfPutVal");
}

// ---- the receive dialog's set-up ----------------------------------------

bool FillWorkbasketListBox(HWND d, MailRequest *r)
{
    // Lists the baskets the person may add to. A failed query counts as an empty list. False is
    // returned only when a list box insertion fails; the table already belongs to the request by
    // then and goes with FreeRcvRequestMemory.
    WinSendDlgItemMsg(d, kIdBaskets, LM_DELETEALL, MPVOID, MPVOID);
    ULONG count = 0;
    WBLISTENTRY *table = nullptr;
    if (GetListOfWorkbaskets(r->session, &count, &table) != 0) {
        count = 0;
        table = nullptr;
    }
    // The request owns the whole table, including baskets that don't get listed, because item
    // handles refer to places in it.
    r->baskets = table;
    r->basketCount = count;
    bool any = false;
    for (ULONG i = 0; i < count; ++i) {
        RCSTRUCT rc = Rc();
        if (const LONG q = Qx3QueryPrivBuffer(table[i].szWorkBasketPrivString, kPrivAddToBasket, &rc); q != 0) {
            Log(kSource, __LINE__, kLogLibrary, static_cast<ULONG>(q), "Qx3QueryPrivBuffer");
            continue;
        }
        // usParam is 0 when the privilege is missing, and the basket is left out. From here on
        // list position and table position can differ: if table entry 0 is left out, list item 0
        // has handle 2.
        if (!rc.usParam)
            continue;
        const SHORT at = SHORT1FROMMR(
            WinSendDlgItemMsg(d, kIdBaskets, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(table[i].szName)));
        if (at < 0)
            return false;
        // A handle holds 32 bits: the entry's place in the table, counted from 1.
        WinSendDlgItemMsg(d, kIdBaskets, LM_SETITEMHANDLE, MPFROMSHORT(at), MPFROMLONG(i + 1));
        any = true;
    }
    // The placeholder item gets no handle, so BasketAt returns null for it. SelectedBasket and
    // EnableRcvDlgControls rely on that to tell it from a real basket.
    if (!any) {
        WinSendDlgItemMsg(d, kIdBaskets, LM_INSERTITEM, MPFROMSHORT(LIT_END),
                          MPFROMP(LoadText(r->resource, kStrNoBasket).c_str()));
        EnableControl(d, kIdToBasket, false);
        EnableControl(d, kIdBaskets, false);
    }
    WinSendDlgItemMsg(d, kIdBaskets, LM_SELECTITEM, MPFROMSHORT(0), MPFROMSHORT(TRUE));
    return true;
}

// Turns a list position into a table entry through the item's handle. With 5 baskets, handle 3
// gives baskets[2]; 0, or anything above 5, gives null. The pointer is good only while the request
// keeps its table.
const WBLISTENTRY *BasketAt(HWND d, SHORT i)
{
    const MailRequest *r = RequestOf(d);
    const ULONG n = LONGFROMMR(WinSendDlgItemMsg(d, kIdBaskets, LM_QUERYITEMHANDLE, MPFROMSHORT(i), MPVOID));
    return r && n > 0 && n <= r->basketCount ? &r->baskets[n - 1] : nullptr;
}

const WBLISTENTRY *SelectedBasket(HWND d)
{
    const SHORT s = SHORT1FROMMR(WinSendDlgItemMsg(d, kIdBaskets, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID));
    // LIT_NONE is negative, so no selection ends here.
    if (s < 0)
        return nullptr;
    return BasketAt(d, s);
}

// Loads the attributes of the request's index class and builds the list that NewItem passes with
// each new item. Set indexClass before calling. Failures are shown and logged here, and the
// nonzero result tells the caller to stop without another message.
ULONG GetIndexClassAttrs(HWND owner, MailRequest *r)
{
    RCSTRUCT rc = Rc();
    const LONG c = ZarUdiGetClassInfo(r->session, 1, r->indexClass, nullptr, &rc);
    if (c != 0 || !rc.ulParam1) {
        ShowError(owner, static_cast<ULONG>(c) == kRcNoClassInfo ? kMsgNoClassInfo : kMsgNoClass6);
        Log(kSource, __LINE__, kLogLibrary, static_cast<ULONG>(c), "ZarUdiGetClassInfo");
        // A call that succeeds but brings no block must still count as a failure, so 0 is replaced
        // by a message number.
        return c != 0 ? static_cast<ULONG>(c) : kMsgNoClass6;
    }
    const auto *info = reinterpret_cast<const CLASSINFOSTRUCT *>(rc.ulParam1);
    ULONG result = 0;
    // A class without attributes is refused, because items are created from its attribute list.
    if (info->usNbrAttrIds == 0 || !info->pClassAttrStruct) {
        ShowError(owner, kMsgNoClass6);
        Log(kSource, __LINE__, kMsgNoClass6, kMsgNoClass6, nullptr);
        result = kMsgNoClass6;
    }
    r->attrs.clear();
    for (USHORT i = 0; result == 0 && i < info->usNbrAttrIds; ++i) {
        RCSTRUCT arc = Rc();
        const USHORT id = info->pClassAttrStruct[i].usAttrId;
        const LONG a = ZarUdiGetAttrInfo(r->session, id, nullptr, &arc);
        if (a != 0 || !arc.ulParam1) {
            ShowError(owner, kMsgNoClass6);
            Log(kSource, __LINE__, kLogLibrary, static_cast<ULONG>(a), "ZarUdiGetAttrInfo");
            result = a != 0 ? static_cast<ULONG>(a) : kMsgNoClass6;
            break;
        }
        AttrSlot slot;
        slot.id = id;
        slot.type = reinterpret_cast<const ATTRINFOSTRUCT *>(arc.ulParam1)->usAttrType;
        r->attrs.push_back(slot);
        FreeLibraryBlock(r->session, reinterpret_cast<void *>(arc.ulParam1));
    }
    // Reached after a failed attribute query too, since that only breaks out of the loop; the
    // class block is freed either way.
    FreeLibraryBlock(r->session, reinterpret_cast<void *>(rc.ulParam1));
    r->attrList.clear();
    if (result != 0)
        return result;
    // A second loop is needed because attrList stores pointers to the value buffers inside attrs.
    // Adding to attrs while those pointers exist could move the buffers and leave the pointers
    // dangling.
    for (size_t i = 0; i < r->attrs.size(); ++i) {
        AttrSlot &a = r->attrs[i];
        if (a.id == kAttrText)
            std::strncpy(a.value, LoadText(r->resource, kStrAttrText).c_str(), kAttrValueSize - 1);
        else if (a.id == kAttrUser)
            std::memcpy(a.value, r->userId, strnlen(r->userId, kAttrValueSize - 1));
        else if (a.id == kAttrStamp) {
            // Only the position is noted here. StampNow writes the time into this slot before each
            // message is stored.
            r->hasStamp = true;
            r->stampPos = static_cast<USHORT>(i);
        }
        r->attrList.push_back(ATTRLISTSTRUCT{0, a.value, 0, a.id, a.type});
    }
    return 0;
}

// Must run after FillWorkbasketListBox: the To Basket button being disabled is how this function
// learns that no basket is available.
void ResetRcvDlgSettings(HWND d, MailRequest *r)
{
    SetChecked(d, kIdUnread, r->unreadFilter != 0);
    SetChecked(d, r->folderPerMessage ? kIdFolderEach : kIdOneDocument, true);
    if (r->addToBasket && WinIsWindowEnabled(WinWindowFromID(d, kIdToBasket))) {
        SetChecked(d, kIdToBasket, true);
        EnableControl(d, kIdBaskets, true);
        const SHORT n = SHORT1FROMMR(WinSendDlgItemMsg(d, kIdBaskets, LM_QUERYITEMCOUNT, MPVOID, MPVOID));
        // Stays at 0, the first basket, when the saved one is no longer listed.
        SHORT pick = 0;
        for (SHORT i = 0; i < n; ++i) {
            const WBLISTENTRY *e = BasketAt(d, i);
            // The length is bounded by the field size, so a uid that fills its field without a
            // terminator still compares correctly.
            if (e && r->basketId == std::string(e->uid, strnlen(e->uid, sizeof e->uid))) {
                pick = i;
                break;
            }
        }
        WinSendDlgItemMsg(d, kIdBaskets, LM_SELECTITEM, MPFROMSHORT(pick), MPFROMSHORT(TRUE));
    } else {
        SetChecked(d, kIdNoBasket, true);
        EnableControl(d, kIdBaskets, false);
    }
}

// Takes the dialog's state into the request before the worker starts. selectedCount becomes both
// the number of messages the worker has to get through and the total shown in the status texts.
void SetRcvRequestData(HWND d, MailRequest *r)
{
    r->selectedCount = MM_GetNumberOfSelectedContainerItems(d, kIdMessages);
    r->unreadFilter = IsChecked(d, kIdUnread) ? 1 : 0;
    r->folderPerMessage = IsChecked(d, kIdFolderEach);
    r->addToBasket = IsChecked(d, kIdToBasket);
    if (r->addToBasket) {
        if (const WBLISTENTRY *e = SelectedBasket(d)) {
            r->basketId.assign(e->uid, strnlen(e->uid, sizeof e->uid));
            r->basketName.assign(e->szName, strnlen(e->szName, sizeof e->szName));
        } else {
            // With no usable selection the basket step is dropped, and the receive itself goes on.
            r->addToBasket = false;
        }
    }
}

constexpr ULONG kReceiveControls[] = {kIdMessages, kIdRefresh,  kIdDelete,  kIdUnread,  kIdOneDocument, kIdFolderEach,
                                      kIdNoBasket, kIdToBasket, kIdBaskets, kIdReceive, kIdCancel,      kIdOther};

void DisableRcvDlgControls(HWND d)
{
    for (ULONG id : kReceiveControls)
        EnableControl(d, id, false);
}

void EnableRcvDlgControls(HWND d, MailRequest *r)
{
    // The message container, Delete and Receive are left out here, since their state hangs on the
    // list and its selection.
    for (ULONG id : {kIdRefresh, kIdUnread, kIdOneDocument, kIdFolderEach, kIdNoBasket, kIdCancel, kIdOther})
        EnableControl(d, id, true);
    (void)r;
    // Item 0 has a handle only if a real basket was listed; the placeholder has none.
    const bool baskets = BasketAt(d, 0) != nullptr;
    EnableControl(d, kIdToBasket, baskets);
    EnableControl(d, kIdBaskets, baskets && IsChecked(d, kIdToBasket));
}

// Receive and Delete need at least one selected message. Called when the selection changes and
// again after work that had turned the controls off.
void UpdateByMessageSelection(HWND d)
{
    const bool any = MM_GetNumberOfSelectedContainerItems(d, kIdMessages) > 0;
    MM_EnableFirstGroupPB(d, kIdReceive, kIdCancel, any);
    EnableControl(d, kIdDelete, any);
}

// WinSendMsg returns only after the VIM thread has handled the message, so the value is that
// thread's own result. Without its window the caller gets kRcNotInitialised instead.
ULONG SendToVim(ULONG msg, HWND d, MPARAM mp2 = MPVOID)
{
    const HWND vim = VimObjectWindow();
    return vim ? LONGFROMMR(WinSendMsg(vim, msg, MPFROMHWND(d), mp2)) : kRcNotInitialised;
}

// Call only after the worker has ended, since it reads these lists. The class block goes back to
// the library and needs the session; the basket table has a different allocator. Both pointers are
// set to null, so a second call doesn't free them again.
void FreeRcvRequestMemory(MailRequest *r)
{
    r->attrs.clear();
    r->attrList.clear();
    FreeLibraryBlock(r->session, r->classes);
    r->classes = nullptr;
    if (r->baskets) {
        XPlixFree(r->baskets, nullptr, __FILE__, __LINE__);
        r->baskets = nullptr;
    }
    MM_FreeMsgList(r);
}

bool InitialiseReceive(HWND d, MailRequest *r)
{
    // Sets up the dialog step by step. On false, WM_INITDLG posts WM_CLOSE, and WM_DESTROY then
    // releases whatever had been set up. The saved choices and the basket list must both be in
    // place before ResetRcvDlgSettings applies them.
    r->working = 0;
    if (!CreateHelpInstance(d, 0))
        Log(kSource, __LINE__, kLogNoHelp, 0, "CreateHelpInstance");
    r->formatChoice = 2;
    r->addToBasket = true;
    GetSaved(r);
    MM_InitMessagesCnr(r->hab, r->resource, d, kIdMessages);
    MM_SetVimUser(r);
    if (const ULONG e = MM_InitMailEnvironment(); e != 0) {
        ShowError(d, e == kRcVimNotLoaded ? kRcVimNotLoaded : kMsgNoEnvironment);
        return false;
    }
    MM_GetSavedWindowPos(r->session, d, kPosReceive);
    if (!FillWorkbasketListBox(d, r)) {
        ShowError(d, kMsgNoBaskets);
        return false;
    }
    // GetIndexClassAttrs reads this field, so it is set first.
    r->indexClass = kDocumentClass;
    if (GetIndexClassAttrs(d, r) != 0)
        return false;
    MM_EnableFirstGroupPB(d, kIdReceive, kIdCancel, false);
    EnableControl(d, kIdDelete, false);
    ResetRcvDlgSettings(d, r);
    if (HPOINTER icon = WinLoadPointer(HWND_DESKTOP, r->resource, kIconMail))
        WinSendMsg(d, WM_SETICON, MPFROMLONG(icon), MPVOID);
    ULONG ready = 0;
    {
        // Held for the whole synchronous call and released at the end of the block, before an
        // error box could keep it locked.
        std::lock_guard lk(LogonMutex());
        // The pointer travels as a RequestHead, the type FormatDlgProc and ReceiveDlgProc also
        // expect, since converting between base and derived pointers through void would not adjust
        // the address.
        ready = SendToVim(kMsgInitReceive, d, MPFROMP(static_cast<rq::RequestHead *>(r)));
    }
    // The set-up ends without a message box in this case.
    if (ready == kRcLogonFailed)
        return false;
    // An empty inbox lists nothing (the container stays disabled): the
    // dialog still opens, for a refresh later.
    if (ready == kRcNoWindow && r->inbox && r->inbox->count == 0)
        ready = 0;
    if (ready != 0) {
        ShowError(d, ready == kRcVimFailed ? kRcVimFailed : kMsgNoEnvironment);
        return false;
    }
    EU_AddWindowToTaskList(d, LoadText(r->resource, kStrTitle).c_str());
    // Posted, so the dialog is shown only after WM_INITDLG has returned.
    WinPostMsg(d, kMsgInitDone, MPVOID, MPVOID);
    return true;
}

// ---- the receive thread -------------------------------------------------

struct ThreadState {
    MailRequest *r;
    HWND dialog;
};

// The worker asks this between steps, and ImportMessage gets it as its stopped call. The receive
// dialog sets cancel; the format dialog sets formatCancel, as does the worker when that dialog is
// gone or the person chooses Abort.
bool Stopped(const MailRequest *r)
{
    return r->cancel || r->formatCancel || r->closeNow;
}

// Reads a work file whole through the kernel layer.
uint32_t ReadWorkFile(HWND owner, const std::string &path, std::vector<uint8_t> *bytes)
{
    HFILE hf = 0;
    ULONG action = 0;
    if (const ULONG o = EU_DosOpen(owner, path.c_str(), &hf, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS,
                                   OPEN_ACCESS_READONLY | OPEN_SHARE_DENYWRITE, nullptr);
        o != NO_ERROR) {
        Log(kSource, __LINE__, kLogKernel, o, "EU_DosOpen");
        return kRcWorkFile;
    }
    uint32_t result = 0;
    // Reads in blocks of 65536 until a read brings 0 bytes: a file of 70000 bytes takes reads of
    // 65536, 4464 and 0. An empty file gives success with no bytes added.
    std::vector<uint8_t> chunk(65536);
    for (;;) {
        ULONG n = 0;
        const APIRET rd = DosRead(hf, chunk.data(), static_cast<ULONG>(chunk.size()), &n);
        if (rd != NO_ERROR) {
            Log(kSource, __LINE__, kLogKernel, rd, "DosRead");
            result = kRcWorkFile;
            break;
        }
        if (n == 0)
            break;
        bytes->insert(bytes->end(), chunk.begin(), chunk.begin() + n);
    }
    // A read error also leaves the loop by break, so the handle is closed on both ways out.
    DosClose(hf);
    return result;
}

// Used to take back an item after a failure. Its own failure is only logged, so the caller keeps
// the error that led here.
void DeleteItem(SIMSESSION *s, const std::string &id)
{
    RCSTRUCT rc = Rc();
    if (const LONG d = ZarUdiDeleteItem(s, id.c_str(), nullptr, &rc); d != 0)
        Log(kSource, __LINE__, kLogLibrary, static_cast<ULONG>(d), "ZarUdiDeleteItem");
    if (rc.usParam && rc.ulParam1)
        FreeLibraryBlock(s, reinterpret_cast<void *>(rc.ulParam1));
}

uint32_t StorePart(MailRequest *r, const std::string &itemId, const std::string &path, uint32_t cls, uint32_t part,
                   uint32_t kind)
{
    std::vector<uint8_t> bytes;
    if (const uint32_t rd = ReadWorkFile(r->dialog.load(), path, &bytes); rd != 0)
        return rd;
    // The zeroed structure and the copy limited to one byte less than the field together guarantee
    // a terminated item id.
    OBJ obj{};
    obj.ulStruct = OBJ_STRUCT;
    obj.ulPart = part;
    std::strncpy(obj.szItemID, itemId.c_str(), sizeof obj.szItemID - 1);
    SMS sms{};
    sms.ulStruct = SMS_STRUCT;
    RCSTRUCT rc = Rc();
    // data() of an empty vector may be null. An empty work file is therefore stored with a real
    // address and a length of 0.
    static const uint8_t empty = 0;
    const LONG o = ZarUdiStoreNewObject(r->session, &obj, cls, &sms, bytes.empty() ? &empty : bytes.data(),
                                        static_cast<ULONG>(bytes.size()), 0, kind, nullptr, nullptr, &rc);
    if (o != 0)
        Log(kSource, __LINE__, kLogLibrary, static_cast<ULONG>(o), "ZarUdiStoreNewObject");
    return static_cast<uint32_t>(o);
}

// Creates an item with the attribute values as they stand now and returns its id. On failure the
// id is empty and *result is nonzero, also when the call reports success but brings no id.
std::string NewItem(MailRequest *r, USHORT type, uint32_t *result)
{
    RCSTRUCT rc = Rc();
    const LONG c = ZarUdiCreateItem(r->session, type, r->indexClass, static_cast<USHORT>(r->attrList.size()),
                                    r->attrList.empty() ? nullptr : r->attrList.data(), 1, nullptr, &rc);
    if (c != 0 || !rc.ulParam1) {
        Log(kSource, __LINE__, kLogLibrary, static_cast<ULONG>(c), "ZarUdiCreateItem");
        *result = c != 0 ? static_cast<uint32_t>(c) : kLogBadArgument;
        return {};
    }
    // The id is copied before the library's block is freed.
    std::string id = reinterpret_cast<const char *>(rc.ulParam1);
    FreeLibraryBlock(r->session, reinterpret_cast<void *>(rc.ulParam1));
    *result = 0;
    return id;
}

// The host's name of a work file (under the root, no drive letter).
std::string HostOf(const std::string &path)
{
    std::string host = KqzRootDir();
    // With backslashes turned round, "\mail\a.txt" becomes the root followed by "/mail/a.txt".
    for (char c : path)
        host += c == '\\' ? '/' : c;
    return host;
}

// Adapts one inbox message to ImportMessage, which decides the order of the steps and calls back
// through the functions set up here. They capture this function's locals by reference, so they
// must not be kept beyond that call.
uint32_t ImportMailItem(MailRequest *r, MessageRecord &m, std::string *failedName)
{
    ReceivedMessage message;
    message.notePath = m.noteFile ? m.noteFile : "";
    // The walk ends at the count or at the end of the chain, whichever comes first, so the two
    // need not agree.
    int16_t left = m.attachCount;
    for (AttachmentNode *n = m.attachments; n && left > 0; n = n->next, --left)
        message.attachments.push_back(Attachment{n->name, n->workFile, n->formatKind != 0, n->formatCode});
    ReceiveCalls calls;
    calls.createFolder = [&](std::string *id) {
        uint32_t rc = 0;
        *id = NewItem(r, FM_ITEMTYPE_FOLDER, &rc);
        return rc;
    };
    calls.storeNew = [&](const std::string &path, uint32_t cls, std::string *id) -> uint32_t {
        uint32_t rc = 0;
        *id = NewItem(r, FM_ITEMTYPE_DOCUMENT, &rc);
        if (rc != 0)
            return rc;
        // The document exists before its content does. If storing the content fails, the new item
        // is deleted and its id emptied, so the caller has nothing left to undo for this step.
        rc = StorePart(r, *id, path, cls, 0, kKindBase);
        if (rc != 0) {
            DeleteItem(r->session, *id);
            id->clear();
        }
        return rc;
    };
    calls.catalogPart = [&](const std::string &id, const std::string &path, uint32_t cls, uint32_t part,
                            uint32_t kind) { return StorePart(r, id, path, cls, part, kind); };
    calls.importInterchange = [&](const std::string &path, std::vector<Made> *made) -> uint32_t {
        RCSTRUCT rc = Rc();
        const LONG i = Qx3Import(r->session, HostOf(path).c_str(), 0, &rc);
        // The item table is read before the return code is looked at, so items made before a
        // failure still reach the caller through made.
        if (rc.ulParam1) {
            const auto *table = reinterpret_cast<const CIFITEMMAPSTRUCT *>(rc.ulParam1);
            for (uintptr_t k = 0; k < rc.ulParam2; ++k)
                made->push_back(Made{table[k].szItemID, table[k].szFolderID});
            FreeLibraryBlock(r->session, reinterpret_cast<void *>(rc.ulParam1));
        }
        if (i != 0)
            Log(kSource, __LINE__, kLogBadArgument, static_cast<ULONG>(i), "Qx3Import");
        return static_cast<uint32_t>(i);
    };
    calls.addFolderItem = [&](const std::string &folder, const std::string &id) -> uint32_t {
        // The library call takes writable character pointers, so it gets local copies of the const
        // strings.
        std::string f = folder, i = id;
        RCSTRUCT rc = Rc();
        const LONG a = ZarUdiAddFolderItem(r->session, f.data(), i.data(), nullptr, &rc);
        if (a != 0)
            Log(kSource, __LINE__, kLogLibrary, static_cast<ULONG>(a), "ZarUdiAddFolderItem");
        return static_cast<uint32_t>(a);
    };
    calls.addToBasket = [&](const std::string &id) -> uint32_t {
        std::string b = r->basketId, i = id;
        RCSTRUCT rc = Rc();
        const LONG a = Qx3AddWorkBasketItem(r->session, b.data(), i.data(), kBasketAction, 1, nullptr, &rc);
        if (a != 0)
            Log(kSource, __LINE__, kLogLibrary, static_cast<ULONG>(a), "Qx3AddWorkBasketItem");
        return static_cast<uint32_t>(a);
    };
    calls.deleteItem = [&](const std::string &id) { DeleteItem(r->session, id); };
    calls.stopped = [&] { return Stopped(r); };
    const uint32_t result =
        ImportMessage(calls, ReceiveOptions{r->folderPerMessage, r->addToBasket}, message, failedName);
    // What the names decided goes back to the attachments.
    left = m.attachCount;
    size_t i = 0;
    // Follows the chain in the same order as the first walk, so index i matches node n. It runs
    // whatever the result was, and formatKind is only ever raised to 1, never taken back.
    for (AttachmentNode *n = m.attachments; n && left > 0 && i < message.attachments.size(); n = n->next, --left, ++i)
        if (message.attachments[i].interchange)
            n->formatKind = 1;
    return result;
}

// Writes the current time into the slot in place. attrList already points at this buffer, so the
// next NewItem sends the new value without the list being rebuilt. Does nothing when the class has
// no such attribute.
void StampNow(MailRequest *r)
{
    if (!r->hasStamp || r->stampPos >= r->attrs.size())
        return;
    DATETIME dt{};
    DosGetDateTime(&dt);
    char *value = r->attrs[r->stampPos].value;
    std::memset(value, 0, kAttrValueSize);
    BuildTimestamp(dt.year, dt.month, dt.day, dt.hours, dt.minutes, dt.seconds, value, kAttrValueSize - 1, nullptr);
}

// The worker for one press of Receive. It walks the selected messages, has the format dialog
// prepare each one, waits for the person, stores the message and asks what to do on failure.
// Clean-up after the loop runs for success, failure and cancel alike.
void ReceiveMailThread(void *arg)
{
    auto *r = static_cast<MailRequest *>(arg);
    DA_TRACE_ENTER("MM_ReceiveMailThreadProc");
    // A thread needs its own anchor block and message queue before it can send messages to the
    // dialogs' windows.
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, rq::kQueueSize);
    const HWND d = r->dialog.load();
    DisableRcvDlgControls(d);
    r->formatCancel = 0;
    r->working = 1;
    // A nonzero result here or from the semaphore keeps the loop from starting, and control goes
    // straight to the clean-up.
    ULONG result = r->work.Make();
    if (DosCreateEventSem(nullptr, &r->event, 0, FALSE) != NO_ERROR) {
        Log(kSource, __LINE__, kLogKernel, 0, "DosCreateEventSem");
        result = kMsgFailedReceive;
    }
    // The records in container order, with their marks.
    std::vector<MessageCnrRecord *> records;
    for (auto *rec = FirstRecord<MessageCnrRecord>(d, kIdMessages); rec; rec = NextRecord(d, kIdMessages, rec))
        records.push_back(rec);
    MM_ResetSelectedMessages(d, kIdMessages);
    std::vector<MessageMark> marks;
    // marks[i] describes records[i]; the cursor's index is used for both, so the two vectors must
    // keep the same order and length.
    for (MessageCnrRecord *rec : records)
        marks.push_back(MessageMark{(rec->core.flRecordAttr & CRA_SELECTED) != 0, false});
    std::optional<Cursor> at = FirstSelected(marks);
    USHORT remaining = r->selectedCount;
    // Lives outside the loop because the format dialog posts its address to itself and reads it
    // after kMsgPrepareMessage has returned.
    ReceiveRecord rr{};
    while (result == 0 && remaining > 0 && at && !Stopped(r)) {
        MessageCnrRecord *rec = records[at->index];
        ULONG posted = 0;
        // Reset before the message is prepared: a post left over from the previous message can't
        // end this wait, and an answer given from here on isn't lost.
        DosResetEventSem(r->event, &posted);
        std::memset(&rr, 0, sizeof rr);
        rr.position = at->position;
        rr.remaining = remaining;
        rr.firstPass = at->firstPass ? 1 : 0;
        std::strncpy(rr.subject, rec->subject ? rec->subject : "", sizeof rr.subject - 1);
        std::strncpy(rr.sender, rec->sender ? rec->sender : "", sizeof rr.sender - 1);
        rr.listIndex = rec->index;
        std::strncpy(rr.workDir, r->work.Path().c_str(), sizeof rr.workDir - 1);
        r->answer = 0;
        if (HWND f = r->formatDialog.load())
            WinSendMsg(f, kMsgPrepareMessage, MPFROMP(&rr), MPVOID);
        else
            r->formatCancel = 1;
        // Skips the wait if a stop is already known. A cancel that comes during the wait posts the
        // event, so the thread doesn't stay blocked.
        if (!Stopped(r) && DosWaitEventSem(r->event, SEM_INDEFINITE_WAIT) != NO_ERROR)
            result = kMsgFailedReceive;
        const bool skipped = r->answer == kAnswerSkip;
        // The dialog stores refreshError before it posts the event, so the code is there to read.
        if (r->answer == kAnswerFailed)
            result = r->refreshError;
        if (HWND f = r->formatDialog.load())
            MM_DeselectAllContainerItems(f, kIdAttachments);
        std::string failed;
        if (result == 0 && !Stopped(r) && !skipped) {
            if (HWND f = r->formatDialog.load()) {
                MM_SaveSettingsForAttachments(f, kIdAttachments, rec->index, r);
                WinSendMsg(f, kMsgProgress, MPFROMP(&rr), MPVOID);
            }
            // The record holds only an index into the inbox, so it is checked against the current
            // count before use.
            if (MessageRecord *m = r->inbox && rec->index < r->inbox->count ? &r->inbox->messages[rec->index] : nullptr)
                result = StoreReceivedMessage(r, *m, &failed);
        }
        bool retry = false;
        if (result != 0 && !r->cancel && !r->formatCancel) {
            const ReceivePrompt p = PromptForReceiveFailure(result);
            const char *texts[2] = {rr.sender, failed.c_str()};
            r->answer = 0;
            // Sent, not posted: the receive dialog shows the box on its own thread, and its choice
            // is in answer when this returns. The low 16 bits of the first parameter hold the
            // message number, the high 16 the box style.
            WinSendMsg(
                d, kMsgItemError,
                MPFROMLONG((static_cast<ULONG>(p.abortRetryIgnore ? MB_ABORTRETRYIGNORE : MB_OK) << 16) | p.message),
                MPFROMP(texts));
            switch (r->answer) {
            case MBID_ABORT: r->formatCancel = 1; break;
            case MBID_RETRY:
                // Clearing the result keeps the loop alive. With retry set, neither the cursor nor
                // remaining moves, so the same message is prepared again.
                result = 0;
                retry = true;
                break;
            case MBID_IGNORE:
            // An ignored or merely acknowledged failure is cleared, and the loop goes on to the
            // next message.
            case MBID_OK: result = 0; break;
            // Any other choice leaves the result nonzero, which ends the loop.
            default: break;
            }
        }
        if (!retry) {
            if (!skipped) {
                rec->received = 1;
                marks[at->index].received = true;
                // Skipped messages don't count: with three selected, one skipped and two received,
                // remaining is 1 and the loop goes on to offer the skipped one again.
                --remaining;
            }
            if (remaining > 0)
                at = NextSelected(marks, *at);
        }
    }
    EM_DeleteFilesInList(d, r->workFiles);
    EM_FreeFileList(r->workFiles);
    r->workFiles = nullptr;
    // Closed while the event still exists, since the dialog's WM_CLOSE posts it.
    if (HWND f = r->formatDialog.load())
        WinSendMsg(f, WM_CLOSE, MPVOID, MPVOID);
    EnableRcvDlgControls(d, r);
    EnableControl(d, kIdMessages, true);
    UpdateByMessageSelection(d);
    r->working = 0;
    if (r->closeWindow.load() || r->quitPending)
        WinPostMsg(d, WM_CLOSE, MPVOID, MPVOID);
    if (r->event) {
        DosCloseEventSem(r->event);
        r->event = 0;
    }
    DA_TRACE_EXIT("MM_ReceiveMailThreadProc");
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
}

// Lets the worker out of its wait. Set answer or a cancel flag first, because the worker reads
// them as soon as it runs. Without an event nothing happens, and an event already posted is no
// error, as several paths may post before the worker waits again.
void Wake(MailRequest *r)
{
    if (r->event)
        if (const APIRET p = DosPostEventSem(r->event); p != NO_ERROR && p != ERROR_ALREADY_POSTED)
            Log(kSource, __LINE__, kLogKernel, p, "DosPostEventSem");
}

// ---- the attachment format dialog ---------------------------------------

bool FillClassListBox(HWND f, MailRequest *r)
{
    WinSendDlgItemMsg(f, kIdFmtClasses, LM_DELETEALL, MPVOID, MPVOID);
    RCSTRUCT rc = Rc();
    // An empty list counts as failure like an error does, since the dialog needs at least one
    // class to offer.
    if (Qx3ListContentClasses(r->session, FM_CC_LIST_ALL, nullptr, &rc) != 0 || !rc.ulParam1 || rc.ulParam2 == 0)
        return false;
    // The old block is freed only once a new one has arrived. The request owns the new one until
    // the next fill or FreeRcvRequestMemory.
    FreeLibraryBlock(r->session, r->classes);
    r->classes = reinterpret_cast<CONTENTCLASSINFO *>(rc.ulParam1);
    r->classCount = static_cast<ULONG>(rc.ulParam2);
    for (ULONG i = 0; i < r->classCount; ++i) {
        // Items are sorted by name while the table keeps the library's order, so each item's
        // handle records its place in the table, counted from 1.
        const SHORT at = SHORT1FROMMR(WinSendDlgItemMsg(f, kIdFmtClasses, LM_INSERTITEM, MPFROMSHORT(LIT_SORTASCENDING),
                                                        MPFROMP(r->classes[i].szCCName)));
        if (at >= 0)
            WinSendDlgItemMsg(f, kIdFmtClasses, LM_SETITEMHANDLE, MPFROMSHORT(at), MPFROMLONG(i + 1));
    }
    WinSendDlgItemMsg(f, kIdFmtClasses, LM_SELECTITEM, MPFROMSHORT(0), MPFROMSHORT(TRUE));
    return true;
}

// Works like BasketAt, on the class list: handle 1 gives classes[0], and 0 or a handle past the
// count gives null.
const CONTENTCLASSINFO *ClassAt(HWND f, SHORT i)
{
    const MailRequest *r = RequestOf(f);
    const ULONG n = LONGFROMMR(WinSendDlgItemMsg(f, kIdFmtClasses, LM_QUERYITEMHANDLE, MPFROMSHORT(i), MPVOID));
    return r && n > 0 && n <= r->classCount ? &r->classes[n - 1] : nullptr;
}

void ResetFmtDlgSettings(HWND f, MailRequest *r)
{
    // Choice 1 is interchange and 3 is by name; any other value, such as an unexpected saved one,
    // falls to a class from the list.
    const ULONG radio = r->formatChoice == 1 ? kIdFmtInterchange : r->formatChoice == 3 ? kIdFmtByName : kIdFmtClass;
    SetChecked(f, radio, true);
    const SHORT n = SHORT1FROMMR(WinSendDlgItemMsg(f, kIdFmtClasses, LM_QUERYITEMCOUNT, MPVOID, MPVOID));
    SHORT pick = -1, one = -1;
    for (SHORT i = 0; i < n; ++i) {
        const CONTENTCLASSINFO *c = ClassAt(f, i);
        if (!c)
            continue;
        if (c->usContentClsID == r->formatClass && pick < 0)
            pick = i;
        if (c->usContentClsID == 1 && one < 0)
            one = i;
    }
    // The saved class comes first, then class 1, then the first item. If saved class 9 is missing
    // and class 1 is at position 4, position 4 is selected.
    WinSendDlgItemMsg(f, kIdFmtClasses, LM_SELECTITEM,
                      MPFROMSHORT(pick >= 0  ? pick
                                  : one >= 0 ? one
                                             : 0),
                      MPFROMSHORT(TRUE));
    EnableControl(f, kIdFmtClasses, radio == kIdFmtClass);
}

// The counterpart of ResetFmtDlgSettings. formatClass is 0 for the two choices that name no class,
// and falls back to 1 when the list gives no usable selection.
void SetFmtRequestData(HWND f, MailRequest *r)
{
    if (IsChecked(f, kIdFmtInterchange)) {
        r->formatChoice = 1;
        r->formatClass = 0;
    } else if (IsChecked(f, kIdFmtByName)) {
        r->formatChoice = 3;
        r->formatClass = 0;
    } else {
        r->formatChoice = 2;
        const SHORT s =
            SHORT1FROMMR(WinSendDlgItemMsg(f, kIdFmtClasses, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID));
        const CONTENTCLASSINFO *c = s >= 0 ? ClassAt(f, s) : nullptr;
        r->formatClass = c ? c->usContentClsID : 1;
    }
}

// Cancel isn't in this list, so turning these off while a message is prepared or stored leaves it
// usable.
constexpr ULONG kFormatControls[] = {kIdAttachments, kIdFmtInterchange, kIdFmtClass,   kIdFmtClasses,
                                     kIdFmtByName,   kIdFmtApply,       kIdFmtReceive, kIdFmtSkip};

// Procedure of the format dialog. Between messages it waits for the person; the worker drives it
// with kMsgPrepareMessage and kMsgProgress, and it answers through the request's answer field and
// Wake.
MRESULT FormatDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_INITDLG) {
        auto *r = static_cast<MailRequest *>(static_cast<rq::RequestHead *>(PVOIDFROMMP(mp2)));
        WinSetWindowPtr(hwnd, QWL_USER, static_cast<rq::RequestHead *>(r));
        WinSetDlgItemText(hwnd, kIdFmtStatus, LoadText(r->resource, kStrFirstStatus).c_str());
        WinSendDlgItemMsg(hwnd, kIdFmtSubject, EM_SETTEXTLIMIT, MPFROMSHORT(kSubjectLimit), MPVOID);
        WinSendDlgItemMsg(hwnd, kIdFmtSender, EM_SETTEXTLIMIT, MPFROMSHORT(kSenderLimit), MPVOID);
        MM_InitAttachmentsCnr(r->hab, r->resource, hwnd, kIdAttachments);
        MM_GetSavedWindowPos(r->session, hwnd, kPosFormats);
        if (!FillClassListBox(hwnd, r)) {
            ShowError(hwnd, kMsgNoClasses);
            // Posted, because the dialog is still being created at this point.
            WinPostMsg(hwnd, WM_CLOSE, MPVOID, MPVOID);
            return MRFROMLONG(TRUE);
        }
        ResetFmtDlgSettings(hwnd, r);
        MM_EnableFirstGroupPB(hwnd, kIdFmtReceive, kIdCancel, false);
        EnableControl(hwnd, kIdFmtSkip, false);
        if (HPOINTER icon = WinLoadPointer(HWND_DESKTOP, r->resource, kIconMail))
            WinSendMsg(hwnd, WM_SETICON, MPFROMLONG(icon), MPVOID);
        WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, kIdFmtSubject));
        return MRFROMLONG(TRUE);
    }
    // Handled before the request is looked up, because WM_CLOSE has already cleared the window
    // pointer when the timer fires.
    if (msg == WM_TIMER && LONGFROMMP(mp1) == kCloseTimer) {
        WinStopTimer(WinQueryAnchorBlock(hwnd), hwnd, kCloseTimer);
        WinDestroyWindow(hwnd);
        return MPVOID;
    }
    MailRequest *r = RequestOf(hwnd);
    if (!r)
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    switch (msg) {
    case WM_CONTROL: {
        const USHORT id = SHORT1FROMMP(mp1), code = SHORT2FROMMP(mp1);
        if (id == kIdAttachments && code == CN_EMPHASIS) {
            // A format applies to the selected attachments, so the format controls are off while
            // none is selected.
            const bool any = MM_GetNumberOfSelectedContainerItems(hwnd, kIdAttachments) > 0;
            for (ULONG c : {kIdFmtApply, kIdFmtInterchange, kIdFmtClass, kIdFmtByName})
                EnableControl(hwnd, c, any);
            EnableControl(hwnd, kIdFmtClasses, any && IsChecked(hwnd, kIdFmtClass));
        } else if (code == BN_CLICKED && (id == kIdFmtInterchange || id == kIdFmtByName || id == kIdFmtClass)) {
            EnableControl(hwnd, kIdFmtClasses, id == kIdFmtClass);
        }
        return MPVOID;
    }
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case kIdFmtApply: {
            SetFmtRequestData(hwnd, r);
            PutSaved(r);
            // The status names the message being received; it comes back
            // once the choice has gone into the attachments' records.
            char shown[256] = {};
            WinQueryDlgItemText(hwnd, kIdFmtStatus, sizeof shown, shown);
            // The class list's text is what the person chose.
            char text[256] = {};
            const SHORT s =
                SHORT1FROMMR(WinSendDlgItemMsg(hwnd, kIdFmtClasses, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID));
            if (s >= 0)
                WinSendDlgItemMsg(hwnd, kIdFmtClasses, LM_QUERYITEMTEXT, MPFROM2SHORT(s, sizeof text), MPFROMP(text));
            // Goes through the status field because MM_SetFormatsForAttachments is given that
            // control's id.
            WinSetDlgItemText(hwnd, kIdFmtStatus, text);
            MM_SetFormatsForAttachments(hwnd, kIdAttachments, kIdFmtStatus, r);
            WinSetDlgItemText(hwnd, kIdFmtStatus, shown);
            // Receive becomes available only once no attachment is left without a format.
            if (MM_AllFormatsSetForAttachments(hwnd, kIdAttachments))
                MM_EnableFirstGroupPB(hwnd, kIdFmtReceive, kIdCancel, true);
            break;
        }
        case kIdFmtReceive:
            // Set before Wake, because the worker reads it directly after its wait.
            r->answer = kAnswerReceive;
            Wake(r);
            break;
        case kIdFmtSkip:
            r->answer = kAnswerSkip;
            Wake(r);
            break;
        case kIdCancel:
            // The first Cancel only raises the flag and turns the button off. A further one finds
            // the flag set and says that the stop is already pending.
            if (!r->formatCancel) {
                r->formatCancel = 1;
                EnableControl(hwnd, kIdCancel, false);
            } else {
                MsgDisplayMessage(hwnd, kStrCaptionRcv, nullptr, kMsgStopPending, MB_OK | MB_INFORMATION,
                                  static_cast<USHORT>(kMsgStopPending), nullptr);
            }
            Wake(r);
            break;
        default: break;
        }
        return MPVOID;
    case WM_CLOSE:
        // The flag goes up before the event is posted, so the woken worker finds the stop and
        // doesn't store the message.
        r->formatCancel = 1;
        Wake(r);
        r->formatDialog = 0;
        MM_PutSavedWindowPos(r->session, hwnd, kPosFormats);
        MM_DestroyAttachmentsCnr(hwnd, kIdAttachments);
        // From here on the request is out of reach of this window: later messages take the default
        // path, and WM_DESTROY doesn't repeat this clean-up.
        WinSetWindowPtr(hwnd, QWL_USER, nullptr);
        // If the timer can't be started, the window is destroyed at once rather than left behind.
        if (!WinStartTimer(WinQueryAnchorBlock(hwnd), hwnd, kCloseTimer, kProgressCloseWaitMs))
            WinDestroyWindow(hwnd);
        return MPVOID;
    case WM_DESTROY:
        // Reached with a request only when the window is destroyed without a WM_CLOSE, as the
        // receive dialog does on its own destruction. It therefore repeats the clean-up and still
        // wakes the worker.
        r->formatDialog = 0;
        MM_PutSavedWindowPos(r->session, hwnd, kPosFormats);
        MM_DestroyAttachmentsCnr(hwnd, kIdAttachments);
        r->formatCancel = 1;
        Wake(r);
        break;
    default:
        if (msg == kMsgPrepareMessage) {
            auto *rr = static_cast<ReceiveRecord *>(PVOIDFROMMP(mp1));
            for (ULONG c : kFormatControls)
                EnableControl(hwnd, c, false);
            WinSetDlgItemText(hwnd, kIdFmtStatus,
                              Status(r->resource, kStrStatusMessage, rr->position + 1u, r->selectedCount).c_str());
            WinSetDlgItemText(hwnd, kIdFmtSubject, rr->subject);
            WinSetDlgItemText(hwnd, kIdFmtSender, rr->sender);
            // On the first pass the VIM thread is asked for the attachments. Later passes restore
            // the settings kept for this message. Either way the controls come back only with
            // kMsgRefreshAttachmentsDone.
            if (rr->firstPass) {
                const HWND vim = VimObjectWindow();
                if (!vim || !WinSendMsg(vim, kMsgRefreshAttachments, MPFROMHWND(hwnd), MPFROMP(rr)))
                    WinPostMsg(hwnd, kMsgRefreshAttachmentsDone,
                               MPFROMLONG(vim ? kRcOk : static_cast<ULONG>(kRcNotInitialised)), MPFROMP(rr));
            } else {
                WinPostMsg(hwnd, kMsgRefreshAttachmentsDone,
                           MPFROMLONG(MM_GetSettingsForAttachments(hwnd, kIdAttachments, rr->listIndex, r)),
                           MPFROMP(rr));
            }
            return MPVOID;
        }
        if (msg == kMsgRefreshAttachmentsDone) {
            const ULONG result = LONGFROMMP(mp1);
            const auto *rr = static_cast<const ReceiveRecord *>(PVOIDFROMMP(mp2));
            if (result != 0) {
                r->answer = kAnswerFailed;
                // Stored before Wake, since the worker takes it as its result when the answer is
                // kAnswerFailed.
                r->refreshError = result;
                Wake(r);
            }
            WinSetDlgItemText(
                hwnd, kIdFmtStatus,
                Status(r->resource, kStrStatusReady, rr ? rr->position + 1u : 1u, r->selectedCount).c_str());
            EnableControl(hwnd, kIdCancel, !r->formatCancel);
            EnableControl(hwnd, kIdAttachments, true);
            // Skipping makes sense only while another message is left: with remaining at 1 the
            // button stays off.
            EnableControl(hwnd, kIdFmtSkip, rr && rr->remaining > 1);
            return MPVOID;
        }
        if (msg == kMsgProgress) {
            const auto *rr = static_cast<const ReceiveRecord *>(PVOIDFROMMP(mp1));
            for (ULONG c : kFormatControls)
                EnableControl(hwnd, c, false);
            WinSetDlgItemText(
                hwnd, kIdFmtStatus,
                Status(r->resource, kStrStatusStoring, rr ? rr->position + 1u : 1u, r->selectedCount).c_str());
            return MPVOID;
        }
        if (msg == kKeysHelpQuery)
            return MRFROMLONG(kKeysHelpPanel);
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// ---- the receive dialog -------------------------------------------------

void StartReceive(HWND d, MailRequest *r)
{
    // Opens the format dialog and starts the worker. The request is filled first, and formatDialog
    // is set before the thread exists, because the worker sends to that window in its first pass.
    MM_EnableFirstGroupPB(d, kIdReceive, kIdCancel, false);
    SetRcvRequestData(d, r);
    PutSaved(r);
    const HWND f =
        WinLoadDlg(HWND_DESKTOP, d, FormatDlgProc, r->resource, kDlgFormats, static_cast<rq::RequestHead *>(r));
    if (!f) {
        ShowError(d, kMsgRefreshFailed);
        Log(kSource, __LINE__, kLogDialog, kRcNoWindow, "WinLoadDlg");
        // Runs the receive dialog's WM_DESTROY, which ends the request, so r must not be touched
        // after this line.
        WinDestroyWindow(d);
        return;
    }
    r->formatDialog = f;
    WinShowWindow(f, TRUE);
    r->cancel = 0;
    // Set before the thread is created, so a Cancel or a destroy that follows treats the request
    // as busy. It is taken back if the thread can't be started.
    r->working = 1;
    if (DosCreateThread(&r->worker, ReceiveMailThread, r, 0, rq::kThreadStack) != NO_ERROR) {
        r->working = 0;
        ShowError(d, kMsgRefreshFailed);
        Log(kSource, __LINE__, kLogThread, 0, "DosCreateThread");
        r->formatDialog = 0;
        WinDestroyWindow(f);
        // Unlike the failed dialog above, a failed thread start leaves the receive dialog open,
        // and Receive can be pressed again.
        MM_EnableFirstGroupPB(d, kIdReceive, kIdCancel, true);
    }
}

// The receive thread sees the cancel and ends before the request's data go.
void WaitForReceive(MailRequest *r)
{
    // Both flags are set before waiting, and Wake is handed over so that a worker blocked on its
    // event can be released.
    r->cancel = 1;
    r->formatCancel = 1;
    WaitForWorker(r, Wake);
}

// Procedure of the receive dialog. Work for the VIM thread is sent from here and reported back by
// a "Done" message, which turns the controls on again. All final clean-up is in WM_DESTROY,
// whichever way the dialog ends.
MRESULT ReceiveDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_INITDLG) {
        auto *r = static_cast<MailRequest *>(static_cast<rq::RequestHead *>(PVOIDFROMMP(mp2)));
        WinSetWindowPtr(hwnd, QWL_USER, static_cast<rq::RequestHead *>(r));
        if (!InitialiseReceive(hwnd, r))
            WinPostMsg(hwnd, WM_CLOSE, MPVOID, MPVOID);
        return MRFROMLONG(TRUE);
    }
    MailRequest *r = RequestOf(hwnd);
    if (!r)
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    switch (msg) {
    case WM_CONTROL: {
        const USHORT id = SHORT1FROMMP(mp1), code = SHORT2FROMMP(mp1);
        if (code == BN_CLICKED && (id == kIdNoBasket || id == kIdToBasket))
            EnableControl(hwnd, kIdBaskets, id == kIdToBasket);
        else if (id == kIdMessages && code == CN_EMPHASIS && !r->working)
            UpdateByMessageSelection(hwnd);
        return MPVOID;
    }
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case kIdRefresh: {
            DisableRcvDlgControls(hwnd);
            // Taken into the request before the message is sent, so the refresh can go by the
            // current filter.
            r->unreadFilter = IsChecked(hwnd, kIdUnread) ? 1 : 0;
            SendToVim(kMsgRefreshMessages, hwnd);
            break;
        }
        case kIdDelete:
            DisableRcvDlgControls(hwnd);
            SendToVim(kMsgDeleteMessages, hwnd);
            break;
        case kIdReceive: StartReceive(hwnd, r); break;
        case kIdCancel:
            // When idle, Cancel closes the dialog. During work the first press only asks the
            // worker to stop, and a later one says that the stop is pending.
            if (!r->working)
                WinDestroyWindow(hwnd);
            else if (!r->cancel)
                r->cancel = 1;
            else
                MsgDisplayMessage(hwnd, kStrCaptionRcv, nullptr, kMsgStopPending, MB_OK | MB_INFORMATION,
                                  static_cast<USHORT>(kMsgStopPending), nullptr);
            break;
        default: break;
        }
        return MPVOID;
    case WM_CLOSE: WinDestroyWindow(hwnd); return MPVOID;
    case WM_MINMAXFRAME: {
        const auto *swp = static_cast<const SWP *>(PVOIDFROMMP(mp1));
        // Hides the controls when the frame is minimised and shows them on restore or maximise.
        if (swp)
            MM_ShowControlWindows(hwnd, !(swp->fl & SWP_MINIMIZE));
        break;
    }
    case WM_DESTROY:
        // The order here matters. The worker must end first, since it uses the windows and data
        // released below. The position is saved while the session is still at hand, the VIM thread
        // is told before the container and message list go, and SendEnd comes last because the
        // request isn't used after it.
        if (r->working)
            WaitForReceive(r);
        // exchange takes the handle and clears it in one step, so the window isn't left published
        // while it is being destroyed.
        if (HWND f = r->formatDialog.exchange(0))
            WinDestroyWindow(f);
        DestroyHelpInstance(hwnd, 0);
        MM_PutSavedWindowPos(r->session, hwnd, kPosReceive);
        SendToVim(kMsgEndReceive, hwnd);
        MM_DestroyMessagesCnr(hwnd, kIdMessages);
        FreeRcvRequestMemory(r);
        rq::SendEnd(r);
        break;
    default:
        if (msg == kMsgInitDone) {
            MM_DeselectAllContainerItems(hwnd, kIdMessages);
            // The frame loads the dialog hidden: it shows once it is ready.
            WinShowWindow(hwnd, TRUE);
            WinEnableWindow(hwnd, TRUE);
            WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, kIdMessages));
            return MPVOID;
        }
        if (msg == kMsgRefreshMessagesDone) {
            // An empty inbox is reported as kRcNoWindow. With a count of 0 that is a normal
            // outcome and brings no error box.
            const bool empty = LONGFROMMP(mp1) == kRcNoWindow && r->inbox && r->inbox->count == 0;
            if (LONGFROMMP(mp1) != 0 && !empty)
                ShowError(hwnd, kMsgRefreshFailed);
            PutSaved(r);
            EnableRcvDlgControls(hwnd, r);
            UpdateByMessageSelection(hwnd);
            return MPVOID;
        }
        if (msg == kMsgDeleteMessagesDone) {
            MM_DeleteSelectedContainerItems(hwnd, kIdMessages);
            MM_EnableFirstGroupPB(hwnd, kIdReceive, kIdCancel, false);
            EnableControl(hwnd, kIdDelete, false);
            EnableControl(hwnd, kIdMessages, true);
            EnableRcvDlgControls(hwnd, r);
            return MPVOID;
        }
        if (msg == kMsgEndReceiveDone)
            return MPVOID;
        if (msg == kMsgItemError) {
            const ULONG p1 = LONGFROMMP(mp1);
            const auto *texts = static_cast<const char *const *>(PVOIDFROMMP(mp2));
            const HWND f = r->formatDialog.load();
            // Runs on the dialog's thread while the worker waits in WinSendMsg. The box belongs to
            // the format dialog if there is one, and the person's choice goes back through answer.
            r->answer = static_cast<SHORT>(MsgDisplayError(
                f ? f : hwnd, kStrCaptionRcv, nullptr, static_cast<USHORT>(p1 & 0xFFFF), static_cast<USHORT>(p1 >> 16),
                static_cast<USHORT>(p1 & 0xFFFF), texts ? texts[0] : "", texts ? texts[1] : "", nullptr));
            return MPVOID;
        }
        if (msg == kMsgFinishWork) {
            // With work under way this does nothing, so a running receive isn't cut off.
            if (!r->working)
                WinDestroyWindow(hwnd);
            return MPVOID;
        }
        if (msg == kKeysHelpQuery)
            return MRFROMLONG(kKeysHelpPanel);
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

} // namespace

// Gives callers outside this file the attribute set-up that the dialog does for itself. It must
// succeed before StoreReceivedMessage is used, and the request's indexClass must be set.
ULONG PrepareReceiveAttributes(HWND owner, MailRequest *request)
{
    return GetIndexClassAttrs(owner, request);
}

// Stores one message without needing the dialogs; the worker uses it too. The stamp is renewed
// first, because the items created by the import read the attribute values at that moment. On
// failure the nonzero code is returned, and failedName is there for ImportMessage to name what
// failed.
uint32_t StoreReceivedMessage(MailRequest *request, MessageRecord &message, std::string *failedName)
{
    StampNow(request);
    return ImportMailItem(request, message, failedName);
}

MRESULT MM_ReceiveDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return ReceiveDlgProc(hwnd, msg, mp1, mp2);
}

} // namespace kqz::mm
