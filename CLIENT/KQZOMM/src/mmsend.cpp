// The send dialogs of the mail manager: a message to write, or items to
// mail as attachments, and the address list both pick recipients from.
// The dialogs run on their request's thread; the VIM thread's object window
// makes the session ready and sends, reading the dialog's fields itself.
#include "mmsend.h"
#include "mmsendcore.h"

#include "kqzaucf.h"
#include "kqzaucfrec.h"
#include "kqzaumsg.h"
#include "kqzautrace.h"
#include "kqzauwin.h"

#include "kqz/dos_proc.h"

#include <cstring>
#include <span>

namespace kqz::mm {

namespace {

// The dialogs' own controls beyond those the VIM thread reads.
constexpr ULONG kIdMsgAddress = 33032, kIdItemsInterchange = 33048, kIdItemsParts = 33049, kIdItemsNotes = 33051,
                kIdItemsAnnotations = 33052, kIdItemsAddress = 33056;
constexpr ULONG kDlgAddressList = 33110, kIdAddressNames = 33112, kIdAddressOk = 33113;
constexpr USHORT kStrMsgTitle = 33203, kStrItemsTitle = 33205, kStrMsgCaption = 33202, kStrItemsCaption = 33204;
constexpr ULONG kMsgStopPending = 2940, kMsgNoRight = 2941, kMsgMailFailed = 6975, kMsgNoList = 6985,
                kMsgLineTooLong = 6990, kMsgNoItems = 6993;
constexpr ULONG kRcNoItemsVisible = 6238;
constexpr ULONG kKeysHelpQuery = 560, kKeysHelpPanel = 10542;
constexpr USHORT kFieldLimit = 1024, kSubjectLimit = 255, kNoteLimit = 32767;
constexpr ULONG kRecipientSize = 1024;
// Re-evaluate the control rules (the dialog to itself, after To lost the focus).
constexpr ULONG kMsgReevaluate = WM_USER + 1;

// The recipient field that last had the focus, per dialog kind, and the
// text that goes into the address list and back.
HWND g_currentField[2] = {0, 0};
std::string g_recipientBuffer;

// The window procedure the entry fields had before Initialise subclassed them. Until it is set,
// RecipientFieldProc hands its messages to WinDefWindowProc.
PFNWP g_fieldProc = nullptr;

// The recipient fields tell their dialog when they gain or lose the focus:
// the field that gains it becomes the current one, and the rules of the
// buttons are looked at again.
MRESULT RecipientFieldProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_SETFOCUS) {
        const HWND d = WinQueryWindow(hwnd, QW_PARENT);
        // PM sends WM_SETFOCUS for the gain and for the loss, and mp2 is nonzero on a gain only. A
        // loss leaves the entry as it is, so AddressList still knows which field to fill once the
        // focus has moved on.
        if (auto *r = static_cast<MailRequest *>(static_cast<rq::RequestHead *>(WinQueryWindowPtr(d, QWL_USER)));
            r && LONGFROMMP(mp2))
            g_currentField[r->kind == rq::kKindSendItems ? 1 : 0] = hwnd;
        // Posted rather than sent: UpdateButtons asks which window has the focus, so it should run
        // after the change of focus is through.
        WinPostMsg(d, kMsgReevaluate, MPVOID, MPVOID);
    }
    return g_fieldProc ? g_fieldProc(hwnd, msg, mp1, mp2) : WinDefWindowProc(hwnd, msg, mp1, mp2);
}

bool IsItems(const MailRequest *r)
{
    return r->kind == rq::kKindSendItems;
}

USHORT Caption(const MailRequest *r)
{
    return IsItems(r) ? kStrItemsCaption : kStrMsgCaption;
}

std::string Text(HWND d, ULONG id)
{
    // Room for the longest note and its terminator, 32767 + 1 bytes. The resize below cuts the
    // string to the length read, and a failed or empty query gives an empty string.
    std::string s(kNoteLimit + 1, '\0');
    const LONG n = WinQueryDlgItemText(d, id, static_cast<LONG>(s.size()), s.data());
    s.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return s;
}

