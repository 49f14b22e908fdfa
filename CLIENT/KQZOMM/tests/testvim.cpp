// The tests' VIM module: the calls of kqz/vim.h over the script of
// testvim.h, with the messages it sends kept in the script and its inbox
// held there too.
#include "testvim.h"

#include "kqz/dos_file.h"

#include <algorithm>
#include <cstring>
#include <map>

using kqz::mmtest::Script;

namespace {

Script &S()
{
    static Script script;
    return script;
}

bool g_init = false;
constexpr VIMSES kSession = 7;
constexpr VIMMSGCONT kInbox = 9;
constexpr VIMADDRBOOK kBook = 11;

struct Building {
    kqz::mmtest::SentMessage m;
};
std::map<VIMMSG, Building> g_building;
VIMMSG g_next = 100;
std::map<VIMMSG, size_t> g_open; // an opened received message: its index

void Copy(char *out, size_t room, const std::string &s)
{
    const size_t n = std::min(room - 1, s.size());
    std::memcpy(out, s.data(), n);
    out[n] = 0;
}

uint64_t Pos(const VIMPOS *p)
{
    uint64_t v = 0;
    std::memcpy(&v, p->ab, sizeof v);
    return v;
}
void SetPos(VIMPOS *p, uint64_t v)
{
    std::memcpy(p->ab, &v, sizeof v);
}

} // namespace

