// The message and attachment containers of the receive windows. The
// filling operations that read the inbox run on the VIM thread while the
// dialog waits in the message it sent; the rest run on the dialogs' thread.
#include "mmcont.h"

#include "kqzaunls.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace kqz::mm {

namespace {

// The read-state texts, loaded when the message container is set up.
std::string g_readText, g_unreadText;

// Copies with malloc because column titles and format texts are released with std::free. A null
// text becomes an empty string, so a null result means only that memory ran out.
char *CopyText(const char *text)
{
    const char *t = text ? text : "";
    const size_t n = std::strlen(t) + 1;
    auto *p = static_cast<char *>(std::malloc(n));
    if (p)
        std::memcpy(p, t, n);
    return p;
}

// Gives the same code for each failed window call, so callers can log and return in one statement.
// They pass their own __LINE__, which makes the log point at the failing call and not at this
// helper.
ULONG Failed(uint32_t line, const char *call)
{
    Log(kSource, line, kLogRegister, kRcNoWindow, call);
    return kRcNoWindow;
}

// One detail column: the string id of its heading, its CFA_ data type and the byte offset of its
// field in the record. For CFA_STRING the field must be a pointer to the text, because the
// container follows it when it draws.
struct Column {
    USHORT title;
    ULONG kind;
    ULONG offset;
};

// Switches the container to the details view, inserts the columns in the order given and then
// places the split bar. leftPane counts the columns left of the bar, and 0 means no bar. The
// message container passes 4, so the loop marks i = 3, the sender, as the last left column and the
// subject stands alone on the right.
ULONG InitColumns(HMODULE resource, HWND dialog, ULONG id, const std::vector<Column> &columns, int leftPane)
{
    HWND cnr = WinWindowFromID(dialog, id);
    if (!cnr)
        return Failed(__LINE__, "WinWindowFromID");
    CNRINFO info{};
    info.cb = sizeof info;
    info.flWindowAttr = CV_DETAIL | CA_DETAILSVIEWTITLES;
    info.slBitmapOrIconCx = info.slBitmapOrIconCy = 24;
    if (!WinSendMsg(cnr, CM_SETCNRINFO, MPFROMP(&info), MPFROMLONG(CMA_FLWINDOWATTR)))
        return Failed(__LINE__, "WinSendMsg(CM_SETCNRINFO)");
    auto *first = static_cast<FIELDINFO *>(
        static_cast<void *>(WinSendMsg(cnr, CM_ALLOCDETAILFIELDINFO, MPFROMLONG(columns.size()), MPVOID)));
    if (!first)
        return Failed(__LINE__, "WinSendMsg(CM_ALLOCDETAILFIELDINFO)");
    FIELDINFO *f = first, *last = nullptr;
    for (size_t i = 0; i < columns.size() && f; ++i, f = f->pNextFieldInfo) {
        f->flData = columns[i].kind | CFA_HORZSEPARATOR | CFA_LEFT | CFA_SEPARATOR;
        f->flTitle = CFA_LEFT;
        // The title is a heap copy because the container stores only the pointer, and the loaded
        // string is gone after this statement. MM_DeleteAllFieldInfoStructs frees the copy.
        f->pTitleData = CopyText(LoadText(resource, columns[i].title).c_str());
        f->offStruct = columns[i].offset;
        if (static_cast<int>(i) + 1 == leftPane)
            last = f;
    }
    FIELDINFOINSERT fi{};
    fi.cb = sizeof fi;
    fi.pFieldInfoOrder = reinterpret_cast<PFIELDINFO>(CMA_FIRST);
    fi.fInvalidateFieldInfo = TRUE;
    fi.cFieldInfoInsert = static_cast<ULONG>(columns.size());
    // After a refused insert the titles and structures still belong to this function. The titles
    // go first, since they can be reached only through the structures that are released next.
    if (!WinSendMsg(cnr, CM_INSERTDETAILFIELDINFO, MPFROMP(first), MPFROMP(&fi))) {
        for (FIELDINFO *c = first; c; c = c->pNextFieldInfo)
            std::free(c->pTitleData);
        WinSendMsg(cnr, CM_FREEDETAILFIELDINFO, MPFROMP(&first), MPFROMSHORT(columns.size()));
        return Failed(__LINE__, "WinSendMsg(CM_INSERTDETAILFIELDINFO)");
    }
    // The bar is set only now because pFieldInfoLast must name a column that the container already
    // holds.
    if (last) {
        CNRINFO split{};
        split.cb = sizeof split;
        split.pFieldInfoLast = last;
        split.xVertSplitbar = kSplitBar;
        if (!WinSendMsg(cnr, CM_SETCNRINFO, MPFROMP(&split), MPFROMLONG(CMA_PFIELDINFOLAST | CMA_XVERTSPLITBAR)))
            return Failed(__LINE__, "WinSendMsg(CM_SETCNRINFO)");
    }
    return 0;
}

// Takes a snapshot of the record pointers in container order. They are good only until the
// container frees its records, so the vector must not be used after a removal.
std::vector<AttachmentCnrRecord *> AllAttachments(HWND dialog, ULONG id)
{
    std::vector<AttachmentCnrRecord *> all;
    for (auto *r = FirstRecord<AttachmentCnrRecord>(dialog, id); r; r = NextRecord(dialog, id, r))
        all.push_back(r);
    return all;
}

// The attachments of the request's message at the index (null and 0 when
// there is no such message).
MessageRecord *MessageAt(MailRequest *r, USHORT index)
{
    // Valid indices run from 0 to count - 1: with three messages, 2 gives the last and 3 gives
    // null. The result points into the inbox's own array and is dead once that list is freed.
    if (!r || !r->inbox || !r->inbox->messages || index >= r->inbox->count)
        return nullptr;
    return &r->inbox->messages[index];
}

// The attachment container's button: enabled only without attachments, or
// when every one has its format.
void ShowEntries(HWND dialog, ULONG id, AttachmentEntry *entries, bool any, HMODULE resource)
{
    AttachmentEntry *none = nullptr;
    // A message without attachments still gets one row, a placeholder in a disabled container. Its
    // formatSet stays 0 from the calloc.
    if (!any) {
        none = MM_NewAttachmentEntry(nullptr, nullptr, "");
        if (none)
            none->name = nullptr;
    }
    // The record keeps just a pointer to this text, so the string has to outlive the call. Both
    // callers have the old records removed before they come here, that is, before the string is
    // assigned again.
    static thread_local std::string noneText;
    if (none) {
        noneText = LoadText(resource, kStrNoAttachments);
        none->name = noneText.c_str();
    }
    WinEnableWindow(WinWindowFromID(dialog, id), any);
    MM_EnableFirstGroupPB(dialog, kIdFmtReceive, kIdCancel, !any);
    MM_AddAttachmentsToCnr(dialog, id, any ? entries : none);
    MM_FreeAttachmentEntries(none);
}

} // namespace

