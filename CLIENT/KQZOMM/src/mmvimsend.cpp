// Sending through VIM: the address-book names (loaded once per process,
// which also fixes the character that separates recipients), recipient
// fields split and trimmed, and one VIM message built from a send dialog's
// fields and work files, and sent.
#include "mmint.h"

#include "kqzaumem.h"
#include "kqzaumsg.h"
#include "kqzautrace.h"

#include "kqz/win_nls.h"
#include "kqz/win_pointer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace kqz::mm {

namespace {

inline constexpr USHORT kPriorityLast = VIM_PRIORITY_HIGH;

bool Blank(char c)
{
    return c == ' ';
}

void StripTrailingBlanks(std::string &s)
{
    while (!s.empty() && Blank(s.back()))
        s.pop_back();
}

// Text from the process's code page into the provider's; the provider of
// this system speaks UTF-8 as the client does, and then the text passes as
// typed. Empty when the translation fails.
bool ToProvider(const VimInfo *info, const std::string &in, std::string &out)
{
    const ULONG from = aulCpList[0];
    if (from == 0 || from == info->codePage) {
        out = in;
        return true;
    }
    std::vector<char> buf(in.size() * kTranslationGrowth + 1);
    if (!WinCpTranslateString(0, from, in.c_str(), info->codePage, static_cast<ULONG>(buf.size()), buf.data()))
        return false;
    out = buf.data();
    return true;
}

bool LoadOnThisThread();

// The separator of an empty or failed load: the names hold none.
inline constexpr char kDefaultSeparator = ',';

void ChooseSeparator(NameTable &t)
{
    t.separator = kLastSeparator;
    for (char c : kSeparators) {
        if (!std::memchr(t.addressPool.data(), c, t.addressUsed)) {
            t.separator = c;
            break;
        }
    }
    if (t.count.load() == 0 || t.addressUsed == 0) {
        Log(kSourceVim, __LINE__, kLogBadArgument, 0, "MM_QueryVIMPublicNames (no addresses)");
        t.separator = kDefaultSeparator;
    }
    t.separatorText[0] = t.separator;
    t.separatorText[1] = 0;
}

} // namespace

NameTable &Names()
{
    static NameTable table;
    return table;
}

void ForgetNames()
{
    NameTable &n = Names();
    if (n.pairs)
        DA_FREE(n.pairs);
    n.pairs = nullptr;
    n.capacity = 0;
    n.addressUsed = n.displayUsed = 0;
    n.separator = 0;
    n.separatorText[0] = 0;
    n.count = kNamesNotLoaded;
}

SendTexts &Texts()
{
    static SendTexts texts;
    return texts;
}

USHORT MM_GetNumOfNames()
{
    return Names().count.load();
}

const char *MM_GetAddressForName(const char *display)
{
    const NameTable &t = Names();
    const USHORT n = t.count.load();
    if (n == kNamesNotLoaded || !display)
        return nullptr;
    for (USHORT i = 0; i < n; ++i)
        if (std::strcmp(t.pairs[i].display, display) == 0)
            return t.pairs[i].address;
    return nullptr;
}

