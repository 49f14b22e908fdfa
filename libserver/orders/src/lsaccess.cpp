// The access check of an order: the privilege its code and action need, the
// patron's privilege set, the access lists of the item or class, and the
// access-control exits. The user queries behind the static-query numbers from
// 257 come from an exit loaded the same way.
#include "kqzllcat.h"
#include "kqzldb.h"
#include "kqzllux.h"
#include "kqzlluq.h"
#include "lsint.h"

#include "kqz/dos.h"
#include "kqz/sql.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

using kqz::ls::OrderCode;
using kqz::ls::Wire;

constexpr std::size_t kSet = 50;

// The privileges that access lists do not restrict.
constexpr uint8_t kListFree[kSet] = {0xFF, 0xFF, 0xFF, 0x83, 0xF7, 0xC8, 0x40, 0x00, 0x00, 0x18, 0x01, 0xFF,
                                     0xFF, 0x03, 0xC0, 0x0B, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x80};

bool Has(const uint8_t *set, unsigned n)
{
    return kqz::ls::HasPrivilege(set, n);
}

// A replaceable exit module: loaded by its fixed name from the root's DLL
// folder (never from a path that a request could name) the first time one of
// its entries is wanted, and its entries looked up once. A process that turns
// to another root loads that root's module. An entry that cannot be had stays
// null, and its callers refuse rather than guess.
struct ExitModule {
    const char *name;
    std::vector<const char *> entries;
    APIRET failure; // reported, once per load, when it or an entry cannot be had
    std::mutex mutex{};
    std::string root{};
    bool tried = false;
    std::vector<PFN> found{};
};

ExitModule g_accessExits{LUX_MODULE, {LUX_ENTRY_ONE, LUX_ENTRY_TWO}, LS_RC_EXIT1_ANSWER};
ExitModule g_queryExit{LUQ_MODULE, {LUQ_ENTRY}, LUQ_NO_QUERY};

PFN ExitEntry(ExitModule &m, std::size_t index, LS_SESSION_DATA *s)
{
    std::lock_guard lock(m.mutex);
    const char *root = KqzRootDir();
    if (!m.tried || m.root != root) {
        m.tried = true;
        m.root = root;
        m.found.assign(m.entries.size(), nullptr);
        char fail[256] = {};
        HMODULE h = 0;
        if (APIRET rc = DosLoadModule(fail, sizeof fail, m.name, &h); rc != NO_ERROR) {
            kqz::ls::Report(m.failure, 2, rc, s, __LINE__, m.name, fail);
            return nullptr;
        }
        std::size_t i = 0;
        for (const char *entry : m.entries) {
            PFN fn = nullptr;
            if (APIRET rc = DosQueryProcAddr(h, 0, entry, &fn); rc != NO_ERROR) {
                kqz::ls::Report(m.failure, 2, rc, s, __LINE__, m.name, entry);
                fn = nullptr;
            }
            m.found[i++] = fn;
        }
    }
    return index < m.found.size() ? m.found[index] : nullptr;
}

// An entry as the function type it has (through the generic function type,
// which any function pointer may pass through).
template <class F>
F *As(PFN fn)
{
    return reinterpret_cast<F *>(reinterpret_cast<void (*)()>(fn));
}

// What the first exit is told of the session: copies, so that an exit cannot
// change the session's patron through them.
struct Patron {
    explicit Patron(const LS_SESSION_DATA *s)
    {
        std::memcpy(name, s->patron.szUserName, sizeof name - 1);
        std::memcpy(privileges, s->patron.abPrivileges, sizeof privileges);
        std::memcpy(workstation, s->patron.szWorkstation, sizeof workstation - 1);
        value = s->patron.sExitValue;
    }
    char name[sizeof(LS_PATRON_DATA::szUserName)] = {};
    uint8_t privileges[kSet] = {};
    char workstation[sizeof(LS_PATRON_DATA::szWorkstation)] = {};
    int16_t value = 0;
};

// An exit's word on the server's decision: keep it, allow, refuse, or (an
// answer not known, a failed call, no exit) refuse as not understood.
APIRET Decide(char answer, APIRET rc, APIRET keep, APIRET allow, APIRET refused, APIRET unknown)
{
    if (rc != NO_ERROR)
        return unknown;
    switch (answer) {
    case LUX_KEEP: return keep;
    case LUX_ALLOW: return allow;
    case LUX_REFUSE: return refused;
    default: return unknown;
    }
}

