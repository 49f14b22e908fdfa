// The reading calls: the query of entities by name, the query of the
// entities associated with one, the drive query and the free of their lists;
// and the binding of every worker to its call name.
#include "smsorder.h"
#include "smssession.h"

#include <cstdlib>
#include <cstring>

using namespace kqz::sms;

namespace {

// These two numbers go to Dispatch with the worker's name, one for each of the two queries that
// run through the dispatcher.
constexpr ULONG kFnQuery = 114, kFnQueryAssoc = 115;
// Ten minutes, in milliseconds. The wait for further transition messages is fixed and does not
// follow the session's own timeout.
constexpr ULONG kTransitionWait = 600000;
// Both limits leave out the terminator: Segment::Text writes up to this many bytes and one more,
// so a target needs a field of most + 1.
constexpr std::size_t kDriveTextMost = field::kDriveText.width;
constexpr std::size_t kAssocNameMost = SMS_ASSOC_NAME_SIZE - 1;

// A type that RecordSize knows no size for cannot be unpacked into a list, so it is refused before
// an order is built. The log-on type is left out by name, whatever its size.
bool Queryable(ULONG type)
{
    return type != SMS_ENTITY_LOGON && RecordSize(type) != 0;
}

// Only a volume on a swapped server keeps the caller's case. Volumes on an ordinary server and the
// other types on either kind are folded to upper case.
bool FoldsPattern(bool fSwapped, ULONG type)
{
    return !(fSwapped && type == SMS_ENTITY_VOLUME);
}

// ---- Query ---------------------------------------------------------------------------

struct QueryBlock {
    USHORT usLength;
    SMSSESSION *hSession;
    ULONG ulEntityType;
    // Borrowed from the entry's local Name, so that Name has to live until Dispatch returns.
    const char *pszPattern;
    // Never 0 when it comes from the entry, which refuses a zero count; it travels in the order's
    // count field.
    USHORT usMaxCount;
    ULONG ulReserved;
    RCSTRUCT *pRC;
};

// The transitions of each class of a management-class query: from the segments that
// follow the classes in the reply, and from further messages while they lack.
uint16_t TakeTransitions(SMSSESSION &s, Reply &reply, std::size_t next, SMSMGTCLASS *classes, std::size_t n,
                         const Form &form)
{
    // next is the first segment not yet used. With two classes of 2 and 1 transitions in a reply
    // of 5 segments, next starts at 2, the first class takes segments 2 and 3, the second takes
    // segment 4. Had the reply ended after 4 segments, the second class would wait for a new
    // message and take its segment 0.
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t count = classes[i].usTransCount;
        if (count == 0)
            continue;
        // A new message is fetched only when the current one is used up. The transitions of one
        // class therefore have to lie together in one message; a class split over two is refused
        // by the count check below.
        if (next >= reply.Segments()) {
            reply = Reply{};
            next = 0;
            // Whatever made the receive fail, the caller sees SMSA_RC_EXCHANGE.
            if (ReceiveReply(s, kTransitionWait, reply, nullptr) != 0)
                return SMSA_RC_EXCHANGE;
        }
        // The count is the server's word: it must not reach past what came.
        if (count > reply.Segments() - next)
            return SMSA_RC_EXCHANGE;
        auto *t = static_cast<SMSTRANSITION *>(std::calloc(count, sizeof(SMSTRANSITION)));
        if (!t)
            return SMSA_RC_NO_MEMORY;
        for (std::size_t k = 0; k < count; ++k)
            UnpackTransition(reply.At(next + k, form), t[k]);
        // Attached at once, so that a failure at a later class lets the caller's FreeList release
        // the arrays already built.
        classes[i].pTransitions = t;
        next += count;
    }
    return 0;
}