ULONG MM_QueryVIMPublicNames(VimInfo *info)
{
    NameTable &t = Names();
    if (t.count.load() != kNamesNotLoaded)
        return kRcOk;
    if (!info || !MM_MailInitialized()) {
        Log(kSourceVim, __LINE__, kLogBadArgument, kRcNotInitialised);
        return kRcNotInitialised;
    }
    // From here a failure leaves an empty table, never loaded again; the
    // separator exists whatever happens, so that fields can be split.
    t.pairs = nullptr;
    t.capacity = 0;
    const bool zentab = Binding().providerIsZentab != 0;
    const char *book = VIM_PUBLIC;
    if (const char *opts = std::getenv(kOptsVariable); opts && std::strstr(opts, kPrivateBookWord))
        book = VIM_PRIVATE;
    if (zentab)
        book = "";

    std::vector<char> addresses(kNamesBatch * kAddressSize), first(kNamesBatch * kDisplayPartSize),
        second(kNamesBatch * kDisplayPartSize);
    VIMATTRDESC attrs[3] = {
        {VIMSEL_ENTRY_ADDRESS, kAddressSize, addresses.data()},
        {zentab ? VIMSEL_ENTRY_NAME_ALT : VIMSEL_ENTRY_NAME, kDisplayPartSize, first.data()},
        {VIMSEL_ENTRY_NAME2, kDisplayPartSize, second.data()},
    };
    const uint16_t attrCount = zentab ? 2 : 3;

    VIMADDRBOOK handle = 0;
    if (const VIMSTATUS s = Vim().OpenAddressBook(info->session, book, &handle); s != VIMSTS_SUCCESS) {
        const ULONG r = MM_MapVIMError(info->session, s);
        LogVim(__LINE__, "VIMOpenAddressBook", s, r);
        t.count = 0;
        ChooseSeparator(t);
        return r;
    }
    ULONG result = kRcOk;
    bool grown = true;
    USHORT count = 0;
    bool cut = false;
    void *pairs = nullptr;
    if (MM_ReallocBuffer(0, kNamesFirstCapacity, sizeof(NamePair), &pairs) != kRcOk) {
        result = kRcNoMemory;
    } else {
        t.capacity = kNamesFirstCapacity;
        t.addressPool.assign(kAddressPoolSize, 0);
        t.displayPool.assign(kDisplayPoolSize, 0);
        t.addressUsed = t.displayUsed = 0;
        VIMPOS pos{};
        uint16_t more = 1;
        while (more && !cut && grown) {
            uint16_t got = kNamesBatch;
            const HPOINTER old = WinQueryPointer(HWND_DESKTOP);
            WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE));
            const VIMSTATUS s = Vim().EnumerateAddressBookEntries(handle, VIMREF{}, 0, &pos, 1, attrCount, attrs, &got,
                                                                  VIMSEL_ENTRY_TYPE, nullptr, &more);
            WinSetPointer(HWND_DESKTOP, old);
            if (s != VIMSTS_SUCCESS) {
                LogVim(__LINE__, "VIMEnumerateAddressBookEntries", s, MM_MapVIMError(info->session, s));
                cut = more != 0;
                break;
            }
            for (uint16_t i = 0; i < got && i < kNamesBatch; ++i) {
                const char *address = addresses.data() + i * kAddressSize;
                const size_t alen = strnlen(address, kAddressSize - 1);
                if (t.addressUsed + alen + 1 > t.addressPool.size()) {
                    cut = true;
                    break;
                }
                std::string display(first.data() + i * kDisplayPartSize,
                                    strnlen(first.data() + i * kDisplayPartSize, kDisplayPartSize - 1));
                if (display.empty()) {
                    display.assign(address, alen);
                } else if (!zentab) {
                    const char *two = second.data() + i * kDisplayPartSize;
                    if (two[0])
                        display += ", " + std::string(two, strnlen(two, kDisplayPartSize - 1));
                }
                if (t.displayUsed + display.size() + 1 > t.displayPool.size()) {
                    cut = true;
                    break;
                }
                char *a = t.addressPool.data() + t.addressUsed;
                std::memcpy(a, address, alen);
                a[alen] = 0;
                t.addressUsed += alen + 1;
                char *d = t.displayPool.data() + t.displayUsed;
                std::memcpy(d, display.c_str(), display.size() + 1);
                t.displayUsed += display.size() + 1;
                auto *p = static_cast<NamePair *>(pairs);
                p[count] = NamePair{a, d};
                ++count;
                if (count == kNamesNotLoaded) { // the count's room is full
                    cut = true;
                    break;
                }
                if (count == t.capacity) {
                    const ULONG doubled = std::min<ULONG>(t.capacity * 2, kNamesNotLoaded);
                    if (const ULONG g = MM_ReallocBuffer(t.capacity, doubled, sizeof(NamePair), &pairs); g != kRcOk) {
                        result = g;
                        grown = false;
                        break;
                    }
                    t.capacity = doubled;
                }
            }
        }
        t.pairs = static_cast<NamePair *>(pairs);
        if (cut) {
            const std::string n = std::to_string(count);
            MsgDisplayMessage(HWND_DESKTOP, kStrCaption, nullptr, kMsgNamesPartial, MB_OK | MB_INFORMATION,
                              static_cast<uint16_t>(kMsgNamesPartial), n.c_str(), nullptr);
        }
    }
    t.count = grown && result == kRcOk ? count : 0;
    ChooseSeparator(t);
    if (const VIMSTATUS s = Vim().CloseAddressBook(handle); s != VIMSTS_SUCCESS)
        LogVim(__LINE__, "VIMCloseAddressBook", s, MM_MapVIMError(info->session, s));
    return result;
}

ULONG MM_FillNamesListBox(HWND dialog, ULONG listBox)
{
    const NameTable &t = Names();
    const USHORT n = t.count.load();
    if (n == kNamesNotLoaded) {
        WinPostMsg(VimObjectWindow(), kMsgLoadNames, MPFROMHWND(dialog), MPFROMLONG(listBox));
        return 0;
    }
    for (USHORT i = 0; i < n; ++i)
        if (t.pairs[i].display[0])
            WinSendDlgItemMsg(dialog, listBox, LM_INSERTITEM, MPFROMSHORT(LIT_SORTASCENDING),
                              MPFROMP(t.pairs[i].display));
    return 0;
}

