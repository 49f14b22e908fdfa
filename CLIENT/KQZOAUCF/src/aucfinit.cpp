// The configuration store's life: initialisation after logon, the load of the
// user's records at the first group-3000 get or put, and the write-back at
// termination; and the configuration sessions, each of which presents the
// user's ticket.
//
// What a failure leaves: a failed load keeps nothing (the next call tries
// again); a record that another program wrote and that does not decode is
// logged and its defaults are used, and it is written back only when the user
// changes it. Write-back failures are silent, and the settings changed in
// that session are lost; a process that ends without Qx3TermAuCnf loses them
// too. No exception of the module's own reaches a caller: each entry answers
// a lack of memory with its code for one.
#include "aucfbase.h"
#include "aucfstore.h"
#include "kqzaucf_env.h"
#include "kqzauci.h"

#include "kqzapi.h"
#include "kqzfmlookup.h"
#include "kqzfmsettings.h"

#include <sodium.h>

#include <cstring>
#include <optional>
#include <span>
#include <system_error>
#include <thread>

#include "kqz/dos_proc.h"

namespace kqz::aucf {

namespace {

constexpr const char kReservedIndex[] = "KQZ$INDX";
constexpr const char kReservedView[] = "KQZ$VIEW";
constexpr ULONG kListOption = 1;

// The viewer ring is a module of its own that calls the settings back, so
// it is bound by name: a process without it keeps no ring.
struct RingEntries {
    ULONG (*start)() = nullptr;
    ULONG (*manager)(SIMSESSION *, HWND) = nullptr;
    ULONG (*shutDown)() = nullptr;
};

template <typename F>
void RingEntry(HMODULE h, const char *name, F *out)
{
    PFN p = nullptr;
    if (DosQueryProcAddr(h, 0, name, &p) == NO_ERROR)
        *out = reinterpret_cast<F>(reinterpret_cast<void (*)()>(p));
}

const RingEntries &Ring()
{
    static const RingEntries entries = [] {
        RingEntries e;
        HMODULE h = 0;
        char fail[64] = {};
        if (DosLoadModule(fail, sizeof fail, "KQZORM", &h) != NO_ERROR)
            return e;
        RingEntry(h, "MDVStartLowLevelRing", &e.start);
        RingEntry(h, "MDVStartRingManager", &e.manager);
        RingEntry(h, "MDVShutDown", &e.shutDown);
        return e;
    }();
    return entries;
}
constexpr USHORT kClassType = 1;
// The lists of classes and views: 80-byte entries, id at 4 and name at 6.
constexpr size_t kNameEntryLen = 80, kNameEntryId = 4, kNameEntryName = 6;

bool IsReserved(const std::string &name, const char *reserved)
{
    return name == reserved || (name.size() > 1 && name[0] == '*' && name.compare(1, std::string::npos, reserved) == 0);
}

std::string Bounded(const char *s, size_t n)
{
    return s ? std::string(s, strnlen(s, n)) : std::string();
}

std::string Decimal(uint32_t v)
{
    return std::to_string(v);
}

// Frees a block that an interface call handed out.
void FreeBlock(SIMSESSION *h, uintptr_t block)
{
    if (!block)
        return;
    RCSTRUCT rc{};
    ZarUdiFree(h, reinterpret_cast<void *>(block), &rc);
}

// The 80-byte name entries of a class or view list.
std::vector<CnfClassEntry> NameEntries(uintptr_t block, uintptr_t count)
{
    std::vector<CnfClassEntry> out;
    const auto *p = reinterpret_cast<const uint8_t *>(block);
    for (uintptr_t i = 0; p && i < count; ++i) {
        const uint8_t *e = p + i * kNameEntryLen;
        CnfClassEntry c;
        std::memcpy(&c.id, e + kNameEntryId, sizeof c.id);
        c.name = Bounded(reinterpret_cast<const char *>(e + kNameEntryName), kNameEntryLen - kNameEntryName);
        out.push_back(std::move(c));
    }
    return out;
}

} // namespace

TicketEnv DefaultTicketEnv()
{
    return TicketEnv{Qx3GetConfigTicket, CnfPresentTicket};
}

namespace {
TicketEnv &CurrentTicketEnv()
{
    static TicketEnv env = DefaultTicketEnv();
    return env;
}
} // namespace

TicketEnv SetTicketEnv(const TicketEnv &env)
{
    TicketEnv old = CurrentTicketEnv();
    CurrentTicketEnv() = env;
    return old;
}

State::~State()
{
    sodium_memzero(&ticket, sizeof ticket);
}

State &TheState()
{
    static State s;
    return s;
}

std::string RandomSignOnId()
{
    uint8_t r[LM_MAX_LOGON];
    randombytes_buf(r, sizeof r);
    std::string id(LM_MAX_LOGON, 'A');
    // "A" to "P": sixteen letters, as every earlier sign-on id had.
    for (size_t i = 0; i < id.size(); ++i)
        id[i] = static_cast<char>('A' + (r[i] & 0x0F));
    return id;
}

void WipeTicket(State &s)
{
    sodium_memzero(&s.ticket, sizeof s.ticket);
    s.haveTicket = false;
}

namespace {

// The session user's ticket into s, the old one wiped.
void FetchTicket(State &s, SIMSESSION *h, const TicketEnv &env)
{
    WipeTicket(s);
    RCSTRUCT rc{};
    CNFTICKET t{};
    if (env.getTicket(h, &t, &rc) == 0) {
        s.ticket = t;
        s.haveTicket = true;
    }
    sodium_memzero(&t, sizeof t);
}

// The first ticket of a session is a round trip to the library server that
// needs nothing of what initialisation builds: it is fetched on a thread of
// its own while the caches start and the class and view lists are read, and
// awaited before initialisation returns. Until then only that thread touches
// the state's ticket. A thread that cannot be started leaves the fetch to
// the caller.
class TicketFetch {
public:
    TicketFetch(State &s, SIMSESSION *h) : state_(s), session_(h), env_(CurrentTicketEnv())
    {
        try {
            worker_ = std::thread([this] { FetchTicket(state_, session_, env_); });
        } catch (const std::system_error &) {
            FetchTicket(state_, session_, env_);
        }
    }
    ~TicketFetch()
    {
        if (worker_.joinable())
            worker_.join();
    }
    TicketFetch(const TicketFetch &) = delete;
    TicketFetch &operator=(const TicketFetch &) = delete;

private:
    State &state_;
    SIMSESSION *session_;
    TicketEnv env_;
    std::thread worker_;
};

} // namespace

void RefreshTicket(State &s)
{
    WipeTicket(s);
    if (s.session)
        FetchTicket(s, s.session, CurrentTicketEnv());
}

// ---- configuration sessions --------------------------------------------------

ConfigSession::ConfigSession(State &s) : state_(s) {}

ConfigSession::~ConfigSession()
{
    if (session_)
        CnfLogoff(session_);
}

uint32_t ConfigSession::Open()
{
    const std::string id = RandomSignOnId();
    const uint32_t rc = CnfLogon(LM_DEFAULT_SERVER, id.c_str(), 0, &session_);
    if (rc != 0) {
        session_ = nullptr;
        return rc;
    }
    Present();
    return 0;
}

// A session that presents no ticket, or one the server refused twice, keeps
// the rights a session of its kind has without one; the requests then say
// whether that is enough.
uint32_t ConfigSession::Present()
{
    if (!state_.haveTicket)
        return 0;
    uint32_t rc = CurrentTicketEnv().present(session_, &state_.ticket);
    if (rc == kCnfBadTicket && !refreshed_) {
        refreshed_ = true;
        RefreshTicket(state_);
        rc = state_.haveTicket ? CurrentTicketEnv().present(session_, &state_.ticket) : rc;
    }
    return rc;
}

uint32_t ConfigSession::Run(const std::function<uint32_t(LSTSESSION *)> &request)
{
    uint32_t rc = request(session_);
    if (rc == kCnfBadTicket && !refreshed_) {
        // The ticket expired while the session was open: one fresh one.
        refreshed_ = true;
        RefreshTicket(state_);
        if (state_.haveTicket && CurrentTicketEnv().present(session_, &state_.ticket) == 0)
            rc = request(session_);
    }
    return rc;
}

// ---- loading -------------------------------------------------------------------

namespace {

// One element's data of the given size: 0 with the bytes, or the store's code.
uint32_t ReadElement(ConfigSession &cs, const State &s, const std::string &group, const std::string &item, size_t size,
                     std::vector<uint8_t> &out)
{
    out.clear();
    return cs.Run([&](LSTSESSION *ls) -> uint32_t {
        ULONG count = 0;
        void *records = nullptr;
        const uint32_t rc = CnfReadData(ls, s.userId.c_str(), group.c_str(), item.c_str(), static_cast<ULONG>(size), 0,
                                        &count, &records, nullptr);
        if (rc == 0 && count >= 1 && records) {
            const auto *p = static_cast<const uint8_t *>(records) + sizeof(CNFRECORD);
            out.assign(p, p + size);
        }
        CnfFree(&records);
        return rc == 0 && count < 1 ? kCnfNoElement : rc;
    });
}

bool Absent(uint32_t rc)
{
    return rc == kCnfNoList || rc == kCnfNoElement;
}

// An array read as one entry and, when its count says more, again at its full size.
template <typename Count>
uint32_t ReadArray(ConfigSession &cs, const State &s, const char *item, size_t len, Count count,
                   std::vector<uint8_t> &out)
{
    uint32_t rc = ReadElement(cs, s, s.settingsName, item, len, out);
    if (rc != 0)
        return rc;
    const auto n = count(std::span<const uint8_t>(out));
    if (n && *n > 1)
        rc = ReadElement(cs, s, s.settingsName, item, *n * len, out);
    return rc;
}

void LogLoad(uint32_t rc, const std::string &group, const std::string &item)
{
    AUCF_LOG(kMsgLoadFailed, rc, base::kTextLoadFailed, group.c_str(), item.c_str());
}

// Reads the user's records into a fresh Loaded: 0 (records absent give their
// defaults), or the code that ends the load.
uint32_t LoadRecords(State &s, Loaded &l)
{
    ConfigSession cs(s);
    uint32_t rc = cs.Open();
    if (rc != 0) {
        LogLoad(rc, kMainRecGroup, s.settingsName);
        return rc;
    }
    // A record the rules refuse to show this user, or one that does not
    // decode, is logged; its defaults stay.
    const auto refused = [&](uint32_t code, const std::string &group, const std::string &item) {
        LogLoad(code, group, item);
        return uint32_t{0};
    };
    std::vector<uint8_t> b;
    rc = ReadElement(cs, s, kMainRecGroup, s.settingsName, kMainRecLen, b);
    if (rc == 0) {
        if (auto m = DecodeMainRec(b))
            l.main = std::move(*m);
        else
            refused(AUCF_RC_BAD_LENGTH, kMainRecGroup, s.settingsName);
    } else if (rc == kCnfNotAuthorised) {
        return refused(rc, kMainRecGroup, s.settingsName);
    } else if (!Absent(rc)) {
        LogLoad(rc, kMainRecGroup, s.settingsName);
        return rc;
    }

    struct ArrayRead {
        const char *item;
        size_t len;
        std::function<std::optional<size_t>(std::span<const uint8_t>)> count;
        std::function<bool(std::span<const uint8_t>)> keep;
    };
    const ArrayRead arrays[] = {
        {kClassDataItem, kClassDataLen, ClassDataCount,
         [&](std::span<const uint8_t> in) {
             auto v = DecodeClassData(in);
             return v ? (l.classes = std::move(*v), true) : false;
         }},
        {kViewDataItem, kViewDataLen, ViewDataCount,
         [&](std::span<const uint8_t> in) {
             auto v = DecodeViewData(in);
             return v ? (l.views = std::move(*v), true) : false;
         }},
        {kAttributeDataItem, kAttributeDataLen, AttributeDataCount,
         [&](std::span<const uint8_t> in) {
             auto v = DecodeAttributeData(in);
             if (!v)
                 return false;
             for (const AttributeData &a : *v)
                 l.attributes.push_back(LoadedAttribute{a, {}, false});
             return true;
         }},
    };
    for (const ArrayRead &a : arrays) {
        rc = ReadArray(cs, s, a.item, a.len, a.count, b);
        if (Absent(rc) || rc == kCnfNotAuthorised) {
            if (rc == kCnfNotAuthorised)
                refused(rc, s.settingsName, a.item);
            continue;
        }
        if (rc != 0) {
            LogLoad(rc, s.settingsName, a.item);
            return rc;
        }
        if (!a.keep(b))
            refused(AUCF_RC_BAD_LENGTH, s.settingsName, a.item);
    }
    // Each attribute's value, as many bytes as its entry says; an entry whose
    // value is gone is dropped.
    for (auto it = l.attributes.begin(); it != l.attributes.end();) {
        const std::string item = AttributeItemName(it->entry.attrId);
        rc = ReadElement(cs, s, s.settingsName, item, it->entry.valueSize, it->value);
        if (rc == 0) {
            ++it;
            continue;
        }
        if (!Absent(rc) && rc != kCnfNotAuthorised) {
            LogLoad(rc, s.settingsName, item);
            return rc;
        }
        it = l.attributes.erase(it);
    }
    const struct {
        const char *item;
        uint16_t &size;
        std::vector<uint8_t> &into;
    } layouts[] = {{kViewWinDataItem, l.main.viewWinSize, l.viewWin},
                   {kScanWinDataItem, l.main.scanWinSize, l.scanWin}};
    for (const auto &w : layouts) {
        if (w.size == 0)
            continue;
        rc = ReadElement(cs, s, s.settingsName, w.item, w.size, w.into);
        if (rc != 0) {
            w.into.clear();
            w.size = 0;
            if (Absent(rc) || rc == kCnfNotAuthorised) {
                if (rc == kCnfNotAuthorised)
                    refused(rc, s.settingsName, w.item);
                continue;
            }
            LogLoad(rc, s.settingsName, w.item);
            return rc;
        }
    }
    return 0;
}

} // namespace

// The caller holds the state's mutex. 0, or 2703 when the load failed (the
// next call tries again).
uint32_t EnsureLoaded(State &s)
{
    if (s.loaded)
        return 0;
    Loaded l;
    const uint32_t rc = LoadRecords(s, l);
    if (rc != 0)
        return AUCF_XRC_NOT_LOADED;
    s.loaded = std::move(l);
    return 0;
}

// ---- initialisation and termination ----------------------------------------------

namespace {

// The first positions of a reserved class's attributes, in definition order.
uint16_t ReadSettingsMap(State &s, SIMSESSION *h, uint16_t classId, uint16_t *map, size_t positions, size_t &recorded)
{
    RCSTRUCT rc{};
    const LONG r = ZarUdiGetClassInfo(h, kClassType, classId, nullptr, &rc);
    if (r != 0) {
        const std::string code = Decimal(static_cast<uint32_t>(r));
        AUCF_LOG(kMsgCallFailed, static_cast<uint32_t>(r), base::kTextCallFailed, "ZarUdiGetClassInfo", code.c_str());
        return kMsgCallFailed;
    }
    const auto *info = reinterpret_cast<const CLASSINFOSTRUCT *>(rc.ulParam1);
    if (!info || !info->pClassAttrStruct) {
        FreeBlock(h, rc.ulParam1);
        AUCF_LOG(kMsgNoDefinition, 0, base::kTextPlain);
        return kMsgNoDefinition;
    }
    const size_t n = std::min<size_t>(info->usNbrAttrIds, positions);
    for (size_t i = 0; i < positions; ++i)
        map[i] = i < n ? info->pClassAttrStruct[i].usAttrId : 0;
    recorded = n + 1;
    FreeBlock(h, rc.ulParam1);
    (void)s;
    return 0;
}

uint16_t Fail(const char *call, LONG code)
{
    const std::string text = Decimal(static_cast<uint32_t>(code));
    AUCF_LOG(kMsgStartFailed, static_cast<uint32_t>(code), base::kTextCallFailed, call, text.c_str());
    return AUCF_RC_START_FAILED;
}

} // namespace

} // namespace kqz::aucf

