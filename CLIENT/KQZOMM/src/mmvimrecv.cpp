// Receiving through VIM: the inbox read into message records, one message's
// note (with a short header) and attachments written into work files of the
// request's private folder, messages removed, and the records freed.
#include "mmint.h"

#include "kqzaumem.h"
#include "kqzaumsg.h"
#include "kqzautrace.h"

#include "kqz/dos_file.h"
#include "kqz/win_nls.h"
#include "kqz/win_pointer.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace kqz::mm {

namespace {

inline constexpr size_t kSubjectMax = kInboxSubject * kTranslationGrowth + 1; // bytes of a translated subject
inline constexpr uint16_t kAttrCount = 6;

bool Failed(VIMSTATUS s)
{
    return (s & 0xFFFFu) != VIMSTS_SUCCESS;
}

// Text of the provider into the process's code page (cut to room - 1 bytes).
bool FromProvider(const VimInfo *info, const char *in, size_t room, std::string &out)
{
    const ULONG to = aulCpList[0];
    if (to == 0 || to == info->codePage) {
        out.assign(in, strnlen(in, room - 1));
        return true;
    }
    std::vector<char> buf(room);
    if (!WinCpTranslateString(0, info->codePage, in, to, static_cast<ULONG>(room), buf.data()))
        return false;
    out = buf.data();
    return true;
}

struct FileCloser {
    HFILE file = 0;
    ~FileCloser()
    {
        if (file)
            DosClose(file);
    }
};

// A write of the note file: 0, the disk-full result, or 6980.
ULONG Write(HFILE file, const std::string &text)
{
    ULONG written = 0;
    const APIRET rc = DosWrite(file, text.data(), static_cast<ULONG>(text.size()), &written);
    if (rc == ERROR_DISK_FULL || (rc == NO_ERROR && written != text.size())) {
        Log(kSourceVim, __LINE__, kRcWorkFile, rc, "DosWrite");
        return kRcWorkFile;
    }
    if (rc != NO_ERROR) {
        Log(kSourceVim, __LINE__, kLogKernel, rc, "DosWrite");
        return kRcAttachmentFailed;
    }
    return kRcOk;
}

} // namespace

void FreeMessages(MessageRecord *messages, USHORT count)
{
    if (!messages)
        return;
    for (USHORT i = 0; i < count; ++i) {
        MessageRecord &m = messages[i];
        for (AttachmentNode *a = m.attachments; a;) {
            AttachmentNode *next = a->next;
            delete a;
            a = next;
        }
        if (m.text)
            DA_FREE(m.text);
        if (m.noteFile)
            DA_FREE(m.noteFile);
    }
    DA_FREE(messages);
}