char RecipientSeparator()
{
    NameTable &t = Names();
    if (t.count.load() == kNamesNotLoaded) {
        if (!LoadOnThisThread() && VimObjectWindow())
            WinSendMsg(VimObjectWindow(), kMsgLoadNames, MPVOID, MPVOID);
    }
    return t.separator ? t.separator : kDefaultSeparator;
}

std::vector<std::string> SplitRecipients(const std::string &field, char separator)
{
    std::vector<std::string> names;
    std::string current;
    auto flush = [&] {
        StripTrailingBlanks(current);
        size_t lead = 0;
        while (lead < current.size() && (Blank(current[lead]) || current[lead] == separator))
            ++lead;
        if (lead < current.size())
            names.push_back(current.substr(lead));
        current.clear();
    };
    for (char c : field) {
        if (c == separator)
            flush();
        else
            current += c;
    }
    flush();
    return names;
}

void MM_TrimNameList(std::string &field)
{
    const char sep = RecipientSeparator();
    if (field.find(sep) == std::string::npos) {
        StripTrailingBlanks(field);
        return;
    }
    std::string joined;
    for (const std::string &name : SplitRecipients(field, sep)) {
        if (!joined.empty())
            joined += sep;
        joined += name;
    }
    field = joined;
}

VIMSTATUS MM_SendCallback(void *context, VIMMSG, const VIMRECIPIENT *recipient, VIMSTATUS, const char *, uint32_t)
{
    if (context && recipient)
        WinSendMsg(*static_cast<HWND *>(context), kMsgUnknownRecipient, MPFROMP(recipient->szName), MPVOID);
    return VIMSTS_SUCCESS;
}