// The first exit on a refusal (granted 0) or a grant (granted 1) with the
// server's code for it.
APIRET AskOne(LS_SESSION_DATA *s, uint16_t code, char action, int32_t granted, APIRET serverCode, APIRET keep,
              APIRET allow)
{
    auto *exit = As<LIBACUSEREXITONE>(ExitEntry(g_accessExits, 0, s));
    if (!exit)
        return LS_RC_EXIT1_ANSWER;
    const Patron p(s);
    char answer = 0;
    const APIRET rc = exit(p.name, p.privileges, p.value, code, action, granted, static_cast<int32_t>(serverCode),
                           p.workstation, &answer);
    return Decide(answer, rc, keep, allow, LS_RC_EXIT1_REFUSED, LS_RC_EXIT1_ANSWER);
}

// What the evaluations of the item's and the class's lists gave, for the
// second exit. Fields of an object not evaluated stay blank or 0.
struct ListFacts {
    ListFacts()
    {
        std::memset(itemId, ' ', sizeof itemId);
        std::memset(itemName, ' ', sizeof itemName);
        std::memset(className, ' ', sizeof className);
    }
    char itemId[16];
    int16_t cls = 0;
    char itemName[26], className[26];
    int16_t itemSecurity = 0, itemUserFlags = 0, itemFlags = 0, classValue = 0, classFlags = 0;
    uint8_t itemGranted[kSet] = {}, classGranted[kSet] = {};
};

APIRET AskTwo(LS_SESSION_DATA *s, uint16_t code, char action, int32_t granted, int32_t kind, const ListFacts &f,
              APIRET serverCode, APIRET keep, APIRET allow)
{
    auto *exit = As<LIBACUSEREXITTWO>(ExitEntry(g_accessExits, 1, s));
    if (!exit)
        return LS_RC_EXIT2_ANSWER;
    // Only what the kind is about goes to the exit.
    const ListFacts none;
    const ListFacts &item = kind == LUX_KIND_CLASS ? none : f;
    const ListFacts &cls = kind == LUX_KIND_ITEM ? none : f;
    const Patron p(s);
    char answer = 0;
    const APIRET rc = exit(p.name, p.privileges, p.value, code, action, granted, static_cast<int32_t>(serverCode),
                           static_cast<int16_t>(kind), item.itemId, cls.cls, item.itemName, cls.className,
                           item.itemSecurity, item.itemUserFlags, item.itemFlags, cls.classValue, cls.classFlags,
                           item.itemGranted, cls.classGranted, p.workstation, &answer);
    return Decide(answer, rc, keep, allow, LS_RC_EXIT2_REFUSED, LS_RC_EXIT2_ANSWER);
}

using Map = kqz::ls::Privilege;

APIRET StaticQuery(uint16_t q, int32_t condition, kqz::ls::Privilege &m)
{
    struct Row {
        uint16_t from, to, priv;
        bool star;
    };
    static constexpr Row kRows[] = {
        {1, 1, 135, true},    {2, 2, 129, false},   {3, 3, 130, true},    {13, 13, 130, true},
        {4, 4, 132, true},    {14, 14, 132, true},  {29, 29, 132, true},  {5, 6, 133, false},
        {7, 9, 134, false},   {10, 10, 136, true},  {11, 11, 131, false}, {12, 12, 44, false},
        {15, 15, 137, false}, {16, 16, 138, false}, {17, 17, 139, true},  {18, 18, 0, false},
        {19, 19, 141, true},  {20, 20, 142, true},  {21, 21, 143, true},  {22, 22, 144, true},
        {23, 23, 145, true},  {35, 36, 145, true},  {24, 24, 146, true},  {25, 25, 147, true},
        {26, 26, 148, true},  {27, 27, 149, true},  {28, 28, 150, false}, {30, 30, 151, true},
        {31, 31, 152, false}, {32, 32, 153, false}, {37, 83, 127, false}, {LUQ_FIRST_QUERY, LUQ_LAST_QUERY, 128, false},
    };
    if (q >= 84 && q <= 256)
        return LS_RC_STATIC_RESERVED;
    for (const Row &r : kRows)
        if (q >= r.from && q <= r.to) {
            m.priv = r.priv;
            m.c15 = r.star && !condition;
            return 0;
        }
    return LS_RC_NO_PRIV_MAPPING;
}

APIRET MapOrder(uint16_t code, char a, int32_t rep, int32_t discard, int32_t x1, int32_t x2, int32_t move, int32_t cond,
                Map &m)
{
    if (code <= LUQ_LAST_QUERY)
        return StaticQuery(code, cond, m);
    const kqz::ls::OrderEntry *e = kqz::ls::FindOrder(code);
    if (!e || !e->privilege)
        return LS_RC_NO_PRIV_MAPPING;
    return e->privilege({a, rep, discard, x1, x2, move, cond}, m);
}