// Turns the reply into one list block and hands it out through pRC only when it is complete. It
// runs as the take step of RunExchange, with the session lock held, so further messages for the
// transitions cannot be mixed up with another thread's exchange.
uint16_t TakeQuery(SMSSESSION &s, ULONG type, Reply &reply, const Form &form, RCSTRUCT *pRC)
{
    // Segment 0 exists in every reply that gets this far, because ReceiveReply refuses a reply
    // without a whole segment.
    const uint16_t rc = reply.At(0, form).U16(field::kResult);
    if (rc != 0) {
        Report(rc, "QUERY RESPONSE", rc);
        return rc;
    }
    std::size_t n = reply.At(0, form).U16(field::kCount);
    std::size_t first = 0;
    // The stager is one record whatever the count says. A server list is
    // every row the server sent: its library-server table holds one row, and
    // leaving a segment out would hide it, or the only object server known.
    if (type == SMS_ENTITY_STAGER)
        n = 1;
    // The count comes from the server and must not reach past the segments received: a count of 3
    // with 2 segments is refused. Unpacking could otherwise read beyond the reply.
    if (n > reply.Segments())
        return SMSA_RC_EXCHANGE;
    // No match is a success with a count of 0, not an error.
    if (n == 0) {
        pRC->ulParam2 = 0;
        return 0;
    }
    void *list = AllocList(n, RecordSize(type));
    if (!list)
        return SMSA_RC_NO_MEMORY;
    auto *bytes = static_cast<unsigned char *>(list);
    // Records lie side by side at a stride of RecordSize(type), the size AllocList noted in the
    // block's head; record k comes from segment k.
    for (std::size_t k = 0; k < n; ++k)
        UnpackRecord(type, reply.At(first + k, form), form, bytes + k * RecordSize(type));
    if (type == SMS_ENTITY_MGTCLASS) {
        // The classes fill segments 0 to n - 1, so their transitions start at segment n. On
        // failure the list is still local, and freeing it here with its type also releases the
        // transitions attached so far.
        if (const uint16_t t = TakeTransitions(s, reply, n, static_cast<SMSMGTCLASS *>(list), n, form); t != 0) {
            FreeList(list, type);
            Report(t, "QUERY RESPONSE", t);
            return t;
        }
    }
    pRC->ulParam1 = reinterpret_cast<uintptr_t>(list);
    pRC->ulParam2 = n;
    return 0;
}

// ---- Query associated ----------------------------------------------------------------

struct AssocQueryBlock {
    USHORT usLength;
    SMSSESSION *hSession;
    ULONG ulGivenType;
    const char *pszGiven;
    ULONG ulWantedType;
    USHORT usMaxCount;
    RCSTRUCT *pRC;
};

// 0 for a pair the server answers, else the refusal.
USHORT CheckAssocPair(ULONG wanted, ULONG given)
{
    // A wanted type that no pair offers gives SMSA_RC_PAIR; a wanted type that is offered, but not
    // from the given one, gives SMSA_RC_TYPE. Wanting a management class is the first case,
    // wanting volumes of a storage class the second.
    switch (wanted) {
    case SMS_ENTITY_STGGROUP: return given == SMS_ENTITY_STGCLASS || given == SMS_ENTITY_VOLUME ? 0 : SMSA_RC_TYPE;
    case SMS_ENTITY_STGCLASS: return given == SMS_ENTITY_DEVMGR || given == SMS_ENTITY_STGGROUP ? 0 : SMSA_RC_TYPE;
    case SMS_ENTITY_DEVMGR: return given == SMS_ENTITY_STGCLASS ? 0 : SMSA_RC_TYPE;
    case SMS_ENTITY_VOLUME: return given == SMS_ENTITY_STGGROUP ? 0 : SMSA_RC_TYPE;
    default: return SMSA_RC_PAIR;
    }
}

void PackGiven(const AssocQueryBlock &b, const Form &form, Segment s)
{
    // Storage groups and storage classes can each be asked for from two given types, so the order
    // has to say which one it carries. Device managers and volumes have a single possible given
    // type, and the field stays zero.
    const bool fKind = b.ulWantedType == SMS_ENTITY_STGGROUP || b.ulWantedType == SMS_ENTITY_STGCLASS;
    if (fKind)
        s.PutU16(field::kAssocKind, static_cast<uint16_t>(b.ulGivenType));
    switch (b.ulGivenType) {
    case SMS_ENTITY_STGCLASS: s.PutText(field::kClassName, b.pszGiven, kClassNameMost); break;
    case SMS_ENTITY_VOLUME: PackVolumeName(b.pszGiven ? b.pszGiven : "", form, s); break;
    case SMS_ENTITY_DEVMGR: s.PutText(field::kDevModule, b.pszGiven, kDevNameMost); break;
    case SMS_ENTITY_STGGROUP:
        s.PutText(field::kGroupName, b.pszGiven, kGroupNameMost);
        // Only this pair, classes of a group, also sets the entity type of the image; volumes of a
        // group leave it zero.
        if (b.ulWantedType == SMS_ENTITY_STGCLASS)
            s.PutU32(field::kImageEntity, SMS_ENTITY_STGGROUP);
        break;
    default: break;
    }
}