USHORT ShowError(HWND owner, USHORT caption, ULONG msg, USHORT style = MB_OK)
{
    return MsgDisplayError(owner, caption, nullptr, static_cast<USHORT>(msg), style, static_cast<USHORT>(msg), nullptr);
}

// This selector and the three after it turn the request's kind into a control id. The two dialogs
// number their controls apart, and these let the code below serve both.
ULONG PriorityList(const MailRequest *r)
{
    return IsItems(r) ? kIdItemsPriority : kIdMsgPriority;
}

ULONG NoteField(const MailRequest *r)
{
    return IsItems(r) ? kIdItemsNote : kIdMsgNote;
}

ULONG SendButton(const MailRequest *r)
{
    return IsItems(r) ? kIdItemsSend : kIdMsgSend;
}

ULONG AddressButton(const MailRequest *r)
{
    return IsItems(r) ? kIdItemsAddress : kIdMsgAddress;
}

void LoadSendMailDlgStrings(HMODULE resource)
{
    SendTexts &t = Texts();
    // The texts are shared by the send dialogs, which may run on different threads, so they are
    // written and read under their lock.
    std::lock_guard lk(t.lock);
    t.priority[0] = LoadText(resource, kStrPriority0);
    t.priority[1] = LoadText(resource, kStrPriority1);
    t.priority[2] = LoadText(resource, kStrPriority2);
}

// Inserts at the end in array order, so that a list position is also the priority number that
// SelectedPriority returns and the saved record holds. Position 1 is chosen first, the same
// default as in SendChoices; ReadSavedSettings may move it afterwards.
void FillPriorityListBox(HWND d, ULONG id)
{
    WinSendDlgItemMsg(d, id, LM_DELETEALL, MPVOID, MPVOID);
    SendTexts &t = Texts();
    std::lock_guard lk(t.lock);
    for (const std::string &p : t.priority)
        WinSendDlgItemMsg(d, id, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(p.c_str()));
    WinSendDlgItemMsg(d, id, LM_SELECTITEM, MPFROMSHORT(1), MPFROMSHORT(TRUE));
}

USHORT SelectedPriority(HWND d, ULONG id)
{
    const SHORT s = SHORT1FROMMR(WinSendDlgItemMsg(d, id, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID));
    // LM_QUERYSELECTION gives a negative position when nothing is chosen; that counts as the
    // middle priority, 1.
    return s < 0 ? 1 : static_cast<USHORT>(s);
}

// Interchange files and part files exclude each other. The note and annotation boxes can be used
// with part files only, and only as far as the person's privileges go, so r->userNotes and
// r->userAnnotations must be set before this runs.
void ShowExportOptions(HWND d, const MailRequest *r, const SendChoices &c)
{
    SetChecked(d, kIdItemsInterchange, c.interchange);
    SetChecked(d, kIdItemsParts, !c.interchange);
    SetChecked(d, kIdItemsNotes, c.includeNote);
    SetChecked(d, kIdItemsAnnotations, c.includeAnnotations);
    EnableControl(d, kIdItemsNotes, !c.interchange && r->userNotes);
    EnableControl(d, kIdItemsAnnotations, !c.interchange && r->userAnnotations);
}

// Puts the saved choices into the controls. It must follow FillPriorityListBox, since it selects a
// position in that list. A record that cannot be read changes nothing, while one that was read but
// is not valid gives the defaults of SendChoices: priority 1 and interchange files.
void ReadSavedSettings(HWND d, MailRequest *r)
{
    const bool items = IsItems(r);
    std::vector<uint8_t> record(items ? aucf::kSendMailLen : aucf::kSendMessageLen);
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    if (const USHORT g = AuCnfGetVal(r->session, AUCF_GROUP_USER, items ? AUCF_SEND_MAIL : AUCF_SEND_MESSAGE, nullptr,
                                     nullptr, record.data(), static_cast<LONG>(record.size()), &rc);
        g != 0) {
        Log(kSource, __LINE__, kLogSettings, g, "AuCnfGetVal");
        // The template's state stands.
        return;
    }
    const auto c = items ? ItemsChoicesFromRecord(record) : MessageChoicesFromRecord(record);
    const SendChoices choices = c ? *c : SendChoices{};
    WinSendDlgItemMsg(d, PriorityList(r), LM_SELECTITEM, MPFROMSHORT(choices.priority), MPFROMSHORT(TRUE));
    if (items)
        ShowExportOptions(d, r, choices);
}