using namespace kqz::aucf;

KQZAPI USHORT Qx3InitAuCnf(SIMSESSION *hSession, const char *pszUserId, HWND hwndOwner, HAB, USHORT,
                           const char *pszServer)
{
    try {
        base::Traced t("Qx3InitAuCnf");
        State &s = TheState();
        std::lock_guard lock(s.mutex);
        s.owner = hwndOwner;
        s.screenCx = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
        s.screenCy = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);

        // Whether this call initialises the store is settled before the caches
        // start, so that the ticket is on its way meanwhile; the answers keep
        // their order. Group names longer than the store's are refused by it:
        // the client goes on without stored settings.
        const std::string server = Bounded(pszServer, kServerMax + 1);
        USHORT refused = 0;
        if (!s.userId.empty())
            refused = AUCF_RC_INITIALISED;
        else if (!hSession || !pszUserId || !*pszUserId)
            refused = AUCF_RC_NO_SESSION;
        else if (server.empty() || server.size() > kMaxServerName)
            refused = AUCF_RC_SERVER_NAME_LONG;
        std::optional<TicketFetch> fetch;
        if (refused == 0)
            fetch.emplace(s, hSession);
        // The store that does not start keeps no ticket.
        const auto notStarted = [&](const char *call, LONG code) {
            fetch.reset();
            WipeTicket(s);
            return Fail(call, code);
        };

        if (const USHORT rc = AuInitCache(); rc != 0)
            return notStarted("AuInitCache", rc);
        if (const RingEntries &ring = Ring(); ring.start && ring.manager && ring.shutDown) {
            if (const APIRET rc = ring.start(); rc != 0)
                return notStarted("MDVStartLowLevelRing", static_cast<LONG>(rc));
            if (const APIRET rc = ring.manager(hSession, hwndOwner); rc != 0)
                return notStarted("MDVStartRingManager", static_cast<LONG>(rc));
            s.ringStarted = true;
        }

        if (refused != 0)
            return refused;
        s.settingsName = GroupName(kSettingsStem, server);
        s.publicGroup = GroupName(kPublicSearchStem, server);
        s.privateGroup = GroupName(kPrivateSearchStem, server);
        s.userId = Bounded(pszUserId, kUserIdMax);
        s.server = server;
        s.session = hSession;
        s.terminated = false;

        RCSTRUCT rc{};
        const LONG r = ZarUdiListClasses(hSession, kListOption, nullptr, &rc);
        if (r != 0) {
            const std::string code = Decimal(static_cast<uint32_t>(r));
            AUCF_LOG(kMsgCallFailed, static_cast<uint32_t>(r), base::kTextCallFailed, "ZarUdiListClasses",
                     code.c_str());
            return kMsgCallFailed;
        }
        s.classes = NameEntries(rc.ulParam1, rc.ulParam2);
        FreeBlock(hSession, rc.ulParam1);
        if (s.classes.empty()) {
            AUCF_LOG(kMsgNoClasses, 0, base::kTextPlain);
            return kMsgNoClasses;
        }
        for (const CnfClassEntry &c : s.classes) {
            uint16_t r2 = 0;
            if (IsReserved(c.name, kReservedIndex)) {
                s.indexClassId = c.id;
                r2 = ReadSettingsMap(s, hSession, c.id, s.indexMap.data(), kIndexMapSize, s.indexMapCount);
            } else if (IsReserved(c.name, kReservedView)) {
                s.viewClassId = c.id;
                r2 = ReadSettingsMap(s, hSession, c.id, s.viewMap.data(), kViewMapSize, s.viewMapCount);
            }
            if (r2 != 0)
                return r2;
        }
        for (const CnfClassEntry &c : s.classes) {
            rc = RCSTRUCT{};
            const LONG rv = ZarUdiListClassViews(hSession, c.id, nullptr, &rc);
            if (rv != 0) {
                const std::string code = Decimal(static_cast<uint32_t>(rv));
                AUCF_LOG(kMsgCallFailed, static_cast<uint32_t>(rv), base::kTextCallFailed, "ZarUdiListClassViews",
                         code.c_str());
                return kMsgCallFailed;
            }
            for (CnfClassEntry &v : NameEntries(rc.ulParam1, rc.ulParam2))
                s.views.push_back(std::move(v));
            FreeBlock(hSession, rc.ulParam1);
        }
        return 0;
    } catch (...) {
        return AUCF_RC_NO_MEMORY;
    }
}