// The name of an associated entity in its segment, by the reply's entity type.
void AssocName(const Segment &seg, const Form &form, char *out)
{
    // The type is read from each reply segment, not taken from the type that was asked for. An
    // unknown type leaves out as it was, which in a fresh list is an empty string.
    switch (seg.U32(field::kEntity)) {
    case SMS_ENTITY_STGGROUP: seg.Text(field::kGroupName, out, kGroupNameMost); break;
    case SMS_ENTITY_DEVMGR: seg.Text(field::kDevModule, out, kDevNameMost); break;
    case SMS_ENTITY_STGCLASS: seg.Text(field::kClassName, out, kClassNameMost); break;
    case SMS_ENTITY_VOLUME:
        if (form.swapped)
            seg.Text(field::kVolName, out, kVolNameMost);
        else
            seg.Text(field::kVolLabel, out, kVolLabelMost);
        break;
    default: break;
    }
}

} // namespace

// ---- The entries and workers -----------------------------------------------------------

extern "C" KQZAPI LONG Qx3SMSQueryEntityInfo(SMSSESSION *hSession, ULONG ulEntityType, const char *pszPattern,
                                             USHORT usMaxCount, ULONG, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    // Copying the name can throw, and no exception may leave a C entry; whatever is thrown becomes
    // SMSA_RC_NO_MEMORY.
    try {
        const SessionRef s = FindSession(hSession);
        // The session is tested first, so with a missing session the type is not looked at.
        USHORT rc = !s ? SMSA_RC_NO_SESSION : !Queryable(ulEntityType) ? SMSA_RC_TYPE : 0;
        // A zero count overrides an earlier refusal: with both a missing session and a zero count,
        // the caller gets SMSA_RC_ZERO_COUNT.
        if (usMaxCount == 0) {
            rc = SMSA_RC_ZERO_COUNT;
            Report(rc, OpWord(Op::kQuery), rc);
        }
        if (rc != 0)
            return Refuse(rc, pRC);
        // This reads the session, so it has to follow the refusal above, which returns when there
        // is none.
        const Name pattern = CopyName(pszPattern, FoldsPattern(s->fSwapped, ulEntityType));
        QueryBlock b{sizeof(QueryBlock), hSession, ulEntityType, pattern.c_str(), usMaxCount, 0, pRC};
        PARMDESC desc[] = {kqz::api_desc::Block(b), kqz::api_desc::Name(&b.pszPattern)};
        return Dispatch("LbsSMSQueryEntityInfo", kFnQuery, Op::kQuery, desc, std::size(desc), pAsyncCtl, pRC);
    } catch (...) {
        return Refuse(SMSA_RC_NO_MEMORY, pRC);
    }
}

extern "C" KQZAPI USHORT LbsSMSQueryEntityInfo(void *pBlock)
{
    const auto *b = static_cast<QueryBlock *>(pBlock);
    // The session is looked up again from the handle, since it may have been logged off since the
    // entry ran. The reference held here keeps the object alive until the worker returns.
    const SessionRef s = WorkerSession(b->hSession, b->pRC);
    if (!s)
        return SMSA_RC_NO_SESSION;
    Exchange x;
    x.op = Op::kQuery;
    x.entity = b->ulEntityType;
    // RunExchange has already written the header into segment 0; only the count and the pattern
    // are added.
    x.pack = [&](std::vector<unsigned char> &order, const Form &form) -> uint16_t {
        Segment o = At(order, 0, form);
        o.PutU16(field::kCount, b->usMaxCount);
        PackQueryKey(b->ulEntityType, b->pszPattern, form, o);
        return 0;
    };
    x.take = [&](SMSSESSION &session, Reply &reply, const Form &form) {
        return TakeQuery(session, b->ulEntityType, reply, form, b->pRC);
    };
    const uint16_t rc = RunExchange(*s, x, b->pRC);
    if (rc == 0) {
        b->pRC->usParam = 1;
    } else {
        Report(rc, OpWord(Op::kQuery), rc);
        // A failure after the list was built (the lock's release) hands none out.
        FreeList(reinterpret_cast<void *>(b->pRC->ulParam1), b->ulEntityType);
        // Cleared after the free, so that the caller is not left with a pointer to a released
        // list.
        b->pRC->ulParam1 = 0;
        b->pRC->ulParam2 = 0;
    }
    return rc;
}

