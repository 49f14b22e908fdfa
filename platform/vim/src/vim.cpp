// The entries of module VIM (kqz/vim.h) over the provider's parts: settings
// read at VIMInitialize, sessions, the inbox of a Maildir store, messages
// built for SMTP or local delivery, received messages read with GMime.
#include "kqz/vim.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "kqz/dos_file.h"
#include "kqz/kqzroot.h"
#include "vimcore.h"

using namespace kqz::vim;

namespace {

// Filled by VIMOpenSession and found again by handle. The login stays empty unless the settings
// name an SMTP server that wants a sign-on, so in that case a password given by the caller is not
// kept at all.
struct Session {
    std::string user;  // upper case
    std::string store; // host path of the Maildir; empty when none
    SmtpLogin login;   // the password only here, wiped when the session closes
};

// Made by VIMOpenMessageContainer with its own copy of user and store, so it goes on working after
// the session is closed. The keys vector and the refOf map are two directions of one table:
// keys[refOf[k] - 1] is k. Entries are added to both together and not removed while the container
// is open, which keeps a reference handed out earlier pointing at the same message.
struct Container {
    std::string user, store;
    std::vector<StoredMessage> listed; // the last listing, from position 0 on
    std::vector<std::string> keys;     // reference - 1 -> key
    std::map<std::string, uint64_t> refOf;
};

// A message being built by the VIMSetMessage... entries until VIMSendMessage takes it. The session
// is kept as a handle and looked up again at sending, so closing the session first makes the send
// fail with VIMSTS_INVALID_OBJECT.
struct Draft {
    VIMSES session = 0;
    std::string subject, note;
    uint16_t priority = VIM_PRIORITY_NORMAL;
    // Runs in step with names: names[i] is the name the attachment files[i] carries in the
    // message. Only the path is held here; the content is read when the message is sent.
    std::vector<std::string> files; // host paths
    std::vector<std::string> names;
    struct Rcpt {
        std::string given;   // as the caller named it
        std::string address; // where it goes
        // Empty means the recipient goes by SMTP; SendDraft tells the two ways of delivery apart
        // by this field alone.
        std::string local;   // the local user, when delivered locally
        uint32_t cls;
    };
    std::vector<Rcpt> rcpts;
};

// The pointer is not null for an entry in the table, since VIMOpenMessage sets it under the same
// lock that adds the entry. The readers dereference it without a check.
struct Incoming {
    std::unique_ptr<Received> parsed;
};

// Everything the entries share, guarded by the mutex. A handle is the key of one of the maps
// below, and erasing the entry is what makes the handle invalid.
struct State {
    std::mutex mutex;
    bool initialised = false;
    Settings settings;
    // One counter serves all five maps, and VIMTerminate does not set it back, so a handle from
    // before a restart does not soon come to mean something new.
    uint32_t next = 1;
    std::map<uint32_t, Session> sessions;
    std::map<uint32_t, Container> containers;
    std::map<uint32_t, std::vector<BookEntry>> books;
    std::map<uint32_t, Draft> outgoing;
    std::map<uint32_t, Incoming> incoming;
};

State &St()
{
    // A local static is built on the first call, and the language makes that safe against two
    // threads arriving at once.
    static State state;
    return state;
}

// Zero means "no handle" or "the default user" to the callers, so it must not be given out. With
// next at 1 the test fails, next becomes 2 and the result is 1. When the counter has wrapped to 0,
// the first increment steps over it and the second gives 1, leaving next at 2. The lock must be
// held.
uint32_t NewHandle(State &s)
{
    return s.next++ == 0 ? s.next++ : s.next - 1;
}

// Turns a name relative to the provider's root into a host path. Backslashes become slashes
// because settings such as the book folder may be written in the style of system paths.
std::string RootFile(const std::string &rel)
{
    std::string path = std::string(KqzRootDir()) + "/" + rel;
    for (char &c : path)
        if (c == '\\')
            c = '/';
    return path;
}

// The host path of a path of the file calls; empty when it is none.
std::string HostPath(const std::string &system)
{
    char host[4096];
    if (KqzQueryHostPath(system.c_str(), host, sizeof host) != NO_ERROR)
        return {};
    return host;
}

// Read from the environment at each call, so it is not fixed at VIMInitialize. An unset or
// malformed value gives an empty string, which the callers treat as having no default user. The
// result is upper case, like the user names kept in sessions.
std::string DefaultUser()
{
    const char *u = std::getenv(VIM_USER_ENV);
    return u && ValidUserId(u) ? Upper(u) : std::string();
}

// An empty result covers both a user with no configured store and a configured path that HostPath
// cannot turn into a host path. The callers answer both in the same way.
std::string StoreOf(const Settings &s, const std::string &user)
{
    const auto it = s.stores.find(user);
    return it == s.stores.end() ? std::string() : HostPath(it->second);
}

// The user a call acts for: the session's, or the default user's.
bool UserOf(State &s, VIMSES h, Session &out)
{
    // Handle 0 stands for the default user, which works because NewHandle does not give out 0. The
    // result is true even when the user has no store; a caller that needs one must test out.store
    // itself.
    if (h == 0) {
        out.user = DefaultUser();
        out.store = out.user.empty() ? std::string() : StoreOf(s.settings, out.user);
        return !out.user.empty();
    }
    const auto it = s.sessions.find(h);
    if (it == s.sessions.end())
        return false;
    out.user = it->second.user; // never the password: that stays in the session
    out.store = it->second.store;
    return true;
}

// A copy of the session's sign-on for one send, wiped when it goes.
struct LoginCopy {
    SmtpLogin login;
    ~LoginCopy() { explicit_bzero(login.password.data(), login.password.size()); }
};

// References and positions are opaque bytes to the caller, so the number is copied in host byte
// order rather than through a cast, which could break alignment. FromRef is the exact reverse, and
// a reference of all zero bytes reads back as 0: the start of an enumeration, or no item at all.
VIMREF RefFrom(uint64_t v)
{
    VIMREF r;
    std::memcpy(r.ab, &v, sizeof v);
    return r;
}
uint64_t FromRef(const VIMREF &r)
{
    uint64_t v;
    std::memcpy(&v, r.ab, sizeof v);
    return v;
}

// The target is a caller's buffer at whatever offset its entry size gives, so the value is copied
// as bytes instead of stored through a uint16_t pointer.
void PutNumber16(void *buf, uint16_t v)
{
    std::memcpy(buf, &v, sizeof v);
}

// Returns from the function that uses it, and must stand after the lock is taken because it reads
// shared state. VIMOpenSession and VIMSendMessage use it directly, as they need a lock they can
// release on the way; ENTER takes one that stays until the return.
#define CHECK_INIT(s)     \
    if (!(s).initialised) \
    return VIMSTS_NOT_INITIALIZED

// Every entry holds the provider's lock for its whole run and answers
// VIMSTS_NOT_INITIALIZED outside VIMInitialize ... VIMTerminate.
#define ENTER(s)                                     \
    State &s = St();                                 \
    const std::lock_guard<std::mutex> lock(s.mutex); \
    CHECK_INIT(s)

const char *StatusWords(VIMSTATUS status)
{
    // Only the low 16 bits choose the words, so a status with further bits set above them still
    // gets its text.
    switch (status & 0xFFFFu) {
    case VIMSTS_SUCCESS: return "success";
    case VIMSTS_FAILURE: return "the request failed (a message cannot be addressed to its own sender)";
    case VIMSTS_BAD_PARAM: return "an argument is missing or malformed";
    case VIMSTS_INVALID_OBJECT: return "the handle or reference is not valid";
    case VIMSTS_OPEN_FAILURE: return "the store, address book or file cannot be opened";
    case VIMSTS_READ_FAILURE: return "the message or file cannot be read";
    case VIMSTS_BUF_TOO_SMALL: return "the buffer is too small";
    case VIMSTS_WRITE_FAILURE: return "the file cannot be written";
    case VIMSTS_INSUFFICIENT_MEMORY: return "out of memory";
    case VIMSTS_NOT_INITIALIZED: return "messaging is not initialised, or KQZVIM.INI cannot be read";
    case VIMSTS_DISK_FULL: return "the disk is full";
    case VIMSTS_INVALID_PASSWORD: return "the mail server refused the name and password";
    case VIMSTS_NO_SERVER: return "the mail server cannot be reached";
    case VIMSTS_NAME_NOT_FOUND: return "the recipient is not known";
    case VIMSTS_UNSUPPORTED: return "not supported by this provider";
    case VIMSTS_NO_MORE: return "no more entries";
    case VIMSTS_RECIPIENT_REFUSED: return "a recipient was refused";
    case VIMSTS_RECIPIENT_AMBIGUOUS: return "the name belongs to several address-book entries";
    case VIMSTS_NO_ADDRESS: return "the local user has no mail store";
    case VIMSTS_NO_RECIPIENTS: return "the message has no recipient";
    default: return "unknown status";
    }
}

// Reads a file of the file calls (a system path) into a host path after
// checking it stays on its drive.
std::string ItemFileHostPath(const char *system)
{
    if (!system || !*system)
        return {};
    // The query fails for a file that does not exist, so a wrong name is noticed when the
    // attachment is added and not first at sending. A null or empty name and a failed query all
    // give an empty result.
    FILESTATUS3 info;
    if (DosQueryPathInfo(system, FIL_STANDARD, &info, sizeof info) != NO_ERROR)
        return {};
    return HostPath(system);
}

std::vector<BookEntry> LoadBook(State &s, const std::string &file)
{
    std::vector<BookEntry> entries;
    std::string why;
    // For looking up recipients a book that cannot be read simply adds no names, and only a
    // refused one is logged. VIMOpenAddressBook reads the file itself because there the caller
    // must be told of a failure.
    const FileRead r = ReadAddressBook(RootFile(s.settings.bookFolder + "/" + file), entries, why);
    if (r == FileRead::Refused)
        Log("address book " + file + " refused: " + why);
    return entries;
}

} // namespace

