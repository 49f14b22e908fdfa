// The receive dialog's message container and the attachment format
// dialog's attachment container: their records and the operations on them.
#ifndef KQZ_MMCONT_H
#define KQZ_MMCONT_H

#include "mmint.h"

#include "kqz/win_container.h"

namespace kqz::mm {

// The controls of the attachment format dialog the containers touch.
inline constexpr ULONG kIdFmtReceive = 33105;

// Title strings of the columns, texts of the read state and of formats.
inline constexpr USHORT kStrColRead = 33226, kStrColDate = 33227, kStrColTime = 33228, kStrColSender = 33229,
                        kStrColSubject = 33230, kStrColAttachment = 33231, kStrColFormat = 33232, kStrRead = 33233,
                        kStrUnread = 33234, kStrFormatNotSet = 33251, kStrFormatInterchange = 33252,
                        kStrFormatByName = 33253, kStrNoAttachments = 33212;
// Where the details view's split bar stands.
inline constexpr LONG kSplitBar = 450;

// One message of the inbox as the message container lists it; its texts
// belong to the request's message list.
struct MessageCnrRecord {
    RECORDCORE core;
    const char *sender;
    const char *subject;
    CDATE date;
    CTIME time;
    ULONG read;
    const char *readText;
    USHORT index; // into the request's message list
    ULONG received;
};

// One attachment as the attachment container lists it; the format text is
// the record's own.
struct AttachmentCnrRecord {
    RECORDCORE core;
    const char *name; // the attachment node's name, or the no-attachments text
    char *formatText;
    ULONG formatKind, formatCode, formatSet;
};

// The entries the attachment container is filled from.
struct AttachmentEntry {
    const char *name;
    char *formatText; // handed to the record when inserted
    ULONG formatKind, formatCode, formatSet;
    AttachmentEntry *next;
};

ULONG MM_InitMessagesCnr(HAB hab, HMODULE resource, HWND dialog, ULONG id);
void MM_DestroyMessagesCnr(HWND dialog, ULONG id);
ULONG MM_InitAttachmentsCnr(HAB hab, HMODULE resource, HWND dialog, ULONG id);
void MM_DestroyAttachmentsCnr(HWND dialog, ULONG id);

ULONG MM_AddMessagesToCnr(HWND dialog, ULONG id, const MessageRecord *messages, USHORT count);
ULONG MM_AddAttachmentsToCnr(HWND dialog, ULONG id, AttachmentEntry *first);
ULONG MM_ChangeAttachmentsDataFormat(HWND dialog, ULONG id, AttachmentCnrRecord *record, USHORT kind, ULONG code,
                                     const char *text);
AttachmentEntry *MM_NewAttachmentEntry(AttachmentEntry *prev, const char *name, const char *text);
void MM_FreeAttachmentEntries(AttachmentEntry *first);
ULONG MM_DeleteAllAttachmentsCnrItems(HWND dialog, ULONG id);
void MM_DeselectAllContainerItems(HWND dialog, ULONG id);
ULONG MM_DeleteSelectedContainerItems(HWND dialog, ULONG id);
ULONG MM_DeleteAllContainerItems(HWND dialog, ULONG id);
void MM_DeleteAllFieldInfoStructs(HWND dialog, ULONG id);
USHORT MM_GetNumberOfSelectedContainerItems(HWND dialog, ULONG id);
ULONG MM_ResetSelectedMessages(HWND dialog, ULONG id);
ULONG MM_AllFormatsSetForAttachments(HWND dialog, ULONG id);
ULONG MM_SetFormatsForAttachments(HWND dialog, ULONG id, ULONG textControl, MailRequest *request);
ULONG MM_SaveSettingsForAttachments(HWND dialog, ULONG id, USHORT messageIndex, MailRequest *request);
ULONG MM_GetSettingsForAttachments(HWND dialog, ULONG id, USHORT messageIndex, MailRequest *request);

// The records in item order.
template <typename R>
R *FirstRecord(HWND dialog, ULONG id)
{
    return static_cast<R *>(static_cast<void *>(
        WinSendDlgItemMsg(dialog, id, CM_QUERYRECORD, MPVOID, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER))));
}
template <typename R>
R *NextRecord(HWND dialog, ULONG id, R *r)
{
    return static_cast<R *>(static_cast<void *>(
        WinSendDlgItemMsg(dialog, id, CM_QUERYRECORD, MPFROMP(r), MPFROM2SHORT(CMA_NEXT, CMA_ITEMORDER))));
}
template <typename R>
R *NextSelectedRecord(HWND dialog, ULONG id, R *after)
{
    return static_cast<R *>(static_cast<void *>(WinSendDlgItemMsg(dialog, id, CM_QUERYRECORDEMPHASIS,
                                                                  after ? MPFROMP(after) : MPFROMLONG(CMA_FIRST),
                                                                  MPFROMSHORT(CRA_SELECTED))));
}

} // namespace kqz::mm

#endif