ULONG MM_QueryVIMMessages(HAB, HMODULE resource, VimInfo *info, VIMMSGCONT container, ULONG unreadOnly,
                          MessageRecord **messages, USHORT *count)
{
    if (lDATrace)
        XDATrace(DATRACE_ENTER, "MM_QueryVIMMessages");
    const size_t n = VIM_ENUM_MAX;
    std::unique_ptr<char[]> senders(new (std::nothrow) char[n * kInboxSender]),
        subjects(new (std::nothrow) char[n * kInboxSubject]);
    std::unique_ptr<VIMDATETIME[]> dates(new (std::nothrow) VIMDATETIME[n]);
    std::unique_ptr<VIMREF[]> refs(new (std::nothrow) VIMREF[n]);
    std::unique_ptr<uint16_t[]> priorities(new (std::nothrow) uint16_t[n]), unread(new (std::nothrow) uint16_t[n]);
    if (!senders || !subjects || !dates || !refs || !priorities || !unread) {
        Log(kSourceVim, __LINE__, kLogNoMemory, kRcNoMemory);
        return kRcNoMemory;
    }
    if (!info || !MM_MailInitialized()) {
        Log(kSourceVim, __LINE__, kLogBadArgument, kRcNotInitialised);
        return kRcNotInitialised;
    }
    *count = 0;
    *messages = nullptr;
    const std::string priorityText[3] = {LoadText(resource, kStrPriority0), LoadText(resource, kStrPriority1),
                                         LoadText(resource, kStrPriority2)};
    void *array = nullptr;
    ULONG capacity = kInboxFirstCapacity;
    if (MM_ReallocBuffer(0, capacity, sizeof(MessageRecord), &array) != kRcOk)
        return kRcNoMemory;
    auto *records = static_cast<MessageRecord *>(array);
    const VIMATTRDESC attrs[kAttrCount] = {
        {VIMSEL_FROM, kInboxSender, senders.get()},
        {VIMSEL_SUBJECT, kInboxSubject, subjects.get()},
        {VIMSEL_DATE, kInboxDate, dates.get()},
        {VIMSEL_REF, kInboxRef, refs.get()},
        {VIMSEL_PRIORITY, kInboxPriority, priorities.get()},
        {VIMSEL_UNREAD, kInboxUnread, unread.get()},
    };
    ULONG result = kRcOk;
    ULONG got = 0;
    VIMPOS pos{};
    uint16_t more = 1;
    while (result == kRcOk && more) {
        uint16_t returned = VIM_ENUM_MAX;
        const HPOINTER old = WinQueryPointer(HWND_DESKTOP);
        WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE));
        const VIMSTATUS s = Vim().EnumerateMessages(container, &pos, 1, kAttrCount, attrs, &returned,
                                                    VIMSEL_MESSAGE_TYPE, VIM_MAIL, unreadOnly, &more);
        WinSetPointer(HWND_DESKTOP, old);
        if (Failed(s)) {
            result = MM_MapVIMError(info->session, s);
            LogVim(__LINE__, "VIMEnumerateMessages", s, result);
            break;
        }
        for (uint16_t i = 0; i < returned && i < VIM_ENUM_MAX && result == kRcOk; ++i) {
            MessageRecord &m = records[got];
            CopyText(m.recipient, sizeof m.recipient, Binding().logonName);
            std::string subject;
            if (!FromProvider(info, subjects.get() + i * kInboxSubject, kSubjectMax, subject))
                subject.clear();
            const char *sender = senders.get() + i * kInboxSender;
            const size_t slen = strnlen(sender, kInboxSender - 1);
            m.text = static_cast<char *>(DA_ALLOC(static_cast<uint32_t>(subject.size() + slen + 2)));
            if (!m.text) {
                Log(kSourceVim, __LINE__, kLogNoMemory, kRcNoMemory);
                result = kRcNoMemory;
                break;
            }
            std::memcpy(m.text, subject.c_str(), subject.size() + 1);
            char *from = m.text + subject.size() + 1;
            std::memcpy(from, sender, slen);
            from[slen] = 0;
            m.sender = from;
            const VIMDATETIME &d = dates[i];
            m.received.day = static_cast<uint8_t>(d.ulDate & 0xFF);
            m.received.month = static_cast<uint8_t>((d.ulDate >> 8) & 0xFF);
            m.received.year = static_cast<uint16_t>(d.ulDate >> 16);
            m.received.hundredths = static_cast<uint8_t>(d.ulTime & 0xFF);
            m.received.seconds = static_cast<uint8_t>((d.ulTime >> 8) & 0xFF);
            m.received.minutes = static_cast<uint8_t>((d.ulTime >> 16) & 0xFF);
            m.received.hours = static_cast<uint8_t>(d.ulTime >> 24);
            m.ref = refs[i];
            // A priority without a text of its own gets none (never the text
            // of the message before).
            const uint16_t p = priorities[i];
            m.priorityText[0] = 0;
            if (p <= VIM_PRIORITY_HIGH)
                CopyText(m.priorityText, sizeof m.priorityText, priorityText[p].c_str());
            m.unread = unread[i] == 1 ? 1 : 0;
            ++got;
            if (got == capacity) {
                const ULONG doubled = capacity * 2;
                if (doubled > 0xFFFFu) { // the count is 16-bit: the rest stays in the inbox
                    more = 0;
                    break;
                }
                if (const ULONG g = MM_ReallocBuffer(capacity, doubled, sizeof(MessageRecord), &array); g != kRcOk) {
                    result = g;
                    break;
                }
                capacity = doubled;
                records = static_cast<MessageRecord *>(array);
            }
        }
    }
    if (result != kRcOk) {
        FreeMessages(records, static_cast<USHORT>(got));
        return result;
    }
    if (got == 0) {
        DA_FREE(records);
        return kRcOk;
    }
    void *exact = nullptr;
    if (MM_ReallocBuffer(0, got, sizeof(MessageRecord), &exact) != kRcOk) {
        FreeMessages(records, static_cast<USHORT>(got));
        return kRcNoMemory;
    }
    std::memcpy(exact, records, got * sizeof(MessageRecord));
    DA_FREE(records);
    *messages = static_cast<MessageRecord *>(exact);
    *count = static_cast<USHORT>(got);
    if (lDATrace)
        XDATrace(DATRACE_EXIT, "MM_QueryVIMMessages");
    return kRcOk;
}