ULONG MM_InitMessagesCnr(HAB, HMODULE resource, HWND dialog, ULONG id)
{
    // These texts must be loaded before MM_AddMessagesToCnr runs, because its records point
    // straight into the two strings. Assigning them again while records are shown could leave
    // those pointers dangling.
    g_readText = LoadText(resource, kStrRead);
    g_unreadText = LoadText(resource, kStrUnread);
    return InitColumns(resource, dialog, id,
                       {{kStrColRead, CFA_STRING, offsetof(MessageCnrRecord, readText)},
                        {kStrColDate, CFA_DATE, offsetof(MessageCnrRecord, date)},
                        {kStrColTime, CFA_TIME, offsetof(MessageCnrRecord, time)},
                        {kStrColSender, CFA_STRING, offsetof(MessageCnrRecord, sender)},
                        {kStrColSubject, CFA_STRING, offsetof(MessageCnrRecord, subject)}},
                       4);
}

void MM_DestroyMessagesCnr(HWND dialog, ULONG id)
{
    MM_DeleteAllContainerItems(dialog, id);
    MM_DeleteAllFieldInfoStructs(dialog, id);
}

ULONG MM_InitAttachmentsCnr(HAB, HMODULE resource, HWND dialog, ULONG id)
{
    return InitColumns(resource, dialog, id,
                       {{kStrColAttachment, CFA_STRING, offsetof(AttachmentCnrRecord, name)},
                        {kStrColFormat, CFA_STRING, offsetof(AttachmentCnrRecord, formatText)}},
                       0);
}