extern "C" {

KQZAPI VIMSTATUS VIMInitialize(void)
{
    State &s = St();
    const std::lock_guard<std::mutex> lock(s.mutex);
    // Read into a local first, so a refused file leaves the settings and state of an earlier
    // VIMInitialize as they were. Results other than Refused carry on with whatever ReadSettings
    // left in the local. ENTER cannot be used here, since it would turn away the very call that
    // sets the flag.
    Settings settings;
    std::string why;
    const FileRead r = ReadSettings(RootFile(kSettingsFile), settings, why);
    if (r == FileRead::Refused) {
        Log(std::string(kSettingsFile) + " refused: " + why);
        return VIMSTS_NOT_INITIALIZED;
    }
    InitMime();
    s.settings = std::move(settings);
    s.initialised = true;
    return VIMSTS_SUCCESS;
}

KQZAPI VIMSTATUS VIMTerminate(void)
{
    ENTER(s);
    // The passwords are overwritten before the map is cleared, because freeing a string does not
    // erase its bytes. explicit_bzero is used since a plain memset just before the memory is freed
    // may be optimised away.
    for (auto &[h, session] : s.sessions)
        explicit_bzero(session.login.password.data(), session.login.password.size());
    s.sessions.clear();
    s.containers.clear();
    s.books.clear();
    s.outgoing.clear();
    s.incoming.clear();
    // From here on the entries that check the flag answer VIMSTS_NOT_INITIALIZED, a second
    // VIMTerminate included. VIMSendMessage looks at the flag again after a failed send, so that
    // it does not put a draft back into the cleared table.
    s.initialised = false;
    return VIMSTS_SUCCESS;
}

KQZAPI VIMSTATUS VIMQueryCapability(uint32_t ulSelector, uint16_t cbBuf, void *pBuf)
{
    ENTER(s);
    if (!pBuf)
        return VIMSTS_BAD_PARAM;
    switch (ulSelector) {
    case VIMSEL_PROVIDER_NAME:
        // The sizeof of the literal counts its terminating null, so the buffer needs one byte more
        // than the visible name and the copy is already terminated.
        if (cbBuf < sizeof VIM_PROVIDER_NAME)
            return VIMSTS_BUF_TOO_SMALL;
        std::memcpy(pBuf, VIM_PROVIDER_NAME, sizeof VIM_PROVIDER_NAME);
        return VIMSTS_SUCCESS;
    case VIMSEL_NAME_NEEDED:
    case VIMSEL_PASSWORD_NEEDED:
    case VIMSEL_PATH_NEEDED: {
        if (cbBuf < 2)
            return VIMSTS_BUF_TOO_SMALL;
        // Without a default user the session needs a name (whose inbox) and
        // may name a store; with one, a path only when its store is not
        // configured, and a name and password only for a server that wants them.
        const std::string user = DefaultUser();
        // A sign-on matters only when there is a server to sign on to. VIMOpenSession applies the
        // same test, and the two must agree, or callers would be told to ask for a password that
        // is not used.
        const bool auth = s.settings.smtpAuth && !s.settings.smtpServer.empty();
        uint16_t v = 0;
        if (ulSelector == VIMSEL_PATH_NEEDED)
            v = user.empty() || StoreOf(s.settings, user).empty() ? 1 : 0;
        else if (ulSelector == VIMSEL_NAME_NEEDED)
            v = user.empty() || auth ? 1 : 0;
        else
            v = auth ? 1 : 0;
        PutNumber16(pBuf, v);
        return VIMSTS_SUCCESS;
    }
    case VIMSEL_CODEPAGE: {
        if (cbBuf < 4)
            return VIMSTS_BUF_TOO_SMALL;
        const uint32_t cp = VIM_CODEPAGE;
        std::memcpy(pBuf, &cp, sizeof cp);
        return VIMSTS_SUCCESS;
    }
    default: return VIMSTS_UNSUPPORTED;
    }
}

KQZAPI VIMSTATUS VIMGetDefaultSessionInfo(uint16_t cbPath, char *pszPath, uint16_t cbName, char *pszName)
{
    ENTER(s);
    if (!pszPath || !pszName || cbPath == 0 || cbName == 0)
        return VIMSTS_BAD_PARAM;
    const std::string user = DefaultUser();
    if (user.empty())
        return VIMSTS_UNSUPPORTED;
    const auto it = s.settings.stores.find(user);
    // Gives the path as the settings hold it, not the host path from StoreOf, because the caller
    // may hand it back to VIMOpenSession, which does the conversion itself. A user without a store
    // gets an empty path and still VIMSTS_SUCCESS.
    CopyCut(pszPath, cbPath, it == s.settings.stores.end() ? std::string() : it->second);
    CopyCut(pszName, cbName, user);
    return VIMSTS_SUCCESS;
}

KQZAPI VIMSTATUS VIMOpenSession(const char *pszPath, const char *pszName, const char *pszPassword, uint32_t, uint32_t,
                                VIMSES *phSession)
{
    State &s = St();
    // A unique_lock, as the sign-on check below has to let other calls run. The session stays a
    // local until the check has passed, so no other thread can see a session that is only half
    // open.
    std::unique_lock<std::mutex> lock(s.mutex);
    CHECK_INIT(s);
    if (!phSession)
        return VIMSTS_BAD_PARAM;
    *phSession = 0;
    Session session;
    session.user = pszName && *pszName ? std::string(pszName) : DefaultUser();
    // Checked before the name is changed to upper case and stored. This also catches the empty
    // name that is left when the caller gave none and there is no default user.
    if (!ValidUserId(session.user))
        return VIMSTS_BAD_PARAM;
    session.user = Upper(session.user);
    if (pszPath && *pszPath) {
        if (!PlainText(pszPath, 259))
            return VIMSTS_BAD_PARAM;
        session.store = HostPath(pszPath);
        if (session.store.empty())
            return VIMSTS_OPEN_FAILURE;
    } else
        session.store = StoreOf(s.settings, session.user);
    // A copy, because the settings in the state may be replaced by another thread while the lock
    // is released.
    const Settings settings = s.settings;
    if (settings.smtpAuth && !settings.smtpServer.empty()) {
        // The server gets the name as the caller typed it, since letter case may matter there;
        // session.user is already in upper case.
        session.login.name = pszName && *pszName ? std::string(pszName) : session.user;
        session.login.password = pszPassword ? pszPassword : "";
        lock.unlock(); // the server's answer may take a while
        std::string detail;
        const SmtpResult r = SmtpCheckLogin(settings, session.login, detail);
        lock.lock();
        if (r != SmtpResult::Ok) {
            // The session is dropped on this path without VIMCloseSession ever seeing it, so its
            // password has to be wiped here.
            explicit_bzero(session.login.password.data(), session.login.password.size());
            Log("session of " + session.user + " not opened: " + detail);
            return r == SmtpResult::LoginDenied ? VIMSTS_INVALID_PASSWORD
                   : r == SmtpResult::NoServer  ? VIMSTS_NO_SERVER
                                                : VIMSTS_FAILURE;
        }
    }
    const uint32_t h = NewHandle(s);
    s.sessions.emplace(h, std::move(session));
    *phSession = h;
    return VIMSTS_SUCCESS;
}

// Containers stay usable afterwards because they hold their own user and store. Drafts made with
// this session stay in their table but can no longer be sent.
KQZAPI VIMSTATUS VIMCloseSession(VIMSES hSession)
{
    ENTER(s);
    const auto it = s.sessions.find(hSession);
    if (it == s.sessions.end())
        return VIMSTS_INVALID_OBJECT;
    explicit_bzero(it->second.login.password.data(), it->second.login.password.size());
    s.sessions.erase(it);
    return VIMSTS_SUCCESS;
}

KQZAPI VIMSTATUS VIMGetEntityName(VIMSES hSession, VIMENTITYNAME *pName)
{
    ENTER(s);
    if (!pName)
        return VIMSTS_BAD_PARAM;
    // Looked up directly and not through UserOf, so handle 0 is an invalid object here even when
    // there is a default user.
    const auto it = s.sessions.find(hSession);
    if (it == s.sessions.end())
        return VIMSTS_INVALID_OBJECT;
    CopyCut(pName->szName, sizeof pName->szName, it->second.user);
    return VIMSTS_SUCCESS;
}

KQZAPI VIMSTATUS VIMStatusText(VIMSES, VIMSTATUS status, uint16_t cbText, char *pszText, uint16_t cbExt, char *pszExt)
{
    // Takes no lock and does not ask for VIMInitialize: a caller must be able to get the words for
    // VIMSTS_NOT_INITIALIZED. The extended text is optional and repeats the low 16 bits of the
    // status as a number.
    if (!pszText || cbText == 0)
        return VIMSTS_BAD_PARAM;
    CopyCut(pszText, cbText, StatusWords(status));
    if (pszExt && cbExt > 0)
        CopyCut(pszExt, cbExt, "status " + std::to_string(status & 0xFFFFu) + " of " VIM_PROVIDER_NAME);
    return VIMSTS_SUCCESS;
}

KQZAPI VIMSTATUS VIMOpenMessageContainer(VIMSES hSession, const char *pszName, VIMMSGCONT *phCont)
{
    ENTER(s);
    if (!phCont)
        return VIMSTS_BAD_PARAM;
    *phCont = 0;
    // The inbox is the one container there is, and it is asked for with a null or empty name.
    if (pszName && *pszName)
        return VIMSTS_UNSUPPORTED;
    Session user;
    if (!UserOf(s, hSession, user))
        return hSession == 0 ? VIMSTS_NO_ADDRESS : VIMSTS_INVALID_OBJECT;
    if (user.store.empty())
        return VIMSTS_NO_ADDRESS;
    struct stat st;
    // Two cases in one condition: when stat fails, the Maildir is created and the open fails only
    // if that does not work; when the path exists, it must be a directory.
    if (::stat(user.store.c_str(), &st) != 0 ? !MakeMaildir(user.store) : !S_ISDIR(st.st_mode))
        return VIMSTS_OPEN_FAILURE;
    const uint32_t h = NewHandle(s);
    // The listing starts out empty and is filled by the first VIMEnumerateMessages call at
    // position 0. Until a message has been listed there are no references for VIMOpenMessage to
    // accept.
    Container &c = s.containers[h];
    c.user = user.user;
    c.store = user.store;
    *phCont = h;
    return VIMSTS_SUCCESS;
}

KQZAPI VIMSTATUS VIMCloseMessageContainer(VIMMSGCONT hCont)
{
    ENTER(s);
    return s.containers.erase(hCont) ? VIMSTS_SUCCESS : VIMSTS_INVALID_OBJECT;
}

KQZAPI VIMSTATUS VIMOpenAddressBook(VIMSES hSession, const char *pszBook, VIMADDRBOOK *phBook)
{
    ENTER(s);
    if (!phBook)
        return VIMSTS_BAD_PARAM;
    *phBook = 0;
    std::string file;
    if (!pszBook || !*pszBook || std::strcmp(pszBook, VIM_PUBLIC) == 0)
        file = "PUBLIC.ADR";
    else if (std::strcmp(pszBook, VIM_PRIVATE) == 0) {
        Session user;
        if (!UserOf(s, hSession, user))
            return VIMSTS_INVALID_OBJECT;
        // The private book is a file named after the user, so user ABC has ABC.ADR beside
        // PUBLIC.ADR. VIMSetMessageRecipient builds the same two names and has to follow if they
        // change.
        file = user.user + ".ADR";
    } else
        return VIMSTS_UNSUPPORTED;
    std::vector<BookEntry> entries;
    std::string why;
    const FileRead r = ReadAddressBook(RootFile(s.settings.bookFolder + "/" + file), entries, why);
    // A missing book counts as a failure too, but only a refused one has a reason worth logging.
    if (r != FileRead::Ok) {
        if (r == FileRead::Refused)
            Log("address book " + file + " refused: " + why);
        return VIMSTS_OPEN_FAILURE;
    }
    const uint32_t h = NewHandle(s);
    // The entries are kept as read at this moment. Positions in an enumeration are indexes into
    // this vector, so a later change to the file cannot shift them; the book must be opened again
    // to see it.
    s.books.emplace(h, std::move(entries));
    *phBook = h;
    return VIMSTS_SUCCESS;
}

KQZAPI VIMSTATUS VIMEnumerateAddressBookEntries(VIMADDRBOOK hBook, VIMREF, uint32_t, VIMPOS *pPos, int32_t lSkip,
                                                uint16_t usAttrCount, const VIMATTRDESC *pAttrs, uint16_t *pusCount,
                                                uint32_t ulFilterSel, const void *, uint16_t *pusMore)
{
    ENTER(s);
    if (!pPos || !pusCount || !pusMore || (usAttrCount > 0 && !pAttrs) || lSkip != 1)
        return VIMSTS_BAD_PARAM;
    const auto it = s.books.find(hBook);
    if (it == s.books.end())
        return VIMSTS_INVALID_OBJECT;
    if (ulFilterSel != 0 && ulFilterSel != VIMSEL_ENTRY_TYPE)
        return VIMSTS_UNSUPPORTED;
    // All columns are checked before anything is written, so a bad descriptor in the last place
    // leaves the caller's buffers untouched.
    for (uint16_t a = 0; a < usAttrCount; ++a) {
        const uint32_t sel = pAttrs[a].ulSelector;
        if (sel != VIMSEL_ENTRY_ADDRESS && sel != VIMSEL_ENTRY_NAME && sel != VIMSEL_ENTRY_NAME_ALT &&
            sel != VIMSEL_ENTRY_NAME2)
            return VIMSTS_UNSUPPORTED;
        if (!pAttrs[a].pBuffer || pAttrs[a].cbEntry == 0)
            return VIMSTS_BAD_PARAM;
    }
    const std::vector<BookEntry> &entries = it->second;
    // The position is the index of the next entry. With 25 entries and room for 10, the calls
    // start at 0, 10 and 20, return 10, 10 and 5 entries, and set *pusMore to 1, 1 and 0.
    uint64_t pos = FromRef(*pPos);
    uint16_t n = 0;
    while (n < *pusCount && pos < entries.size()) {
        const BookEntry &e = entries[pos];
        for (uint16_t a = 0; a < usAttrCount; ++a) {
            // Each attribute has its own array with cbEntry bytes per row. With cbEntry 64, the
            // third entry (n = 2) starts at byte 128. The cast to size_t keeps the product from
            // being worked out in a narrower type.
            char *out = static_cast<char *>(pAttrs[a].pBuffer) + size_t(n) * pAttrs[a].cbEntry;
            const uint32_t sel = pAttrs[a].ulSelector;
            // The name and its alternate both give the display name, while the second name is
            // answered with an empty text, as a book entry has nothing to put there.
            CopyCut(out, pAttrs[a].cbEntry,
                    sel == VIMSEL_ENTRY_ADDRESS ? std::string_view(e.address)
                    : sel == VIMSEL_ENTRY_NAME2 ? std::string_view()
                                                : std::string_view(e.display));
        }
        ++n;
        ++pos;
    }
    *pusCount = n;
    *pusMore = pos < entries.size() ? 1 : 0;
    *pPos = RefFrom(pos);
    return VIMSTS_SUCCESS;
}

KQZAPI VIMSTATUS VIMCloseAddressBook(VIMADDRBOOK hBook)
{
    ENTER(s);
    return s.books.erase(hBook) ? VIMSTS_SUCCESS : VIMSTS_INVALID_OBJECT;
}

KQZAPI VIMSTATUS VIMCreateMessage(VIMSES hSession, const char *pszType, VIMMSG *phMsg)
{
    ENTER(s);
    if (!phMsg)
        return VIMSTS_BAD_PARAM;
    *phMsg = 0;
    // A null or empty type is taken as mail, the one type that is supported.
    if (pszType && *pszType && std::strcmp(pszType, VIM_MAIL) != 0)
        return VIMSTS_UNSUPPORTED;
    Session user;
    // The user is looked up only to turn away a bad handle early; the draft stores just the handle
    // and SendDraft resolves it again.
    if (!UserOf(s, hSession, user))
        return hSession == 0 ? VIMSTS_NO_ADDRESS : VIMSTS_INVALID_OBJECT;
    const uint32_t h = NewHandle(s);
    s.outgoing[h].session = hSession;
    *phMsg = h;
    return VIMSTS_SUCCESS;
}

KQZAPI VIMSTATUS VIMSetMessageHeader(VIMMSG hMsg, uint32_t ulSelector, uint16_t cbValue, const void *pValue)
{
    ENTER(s);
    const auto it = s.outgoing.find(hMsg);
    if (it == s.outgoing.end())
        return VIMSTS_INVALID_OBJECT;
    if (!pValue && cbValue > 0)
        return VIMSTS_BAD_PARAM;
    switch (ulSelector) {
    case VIMSEL_SUBJECT: {
        std::string subject(static_cast<const char *>(pValue), cbValue);
        // The length given by the caller may count a terminating null or bytes after it, so the
        // text ends at the first null: 6 bytes holding "Hi", a null and three more bytes become a
        // subject of 2 characters.
        subject.resize(std::strlen(subject.c_str()));
        if (!PlainText(subject, 4096))
            return VIMSTS_BAD_PARAM;
        it->second.subject = subject;
        return VIMSTS_SUCCESS;
    }
    case VIMSEL_PRIORITY: {
        uint16_t p = 0;
        // The exact size is tested before the copy. Together with the null test above, which lets
        // a null pointer through only with length 0, this guarantees two readable bytes.
        if (cbValue != 2)
            return VIMSTS_BAD_PARAM;
        std::memcpy(&p, pValue, 2);
        if (p > VIM_PRIORITY_HIGH)
            return VIMSTS_BAD_PARAM;
        it->second.priority = p;
        return VIMSTS_SUCCESS;
    }
    // Accepted so that callers which set them can go on, but only the length is checked and the
    // value is not stored in the draft.
    case VIMSEL_SENSITIVITY:
    case VIMSEL_RETURN_RECEIPT: return cbValue == 2 ? VIMSTS_SUCCESS : VIMSTS_BAD_PARAM;
    default: return VIMSTS_UNSUPPORTED;
    }
}

KQZAPI VIMSTATUS VIMSetMessageItem(VIMMSG hMsg, uint32_t ulClass, const char *pszType, uint32_t ulFlags, const char *,
                                   const VIMBUFDESC *pBuf)
{
    ENTER(s);
    const auto it = s.outgoing.find(hMsg);
    if (it == s.outgoing.end())
        return VIMSTS_INVALID_OBJECT;
    if (!pBuf)
        return VIMSTS_BAD_PARAM;
    if (ulClass == VIMSEL_NOTE_TEXT) {
        if ((pszType && std::strcmp(pszType, VIM_TEXT) != 0) || ulFlags != VIM_ITEM_BUFFER ||
            (!pBuf->pData && pBuf->cbLength > 0))
            return VIMSTS_BAD_PARAM;
        // A second note replaces the first, whereas attachments add up. As with the subject, the
        // text ends at its first null.
        it->second.note.assign(static_cast<const char *>(pBuf->pData), pBuf->cbLength);
        it->second.note.resize(std::strlen(it->second.note.c_str()));
        return VIMSTS_SUCCESS;
    }
    if (ulClass == VIMSEL_ATTACH && ulFlags == VIM_ITEM_FILE) {
        const std::string host = ItemFileHostPath(pBuf->pszFileName);
        // A null file name also ends here, because ItemFileHostPath gives an empty path for it.
        // The string_view below may therefore be built without another null test.
        if (host.empty())
            return VIMSTS_OPEN_FAILURE;
        std::string_view name(pBuf->pszFileName);
        it->second.files.push_back(host);
        it->second.names.push_back(SafeAttachmentName(name, "ATTACH.DAT", 255));
        return VIMSTS_SUCCESS;
    }
    return VIMSTS_UNSUPPORTED;
}

KQZAPI VIMSTATUS VIMSetMessageRecipient(VIMMSG hMsg, uint32_t ulClass, const VIMRECIPIENT *pRecipient)
{
    ENTER(s);
    const auto it = s.outgoing.find(hMsg);
    if (it == s.outgoing.end())
        return VIMSTS_INVALID_OBJECT;
    if (!pRecipient || (ulClass != VIMSEL_TO && ulClass != VIMSEL_CC))
        return VIMSTS_BAD_PARAM;
    // The name may fill its array without a terminating null, so the length is bounded by the
    // array size.
    std::string name(pRecipient->szName, strnlen(pRecipient->szName, sizeof pRecipient->szName));
    while (!name.empty() && name.front() == ' ')
        name.erase(0, 1);
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    if (name.empty())
        return VIMSTS_BAD_PARAM;
    Draft::Rcpt rcpt{name, {}, {}, ulClass};
    std::string target = name;
    // Three kinds of name are told apart: a local user and a name with an @ are used directly, and
    // anything else is looked up as a display name. The local test comes first, so a local user
    // wins over a book entry of the same name.
    if (!s.settings.LocalUser(target) && target.find('@') == std::string::npos) {
        // A display name of the address books.
        Session user;
        // The result is ignored on purpose of the test below: without a user the name stays empty,
        // and then only the public book is searched.
        UserOf(s, it->second.session, user);
        std::vector<BookEntry> found;
        for (const std::string &book : {std::string("PUBLIC.ADR"), user.user + ".ADR"})
            if (!user.user.empty() || book == "PUBLIC.ADR")
                for (const auto &e : LoadBook(s, book))
                    if (e.display == name)
                        found.push_back(e);
        if (found.empty())
            return VIMSTS_NAME_NOT_FOUND;
        // Several entries are fine as long as they lead to one address, so a person listed in both
        // books is not ambiguous. Addresses are compared without regard to case, while the display
        // name had to match exactly.
        for (const auto &e : found)
            if (!EqualNoCase(e.address, found.front().address))
                return VIMSTS_RECIPIENT_AMBIGUOUS;
        target = found.front().address;
    }
    if (!ValidAddress(target))
        return VIMSTS_NAME_NOT_FOUND;
    // Asked again because the address found in a book may itself belong to a local user, who then
    // gets the message in the store and not through the server.
    if (auto local = s.settings.LocalUser(target)) {
        // Tested now so that the caller learns which recipient has no store; at sending there
        // would be only one status for the whole message.
        if (StoreOf(s.settings, *local).empty())
            return VIMSTS_NO_ADDRESS;
        rcpt.local = *local;
        rcpt.address = s.settings.AddressOf(*local);
    } else if (target.find('@') != std::string::npos && !s.settings.smtpServer.empty())
        rcpt.address = target;
    else
        return VIMSTS_NAME_NOT_FOUND;
    it->second.rcpts.push_back(std::move(rcpt));
    return VIMSTS_SUCCESS;
}

} // extern "C"