// Reads the choices back from the controls, so it has to run while they exist. Destroyed calls it
// during WM_DESTROY, which PM sends to the dialog before its child windows go. A failed write is
// logged and does not hold up the closing.
void PutSavedSettings(HWND d, MailRequest *r)
{
    const bool items = IsItems(r);
    SendChoices c;
    c.priority = SelectedPriority(d, PriorityList(r));
    // A message has no export options; the fields keep their defaults here, and
    // RecordFromMessageChoices stores the priority alone.
    if (items) {
        c.interchange = IsChecked(d, kIdItemsInterchange);
        c.includeNote = IsChecked(d, kIdItemsNotes);
        c.includeAnnotations = IsChecked(d, kIdItemsAnnotations);
    }
    const std::vector<uint8_t> record = items ? RecordFromItemsChoices(c) : RecordFromMessageChoices(c);
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    if (const USHORT p = AuCnfPutVal(r->session, AUCF_GROUP_USER, items ? AUCF_SEND_MAIL : AUCF_SEND_MESSAGE, nullptr,
                                     nullptr, record.data(), static_cast<LONG>(record.size()), &rc);
        p != 0)
        Log(kSource, __LINE__, kLogSettings, p, "AuCnfPutVal");
}

void UpdateButtons(HWND d, MailRequest *r)
{
    const bool items = IsItems(r);
    const HWND focus = WinQueryFocus(HWND_DESKTOP);
    const bool inField = focus == WinWindowFromID(d, kIdTo) || focus == WinWindowFromID(d, kIdCc);
    // The address list needs a field to write into and at least one name: names not yet loaded and
    // an empty address book both keep the button off.
    EnableControl(d, AddressButton(r), inField && MM_GetNumOfNames() != kNamesNotLoaded && MM_GetNumOfNames() > 0);
    MM_EnableFirstGroupPB(d, SendButton(r), kIdCancel, SendEnabled(items, Text(d, kIdTo), Text(d, NoteField(r))));
}

// Makes the session ready for sending on the VIM thread: 0, 6979 when the
// person gave up the logon, another code on failure.
ULONG InitSend(HWND d, MailRequest *r)
{
    const HWND vim = VimObjectWindow();
    if (!vim)
        return kRcVimFailed;
    // Held until WinSendMsg returns, that is, until the VIM thread has answered, so one dialog at
    // a time goes through the logon. The handler of kMsgInitSend must not take this mutex itself,
    // or both threads would wait for ever.
    std::lock_guard lk(LogonMutex());
    return LONGFROMMR(WinSendMsg(vim, kMsgInitSend, MPFROMHWND(d), MPFROMP(r)));
}