extern "C" {

KQZAPI Script *TESTVIMSCRIPT()
{
    return &S();
}

KQZAPI VIMSTATUS VIMInitialize(void)
{
    g_init = true;
    ++S().initialised;
    return VIMSTS_SUCCESS;
}

KQZAPI VIMSTATUS VIMTerminate(void)
{
    g_init = false;
    ++S().terminated;
    return VIMSTS_SUCCESS;
}

KQZAPI VIMSTATUS VIMQueryCapability(uint32_t sel, uint16_t cb, void *buf)
{
    Script &s = S();
    std::lock_guard<std::mutex> hold(s.lock);
    auto u16 = [&](uint16_t v) {
        if (cb < 2)
            return VIMSTS_BUF_TOO_SMALL;
        std::memcpy(buf, &v, 2);
        return VIMSTS_SUCCESS;
    };
    switch (sel) {
    case VIMSEL_PROVIDER_NAME: Copy(static_cast<char *>(buf), cb, s.provider); return VIMSTS_SUCCESS;
    case VIMSEL_NAME_NEEDED: return u16(s.nameNeeded);
    case VIMSEL_PASSWORD_NEEDED: return u16(s.passwordNeeded);
    case VIMSEL_PATH_NEEDED: return u16(s.pathNeeded);
    case VIMSEL_CODEPAGE:
        if (cb < 4)
            return VIMSTS_BUF_TOO_SMALL;
        std::memcpy(buf, &s.codePage, 4);
        return VIMSTS_SUCCESS;
    default: return VIMSTS_UNSUPPORTED;
    }
}

KQZAPI VIMSTATUS VIMGetDefaultSessionInfo(uint16_t cbPath, char *path, uint16_t cbName, char *name)
{
    Script &s = S();
    std::lock_guard<std::mutex> hold(s.lock);
    if (s.defaultInfoStatus != VIMSTS_SUCCESS)
        return s.defaultInfoStatus;
    Copy(path, cbPath, s.defaultPath);
    Copy(name, cbName, s.defaultName);
    return VIMSTS_SUCCESS;
}

KQZAPI VIMSTATUS VIMOpenSession(const char *, const char *, const char *password, uint32_t, uint32_t, VIMSES *ph)
{
    Script &s = S();
    std::lock_guard<std::mutex> hold(s.lock);
    s.passwordsTried.push_back(password ? password : "");
    if (s.passwordNeeded && (!password || s.password != password)) {
        *ph = 0;
        return VIMSTS_INVALID_PASSWORD;
    }
    ++s.sessionsOpened;
    *ph = kSession;
    return VIMSTS_SUCCESS;
}

KQZAPI VIMSTATUS VIMCloseSession(VIMSES)
{
    return VIMSTS_SUCCESS;
}

KQZAPI VIMSTATUS VIMGetEntityName(VIMSES, VIMENTITYNAME *)
{
    return S().entityStatus;
}

KQZAPI VIMSTATUS VIMStatusText(VIMSES, VIMSTATUS st, uint16_t cbText, char *text, uint16_t cbExt, char *ext)
{
    Copy(text, cbText, "status " + std::to_string(st));
    Copy(ext, cbExt, "");
    return VIMSTS_SUCCESS;
}

KQZAPI VIMSTATUS VIMOpenMessageContainer(VIMSES, const char *, VIMMSGCONT *ph)
{
    *ph = kInbox;
    return VIMSTS_SUCCESS;
}

KQZAPI VIMSTATUS VIMCloseMessageContainer(VIMMSGCONT)
{
    return VIMSTS_SUCCESS;
}

KQZAPI VIMSTATUS VIMOpenAddressBook(VIMSES, const char *book, VIMADDRBOOK *ph)
{
    Script &s = S();
    std::lock_guard<std::mutex> hold(s.lock);
    s.bookOpened = book ? book : "(null)";
    *ph = kBook;
    return VIMSTS_SUCCESS;
}

KQZAPI VIMSTATUS VIMEnumerateAddressBookEntries(VIMADDRBOOK, VIMREF, uint32_t, VIMPOS *pos, int32_t, uint16_t attrCount,
                                                const VIMATTRDESC *attrs, uint16_t *count, uint32_t, const void *,
                                                uint16_t *more)
{
    Script &s = S();
    std::lock_guard<std::mutex> hold(s.lock);
    uint64_t at = Pos(pos);
    uint16_t n = 0;
    s.bookSelectors.clear();
    for (uint16_t a = 0; a < attrCount; ++a)
        s.bookSelectors.push_back(attrs[a].ulSelector);
    while (n < *count && at < s.book.size()) {
        const auto &e = s.book[at];
        for (uint16_t a = 0; a < attrCount; ++a) {
            char *out = static_cast<char *>(attrs[a].pBuffer) + size_t{n} * attrs[a].cbEntry;
            const std::string &v = attrs[a].ulSelector == VIMSEL_ENTRY_ADDRESS ? e.address
                                   : attrs[a].ulSelector == VIMSEL_ENTRY_NAME2 ? e.second
                                                                               : e.first;
            Copy(out, attrs[a].cbEntry, v);
        }
        ++n;
        ++at;
    }
    SetPos(pos, at);
    *count = n;
    *more = at < s.book.size() ? 1 : 0;
    return VIMSTS_SUCCESS;
}

KQZAPI VIMSTATUS VIMCloseAddressBook(VIMADDRBOOK)
{
    return VIMSTS_SUCCESS;
}

KQZAPI VIMSTATUS VIMCreateMessage(VIMSES, const char *, VIMMSG *ph)
{
    std::lock_guard<std::mutex> hold(S().lock);
    *ph = g_next++;
    g_building[*ph] = Building{};
    return VIMSTS_SUCCESS;
}

KQZAPI VIMSTATUS VIMSetMessageHeader(VIMMSG h, uint32_t sel, uint16_t cb, const void *value)
{
    std::lock_guard<std::mutex> hold(S().lock);
    auto it = g_building.find(h);
    if (it == g_building.end())
        return VIMSTS_INVALID_OBJECT;
    if (sel == VIMSEL_SUBJECT)
        it->second.m.subject.assign(static_cast<const char *>(value), cb);
    if (sel == VIMSEL_PRIORITY && cb == 2)
        std::memcpy(&it->second.m.priority, value, 2);
    return VIMSTS_SUCCESS;
}

KQZAPI VIMSTATUS VIMSetMessageItem(VIMMSG h, uint32_t cls, const char *, uint32_t, const char *, const VIMBUFDESC *d)
{
    std::lock_guard<std::mutex> hold(S().lock);
    auto it = g_building.find(h);
    if (it == g_building.end())
        return VIMSTS_INVALID_OBJECT;
    if (cls == VIMSEL_NOTE_TEXT)
        it->second.m.note.assign(static_cast<const char *>(d->pData), d->cbLength);
    else
        it->second.m.files.push_back(d->pszFileName ? d->pszFileName : "");
    return VIMSTS_SUCCESS;
}

KQZAPI VIMSTATUS VIMSetMessageRecipient(VIMMSG h, uint32_t cls, const VIMRECIPIENT *r)
{
    Script &s = S();
    std::lock_guard<std::mutex> hold(s.lock);
    auto it = g_building.find(h);
    if (it == g_building.end())
        return VIMSTS_INVALID_OBJECT;
    if (std::find(s.unknownNames.begin(), s.unknownNames.end(), r->szName) != s.unknownNames.end())
        return VIMSTS_NAME_NOT_FOUND;
    (cls == VIMSEL_TO ? it->second.m.to : it->second.m.cc).push_back(r->szName);
    return VIMSTS_SUCCESS;
}

KQZAPI VIMSTATUS VIMSendMessage(VIMMSG h, PFNVIMRECIPIENTERROR cb, void *)
{
    Script &s = S();
    std::lock_guard<std::mutex> hold(s.lock);
    auto it = g_building.find(h);
    if (it == g_building.end())
        return VIMSTS_INVALID_OBJECT;
    ++it->second.m.sendCalls;
    it->second.m.lastSendHadCallback = cb != nullptr;
    const VIMSTATUS st = cb ? s.firstSendStatus : s.sendStatus;
    if ((st & 0xFFFF) == VIMSTS_UNSUPPORTED)
        return st; // still open: the caller may send again
    if (st == VIMSTS_SUCCESS)
        s.sent.push_back(it->second.m);
    g_building.erase(it);
    return st;
}

KQZAPI VIMSTATUS VIMCloseMessage(VIMMSG h)
{
    Script &s = S();
    std::lock_guard<std::mutex> hold(s.lock);
    if (g_building.erase(h)) {
        ++s.discarded;
        return VIMSTS_SUCCESS;
    }
    return g_open.erase(h) ? VIMSTS_SUCCESS : VIMSTS_INVALID_OBJECT;
}

KQZAPI VIMSTATUS VIMEnumerateMessages(VIMMSGCONT, VIMPOS *pos, int32_t, uint16_t attrCount, const VIMATTRDESC *attrs,
                                      uint16_t *count, uint32_t, const void *, uint32_t unreadOnly, uint16_t *more)
{
    Script &s = S();
    std::lock_guard<std::mutex> hold(s.lock);
    ++s.enumerations;
    uint64_t at = Pos(pos);
    uint16_t n = 0;
    const uint16_t room = std::min<uint16_t>(*count, VIM_ENUM_MAX);
    while (n < room && at < s.inbox.size()) {
        const auto &m = s.inbox[at];
        if (unreadOnly && m.unread != 1) {
            ++at;
            continue;
        }
        for (uint16_t a = 0; a < attrCount; ++a) {
            char *out = static_cast<char *>(attrs[a].pBuffer) + size_t{n} * attrs[a].cbEntry;
            switch (attrs[a].ulSelector) {
            case VIMSEL_FROM: Copy(out, attrs[a].cbEntry, m.sender); break;
            case VIMSEL_SUBJECT: Copy(out, attrs[a].cbEntry, m.subject); break;
            case VIMSEL_DATE: {
                VIMDATETIME d{0, 1u | 2u << 8 | 2027u << 16, 3u << 24 | 4u << 16};
                std::memcpy(out, &d, sizeof d);
                break;
            }
            case VIMSEL_REF: {
                VIMREF r{};
                std::memcpy(r.ab, &at, sizeof at);
                std::memcpy(out, &r, sizeof r);
                break;
            }
            case VIMSEL_PRIORITY: std::memcpy(out, &m.priority, 2); break;
            case VIMSEL_UNREAD: std::memcpy(out, &m.unread, 2); break;
            default: break;
            }
        }
        ++n;
        ++at;
    }
    SetPos(pos, at);
    *count = n;
    *more = at < s.inbox.size() ? 1 : 0;
    return VIMSTS_SUCCESS;
}

KQZAPI VIMSTATUS VIMOpenMessage(VIMMSGCONT, VIMREF ref, uint32_t, VIMMSG *ph)
{
    Script &s = S();
    std::lock_guard<std::mutex> hold(s.lock);
    uint64_t at = 0;
    std::memcpy(&at, ref.ab, sizeof at);
    if (at >= s.inbox.size())
        return VIMSTS_INVALID_OBJECT;
    *ph = g_next++;
    g_open[*ph] = static_cast<size_t>(at);
    return VIMSTS_SUCCESS;
}

KQZAPI VIMSTATUS VIMEnumerateMessageItems(VIMMSG h, VIMPOS *pos, int32_t, uint16_t *count, VIMITEMDESC *d, uint32_t,
                                          const void *filter, uint16_t *more)
{
    Script &s = S();
    std::lock_guard<std::mutex> hold(s.lock);
    auto it = g_open.find(h);
    if (it == g_open.end())
        return VIMSTS_INVALID_OBJECT;
    const auto &m = s.inbox[it->second];
    uint32_t cls = 0;
    std::memcpy(&cls, filter, sizeof cls);
    const uint64_t at = Pos(pos);
    *more = 0;
    if (cls == VIMSEL_NOTE_TEXT) {
        if (!m.hasNote || at > 0) {
            *count = 0;
            return VIMSTS_SUCCESS;
        }
        d->ulClass = VIMSEL_NOTE_TEXT;
        d->cbSize = m.announced ? m.announced : static_cast<uint32_t>(m.note.size());
        SetPos(pos, 1);
        std::memset(d->ref.ab, 0xFF, sizeof d->ref.ab);
        *count = 1;
        return VIMSTS_SUCCESS;
    }
    if (at >= m.attachments.size()) {
        *count = 0;
        return VIMSTS_SUCCESS;
    }
    d->ulClass = VIMSEL_ATTACH;
    Copy(d->szName, sizeof d->szName, m.attachments[at].name);
    d->cbSize = static_cast<uint32_t>(m.attachments[at].data.size());
    std::memcpy(d->ref.ab, &at, sizeof at);
    SetPos(pos, at + 1);
    *count = 1;
    *more = at + 1 < m.attachments.size() ? 1 : 0;
    return VIMSTS_SUCCESS;
}

KQZAPI VIMSTATUS VIMGetMessageItem(VIMMSG h, VIMREF ref, const char *, uint32_t flags, VIMBUFDESC *b)
{
    Script &s = S();
    std::lock_guard<std::mutex> hold(s.lock);
    auto it = g_open.find(h);
    if (it == g_open.end())
        return VIMSTS_INVALID_OBJECT;
    const auto &m = s.inbox[it->second];
    if (flags == VIM_ITEM_BUFFER) {
        s.noteBufferSizes.push_back(b->cbLength);
        if (b->cbLength < m.note.size()) {
            b->cbLength = static_cast<uint32_t>(m.note.size());
            return VIMSTS_BUF_TOO_SMALL;
        }
        std::memcpy(b->pData, m.note.data(), m.note.size());
        b->cbLength = static_cast<uint32_t>(m.note.size());
        return VIMSTS_SUCCESS;
    }
    uint64_t at = 0;
    std::memcpy(&at, ref.ab, sizeof at);
    if (at >= m.attachments.size() || !b->pszFileName)
        return VIMSTS_INVALID_OBJECT;
    HFILE f = 0;
    ULONG action = 0;
    if (DosOpen(b->pszFileName, &f, &action, 0, FILE_NORMAL, OPEN_ACTION_REPLACE_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE, nullptr) != NO_ERROR)
        return VIMSTS_WRITE_FAILURE;
    const std::string &data = m.attachments[at].data;
    ULONG written = 0;
    const APIRET rc = DosWrite(f, data.data(), static_cast<ULONG>(data.size()), &written);
    DosClose(f);
    return rc == NO_ERROR ? VIMSTS_SUCCESS : VIMSTS_WRITE_FAILURE;
}

KQZAPI VIMSTATUS VIMGetMessageHeader(VIMMSG, uint32_t, uint16_t *, void *)
{
    return VIMSTS_UNSUPPORTED;
}

KQZAPI VIMSTATUS VIMRemoveMessage(VIMMSGCONT, VIMREF ref)
{
    Script &s = S();
    std::lock_guard<std::mutex> hold(s.lock);
    uint64_t at = 0;
    std::memcpy(&at, ref.ab, sizeof at);
    if (at >= s.inbox.size())
        return VIMSTS_INVALID_OBJECT;
    s.inbox.erase(s.inbox.begin() + static_cast<long>(at));
    return VIMSTS_SUCCESS;
}

} // extern "C"