extern "C" KQZAPI LONG Qx3SMSQueryAssociatedEntityInfo(SMSSESSION *hSession, ULONG ulGivenType, const char *pszGiven,
                                                       ULONG ulWantedType, USHORT usMaxCount, ASYNCCTLSTRUCT *pAsyncCtl,
                                                       RCSTRUCT *pRC)
{
    try {
        const SessionRef s = FindSession(hSession);
        // Store sets only the code and leaves the other fields of pRC as they were, unlike the
        // Refuse used in the catch below.
        if (!s)
            return Store(SMSA_RC_NO_SESSION, pRC);
        // The pair is judged here, before a name is copied or anything is sent.
        if (const USHORT rc = CheckAssocPair(ulWantedType, ulGivenType); rc != 0)
            return Store(rc, pRC);
        const Name given = CopyName(pszGiven, FoldsPattern(s->fSwapped, ulGivenType));
        AssocQueryBlock b{sizeof(AssocQueryBlock), hSession, ulGivenType, given.c_str(), ulWantedType, usMaxCount, pRC};
        PARMDESC desc[] = {kqz::api_desc::Block(b), kqz::api_desc::Name(&b.pszGiven)};
        return Dispatch("LbsSMSQueryAssociatedEntity", kFnQueryAssoc, Op::kQueryAssoc, desc, std::size(desc), pAsyncCtl,
                        pRC);
    } catch (...) {
        return Refuse(SMSA_RC_NO_MEMORY, pRC);
    }
}

extern "C" KQZAPI USHORT LbsSMSQueryAssociatedEntity(void *pBlock)
{
    const auto *b = static_cast<AssocQueryBlock *>(pBlock);
    const SessionRef s = WorkerSession(b->hSession, b->pRC);
    if (!s)
        return SMSA_RC_NO_SESSION;
    // Kept outside the take step so that the list can still be freed when the exchange fails after
    // take succeeded, for example at the release of the lock.
    void *list = nullptr;
    std::size_t count = 0;
    Exchange x;
    x.op = Op::kQueryAssoc;
    x.entity = b->ulWantedType;
    x.pack = [&](std::vector<unsigned char> &order, const Form &form) -> uint16_t {
        Segment o = At(order, 0, form);
        o.PutU16(field::kCount, b->usMaxCount);
        PackGiven(*b, form, o);
        return 0;
    };
    x.take = [&](SMSSESSION &, Reply &reply, const Form &form) -> uint16_t {
        const uint16_t rc = reply.At(0, form).U16(field::kResult);
        if (rc != 0)
            return rc;
        const std::size_t n = reply.At(0, form).U16(field::kCount);
        if (n > reply.Segments())
            return SMSA_RC_EXCHANGE;
        if (n == 0)
            return 0;
        // The list is an array of fixed slots of SMS_ASSOC_NAME_SIZE bytes, one name in each. The
        // block is zeroed, so an unused slot reads as an empty name.
        list = AllocList(n, SMS_ASSOC_NAME_SIZE);
        if (!list)
            return SMSA_RC_NO_MEMORY;
        for (std::size_t k = 0; k < n; ++k)
            AssocName(reply.At(k, form), form, static_cast<char *>(list) + k * SMS_ASSOC_NAME_SIZE);
        count = n;
        return 0;
    };
    uint16_t rc = RunExchange(*s, x, b->pRC);
    // Nothing associated is an answer, not a failure: the caller gets 0 with a null list and a
    // count of 0. RunExchange has already put the original code into pRC, which is why ulRC is
    // written again below.
    if (rc == SMSA_RC_NONE_ASSOCIATED)
        rc = 0;
    if (rc != 0) {
        // Names own no further memory, so 0 serves as the type and only the block itself is freed.
        FreeList(list, 0);
        list = nullptr;
        count = 0;
    }
    static_assert(kAssocNameMost == SMS_ASSOC_NAME_SIZE - 1);
    b->pRC->ulParam2 = count;
    b->pRC->ulParam1 = reinterpret_cast<uintptr_t>(list);
    b->pRC->usParam = 1;
    b->pRC->ulRC = rc;
    return rc;
}