ULONG MM_ExtractNoteFile(HAB, HMODULE resource, HWND owner, MessageRecord *message, const char *workDir,
                         const char *note, uint32_t length)
{
    char path[kWorkPathSize] = {};
    if (const ULONG r = MM_GenerateWorkFileName(owner, workDir, path); r != kRcOk)
        return r;
    const size_t plen = std::strlen(path) + 1;
    message->noteFile = static_cast<char *>(DA_ALLOC(static_cast<uint32_t>(plen)));
    if (!message->noteFile) {
        Log(kSourceVim, __LINE__, kLogNoMemory, kRcNoMemory);
        return kRcNoMemory;
    }
    std::memcpy(message->noteFile, path, plen);
    FileCloser f;
    ULONG action = 0;
    if (const APIRET rc =
            DosOpen(path, &f.file, &action, 0, FILE_NORMAL, OPEN_ACTION_REPLACE_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                    OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE, nullptr);
        rc != NO_ERROR) {
        f.file = 0;
        Log(kSourceVim, __LINE__, kLogKernel, rc, "DosOpen");
        return kRcAttachmentFailed;
    }
    struct Line {
        USHORT label;
        const char *value;
    };
    const Line lines[] = {
        {kStrLabelRecipient, message->recipient},
        {kStrLabelSender, message->sender ? message->sender : ""},
        {kStrLabelDate, message->dateText},
        {kStrLabelTime, message->timeText},
        {kStrLabelSubject, message->text ? message->text : ""},
        {kStrLabelPriority, message->priorityText},
    };
    std::string head;
    for (const Line &l : lines)
        head += LoadText(resource, l.label) + " " + l.value + "\n";
    head += "\n\n";
    if (const ULONG r = Write(f.file, head); r != kRcOk)
        return r;
    if (!note)
        return kRcOk;
    const uint32_t total = static_cast<uint32_t>(strnlen(note, length));
    const VimInfo *info = TheVimInfo();
    for (uint32_t at = 0, piece = 0; at < total; at += piece) {
        piece = std::min(kNotePiece, total - at);
        // A piece of UTF-8 text ends on a character's boundary, so that no
        // character is cut in two translations.
        if (info && info->codePage == VIM_CODEPAGE && at + piece < total)
            while (piece > 1 && (static_cast<unsigned char>(note[at + piece]) & 0xC0) == 0x80)
                --piece;
        const std::string chunk(note + at, piece);
        std::string out;
        const ULONG to = aulCpList[0];
        if (!info || to == 0 || to == info->codePage) {
            out = chunk;
        } else {
            std::vector<char> buf(size_t{piece} * kTranslationGrowth + 1);
            if (!WinCpTranslateString(0, info->codePage, chunk.c_str(), to, static_cast<ULONG>(buf.size()),
                                      buf.data())) {
                Log(kSourceVim, __LINE__, kLogRegister, kRcAttachmentFailed, "WinCpTranslateString");
                return kRcAttachmentFailed;
            }
            out = buf.data();
        }
        if (const ULONG r = Write(f.file, out); r != kRcOk)
            return r;
    }
    return Write(f.file, "\n");
}