void MM_DestroyAttachmentsCnr(HWND dialog, ULONG id)
{
    // Uses the attachment form of the removal because these records own their format text, whereas
    // message records own none of their strings.
    MM_DeleteAllAttachmentsCnrItems(dialog, id);
    MM_DeleteAllFieldInfoStructs(dialog, id);
}

// Makes one record for each message and inserts them all in a single call. Sender, subject and
// read-state text are pointers to strings owned elsewhere, so the message list must stay in place
// for as long as the records are shown.
ULONG MM_AddMessagesToCnr(HWND dialog, ULONG id, const MessageRecord *messages, USHORT count)
{
    // CM_ALLOCRECORD provides the RECORDCORE itself, so only the bytes beyond it are asked for.
    const ULONG extra = sizeof(MessageCnrRecord) - sizeof(RECORDCORE);
    auto *first = static_cast<MessageCnrRecord *>(
        static_cast<void *>(WinSendDlgItemMsg(dialog, id, CM_ALLOCRECORD, MPFROMLONG(extra), MPFROMSHORT(count))));
    if (!first || !messages)
        return Failed(__LINE__, "WinSendMsg(CM_ALLOCRECORD)");
    MessageCnrRecord *rec = first;
    for (USHORT i = 0; i < count && rec; ++i) {
        const MessageRecord &m = messages[i];
        rec->sender = m.sender;
        rec->subject = m.text;
        rec->date = CDATE{m.received.day, m.received.month, m.received.year};
        rec->time = CTIME{m.received.hours, m.received.minutes, m.received.seconds, 0};
        // The sense is turned round: unread 0 gives read 1, and any other value gives 0.
        rec->read = m.unread == 0 ? 1 : 0;
        rec->readText = rec->read ? g_readText.c_str() : g_unreadText.c_str();
        // The position in the list ties the record to its message, and MessageAt finds it again by
        // this index. The record's own received field starts at 0 and is not the arrival time.
        rec->index = i;
        rec->received = 0;
        rec = reinterpret_cast<MessageCnrRecord *>(rec->core.preccNextRecord);
    }
    RECORDINSERT ins{};
    ins.cb = sizeof ins;
    ins.pRecordOrder = reinterpret_cast<PRECORDCORE>(CMA_END);
    ins.zOrder = CMZ_TOP;
    ins.fInvalidateRecord = TRUE;
    ins.cRecordsInsert = count;
    if (!WinSendDlgItemMsg(dialog, id, CM_INSERTRECORD, MPFROMP(first), MPFROMP(&ins)))
        return Failed(__LINE__, "WinSendMsg(CM_INSERTRECORD)");
    return 0;
}