namespace {

// Sends a draft taken out of the table; the lock is held on entry and may be
// given up on the way (files and the server may take a while).
VIMSTATUS SendDraft(State &s, std::unique_lock<std::mutex> &lock, VIMMSG hMsg, const Draft &out,
                    PFNVIMRECIPIENTERROR pfnCallback, void *pvContext)
{
    // The checks from here to the unlock read shared state and return with the lock still held;
    // later returns come with it released. VIMSendMessage therefore asks owns_lock before it locks
    // again.
    Session user;
    if (!UserOf(s, out.session, user))
        return VIMSTS_INVALID_OBJECT;
    if (out.rcpts.empty())
        return VIMSTS_NO_RECIPIENTS;
    // After the unlock the state may change or be cleared by another thread, so everything needed
    // from it is copied first: the settings here, the sign-on below, and the user in UserOf.
    const Settings settings = s.settings;
    const std::string own = settings.AddressOf(user.user);
    // The whole message is turned down when one recipient is the sender, whether matched as a
    // local user or by address. This happens before anything is written or sent.
    for (const auto &r : out.rcpts)
        if (r.local == user.user || EqualNoCase(r.address, own))
            return VIMSTS_FAILURE;
    LoginCopy signOn;
    // A draft made with handle 0 has no entry in the table, so its sign-on stays empty.
    if (const auto session = s.sessions.find(out.session); session != s.sessions.end())
        signOn.login = session->second.login;
    // From here to the return the lock is not held. Apart from the copies made above, only the
    // draft may be used, which belongs to the caller's stack; s must not be touched.
    lock.unlock();

    kqz::vim::Outgoing mail;
    mail.from = own;
    mail.subject = out.subject;
    mail.priority = out.priority;
    mail.note = out.note;
    mail.files = out.files;
    mail.names = out.names;
    std::vector<std::string> smtp;
    for (const auto &r : out.rcpts) {
        (r.cls == VIMSEL_TO ? mail.to : mail.cc).push_back(r.address);
        // Only outside recipients go to the server, but the headers name all of them, so each
        // recipient sees the full To and Cc lists.
        if (r.local.empty())
            smtp.push_back(r.address);
    }
    // The message once, in an unnamed file that goes when it is closed.
    const char *tmpdir = std::getenv("TMPDIR");
    // O_TMPFILE takes a directory and creates a file without a name in it, so no error path has to
    // delete anything. Mode 0600 and O_CLOEXEC keep the text from other users and from programs
    // started meanwhile.
    const int fd = ::open(tmpdir && *tmpdir ? tmpdir : "/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0)
        return VIMSTS_WRITE_FAILURE;
    const WriteResult built = WriteMessage(mail, fd);
    if (built != WriteResult::Ok) {
        ::close(fd);
        return built == WriteResult::DiskFull ? VIMSTS_DISK_FULL : VIMSTS_READ_FAILURE;
    }
    VIMSTATUS status = VIMSTS_SUCCESS;
    // The server comes before the local stores: if it turns the message down, no local user has
    // received a copy yet, and the draft can be kept as not sent.
    if (!smtp.empty()) {
        ::lseek(fd, 0, SEEK_SET);
        std::vector<std::string> refused;
        std::string detail;
        const SmtpResult r = SmtpSend(settings, signOn.login, own, smtp, fd, refused, detail);
        if (r != SmtpResult::Ok) {
            Log("message of " + user.user + " not sent: " + detail);
            status = r == SmtpResult::LoginDenied ? VIMSTS_INVALID_PASSWORD
                     : r == SmtpResult::Refused   ? VIMSTS_RECIPIENT_REFUSED
                     : r == SmtpResult::NoServer  ? VIMSTS_NO_SERVER
                                                  : VIMSTS_FAILURE;
            // The server reports addresses, but the caller knows its recipients by the names it
            // gave, so each refused address is matched back to the draft. The callback runs
            // without the lock, since the mutex is not recursive and a callback that calls an
            // entry of this module would otherwise block for ever.
            for (const auto &address : refused)
                for (const auto &rc : out.rcpts)
                    if (pfnCallback && EqualNoCase(rc.address, address)) {
                        VIMRECIPIENT rec{};
                        rec.ulKind = VIM_RECIPIENT_KIND;
                        rec.ulNameKind = rec.ulAddressKind = VIM_NAME_KIND;
                        CopyCut(rec.szName, sizeof rec.szName, rc.given);
                        (void)pfnCallback(pvContext, hMsg, &rec, VIMSTS_RECIPIENT_REFUSED,
                                          StatusWords(VIMSTS_RECIPIENT_REFUSED), 0);
                    }
        }
    }
    for (const auto &r : out.rcpts) {
        // The first failure, from the server or from a store, stops the deliveries that follow;
        // copies already delivered stay where they are.
        if (status != VIMSTS_SUCCESS || r.local.empty())
            continue;
        // The descriptor is shared by all deliveries and each copy leaves its offset at the end,
        // so it goes back to the start every time. Without that the second recipient would get an
        // empty message.
        const WriteResult w = Deliver(StoreOf(settings, r.local), [fd](int target) {
            ::lseek(fd, 0, SEEK_SET);
            return CopyFd(fd, target);
        });
        if (w != WriteResult::Ok) {
            Log("message of " + user.user + " not delivered to " + r.local);
            status = w == WriteResult::DiskFull ? VIMSTS_DISK_FULL : VIMSTS_WRITE_FAILURE;
        }
    }
    ::close(fd);
    return status;
}

} // namespace

extern "C" {

KQZAPI VIMSTATUS VIMSendMessage(VIMMSG hMsg, PFNVIMRECIPIENTERROR pfnCallback, void *pvContext)
{
    State &s = St();
    std::unique_lock<std::mutex> lock(s.mutex);
    CHECK_INIT(s);
    const auto it = s.outgoing.find(hMsg);
    if (it == s.outgoing.end())
        return VIMSTS_INVALID_OBJECT;
    // Out of the table while it is sent: a second send or a close meanwhile
    // finds no message.
    Draft out = std::move(it->second);
    s.outgoing.erase(it);
    const VIMSTATUS status = SendDraft(s, lock, hMsg, out, pfnCallback, pvContext);
    // On success the handle is gone, and a later VIMCloseMessage with it answers
    // VIMSTS_INVALID_OBJECT. After a failure the draft returns under the same handle, so the
    // caller may change it, send it again or close it.
    if (status != VIMSTS_SUCCESS) {
        // A message not sent stays, for VIMCloseMessage to discard.
        if (!lock.owns_lock())
            lock.lock();
        if (s.initialised)
            s.outgoing.emplace(hMsg, std::move(out));
    }
    return status;
}

KQZAPI VIMSTATUS VIMEnumerateMessages(VIMMSGCONT hCont, VIMPOS *pPos, int32_t lSkip, uint16_t usAttrCount,
                                      const VIMATTRDESC *pAttrs, uint16_t *pusCount, uint32_t ulFilterSel,
                                      const void *pFilterValue, uint32_t ulUnreadOnly, uint16_t *pusMore)
{
    ENTER(s);
    if (!pPos || !pusCount || !pusMore || (usAttrCount > 0 && !pAttrs) || lSkip != 1)
        return VIMSTS_BAD_PARAM;
    const auto it = s.containers.find(hCont);
    if (it == s.containers.end())
        return VIMSTS_INVALID_OBJECT;
    Container &c = it->second;
    if (ulFilterSel == VIMSEL_MESSAGE_TYPE) {
        // Every stored message counts as mail, so a filter on another type gives an empty result
        // without reading the store.
        if (!pFilterValue || std::strcmp(static_cast<const char *>(pFilterValue), VIM_MAIL) != 0) {
            *pusCount = 0;
            *pusMore = 0;
            return VIMSTS_SUCCESS;
        }
    } else if (ulFilterSel != 0)
        return VIMSTS_UNSUPPORTED;
    for (uint16_t a = 0; a < usAttrCount; ++a) {
        const uint32_t sel = pAttrs[a].ulSelector;
        // The smallest entry size for each attribute, where 0 marks one that is not supported.
        // Fixed values need their full size; texts need at least one byte, as they may be cut to
        // fit.
        const uint32_t need = sel == VIMSEL_DATE                               ? sizeof(VIMDATETIME)
                              : sel == VIMSEL_REF                              ? sizeof(VIMREF)
                              : sel == VIMSEL_PRIORITY || sel == VIMSEL_UNREAD ? 2
                              : sel == VIMSEL_FROM || sel == VIMSEL_SUBJECT    ? 1
                                                                               : 0;
        if (need == 0)
            return VIMSTS_UNSUPPORTED;
        if (!pAttrs[a].pBuffer || pAttrs[a].cbEntry < need)
            return VIMSTS_BAD_PARAM;
    }
    uint64_t pos = FromRef(*pPos);
    // Position 0 reads the store afresh, and later positions go on through that same listing. Mail
    // that arrives or leaves in between therefore does not shift the positions; it shows up when
    // the caller starts again from 0.
    if (pos == 0)
        c.listed = ListMaildir(c.store);
    const uint16_t room = std::min<uint16_t>(*pusCount, VIM_ENUM_MAX);
    uint16_t n = 0;
    // The position moves on for skipped messages too, so it can run ahead of n. With five messages
    // of which indexes 1 and 4 are unread, and room for one, the first call returns index 1 and
    // position 2, the second index 4 and position 5. *pusMore speaks of the listing and not of
    // matches, so a call after a 1 may still return no entry.
    for (; n < room && pos < c.listed.size(); ++pos) {
        const StoredMessage &m = c.listed[pos];
        if (ulUnreadOnly && !m.unread)
            continue;
        Summary head;
        // O_NOFOLLOW refuses a symbolic link in the last part of the path, and O_NONBLOCK keeps
        // the open from hanging on something like a FIFO while the lock is held.
        const int fd = ::open(m.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue; // gone since the listing
        {
            Received parsed(fd);
            // The summary is copied out because the parsed message goes at the end of this block,
            // before the columns are filled.
            head = parsed.Head();
        }
        // A key seen before keeps its number, and a new one gets the next: the third new key
        // becomes reference 3 and stands at keys[2]. Counting from 1 leaves 0 free to mean no
        // message.
        auto [ref, added] = c.refOf.emplace(m.key, c.keys.size() + 1);
        if (added)
            c.keys.push_back(m.key);
        for (uint16_t a = 0; a < usAttrCount; ++a) {
            char *out = static_cast<char *>(pAttrs[a].pBuffer) + size_t(n) * pAttrs[a].cbEntry;
            switch (pAttrs[a].ulSelector) {
            case VIMSEL_FROM: CopyCut(out, pAttrs[a].cbEntry, head.sender); break;
            case VIMSEL_SUBJECT: CopyCut(out, pAttrs[a].cbEntry, head.subject); break;
            case VIMSEL_DATE: {
                // A message without a usable date in its header, shown by 0, is listed with its
                // time of arrival.
                const time_t when = head.date ? head.date : m.arrived;
                struct tm tm;
                localtime_r(&when, &tm);
                VIMDATETIME dt{};
                // Day, month and year lie in bits 0 to 7, 8 to 15 and 16 to 31. struct tm counts
                // months from 0 and years from 1900, hence the two additions.
                dt.ulDate = uint32_t(tm.tm_mday) | uint32_t(tm.tm_mon + 1) << 8 | uint32_t(tm.tm_year + 1900) << 16;
                // The lowest byte stays 0, with seconds, minutes and hours above it: 14:30:05
                // local time gives 0x0E1E0500.
                dt.ulTime = uint32_t(tm.tm_sec) << 8 | uint32_t(tm.tm_min) << 16 | uint32_t(tm.tm_hour) << 24;
                std::memcpy(out, &dt, sizeof dt);
                break;
            }
            case VIMSEL_REF: {
                const VIMREF r = RefFrom(ref->second);
                std::memcpy(out, &r, sizeof r);
                break;
            }
            case VIMSEL_PRIORITY: PutNumber16(out, head.priority); break;
            case VIMSEL_UNREAD: PutNumber16(out, m.unread ? 1 : 0); break;
            }
        }
        ++n;
    }
    *pusCount = n;
    *pusMore = pos < c.listed.size() ? 1 : 0;
    *pPos = RefFrom(pos);
    return VIMSTS_SUCCESS;
}

KQZAPI VIMSTATUS VIMOpenMessage(VIMMSGCONT hCont, VIMREF ref, uint32_t, VIMMSG *phMsg)
{
    ENTER(s);
    if (!phMsg)
        return VIMSTS_BAD_PARAM;
    *phMsg = 0;
    const auto it = s.containers.find(hCont);
    if (it == s.containers.end())
        return VIMSTS_INVALID_OBJECT;
    const uint64_t r = FromRef(ref);
    // A reference is valid only for the container that gave it out. Zero is tested first, since r
    // - 1 below would wrap round.
    if (r == 0 || r > it->second.keys.size())
        return VIMSTS_INVALID_OBJECT;
    // The message is found by its key and not by the path from the listing, because a Maildir file
    // changes its name when its flags change.
    auto found = FindInMaildir(it->second.store, it->second.keys[r - 1]);
    if (!found)
        return VIMSTS_INVALID_OBJECT;
    const int fd = ::open(found->path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return VIMSTS_READ_FAILURE;
    auto parsed = std::make_unique<Received>(fd);
    (void)MarkSeen(it->second.store, *found);
    const uint32_t h = NewHandle(s);
    s.incoming[h].parsed = std::move(parsed);
    *phMsg = h;
    return VIMSTS_SUCCESS;
}

namespace {

// Item references: the class in the high half, the index + 1 in the low.
uint64_t ItemRef(uint32_t cls, uint64_t index)
{
    // The added 1 keeps the low half from being 0: the first attachment has 1 there and the third
    // has 3. VIMGetMessageItem undoes this.
    return uint64_t(cls) << 32 | (index + 1);
}

} // namespace

KQZAPI VIMSTATUS VIMEnumerateMessageItems(VIMMSG hMsg, VIMPOS *pPos, int32_t lSkip, uint16_t *pusCount,
                                          VIMITEMDESC *pDesc, uint32_t ulFilterSel, const void *pFilterValue,
                                          uint16_t *pusMore)
{
    ENTER(s);
    if (!pPos || !pusCount || !pDesc || !pusMore || lSkip != 1 || ulFilterSel != VIMSEL_ITEM_CLASS || !pFilterValue)
        return VIMSTS_BAD_PARAM;
    const auto it = s.incoming.find(hMsg);
    if (it == s.incoming.end())
        return VIMSTS_INVALID_OBJECT;
    const Received &m = *it->second.parsed;
    uint32_t cls;
    std::memcpy(&cls, pFilterValue, sizeof cls);
    // There is exactly one note, even if its text is empty, and an unknown class simply has no
    // items.
    const uint64_t total = cls == VIMSEL_NOTE_TEXT ? 1 : cls == VIMSEL_ATTACH ? m.AttachmentCount() : 0;
    uint64_t pos = FromRef(*pPos);
    // Both cases answer with no item and no more to come, and leave *pPos as it was.
    if (*pusCount == 0 || pos >= total) {
        *pusCount = 0;
        *pusMore = 0;
        return VIMSTS_SUCCESS;
    }
    // One descriptor is filled per call, whatever count was asked for. With two attachments the
    // first call leaves position 1 and *pusMore 1, the second position 2 and *pusMore 0.
    std::memset(pDesc, 0, sizeof *pDesc);
    pDesc->ulClass = cls;
    if (cls == VIMSEL_NOTE_TEXT) {
        CopyCut(pDesc->achType, sizeof pDesc->achType, VIM_TEXT);
        // The field has 32 bits, so a larger size is reported as the greatest value it can hold
        // instead of being cut to its low bits.
        pDesc->cbSize = static_cast<uint32_t>(std::min<size_t>(m.Note().size(), UINT32_MAX));
    } else {
        CopyCut(pDesc->szName, sizeof pDesc->szName, m.AttachmentName(pos));
        pDesc->cbSize = static_cast<uint32_t>(std::min<uint64_t>(m.AttachmentSize(pos), UINT32_MAX));
    }
    pDesc->ref = RefFrom(ItemRef(cls, pos));
    ++pos;
    *pusCount = 1;
    *pusMore = pos < total ? 1 : 0;
    *pPos = RefFrom(pos);
    return VIMSTS_SUCCESS;
}

KQZAPI VIMSTATUS VIMGetMessageItem(VIMMSG hMsg, VIMREF itemRef, const char *, uint32_t ulFlags, VIMBUFDESC *pBuf)
{
    ENTER(s);
    if (!pBuf)
        return VIMSTS_BAD_PARAM;
    const auto it = s.incoming.find(hMsg);
    if (it == s.incoming.end())
        return VIMSTS_INVALID_OBJECT;
    const Received &m = *it->second.parsed;
    const uint64_t ref = FromRef(itemRef);
    const auto cls = static_cast<uint32_t>(ref >> 32);
    // A low half of 0 wraps to the largest 64-bit number, which is neither index 0 nor below the
    // attachment count, so such a reference ends as an invalid object.
    const uint64_t index = (ref & 0xFFFFFFFFu) - 1;
    if (cls == VIMSEL_NOTE_TEXT && index == 0) {
        if (ulFlags != VIM_ITEM_BUFFER || (!pBuf->pData && pBuf->cbLength > 0))
            return VIMSTS_BAD_PARAM;
        const std::string &note = m.Note();
        // The size needed is put into cbLength, so a caller can ask with length 0 and a null
        // pointer first, and then call again with a buffer of that size.
        if (pBuf->cbLength < note.size()) {
            pBuf->cbLength = static_cast<uint32_t>(std::min<size_t>(note.size(), UINT32_MAX));
            return VIMSTS_BUF_TOO_SMALL;
        }
        std::memcpy(pBuf->pData, note.data(), note.size());
        // A terminating null is added only when there is room, and cbLength does not count it. A
        // note of 10 bytes fits a buffer of 10 without one; with 11 or more, byte 10 is the null.
        if (pBuf->cbLength > note.size())
            static_cast<char *>(pBuf->pData)[note.size()] = '\0';
        pBuf->cbLength = static_cast<uint32_t>(note.size());
        return VIMSTS_SUCCESS;
    }
    if (cls != VIMSEL_ATTACH || index >= m.AttachmentCount())
        return VIMSTS_INVALID_OBJECT;
    if (ulFlags != VIM_ITEM_FILE || !pBuf->pszFileName || !*pBuf->pszFileName)
        return VIMSTS_BAD_PARAM;
    HFILE file = 0;
    ULONG action = 0;
    // The attachment goes to a file of the caller's choice, which is created or replaced. Sharing
    // is denied so that nobody reads the file while it is still incomplete.
    APIRET rc = DosOpen(pBuf->pszFileName, &file, &action, 0, FILE_NORMAL,
                        OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS,
                        OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYREADWRITE | OPEN_FLAGS_NOINHERIT, nullptr);
    if (rc != NO_ERROR)
        return rc == ERROR_DISK_FULL ? VIMSTS_DISK_FULL : VIMSTS_OPEN_FAILURE;
    // The sink captures rc by reference, so the code below can tell why writing stopped. A
    // DosWrite that succeeds but writes fewer bytes than asked is treated as a full disk, and
    // returning false reports the failure to WriteAttachment.
    const bool whole = m.WriteAttachment(index, ItemSink{[&](const void *data, size_t size) {
                                             ULONG written = 0;
                                             rc = DosWrite(file, data, static_cast<ULONG>(size), &written);
                                             if (rc == NO_ERROR && written != size)
                                                 rc = ERROR_DISK_FULL;
                                             return rc == NO_ERROR;
                                         }});
    const APIRET closed = DosClose(file);
    // Three things can fail separately: decoding the attachment, writing it, and closing the file.
    // In each case the partial file is deleted, which has to wait for the close because the open
    // denied sharing. If decoding alone failed, rc is still NO_ERROR and the answer is
    // VIMSTS_WRITE_FAILURE.
    if (!whole || rc != NO_ERROR || closed != NO_ERROR) {
        (void)DosDelete(pBuf->pszFileName);
        return rc == ERROR_DISK_FULL ? VIMSTS_DISK_FULL : VIMSTS_WRITE_FAILURE;
    }
    return VIMSTS_SUCCESS;
}

KQZAPI VIMSTATUS VIMGetMessageHeader(VIMMSG hMsg, uint32_t ulSelector, uint16_t *pcbValue, void *pValue)
{
    ENTER(s);
    if (!pcbValue || !pValue)
        return VIMSTS_BAD_PARAM;
    // Only received messages are searched, so the headers set on a draft cannot be read back here.
    const auto it = s.incoming.find(hMsg);
    if (it == s.incoming.end())
        return VIMSTS_INVALID_OBJECT;
    const Summary &head = it->second.parsed->Head();
    if (ulSelector == VIMSEL_PRIORITY) {
        if (*pcbValue < 2)
            return VIMSTS_BUF_TOO_SMALL;
        PutNumber16(pValue, head.priority);
        *pcbValue = 2;
        return VIMSTS_SUCCESS;
    }
    if (ulSelector != VIMSEL_FROM && ulSelector != VIMSEL_SUBJECT)
        return VIMSTS_UNSUPPORTED;
    const std::string &text = ulSelector == VIMSEL_FROM ? head.sender : head.subject;
    // The text must fit together with its null: a subject of 5 characters needs a buffer of 6 and
    // comes back with *pcbValue 5. It is not cut as in the listing, and *pcbValue is left alone on
    // failure. The test also ensures that the size fits in 16 bits for the cast below.
    if (*pcbValue <= text.size())
        return VIMSTS_BUF_TOO_SMALL;
    std::memcpy(pValue, text.c_str(), text.size() + 1);
    *pcbValue = static_cast<uint16_t>(text.size());
    return VIMSTS_SUCCESS;
}

KQZAPI VIMSTATUS VIMCloseMessage(VIMMSG hMsg)
{
    ENTER(s);
    // Received messages and drafts share the counter of NewHandle, so one handle can be looked for
    // in both tables. A draft that is being sent is in neither, and closing it then answers
    // VIMSTS_INVALID_OBJECT.
    if (s.incoming.erase(hMsg) || s.outgoing.erase(hMsg))
        return VIMSTS_SUCCESS;
    return VIMSTS_INVALID_OBJECT;
}

KQZAPI VIMSTATUS VIMRemoveMessage(VIMMSGCONT hCont, VIMREF ref)
{
    ENTER(s);
    const auto it = s.containers.find(hCont);
    if (it == s.containers.end())
        return VIMSTS_INVALID_OBJECT;
    const uint64_t r = FromRef(ref);
    if (r == 0 || r > it->second.keys.size())
        return VIMSTS_INVALID_OBJECT;
    const auto found = FindInMaildir(it->second.store, it->second.keys[r - 1]);
    // The key stays in the container's table, so other references keep their numbers, and this one
    // fails from now on because the lookup finds no file. A listing still in progress passes over
    // the message when its open fails.
    if (!found || ::unlink(found->path.c_str()) != 0)
        return VIMSTS_INVALID_OBJECT;
    return VIMSTS_SUCCESS;
}

} // extern "C"

// The entries under the names the binding looks them up by: the export names in upper case.
#define KQZ_VIM_ENTRY(name, upper) extern "C" KQZAPI __typeof__(name) upper __attribute__((alias(#name)))
// An alias is a second symbol for the same function, with no call in between, and __typeof__ takes
// over its signature. The compiler needs the target defined in the same translation unit under its
// plain C name, so this list stands after the definitions. A new entry needs its own line here, or
// a lookup by the upper-case name will not find it.
KQZ_VIM_ENTRY(VIMInitialize, VIMINITIALIZE);
KQZ_VIM_ENTRY(VIMTerminate, VIMTERMINATE);
KQZ_VIM_ENTRY(VIMQueryCapability, VIMQUERYCAPABILITY);
KQZ_VIM_ENTRY(VIMGetDefaultSessionInfo, VIMGETDEFAULTSESSIONINFO);
KQZ_VIM_ENTRY(VIMOpenSession, VIMOPENSESSION);
KQZ_VIM_ENTRY(VIMCloseSession, VIMCLOSESESSION);
KQZ_VIM_ENTRY(VIMGetEntityName, VIMGETENTITYNAME);
KQZ_VIM_ENTRY(VIMStatusText, VIMSTATUSTEXT);
KQZ_VIM_ENTRY(VIMOpenMessageContainer, VIMOPENMESSAGECONTAINER);
KQZ_VIM_ENTRY(VIMCloseMessageContainer, VIMCLOSEMESSAGECONTAINER);
KQZ_VIM_ENTRY(VIMOpenAddressBook, VIMOPENADDRESSBOOK);
KQZ_VIM_ENTRY(VIMEnumerateAddressBookEntries, VIMENUMERATEADDRESSBOOKENTRIES);
KQZ_VIM_ENTRY(VIMCloseAddressBook, VIMCLOSEADDRESSBOOK);
KQZ_VIM_ENTRY(VIMCreateMessage, VIMCREATEMESSAGE);
KQZ_VIM_ENTRY(VIMSetMessageHeader, VIMSETMESSAGEHEADER);
KQZ_VIM_ENTRY(VIMSetMessageItem, VIMSETMESSAGEITEM);
KQZ_VIM_ENTRY(VIMSetMessageRecipient, VIMSETMESSAGERECIPIENT);
KQZ_VIM_ENTRY(VIMSendMessage, VIMSENDMESSAGE);
KQZ_VIM_ENTRY(VIMEnumerateMessages, VIMENUMERATEMESSAGES);
KQZ_VIM_ENTRY(VIMOpenMessage, VIMOPENMESSAGE);
KQZ_VIM_ENTRY(VIMEnumerateMessageItems, VIMENUMERATEMESSAGEITEMS);
KQZ_VIM_ENTRY(VIMGetMessageItem, VIMGETMESSAGEITEM);
KQZ_VIM_ENTRY(VIMGetMessageHeader, VIMGETMESSAGEHEADER);
KQZ_VIM_ENTRY(VIMCloseMessage, VIMCLOSEMESSAGE);
KQZ_VIM_ENTRY(VIMRemoveMessage, VIMREMOVEMESSAGE);