namespace {

uint32_t Write(ConfigSession &cs, const State &s, const std::string &group, const std::string &item,
               std::span<const uint8_t> data)
{
    return cs.Run([&](LSTSESSION *ls) {
        return CnfWriteData(ls, s.userId.c_str(), group.c_str(), item.c_str(), data.data(),
                            static_cast<ULONG>(data.size()), 0, nullptr);
    });
}

void WriteBack(State &s, Loaded &l)
{
    ConfigSession cs(s);
    const bool open = cs.Open() == 0;
    if (s.ringStarted && Ring().shutDown)
        Ring().shutDown();
    s.ringStarted = false;
    if (!open)
        return;
    l.main.viewWinSize = static_cast<uint16_t>(l.viewWin.size());
    l.main.scanWinSize = static_cast<uint16_t>(l.scanWin.size());
    uint32_t rc = 0;
    if (l.mainChanged)
        rc = Write(cs, s, kMainRecGroup, s.settingsName, Encode(l.main));
    if (rc == 0 && !l.classes.empty() && l.classesChanged)
        rc = Write(cs, s, s.settingsName, kClassDataItem, Encode(l.classes));
    if (rc == 0 && !l.views.empty() && l.viewsChanged)
        rc = Write(cs, s, s.settingsName, kViewDataItem, Encode(l.views));
    if (!l.attributes.empty() && l.attributesChanged) {
        std::vector<AttributeData> entries;
        for (LoadedAttribute &a : l.attributes) {
            if (a.updated) {
                a.updated = false;
                rc = Write(cs, s, s.settingsName, AttributeItemName(a.entry.attrId), a.value);
            }
            entries.push_back(a.entry);
        }
        rc = Write(cs, s, s.settingsName, kAttributeDataItem, Encode(entries));
    }
    if (rc == 0 && !l.scanWin.empty() && l.scanWinChanged)
        rc = Write(cs, s, s.settingsName, kScanWinDataItem, l.scanWin);
    if (rc == 0 && !l.viewWin.empty() && l.viewWinChanged)
        Write(cs, s, s.settingsName, kViewWinDataItem, l.viewWin);
}

} // namespace

KQZAPI USHORT Qx3TermAuCnf(const char *)
{
    try {
        base::Traced t("Qx3TermAuCnf");
        State &s = TheState();
        std::lock_guard lock(s.mutex);
        if (s.loaded)
            WriteBack(s, *s.loaded);
        s.loaded.reset();
        s.classes.clear();
        s.views.clear();
        s.baskets.clear();
        s.indexItems = SettingsItems{};
        s.viewItems = SettingsItems{};
        s.terminated = true;
        s.session = nullptr;
        WipeTicket(s);
        return 0;
    } catch (...) {
        return 0;
    }
}