// Turns the entry list into records and splits the ownership. The name stays with its owner and
// must outlive the record, while the format text moves into the record, so the callers can free
// the entries straight afterwards. An empty list is a success and sends no message.
ULONG MM_AddAttachmentsToCnr(HWND dialog, ULONG id, AttachmentEntry *first)
{
    USHORT count = 0;
    for (AttachmentEntry *e = first; e; e = e->next)
        ++count;
    if (count == 0)
        return 0;
    const ULONG extra = sizeof(AttachmentCnrRecord) - sizeof(RECORDCORE);
    auto *records = static_cast<AttachmentCnrRecord *>(
        static_cast<void *>(WinSendDlgItemMsg(dialog, id, CM_ALLOCRECORD, MPFROMLONG(extra), MPFROMSHORT(count))));
    if (!records)
        return Failed(__LINE__, "WinSendMsg(CM_ALLOCRECORD)");
    AttachmentCnrRecord *rec = records;
    for (AttachmentEntry *e = first; e && rec; e = e->next) {
        rec->name = e->name;
        rec->formatText = e->formatText; // the record takes the copy over
        e->formatText = nullptr;
        rec->formatKind = e->formatKind;
        rec->formatCode = e->formatCode;
        rec->formatSet = e->formatSet;
        rec = reinterpret_cast<AttachmentCnrRecord *>(rec->core.preccNextRecord);
    }
    RECORDINSERT ins{};
    ins.cb = sizeof ins;
    ins.pRecordOrder = reinterpret_cast<PRECORDCORE>(CMA_END);
    ins.zOrder = CMZ_TOP;
    ins.fInvalidateRecord = TRUE;
    ins.cRecordsInsert = count;
    if (!WinSendDlgItemMsg(dialog, id, CM_INSERTRECORD, MPFROMP(records), MPFROMP(&ins))) {
        // The entries have already given up their format texts, so after a refused insert only the
        // records still lead to them.
        for (AttachmentCnrRecord *r = records; r; r = reinterpret_cast<AttachmentCnrRecord *>(r->core.preccNextRecord))
            std::free(r->formatText);
        return Failed(__LINE__, "WinSendMsg(CM_INSERTRECORD)");
    }
    return 0;
}

// Sets the format of one record. Kind 1 is stored with code 0, and any other kind is stored as
// kind 0 with the given code: kind 2 with code 7 becomes 0 and 7. The text must not be the
// record's own formatText, because that is freed before the copy is made.
ULONG MM_ChangeAttachmentsDataFormat(HWND dialog, ULONG id, AttachmentCnrRecord *record, USHORT kind, ULONG code,
                                     const char *text)
{
    if (!record)
        return kRcNoWindow;
    if (kind == 1) {
        record->formatKind = 1;
        record->formatCode = 0;
    } else {
        record->formatKind = 0;
        record->formatCode = code;
    }
    record->formatSet = 1;
    std::free(record->formatText);
    record->formatText = CopyText(text);
    // The message expects an array of record pointers, so the address of the pointer goes with a
    // count of 1.
    if (!WinSendDlgItemMsg(dialog, id, CM_INVALIDATERECORD, MPFROMP(&record), MPFROM2SHORT(1, CMA_TEXTCHANGED)))
        return Failed(__LINE__, "WinSendMsg(CM_INVALIDATERECORD)");
    return 0;
}

// Makes a zeroed entry and hangs it behind prev, so a list grows by passing in its last entry each
// time. The name is borrowed and the text is copied. On failure the list behind prev is unchanged.
AttachmentEntry *MM_NewAttachmentEntry(AttachmentEntry *prev, const char *name, const char *text)
{
    auto *e = static_cast<AttachmentEntry *>(std::calloc(1, sizeof(AttachmentEntry)));
    if (!e)
        return nullptr;
    e->name = name;
    e->formatText = CopyText(text);
    if (!e->formatText) {
        std::free(e);
        return nullptr;
    }
    if (prev)
        prev->next = e;
    return e;
}

void MM_FreeAttachmentEntries(AttachmentEntry *first)
{
    while (first) {
        AttachmentEntry *next = first->next;
        std::free(first->formatText); // null once a record took it
        std::free(first);
        first = next;
    }
}

// The texts are freed first because CMA_FREE releases the records, which hold the only pointers to
// them. Clearing each pointer means that a record which survives a failed removal does not refer
// to freed memory.
ULONG MM_DeleteAllAttachmentsCnrItems(HWND dialog, ULONG id)
{
    for (AttachmentCnrRecord *r : AllAttachments(dialog, id)) {
        std::free(r->formatText);
        r->formatText = nullptr;
    }
    return MM_DeleteAllContainerItems(dialog, id);
}