// Sets the dialog up in an order the steps depend on: privileges before the export options, the
// session before the names, the list before its saved selection. On false the caller closes the
// dialog, which has not been shown from here.
bool Initialise(HWND d, MailRequest *r)
{
    const bool items = IsItems(r);
    // Cancel and Destroyed look at this flag; it has to be clear even if a later step fails, or
    // closing would wait for an export that never started.
    r->working = 0;
    // Missing help is logged only; the dialog can be used without it.
    if (!CreateHelpInstance(d, 0))
        Log(kSource, __LINE__, kLogNoHelp, 0, "CreateHelpInstance");
    LoadSendMailDlgStrings(r->resource);
    if (items && EM_GetAndCheckUserPrivString(&r->userBase, &r->userNotes, &r->userAnnotations) != 0) {
        ShowError(d, kStrItemsCaption, kMsgNoRight);
        return false;
    }
    MM_SetVimUser(r);
    if (MM_InitMailEnvironment() != 0) {
        ShowError(d, Caption(r), kMsgMailFailed);
        return false;
    }
    MM_GetSavedWindowPos(r->session, d, items ? kPosSendItems : kPosSendMessage);
    const ULONG ready = InitSend(d, r);
    // The person gave up the logon, so the dialog closes without an error box. Other failures are
    // reported.
    if (ready == kRcLogonFailed)
        return false;
    if (ready != 0) {
        ShowError(d, kStrMsgCaption, kMsgMailFailed);
        return false;
    }
    // The address book's names (and with them the separator) are there
    // before the address-list button is judged or any field is split.
    RecipientSeparator();
    EU_AddWindowToTaskList(d, LoadText(r->resource, items ? kStrItemsTitle : kStrMsgTitle).c_str());
    FillPriorityListBox(d, PriorityList(r));
    ReadSavedSettings(d, r);
    // Send starts disabled. UpdateButtons turns it on when the fields meet the rule of
    // SendEnabled.
    MM_EnableFirstGroupPB(d, SendButton(r), kIdCancel, false);
    WinSendDlgItemMsg(d, kIdTo, EM_SETTEXTLIMIT, MPFROMSHORT(kFieldLimit), MPVOID);
    WinSendDlgItemMsg(d, kIdCc, EM_SETTEXTLIMIT, MPFROMSHORT(kFieldLimit), MPVOID);
    WinSendDlgItemMsg(d, items ? kIdItemsSubject : kIdMsgSubject, EM_SETTEXTLIMIT, MPFROMSHORT(kSubjectLimit), MPVOID);
    WinSendDlgItemMsg(d, NoteField(r), MLM_SETTEXTLIMIT, MPFROMLONG(kNoteLimit), MPVOID);
    WinEnableWindow(d, TRUE);
    for (ULONG id : {kIdTo, kIdCc}) {
        const PFNWP old = WinSubclassWindow(WinWindowFromID(d, id), RecipientFieldProc);
        // When the field already had our procedure, it is not stored: RecipientFieldProc would
        // then call itself without end.
        if (old && old != RecipientFieldProc)
            g_fieldProc = old;
    }
    // To is the current field from the start, so the address list has a target before a focus
    // message names one.
    g_currentField[items ? 1 : 0] = WinWindowFromID(d, kIdTo);
    // The frame loads the dialog hidden: it shows once it is ready.
    WinShowWindow(d, TRUE);
    // Comes after the subclassing and the showing, so that RecipientFieldProc sees the focus
    // arrive and has the buttons judged.
    WinSetFocus(HWND_DESKTOP, WinWindowFromID(d, kIdTo));
    return true;
}

// ---- the address list -----------------------------------------------------