// Runs the exchange directly on the caller's thread, without Dispatch or a registered worker. An
// ordinary server answers with a number and a swapped one with a list, so ulParam1 holds either a
// value or a pointer, depending on the session.
extern "C" KQZAPI LONG Qx3SMSQueryDriveInfo(SMSSESSION *hSession, RCSTRUCT *pRC)
{
    const SessionRef s = FindSession(hSession);
    if (!s)
        return Store(SMSA_RC_NO_SESSION, pRC);
    // The take step writes through pRC unchecked, so a null one has to be refused before the
    // exchange.
    if (!pRC)
        return SMSA_RC_BAD_RCSTRUCT;
    Exchange x;
    x.op = Op::kQueryDrive;
    x.entity = 0;
    x.take = [&](SMSSESSION &, Reply &reply, const Form &form) -> uint16_t {
        const uint16_t rc = reply.At(0, form).U16(field::kResult);
        if (rc != 0)
            return rc;
        // ulParam1 is the number itself here, not a list, and must not be passed to
        // Qx3SMSFreeEntityInfo.
        if (!form.swapped) {
            pRC->usParam = 1;
            pRC->ulParam1 = reply.At(0, form).U32(field::kDrives);
            return 0;
        }
        const std::size_t n = reply.At(0, form).U16(field::kCount);
        if (n > reply.Segments())
            return SMSA_RC_EXCHANGE;
        // With no drives nothing is allocated: v stays null, the loop does not run, and the caller
        // gets a null list with a count of 0.
        void *list = n ? AllocList(n, sizeof(SMSVOLUME)) : nullptr;
        if (n && !list)
            return SMSA_RC_NO_MEMORY;
        auto *v = static_cast<SMSVOLUME *>(list);
        for (std::size_t k = 0; k < n; ++k) {
            const Segment seg = reply.At(k, form);
            seg.Text(field::kDriveText, v[k].szText, kDriveTextMost);
            seg.Text(field::kDriveName, v[k].szVolumeName, kVolNameMost);
        }
        pRC->usParam = 1;
        pRC->ulParam1 = reinterpret_cast<uintptr_t>(list);
        pRC->ulParam2 = n;
        return 0;
    };
    const uint16_t rc = RunExchange(*s, x, pRC);
    if (rc != 0)
        Report(rc, OpWord(Op::kQueryDrive), rc);
    return Store(rc, pRC);
}

extern "C" KQZAPI LONG Qx3SMSFreeEntityInfo(void *pList, ULONG ulEntityType, RCSTRUCT *pRC)
{
    USHORT rc = 0;
    if (!pList) {
        rc = SMSA_RC_NOTHING_TO_FREE;
        Report(rc, "FREE", rc);
    } else {
        // pList has to be the start of a list that AllocList made, since its head is found just
        // before it. The type matters only for management classes, whose transitions are freed as
        // well.
        FreeList(pList, ulEntityType);
    }
    return Store(rc, pRC);
}

namespace {

// The workers are bound to their call names as the library is loaded.
const bool g_bound = [] {
    // Each name must match, letter for letter, the one an entry hands to Dispatch. The drive query
    // has no row because it does not go through the dispatcher.
    static const struct {
        const char *name;
        PFNFMIMPL pfn;
    } kWorkers[] = {
        {"LbsSMSUpdateEntity", LbsSMSUpdateEntity},
        {"LbsSMSDeleteEntity", LbsSMSDeleteEntity},
        {"LbsSMSCreateEntity", LbsSMSCreateEntity},
        {"LbsSMSAssociateEntity", LbsSMSAssociateEntity},
        {"LbsSMSDisAssociateEntity", LbsSMSDisAssociateEntity},
        {"LbsSMSQueryEntityInfo", LbsSMSQueryEntityInfo},
        {"LbsSMSQueryAssociatedEntity", LbsSMSQueryAssociatedEntity},
        {"LbsSMSValidateEntities", LbsSMSValidateEntities},
    };
    bool ok = true;
    for (const auto &w : kWorkers)
        ok = FmRegisterFunction(w.name, w.pfn) == 0 && ok;
    return ok;
}();

} // namespace