bool Named(const char *item)
{
    return item && item[0] != ' ' && item[0] != 0;
}

} // namespace

extern "C" {

KQZAPI APIRET LLsMapOrderPrivilege(uint16_t usCode, char chAction, int32_t fRepresented, int32_t fDiscard,
                                   int32_t fExtra1, int32_t fExtra2, int32_t fMove, int32_t fCondition,
                                   uint16_t *pusPriv, int32_t *pf15, int32_t *pf58)
{
    Map m;
    const APIRET rc = MapOrder(usCode, chAction, fRepresented, fDiscard, fExtra1, fExtra2, fMove, fCondition, m);
    if (pusPriv)
        *pusPriv = rc ? 0 : m.priv;
    if (pf15)
        *pf15 = rc ? 0 : m.c15;
    if (pf58)
        *pf58 = rc ? 0 : m.c58;
    return rc;
}

KQZAPI APIRET LLsCheckAccess(LS_SESSION_DATA *pSession, const char *pchItemId, int16_t sValue1, int16_t sClass,
                             int16_t sValue2, uint16_t usCode, char chAction, int32_t lValue, const char *pchItemId2,
                             int32_t fRepresented, int32_t fDiscard, int32_t fFlag, int32_t fExtra1, int32_t fExtra2,
                             int32_t fMove, int32_t fCondition, uint8_t *pbPrivileges, int32_t *plSecondary)
{
    (void)sValue1;
    (void)sValue2;
    (void)lValue;
    (void)pchItemId2;
    (void)fFlag;
    uint8_t privs[kSet] = {};
    int32_t secondary = 0;
    auto out = [&](APIRET rc) {
        if (pbPrivileges)
            std::memcpy(pbPrivileges, privs, kSet);
        if (plSecondary)
            *plSecondary = secondary;
        return rc;
    };
    if (!pSession)
        return out(LS_RC_NO_SESSION_PATRON);
    LS_SESSION_DATA *s = pSession;
    const char *name = s->patron.szUserName;
    std::size_t n = strnlen(name, sizeof s->patron.szUserName);
    while (n > 0 && name[n - 1] == ' ')
        --n;
    if (n == 0)
        return out(LS_RC_NO_SESSION_PATRON);
    const std::string patron(name, n);

    Map m;
    if (APIRET rc = MapOrder(usCode, chAction, fRepresented, fDiscard, fExtra1, fExtra2, fMove, fCondition, m))
        return out(rc);
    if (m.priv == 0)
        return out(0);
    const uint8_t *set = s->patron.abPrivileges;

    if (fRepresented) {
        char rep[27] = {};
        std::memcpy(rep, s->patron.achRepUserName, sizeof s->patron.achRepUserName);
        int16_t code = 0;
        int32_t sql = LdbSelectPatronPrivs(s, rep, &code);
        if (sql != 0) {
            secondary = sql;
            return out(sql == kqz::sql::kNotFound ? LS_RC_REP_MISSING : LS_RC_REP_READ);
        }
        uint8_t repSet[kSet];
        sql = LdbSelectPrivileges(s, code, repSet);
        if (sql != 0) {
            secondary = sql;
            return out(sql == kqz::sql::kNotFound ? LS_RC_PRIVSET_MISSING : LS_RC_PRIVSET_READ);
        }
        return out(Has(repSet, m.priv) ? 0 : LS_RC_PRIV_MISSING);
    }

    const bool item = Named(pchItemId);
    const bool isPublic = patron == LS_PUBLIC_PATRON;
    const bool held = Has(set, m.priv);
    // Orders that create or govern the object their list will guard.
    const kqz::ls::OrderEntry *entry = kqz::ls::FindOrder(usCode);
    const bool setAcl = usCode == Wire(OrderCode::kSetAcl);
    if (entry && entry->governsList) {
        if (!held)
            return out(AskOne(s, usCode, chAction, 0, LS_RC_PRIV_MISSING, LS_RC_PRIV_MISSING, 0));
        // Setting an item's access list needs the privilege in that item's own list too,
        // or anyone holding it could write himself into any list.
        if (setAcl && item && (isPublic || !Has(set, 8))) {
            int32_t decided = 0;
            uint8_t granted[kSet];
            APIRET rc = LLsEvalItemPrivileges(s, pchItemId, m.priv, 0, 0, 0, usCode, chAction, &decided, nullptr,
                                              nullptr, nullptr, nullptr, nullptr, granted, &secondary);
            if (rc != 0 && rc != LS_RC_CONDITION)
                return out(rc);
        }
        std::memcpy(privs, set, kSet);
        return out(0);
    }
    APIRET pending = 0;
    if ((m.c15 && !Has(set, 15)) || (m.c58 && !Has(set, 58)))
        pending = LS_RC_CONDITION;
    // The public patron is anyone: no exit is asked for it.
    if (!held)
        return out(isPublic ? LS_RC_PRIV_MISSING
                            : AskOne(s, usCode, chAction, 0, LS_RC_PRIV_MISSING, LS_RC_PRIV_MISSING, pending));
    if (!item && sClass == 0) {
        std::memcpy(privs, set, kSet);
        return out(isPublic ? pending : AskOne(s, usCode, chAction, 1, 0, pending, pending));
    }
    // Privilege 8 passes access lists, but never for the public patron: that is anyone.
    if (Has(set, 8) && !isPublic) {
        std::memcpy(privs, set, kSet);
        return out(AskOne(s, usCode, chAction, 1, 0, 0, 0));
    }

    // One access list: its refusal stands unless an exit overturns it; its grant is
    // put to the second exit. kind 10 item, 11 class, 12 item and class.
    ListFacts facts;
    if (item)
        std::memcpy(facts.itemId, pchItemId, strnlen(pchItemId, sizeof facts.itemId));
    facts.cls = sClass;
    auto evaluate = [&](bool ofItem, int32_t kind, APIRET &result, bool askOnGrant = true) -> bool {
        int32_t decided = 0, acl = 0;
        uint8_t *granted = ofItem ? facts.itemGranted : facts.classGranted;
        APIRET rc = ofItem
                        ? LLsEvalItemPrivileges(s, pchItemId, m.priv, 0, m.c15 && !Has(set, 15), m.c58 && !Has(set, 58),
                                                usCode, chAction, &decided, facts.itemName, &facts.itemSecurity,
                                                &facts.itemUserFlags, &facts.itemFlags, &acl, granted, &secondary)
                        : LLsEvalViewPrivileges(s, sClass, m.priv, 0, m.c15 && !Has(set, 15), m.c58 && !Has(set, 58),
                                                usCode, chAction, &decided, facts.className, &facts.classValue,
                                                &facts.classFlags, &acl, granted, &secondary);
        for (std::size_t i = 0; i < kSet; ++i)
            privs[i] = static_cast<uint8_t>(set[i] & (kListFree[i] | granted[i]));
        if (rc == LS_RC_CONDITION) {
            pending = LS_RC_CONDITION;
            rc = 0;
        }
        if (rc != 0) {
            result = decided && !isPublic ? AskTwo(s, usCode, chAction, 0, kind, facts, rc, rc, pending) : rc;
            return false;
        }
        result = decided && askOnGrant && !isPublic
                     ? AskTwo(s, usCode, chAction, 1, kind, facts, pending, pending, pending)
                     : pending;
        return true;
    };
    APIRET result = 0;
    if (usCode == Wire(OrderCode::kSetAttrValues) && sClass != 0) {
        // The class's list first; its grant goes to the exit only with the item's.
        const bool withItem = item && s->control.sAccessListChoice != 2;
        if (!evaluate(false, LUX_KIND_CLASS, result, !withItem) || !withItem)
            return out(result);
        evaluate(true, LUX_KIND_BOTH, result);
        return out(result);
    }
    if (item && sClass != 0)
        return out(LS_RC_ITEM_AND_CLASS);
    evaluate(item, item ? LUX_KIND_ITEM : LUX_KIND_CLASS, result);
    return out(result);
}

KQZAPI APIRET LLsGetUserQuery(LS_SESSION_DATA *pSession, uint16_t usQuery, QUERY_DESCRIBER **ppInputs,
                              QUERY_DESCRIBER **ppOutputs, QUERY_CURSOR **ppCursor)
{
    QUERY_DESCRIBER *inputs = nullptr, *outputs = nullptr;
    QUERY_CURSOR *cursor = nullptr;
    APIRET rc = LUQ_NO_QUERY;
    if (usQuery >= LUQ_FIRST_QUERY && usQuery <= LUQ_LAST_QUERY) {
        if (auto *exit = As<LIBUSERQUERYEXIT>(ExitEntry(g_queryExit, 0, pSession))) {
            rc = exit(usQuery, &inputs, &outputs, &cursor);
            // A query is run through its output describer and its cursor: an exit
            // that claims one without them has none.
            if (rc == NO_ERROR && (!outputs || !cursor))
                rc = LUQ_NO_QUERY;
        }
    }
    if (rc != NO_ERROR)
        inputs = outputs = nullptr, cursor = nullptr;
    if (ppInputs)
        *ppInputs = inputs;
    if (ppOutputs)
        *ppOutputs = outputs;
    if (ppCursor)
        *ppCursor = cursor;
    return rc;
}

} // extern "C"