MRESULT AddressListDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG:
        WinSetWindowPtr(hwnd, QWL_USER, PVOIDFROMMP(mp2));
        // Without names there is nothing to pick. The list ends as cancelled, which makes
        // AddressList leave the recipient field as it was.
        if (MM_FillNamesListBox(hwnd, kIdAddressNames) != 0) {
            auto *r = static_cast<MailRequest *>(static_cast<rq::RequestHead *>(PVOIDFROMMP(mp2)));
            ShowError(hwnd, r ? Caption(r) : kStrItemsCaption, kMsgNoList);
            WinDismissDlg(hwnd, DID_CANCEL);
            return MRFROMLONG(TRUE);
        }
        // OK waits for a selection; the LN_SELECT case below turns it on and also off again when
        // the last name is deselected.
        EnableControl(hwnd, kIdAddressOk, false);
        return MRFROMLONG(FALSE);
    case WM_CONTROL:
        if (SHORT1FROMMP(mp1) == kIdAddressNames && SHORT2FROMMP(mp1) == LN_SELECT) {
            const SHORT s = SHORT1FROMMR(
                WinSendDlgItemMsg(hwnd, kIdAddressNames, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID));
            EnableControl(hwnd, kIdAddressOk, s >= 0);
        }
        return MPVOID;
    case WM_COMMAND:
        if (SHORT1FROMMP(mp1) == kIdAddressOk) {
            // The addresses of the names chosen, in list order.
            std::vector<std::string> addresses;
            SHORT at = LIT_FIRST;
            for (;;) {
                // Each query continues after the position it is given. With positions 2 and 5
                // chosen, the calls return 2, then 5, then a negative value that ends the loop.
                at = SHORT1FROMMR(WinSendDlgItemMsg(hwnd, kIdAddressNames, LM_QUERYSELECTION, MPFROMSHORT(at), MPVOID));
                if (at < 0)
                    break;
                char name[kAddressSize] = {};
                WinSendDlgItemMsg(hwnd, kIdAddressNames, LM_QUERYITEMTEXT, MPFROM2SHORT(at, sizeof name),
                                  MPFROMP(name));
                const char *address = MM_GetAddressForName(name);
                // A name for which no address is found goes into the line as it stands.
                addresses.push_back(address ? address : name);
            }
            const Gathered g = GatherNames(g_recipientBuffer, addresses, RecipientSeparator());
            // The line is kept even when a name was refused: the names that fitted are in it, and
            // the dialog still ends with DID_OK, so they reach the field after the message.
            g_recipientBuffer = g.line;
            if (g.refused) {
                auto *r = static_cast<MailRequest *>(static_cast<rq::RequestHead *>(WinQueryWindowPtr(hwnd, QWL_USER)));
                ShowError(hwnd, r ? Caption(r) : kStrItemsCaption, kMsgLineTooLong);
            }
            WinDismissDlg(hwnd, DID_OK);
            return MPVOID;
        }
        if (SHORT1FROMMP(mp1) == kIdCancel) {
            WinDismissDlg(hwnd, DID_CANCEL);
            return MPVOID;
        }
        return MPVOID;
    default:
        if (msg == kKeysHelpQuery)
            return MRFROMLONG(kKeysHelpPanel);
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// Lends the current recipient field's text to the modal address list through g_recipientBuffer.
// The procedure appends the chosen addresses there, and the result is written back on DID_OK only,
// so a cancel leaves the field alone.
void AddressList(HWND d, MailRequest *r)
{
    HWND field = g_currentField[IsItems(r) ? 1 : 0];
    if (!field)
        field = WinWindowFromID(d, kIdTo);
    char text[kRecipientSize] = {};
    WinQueryWindowText(field, sizeof text, text);
    g_recipientBuffer = text;
    // The request is passed as its RequestHead, because the dialog procedure casts the pointer
    // back from that type. Passing the MailRequest pointer itself would break this if the head did
    // not lie at its start.
    if (WinDlgBox(HWND_DESKTOP, d, AddressListDlgProc, r->resource, kDlgAddressList,
                  static_cast<rq::RequestHead *>(r)) == DID_OK)
        WinSetWindowText(field, g_recipientBuffer.c_str());
    // Returning the focus makes RecipientFieldProc run again, which has the buttons judged anew.
    WinSetFocus(HWND_DESKTOP, field);
}

// ---- sending ----------------------------------------------------------------

void SendMessageNow(HWND d, MailRequest *r)
{
    const HWND vim = VimObjectWindow();
    // Disabled before the post, so the person cannot change the fields while the VIM thread reads
    // them. The dialog is enabled again when kMsgSendMessageDone reports an unknown recipient;
    // with other results it is destroyed.
    WinEnableWindow(d, FALSE);
    if (!vim || !WinPostMsg(vim, kMsgSendMessage, MPFROMHWND(d), MPFROMLONG(kMsgSendMessageDone))) {
        ShowError(d, Caption(r), kMsgMailFailed);
        WinDestroyWindow(d);
    }
}