void MM_DeselectAllContainerItems(HWND dialog, ULONG id)
{
    for (auto *r = NextSelectedRecord<RECORDCORE>(dialog, id, nullptr); r;
         r = NextSelectedRecord<RECORDCORE>(dialog, id, r))
        WinSendDlgItemMsg(dialog, id, CM_SETRECORDEMPHASIS, MPFROMP(r), MPFROM2SHORT(FALSE, CRA_SELECTED));
}

// The selection is collected before anything is removed, since CMA_FREE releases a record and the
// walk could not go on from it. A failed removal does not stop the others but is kept in the
// result.
ULONG MM_DeleteSelectedContainerItems(HWND dialog, ULONG id)
{
    std::vector<RECORDCORE *> selected;
    for (auto *r = NextSelectedRecord<RECORDCORE>(dialog, id, nullptr); r;
         r = NextSelectedRecord<RECORDCORE>(dialog, id, r))
        selected.push_back(r);
    ULONG result = 0;
    for (RECORDCORE *r : selected)
        if (static_cast<LONG>(LONGFROMMR(WinSendDlgItemMsg(dialog, id, CM_REMOVERECORD, MPFROMP(&r),
                                                           MPFROM2SHORT(1, CMA_FREE | CMA_INVALIDATE)))) < 0)
            result = Failed(__LINE__, "WinSendMsg(CM_REMOVERECORD)");
    return result;
}

ULONG MM_DeleteAllContainerItems(HWND dialog, ULONG id)
{
    if (!FirstRecord<RECORDCORE>(dialog, id))
        return 0;
    // A count of 0 without an array removes all records. The reply is again the number left, so
    // here anything but 0 is a failure.
    if (LONGFROMMR(
            WinSendDlgItemMsg(dialog, id, CM_REMOVERECORD, MPVOID, MPFROM2SHORT(0, CMA_FREE | CMA_INVALIDATE))) != 0)
        return Failed(__LINE__, "WinSendMsg(CM_REMOVERECORD)");
    return 0;
}

// Collects the titles before the removal, because CMA_FREE releases the column structures but not
// the title texts they point to. A container without columns is left alone.
void MM_DeleteAllFieldInfoStructs(HWND dialog, ULONG id)
{
    std::vector<void *> titles;
    auto *f = static_cast<FIELDINFO *>(
        static_cast<void *>(WinSendDlgItemMsg(dialog, id, CM_QUERYDETAILFIELDINFO, MPVOID, MPFROMSHORT(CMA_FIRST))));
    for (; f; f = static_cast<FIELDINFO *>(static_cast<void *>(
                  WinSendDlgItemMsg(dialog, id, CM_QUERYDETAILFIELDINFO, MPFROMP(f), MPFROMSHORT(CMA_NEXT)))))
        titles.push_back(f->pTitleData);
    if (titles.empty())
        return;
    if (LONGFROMMR(WinSendDlgItemMsg(dialog, id, CM_REMOVEDETAILFIELDINFO, MPVOID,
                                     MPFROM2SHORT(0, CMA_FREE | CMA_INVALIDATE))) != 0)
        Failed(__LINE__, "WinSendMsg(CM_REMOVEDETAILFIELDINFO)");
    for (void *t : titles)
        std::free(t);
}

USHORT MM_GetNumberOfSelectedContainerItems(HWND dialog, ULONG id)
{
    USHORT n = 0;
    for (auto *r = NextSelectedRecord<RECORDCORE>(dialog, id, nullptr); r;
         r = NextSelectedRecord<RECORDCORE>(dialog, id, r))
        ++n;
    return n;
}

ULONG MM_ResetSelectedMessages(HWND dialog, ULONG id)
{
    for (auto *r = NextSelectedRecord<MessageCnrRecord>(dialog, id, nullptr); r;
         r = NextSelectedRecord<MessageCnrRecord>(dialog, id, r))
        r->received = 0;
    return 0;
}

// Gives 1 when no record lacks a format, and so also for an empty container. The placeholder row
// counts as a record without a format and gives 0.
ULONG MM_AllFormatsSetForAttachments(HWND dialog, ULONG id)
{
    for (AttachmentCnrRecord *r : AllAttachments(dialog, id))
        if (!r->formatSet)
            return 0;
    return 1;
}