// The names the binding looks the entries up by.
#define KQZ_UPPER(fn, upper) extern "C" KQZAPI __typeof__(fn) upper __attribute__((alias(#fn)));
KQZ_UPPER(VIMInitialize, VIMINITIALIZE)
KQZ_UPPER(VIMTerminate, VIMTERMINATE)
KQZ_UPPER(VIMQueryCapability, VIMQUERYCAPABILITY)
KQZ_UPPER(VIMGetDefaultSessionInfo, VIMGETDEFAULTSESSIONINFO)
KQZ_UPPER(VIMOpenSession, VIMOPENSESSION)
KQZ_UPPER(VIMCloseSession, VIMCLOSESESSION)
KQZ_UPPER(VIMGetEntityName, VIMGETENTITYNAME)
KQZ_UPPER(VIMStatusText, VIMSTATUSTEXT)
KQZ_UPPER(VIMOpenMessageContainer, VIMOPENMESSAGECONTAINER)
KQZ_UPPER(VIMCloseMessageContainer, VIMCLOSEMESSAGECONTAINER)
KQZ_UPPER(VIMOpenAddressBook, VIMOPENADDRESSBOOK)
KQZ_UPPER(VIMEnumerateAddressBookEntries, VIMENUMERATEADDRESSBOOKENTRIES)
KQZ_UPPER(VIMCloseAddressBook, VIMCLOSEADDRESSBOOK)
KQZ_UPPER(VIMCreateMessage, VIMCREATEMESSAGE)
KQZ_UPPER(VIMSetMessageHeader, VIMSETMESSAGEHEADER)
KQZ_UPPER(VIMSetMessageItem, VIMSETMESSAGEITEM)
KQZ_UPPER(VIMSetMessageRecipient, VIMSETMESSAGERECIPIENT)
KQZ_UPPER(VIMSendMessage, VIMSENDMESSAGE)
KQZ_UPPER(VIMEnumerateMessages, VIMENUMERATEMESSAGES)
KQZ_UPPER(VIMOpenMessage, VIMOPENMESSAGE)
KQZ_UPPER(VIMEnumerateMessageItems, VIMENUMERATEMESSAGEITEMS)
KQZ_UPPER(VIMGetMessageItem, VIMGETMESSAGEITEM)
KQZ_UPPER(VIMGetMessageHeader, VIMGETMESSAGEHEADER)
KQZ_UPPER(VIMCloseMessage, VIMCLOSEMESSAGE)
KQZ_UPPER(VIMRemoveMessage, VIMREMOVEMESSAGE)