void SendItemsNow(HWND d, MailRequest *r)
{
    // Keeps a second press from starting another export beside this one. It is enabled again when
    // the send comes back with an unknown recipient.
    EnableControl(d, kIdItemsSend, false);
    r->interchange = IsChecked(d, kIdItemsInterchange) ? 1 : 0;
    // The include flags count with part files only. With interchange chosen both become 0, even if
    // the disabled boxes are still checked.
    r->includeNote = !r->interchange && IsChecked(d, kIdItemsNotes) ? 1 : 0;
    r->includeAnnotations = !r->interchange && IsChecked(d, kIdItemsAnnotations) ? 1 : 0;
    // A second Send exports anew: what the first formed goes.
    EM_FreeItemListCtx(ListContext(), r->expanded);
    // Cleared before the new list is formed: if that fails, closing the dialog frees the request's
    // data, and the old pointer must not be freed twice.
    r->expanded = nullptr;
    r->expandedCount = 0;
    USHORT nodes = 0;
    EM_ITEMNODE *list = nullptr;
    const ULONG f = EM_FormExportItemIDListCtx(ListContext(), r->session, r->itemCount, r->itemIds.data(),
                                               r->interchange ? 0 : 1, &nodes, &list);
    if (f != 0) {
        EM_FreeItemListCtx(ListContext(), list);
        ShowError(d, kStrItemsCaption, f == kRcNoItemsVisible ? kMsgNoItems : kMsgNoList);
        WinDestroyWindow(d);
        return;
    }
    // From here the request owns the list. The next Send frees it, or FreeItemsRequestData does
    // when the dialog goes.
    r->expanded = list;
    r->expandedCount = nodes;
    // Cleared before the thread starts, since the export ends as soon as it sees the flag set.
    r->cancel = 0;
    if (!StartItemsExport(d, r)) {
        ShowError(d, kStrItemsCaption, kMsgNoList);
        WinDestroyWindow(d);
    }
}

// Closes the dialog when no export runs. During an export the first cancel only sets the flag,
// which the export looks at between its steps; a further one tells the person that the stop is
// still pending.
void Cancel(HWND d, MailRequest *r)
{
    if (!r->working) {
        WinDestroyWindow(d);
    } else if (!r->cancel) {
        r->cancel = 1;
    } else {
        MsgDisplayMessage(d, Caption(r), nullptr, kMsgStopPending, MB_OK | MB_INFORMATION,
                          static_cast<USHORT>(kMsgStopPending), nullptr);
    }
}

void Control(HWND d, MailRequest *r, USHORT id, USHORT code)
{
    const bool items = IsItems(r);
    if (items && code == BN_CLICKED && (id == kIdItemsInterchange || id == kIdItemsParts)) {
        const bool parts = id == kIdItemsParts;
        // Switching between the two formats changes which boxes can be used, not their check
        // marks, so going back to part files brings the earlier choice back.
        EnableControl(d, kIdItemsNotes, parts && r->userNotes);
        EnableControl(d, kIdItemsAnnotations, parts && r->userAnnotations);
    }
    UpdateButtons(d, r);
}

// Takes the request down, in this order: the export thread ends first, then its progress window
// goes, then position and settings are saved from the live dialog, and the lists are freed. The
// request itself is ended last, because all the steps before use it.
void Destroyed(HWND d, MailRequest *r)
{
    const bool items = IsItems(r);
    // The export thread uses the request's lists: it sees the cancel flag
    // and ends before they go.
    if (r->working) {
        r->cancel = 1;
        WaitForItemsExport(r);
    }
    // The exchange takes the handle and clears it in one step, so the progress window is not
    // destroyed twice.
    if (HWND p = r->progress.exchange(0))
        WinDestroyWindow(p);
    DestroyHelpInstance(d, 0);
    MM_PutSavedWindowPos(r->session, d, items ? kPosSendItems : kPosSendMessage);
    PutSavedSettings(d, r);
    if (items)
        FreeItemsRequestData(r);
    // Another dialog of the same kind may have put its own field here, so the entry is cleared
    // only if the field belongs to this dialog.
    if (g_currentField[items ? 1 : 0] && WinQueryWindow(g_currentField[items ? 1 : 0], QW_PARENT) == d)
        g_currentField[items ? 1 : 0] = 0;
    rq::SendEnd(r);
}