// Applies the request's format choice to the selected attachments. Choice 2 takes its text from
// the dialog's control and its code from formatClass; the other choices use a loaded text and code
// 0. Choice 2 with class 5 therefore ends as kind 0 and code 5, choice 1 as kind 1 and code 0.
ULONG MM_SetFormatsForAttachments(HWND dialog, ULONG id, ULONG textControl, MailRequest *request)
{
    std::string text;
    if (request->formatChoice == 1) {
        text = LoadText(request->resource, kStrFormatInterchange);
    } else if (request->formatChoice == 2) {
        char buf[256] = {};
        WinQueryDlgItemText(dialog, textControl, sizeof buf, buf);
        text = buf;
    } else {
        text = LoadText(request->resource, kStrFormatByName);
    }
    const ULONG code = request->formatChoice == 2 ? request->formatClass : 0;
    std::vector<AttachmentCnrRecord *> selected;
    for (auto *r = NextSelectedRecord<AttachmentCnrRecord>(dialog, id, nullptr); r;
         r = NextSelectedRecord<AttachmentCnrRecord>(dialog, id, r))
        selected.push_back(r);
    ULONG result = 0;
    for (AttachmentCnrRecord *r : selected)
        result = MM_ChangeAttachmentsDataFormat(dialog, id, r, static_cast<USHORT>(request->formatChoice), code,
                                                text.c_str());
    return result;
}

// Stores the formats shown in the container in the message, where MM_GetSettingsForAttachments
// finds them again. Records and nodes are matched by position alone, so the container must still
// show this message, in the order of its list.
ULONG MM_SaveSettingsForAttachments(HWND dialog, ULONG id, USHORT messageIndex, MailRequest *request)
{
    MessageRecord *m = MessageAt(request, messageIndex);
    if (!request->inbox || !m) {
        Log(kSource, __LINE__, kLogLibrary, kRcNoInbox, nullptr);
        return kRcNoInbox;
    }
    AttachmentNode *node = m->attachments;
    int16_t left = m->attachCount;
    for (AttachmentCnrRecord *r : AllAttachments(dialog, id)) {
        // Ends with the shorter of the two lists. For a message without attachments it ends at
        // once, so the placeholder row is never stored.
        if (!node || left <= 0)
            break;
        node->formatKind = r->formatKind;
        node->formatCode = r->formatCode;
        node->formatSet = r->formatSet;
        // The zeroed buffer and the limit of size - 1 leave a closing zero even when the text is
        // cut off.
        std::memset(node->formatText, 0, sizeof node->formatText);
        if (r->formatText)
            std::strncpy(node->formatText, r->formatText, sizeof node->formatText - 1);
        node = node->next;
        --left;
    }
    return 0;
}

// Fills the container from the formats saved in the message. An index without a message is shown
// like a message without attachments, and the result reports only whether the old records could be
// removed.
ULONG MM_GetSettingsForAttachments(HWND dialog, ULONG id, USHORT messageIndex, MailRequest *request)
{
    const ULONG removed = MM_DeleteAllAttachmentsCnrItems(dialog, id);
    MessageRecord *m = MessageAt(request, messageIndex);
    AttachmentEntry *first = nullptr, *last = nullptr;
    int16_t left = m ? m->attachCount : 0;
    for (AttachmentNode *n = m ? m->attachments : nullptr; n && left > 0; n = n->next, --left) {
        AttachmentEntry *e = MM_NewAttachmentEntry(last, n->name, n->formatText);
        if (!e)
            break;
        e->formatKind = n->formatKind;
        e->formatCode = n->formatCode;
        e->formatSet = n->formatSet;
        if (!first)
            first = e;
        last = e;
    }
    ShowEntries(dialog, id, first, first != nullptr, request->resource);
    // ShowEntries has just disabled the button for a message with attachments. It comes back only
    // if each of them already has its format.
    if (first && MM_AllFormatsSetForAttachments(dialog, id))
        MM_EnableFirstGroupPB(dialog, kIdFmtReceive, kIdCancel, true);
    MM_FreeAttachmentEntries(first);
    MM_DeselectAllContainerItems(dialog, id);
    return removed;
}