ULONG MM_ExtractMsgFiles(HAB hab, HMODULE resource, HWND owner, VimInfo *info, VIMMSGCONT container,
                         MessageRecord *message, const char *workDir)
{
    if (!info || !MM_MailInitialized()) {
        Log(kSourceVim, __LINE__, kLogBadArgument, kRcNotInitialised);
        return kRcNotInitialised;
    }
    VIMMSG msg = 0;
    if (const VIMSTATUS s = Vim().OpenMessage(container, message->ref, 0, &msg); Failed(s)) {
        const ULONG r = MM_MapVIMError(info->session, s);
        LogVim(__LINE__, "VIMOpenMessage", s, r);
        return r;
    }
    ULONG result = kRcOk;
    {
        VIMPOS pos{};
        uint16_t got = 1, more = 0;
        VIMITEMDESC desc{};
        const uint32_t noteClass = VIMSEL_NOTE_TEXT;
        const VIMSTATUS s =
            Vim().EnumerateMessageItems(msg, &pos, 1, &got, &desc, VIMSEL_ITEM_CLASS, &noteClass, &more);
        if (Failed(s)) {
            result = MM_MapVIMError(info->session, s);
            LogVim(__LINE__, "VIMEnumerateMessageItems", s, result);
        } else {
            std::vector<char> buffer;
            VIMBUFDESC data{};
            bool haveNote = false;
            if (got == 1 && desc.cbSize > 0) {
                uint64_t size = desc.cbSize;
                for (int attempt = 0; attempt < 2; ++attempt) {
                    try {
                        buffer.assign(static_cast<size_t>(size) + 1, 0);
                    } catch (const std::bad_alloc &) {
                        Log(kSourceVim, __LINE__, kLogNoMemory, kRcNoMemory);
                        result = kRcNoMemory;
                        break;
                    }
                    data = VIMBUFDESC{static_cast<uint32_t>(size), buffer.data(), 0, nullptr};
                    const VIMSTATUS g = Vim().GetMessageItem(msg, desc.ref, VIM_TEXT, VIM_ITEM_BUFFER, &data);
                    if (!Failed(g)) {
                        haveNote = true;
                        break;
                    }
                    if ((g & 0xFFFFu) == VIMSTS_BUF_TOO_SMALL && attempt == 0) {
                        size += kNoteRetryExtra;
                        continue;
                    }
                    result = MM_MapVIMError(info->session, g);
                    LogVim(__LINE__, "VIMGetMessageItem", g, result);
                    break;
                }
            }
            if (result == kRcOk) {
                const uint32_t len = haveNote ? std::min<uint32_t>(data.cbLength, buffer.size() - 1) : 0;
                if (haveNote)
                    buffer[len] = 0;
                result =
                    MM_ExtractNoteFile(hab, resource, owner, message, workDir, haveNote ? buffer.data() : nullptr, len);
            }
        }
    }
    if (result == kRcOk) {
        VIMPOS pos{};
        const uint32_t attachClass = VIMSEL_ATTACH;
        message->attachCount = 0;
        message->attachments = nullptr;
        AttachmentNode **tail = &message->attachments;
        uint16_t more = 1;
        while (result == kRcOk && more) {
            VIMITEMDESC desc{};
            uint16_t got = 1;
            more = 0;
            const VIMSTATUS s =
                Vim().EnumerateMessageItems(msg, &pos, 1, &got, &desc, VIMSEL_ITEM_CLASS, &attachClass, &more);
            if (Failed(s)) {
                LogVim(__LINE__, "VIMEnumerateMessageItems", s, MM_MapVIMError(info->session, s));
                break;
            }
            if (got == 0)
                break;
            char path[kWorkPathSize] = {};
            if (const ULONG r = MM_GenerateWorkFileName(owner, workDir, path); r != kRcOk) {
                result = r;
                break;
            }
            VIMBUFDESC file{0, nullptr, 0, path};
            if (const VIMSTATUS g = Vim().GetMessageItem(msg, desc.ref, nullptr, VIM_ITEM_FILE, &file); Failed(g)) {
                // A full disk ends the message as the work file's full disk does.
                result = (g & 0xFFFFu) == VIMSTS_DISK_FULL ? kRcWorkFile : kRcAttachmentFailed;
                LogVim(__LINE__, "VIMGetMessageItem", g, result);
                break;
            }
            auto *node = new (std::nothrow) AttachmentNode;
            if (!node) {
                Log(kSourceVim, __LINE__, kLogNoMemory, kRcNoMemory);
                result = kRcNoMemory;
                break;
            }
            CopyText(node->name, sizeof node->name, desc.szName);
            CopyText(node->workFile, sizeof node->workFile, path);
            *tail = node;
            tail = &node->next;
            ++message->attachCount;
        }
    }
    if (const VIMSTATUS c = Vim().CloseMessage(msg); Failed(c))
        LogVim(__LINE__, "VIMCloseMessage", c, MM_MapVIMError(info->session, c));
    return result;
}

ULONG MM_RemoveVIMMessage(VimInfo *info, VIMMSGCONT container, MessageRecord *message)
{
    if (!info || !MM_MailInitialized()) {
        Log(kSourceVim, __LINE__, kLogBadArgument, kRcNotInitialised);
        return kRcNotInitialised;
    }
    if (const VIMSTATUS s = Vim().RemoveMessage(container, message->ref); Failed(s)) {
        const ULONG r = MM_MapVIMError(info->session, s);
        LogVim(__LINE__, "VIMRemoveMessage", s, r);
        return r;
    }
    return kRcOk;
}

void MM_FreeMsgList(MailRequest *request)
{
    InboxState *inbox = request ? request->inbox : nullptr;
    if (!inbox)
        return;
    FreeMessages(inbox->messages, inbox->count);
    inbox->messages = nullptr;
    inbox->count = 0;
}

void MM_FreeAttachmentsForMsg(USHORT index, MailRequest *request)
{
    InboxState *inbox = request ? request->inbox : nullptr;
    if (!inbox || index >= inbox->count)
        return;
    MessageRecord &m = inbox->messages[index];
    int16_t left = m.attachCount;
    for (AttachmentNode *a = m.attachments; a && left > 0; --left) {
        AttachmentNode *next = a->next;
        delete a;
        a = next;
    }
    m.attachCount = 0;
    m.attachments = nullptr;
}

} // namespace kqz::mm