MRESULT SendDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_INITDLG) {
        auto *r = static_cast<MailRequest *>(static_cast<rq::RequestHead *>(PVOIDFROMMP(mp2)));
        // Stored before Initialise, because RequestOf and RecipientFieldProc find the request
        // through this window pointer.
        WinSetWindowPtr(hwnd, QWL_USER, static_cast<rq::RequestHead *>(r));
        // Posted, so the dialog is destroyed after WM_INITDLG has returned and not in the middle
        // of its creation.
        if (!Initialise(hwnd, r))
            WinPostMsg(hwnd, WM_CLOSE, MPVOID, MPVOID);
        // TRUE tells PM that the focus has been set here, so it does not move it to the first
        // control.
        return MRFROMLONG(TRUE);
    }
    // Messages that arrive before WM_INITDLG have no request yet and get the default treatment.
    MailRequest *r = RequestOf(hwnd);
    if (!r)
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    switch (msg) {
    case WM_CONTROL: Control(hwnd, r, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1)); return MPVOID;
    case WM_COMMAND: {
        const USHORT id = SHORT1FROMMP(mp1);
        if (id == kIdMsgSend && !IsItems(r))
            SendMessageNow(hwnd, r);
        else if (id == kIdItemsSend && IsItems(r))
            SendItemsNow(hwnd, r);
        else if (id == AddressButton(r))
            AddressList(hwnd, r);
        else if (id == kIdCancel)
            Cancel(hwnd, r);
        return MPVOID;
    }
    case WM_CLOSE: WinDestroyWindow(hwnd); return MPVOID;
    case WM_MINMAXFRAME: {
        const auto *swp = static_cast<const SWP *>(PVOIDFROMMP(mp1));
        // The controls are hidden while the dialog is minimised and come back when it is restored;
        // the default procedure still handles the message.
        if (swp)
            MM_ShowControlWindows(hwnd, !(swp->fl & SWP_MINIMIZE));
        break;
    }
    case WM_DESTROY: Destroyed(hwnd, r); break;
    default:
        if (msg == kMsgReevaluate) {
            UpdateButtons(hwnd, r);
            return MPVOID;
        }
        if (msg == kMsgSendMessageDone) {
            const ULONG result = LONGFROMMP(mp1);
            if (result == 0) {
                WinDestroyWindow(hwnd);
            } else if (result == kRcUnknownRecipient) {
                WinEnableWindow(hwnd, TRUE);
            } else {
                ShowError(hwnd, kStrMsgCaption, kMsgMailFailed);
                WinDestroyWindow(hwnd);
            }
            return MPVOID;
        }
        if (msg == kMsgSendItemsDone) {
            const ULONG result = LONGFROMMP(mp1);
            if (result == 0) {
                WinDestroyWindow(hwnd);
            } else if (result == kRcUnknownRecipient) {
                // The dialog was hidden while the export ran, so for a correction it goes back
                // into the task list, is shown, and gets its Send button again.
                EU_AddWindowToTaskList(hwnd, LoadText(r->resource, kStrItemsTitle).c_str());
                WinShowWindow(hwnd, TRUE);
                EnableControl(hwnd, kIdItemsSend, true);
            } else {
                ShowError(hwnd, kStrItemsCaption, kMsgMailFailed);
                WinDestroyWindow(hwnd);
            }
            return MPVOID;
        }
        if (msg == kMsgUnknownRecipient) {
            MM_ShowUnknownRecipient(hwnd, static_cast<const char *>(PVOIDFROMMP(mp1)));
            return MPVOID;
        }
        if (msg == kMsgItemError) {
            // mp1 carries two values: the message number in the low 16 bits and the box style in
            // the high 16. For example, 0x0005118B is message 4491 with style 5.
            const ULONG p1 = LONGFROMMP(mp1);
            const HWND p = r->progress.load();
            // The button chosen goes back through the request, as the message itself returns
            // nothing. The progress window owns the box while there is one, because the dialog is
            // hidden then.
            r->answer = static_cast<SHORT>(
                MsgDisplayError(p ? p : hwnd, kStrItemsCaption, nullptr, static_cast<USHORT>(p1 & 0xFFFF),
                                static_cast<USHORT>(p1 >> 16), static_cast<USHORT>(p1 & 0xFFFF),
                                static_cast<const char *>(PVOIDFROMMP(mp2)), nullptr));
            return MPVOID;
        }
        if (msg == kMsgFinishWork)
            return MPVOID; // the request ends when the person sends or cancels
        if (msg == kKeysHelpQuery)
            return MRFROMLONG(kKeysHelpPanel);
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

} // namespace

// Both dialogs share one procedure; the request's kind tells them apart.
MRESULT MM_SendMessageDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return SendDlgProc(hwnd, msg, mp1, mp2);
}

MRESULT MM_SendItemsDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return SendDlgProc(hwnd, msg, mp1, mp2);
}

} // namespace kqz::mm