// Reloads the inbox in a fixed order: the records go first because they point into the message
// list, then the list is freed, queried anew and shown. If the records cannot be removed, the old
// list stays. After any failure the container is disabled.
ULONG MM_RefreshMessagesCnr(HWND dialog, ULONG container, MailRequest *request)
{
    ULONG result = MM_DeleteAllContainerItems(dialog, container);
    if (result == 0) {
        MM_FreeMsgList(request);
        MessageRecord *messages = nullptr;
        USHORT count = 0;
        result = request->inbox
                     ? MM_QueryVIMMessages(request->hab, request->resource, TheVimInfo(), request->inbox->container,
                                           request->unreadFilter, &messages, &count)
                     : kRcNotInitialised;
        if (result == 0 && request->inbox) {
            request->inbox->messages = messages;
            request->inbox->count = count;
            result = MM_AddMessagesToCnr(dialog, container, messages, count);
        }
    }
    WinEnableWindow(WinWindowFromID(dialog, container), result == 0);
    return result;
}

// Extracts the message's files into the record's work directory and lists the attachments with no
// format set. The old records must go before MM_FreeAttachmentsForMsg, because their names are
// borrowed from the attachment nodes.
ULONG MM_RefreshAttachmentsCnr(HWND dialog, ULONG container, MailRequest *request, ReceiveRecord *record)
{
    ULONG result = MM_DeleteAllAttachmentsCnrItems(dialog, container);
    if (result != 0)
        return result;
    MM_FreeAttachmentsForMsg(record->listIndex, request);
    MessageRecord *m = MessageAt(request, record->listIndex);
    if (!m)
        return kRcNotInitialised;
    NlsBuildDate(m->received.year, m->received.month, m->received.day, m->dateText, sizeof m->dateText, 0);
    NlsBuildTime(m->received.hours, m->received.minutes, m->received.seconds, m->timeText, sizeof m->timeText, 0);
    result = MM_ExtractMsgFiles(request->hab, request->resource, request->dialog.load(), TheVimInfo(),
                                request->inbox->container, m, record->workDir);
    if (result != 0)
        return result;
    const std::string notSet = LoadText(request->resource, kStrFormatNotSet);
    // The note and each listed attachment file go into the request's workFiles, so the request
    // keeps track of what was extracted.
    if (m->noteFile)
        EM_AddFileToList(&request->workFiles, m->noteFile);
    AttachmentEntry *first = nullptr, *last = nullptr;
    int16_t left = m->attachCount;
    for (AttachmentNode *n = m->attachments; n && left > 0; n = n->next, --left) {
        AttachmentEntry *e = MM_NewAttachmentEntry(last, n->name, notSet.c_str());
        if (!e) {
            result = kRcNoMemory;
            break;
        }
        if (!first)
            first = e;
        last = e;
        EM_AddFileToList(&request->workFiles, n->workFile);
    }
    ShowEntries(dialog, container, first, first != nullptr, request->resource);
    MM_FreeAttachmentEntries(first);
    MM_DeselectAllContainerItems(dialog, container);
    return result;
}

// Removes the messages from the inbox but leaves their rows in the container, so the walk over the
// selection keeps its place. The rows match the inbox again after MM_RefreshMessagesCnr.
ULONG MM_DeleteSelectedMessages(HWND dialog, ULONG container, MailRequest *request)
{
    ULONG result = 0;
    for (auto *r = NextSelectedRecord<MessageCnrRecord>(dialog, container, nullptr); r;
         r = NextSelectedRecord<MessageCnrRecord>(dialog, container, r)) {
        MessageRecord *m = MessageAt(request, r->index);
        result = m ? MM_RemoveVIMMessage(TheVimInfo(), request->inbox->container, m) : kRcNotInitialised;
    }
    return result;
}

} // namespace kqz::mm