ULONG MM_SendVIMNote(HWND dialog, VimInfo *info, const std::string &note, const std::string &subject, USHORT priority,
                     const std::string &to, const std::string &cc, USHORT fileCount, const char *const *files)
{
    if (lDATrace)
        XDATrace(DATRACE_ENTER, "MM_SendVIMNote");
    if (!info || !MM_MailInitialized()) {
        Log(kSourceVim, __LINE__, kLogBadArgument, kRcNotInitialised);
        return kRcNotInitialised;
    }
    const char sep = RecipientSeparator();
    VIMMSG msg = 0;
    if (const VIMSTATUS s = Vim().CreateMessage(info->session, VIM_MAIL, &msg); s != VIMSTS_SUCCESS) {
        const ULONG r = MM_MapVIMError(info->session, s);
        LogVim(__LINE__, "VIMCreateMessage", s, r);
        return r;
    }
    // Anything that ends the send before VIMSendMessage discards the message.
    auto discard = [&](ULONG r) {
        if (const VIMSTATUS c = Vim().CloseMessage(msg); c != VIMSTS_SUCCESS)
            LogVim(__LINE__, "VIMCloseMessage", c, MM_MapVIMError(info->session, c));
        return r;
    };
    std::string subjectText, noteText;
    if (!subject.empty()) {
        if (!ToProvider(info, subject, subjectText)) {
            Log(kSourceVim, __LINE__, kLogRegister, kRcVimFailed, "WinCpTranslateString");
            return discard(kRcVimFailed);
        }
        Vim().SetMessageHeader(msg, VIMSEL_SUBJECT, static_cast<uint16_t>(std::min<size_t>(subjectText.size(), 0xFFFF)),
                               subjectText.c_str());
    }
    const uint16_t prio = std::min<USHORT>(priority, kPriorityLast), one = 1, zero = 0;
    Vim().SetMessageHeader(msg, VIMSEL_PRIORITY, sizeof prio, &prio);
    Vim().SetMessageHeader(msg, VIMSEL_SENSITIVITY, sizeof one, &one);
    Vim().SetMessageHeader(msg, VIMSEL_RETURN_RECEIPT, sizeof zero, &zero);
    if (!ToProvider(info, note, noteText)) {
        Log(kSourceVim, __LINE__, kLogRegister, kRcVimFailed, "WinCpTranslateString");
        return discard(kRcVimFailed);
    }
    VIMBUFDESC text{static_cast<uint32_t>(noteText.size()), noteText.data(), 0, nullptr};
    Vim().SetMessageItem(msg, VIMSEL_NOTE_TEXT, VIM_TEXT, VIM_ITEM_BUFFER, "", &text);
    for (USHORT i = 0; i < fileCount && files; ++i) {
        const char *path = files[i];
        if (!path || !path[0] || !std::strchr(path, '\\'))
            continue;
        VIMBUFDESC file{0, nullptr, 0, path};
        if (const VIMSTATUS s = Vim().SetMessageItem(msg, VIMSEL_ATTACH, nullptr, VIM_ITEM_FILE, nullptr, &file);
            s != VIMSTS_SUCCESS) {
            const ULONG r = MM_MapVIMError(info->session, s);
            LogVim(__LINE__, "VIMSetMessageItem", s, r);
            return discard(r);
        }
    }
    bool toSelf = false;
    const char *self = Binding().logonName;
    struct Field {
        const std::string *text;
        uint32_t cls;
    };
    const Field fields[] = {{&to, VIMSEL_TO}, {&cc, VIMSEL_CC}};
    for (const Field &f : fields) {
        if (f.text->empty())
            continue;
        for (const std::string &name : SplitRecipients(*f.text, sep)) {
            if (self[0] && strcasecmp(self, name.c_str()) == 0)
                toSelf = true;
            VIMRECIPIENT r{};
            r.ulKind = VIM_RECIPIENT_KIND;
            r.ulNameKind = VIM_NAME_KIND;
            r.ulAddressKind = VIM_NAME_KIND;
            CopyText(r.szName, sizeof r.szName, name.c_str());
            if (const VIMSTATUS s = Vim().SetMessageRecipient(msg, f.cls, &r); s != VIMSTS_SUCCESS) {
                if ((s & 0xFFFFu) == VIMSTS_NAME_NOT_FOUND) {
                    LogVim(__LINE__, "VIMSetMessageRecipient", s, kRcUnknownRecipient);
                    WinSendMsg(dialog, kMsgUnknownRecipient, MPFROMP(r.szName), MPVOID);
                    return discard(kRcUnknownRecipient);
                }
                const ULONG mapped = MM_MapVIMError(info->session, s);
                LogVim(__LINE__, "VIMSetMessageRecipient", s, mapped);
                return discard(mapped);
            }
        }
    }
    HWND context = dialog;
    VIMSTATUS s = Vim().SendMessage(msg, MM_SendCallback, &context);
    if ((s & 0xFFFFu) == VIMSTS_UNSUPPORTED)
        s = Vim().SendMessage(msg, nullptr, nullptr);
    if (s != VIMSTS_SUCCESS) {
        ULONG r = MM_MapVIMError(info->session, s);
        if ((s & 0xFFFFu) == VIMSTS_FAILURE && toSelf && r == kRcVimFailed)
            r = kRcSentToSelf;
        LogVim(__LINE__, "VIMSendMessage", s, r);
        return r;
    }
    if (lDATrace)
        XDATrace(DATRACE_EXIT, "MM_SendVIMNote");
    return kRcOk;
}

ULONG MM_SendMessage(HWND dialog, const std::string &note, const std::string &subject, USHORT priority,
                     const std::string &to, const std::string &cc)
{
    return MM_SendVIMNote(dialog, TheVimInfo(), note, subject, priority, to, cc, 0, nullptr);
}

ULONG MM_SendItems(HWND dialog, const std::string &note, const std::string &subject, USHORT priority,
                   const std::string &to, const std::string &cc, USHORT fileCount, const char *const *files)
{
    return MM_SendVIMNote(dialog, TheVimInfo(), note, subject, priority, to, cc, fileCount, files);
}

ULONG MM_ShowUnknownRecipient(HWND dialog, const char *name)
{
    char field[1025] = {};
    ULONG where = kIdCc;
    for (ULONG id : {kIdTo, kIdCc}) {
        WinQueryDlgItemText(dialog, id, sizeof field, field);
        if (name && name[0] && std::strstr(field, name)) {
            where = id;
            break;
        }
    }
    MsgDisplayError(dialog, kStrCaption, nullptr, static_cast<uint16_t>(kRcRecipientRefused), MB_OK | MB_ERROR,
                    static_cast<uint16_t>(kRcRecipientRefused), name ? name : "", nullptr);
    WinSetFocus(HWND_DESKTOP, WinWindowFromID(dialog, where));
    return 0;
}

namespace {

bool LoadOnThisThread()
{
    if (!IsVimThread())
        return false;
    MM_QueryVIMPublicNames(TheVimInfo());
    if (!Names().separator) {
        Names().separator = kDefaultSeparator;
        Names().separatorText[0] = kDefaultSeparator;
    }
    return true;
}

} // namespace

} // namespace kqz::mm
