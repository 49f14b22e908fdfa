// The calls that change or check storage-management definitions: update,
// create, delete, associate, disassociate and validate, each an entry and
// the worker that the dispatcher runs.
#include "smsorder.h"
#include "smssession.h"

#include <cstring>
#include <memory>

using namespace kqz::sms;

namespace {

constexpr ULONG kFnUpdate = 109, kFnDelete = 110, kFnCreate = 111, kFnAssociate = 112, kFnDisassociate = 113,
                kFnValidate = 116;
constexpr ULONG kAttrExclusive = 0x3;
constexpr USHORT kBucketsMost = 100;
constexpr LONG kValueLeast = -1;
constexpr LONG kNoTimeLimitValue = -1;
constexpr LONG kTimeLeast = 30000;
constexpr USHORT kModeFirst = 1, kModeLast = 2;

// The key-name area and the names the calls place there.
bool PutKey(Segment s, const char *name, std::size_t most)
{
    if (!Fits(name, most))
        return false;
    s.PutText(field::kKeyArea, name, most);
    return true;
}

// The volume's fields: a name longer than its field is refused.
bool PutVolume(Segment s, const char *name, const Form &form)
{
    if (!Fits(name, form.swapped ? kVolNameMost : kVolLabelMost))
        return false;
    PackVolumeName(name, form, s);
    return true;
}

// Names are folded for both kinds, volume names of the other kind excepted.
bool FoldsName(bool fSwapped, ULONG type)
{
    return !(fSwapped && type == SMS_ENTITY_VOLUME);
}

bool Swapped(const SMSSESSION *h)
{
    const SessionRef s = FindSession(h);
    return s && s->fSwapped;
}

// ---- Checks of create and update ---------------------------------------------------

USHORT CheckMgtClass(const SMSMGTCLASS &m)
{
    USHORT rc = 0;
    if (m.ulDays == 0 && m.szNextMgtClass[0])
        rc = SMSA_RC_DAYS;
    if (!m.pTransitions)
        rc = SMSA_RC_NO_TRANSITIONS;
    if (m.lValue < kValueLeast)
        rc = SMSA_RC_VALUE_RANGE;
    return rc;
}

USHORT CheckConfig(const SMSCONFIG &c)
{
    USHORT rc = 0;
    if (c.usProcessors < 1)
        rc = SMSA_RC_PROCESSORS;
    if (c.lMountTimeout != kNoTimeLimitValue && c.lMountTimeout < kTimeLeast)
        rc = SMSA_RC_TIME_VALUE;
    return rc;
}

USHORT CheckRecord(bool fCreate, ULONG type, const void *record)
{
    switch (type) {
    case SMS_ENTITY_COLLECTION: {
        const auto &c = *static_cast<const SMSCOLLECTION *>(record);
        USHORT rc = (c.ulAttributes & kAttrExclusive) == kAttrExclusive ? SMSA_RC_ATTRIBUTE_BITS : 0;
        if (fCreate && !c.szMgtClassName[0])
            rc = SMSA_RC_NO_MGTCLASS_NAME;
        else if (fCreate && !c.szStgGroupName[0])
            rc = SMSA_RC_NO_GROUP_NAME;
        return rc;
    }
    case SMS_ENTITY_STGCLASS: {
        const auto &c = *static_cast<const SMSSTGCLASS *>(record);
        return (c.ulAttributes & kAttrExclusive) == kAttrExclusive ? SMSA_RC_ATTRIBUTE_BITS : 0;
    }
    case SMS_ENTITY_VOLUME: {
        const auto &v = *static_cast<const SMSVOLUME *>(record);
        USHORT rc = v.usBuckets < 1 || v.usBuckets > kBucketsMost ? SMSA_RC_BUCKETS : 0;
        if (fCreate && v.chStatus != 'O' && v.chStatus != 'U')
            rc = SMSA_RC_STATUS;
        return rc;
    }
    case SMS_ENTITY_MGTCLASS: return CheckMgtClass(*static_cast<const SMSMGTCLASS *>(record));
    case SMS_ENTITY_CONFIG: return CheckConfig(*static_cast<const SMSCONFIG *>(record));
    case SMS_ENTITY_STAGER: return fCreate ? SMSA_RC_TYPE : 0;
    case SMS_ENTITY_STGGROUP:
    case SMS_ENTITY_DEVMGR:
    case SMS_ENTITY_LOGON:
    case SMS_ENTITY_LIBSERVER:
    case SMS_ENTITY_OBJSERVER: return 0;
    default: return SMSA_RC_TYPE;
    }
}

// ---- Create and update ---------------------------------------------------------------

struct RecordBlock {
    USHORT usLength;
    SMSSESSION *hSession;
    ULONG ulEntityType;
    RecordCopy *pCopy;
    const char *pszName;
    ULONG ulReserved;
    RCSTRUCT *pRC;
    ULONG fWorkerFrees; // the call runs on the dispatcher's thread
};

LONG RecordEntry(bool fCreate, SMSSESSION *hSession, ULONG type, const char *pszName, const void *pRecord,
                 ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    try {
        if (!fCreate && !pszName && type != SMS_ENTITY_STAGER)
            return Refuse(SMSA_RC_NO_NAME, pRC);
        const SessionRef s = FindSession(hSession);
        if (!s)
            return Refuse(SMSA_RC_NO_SESSION, pRC);
        if (!pRecord)
            return Refuse(SMSA_RC_NO_RECORD, pRC);
        if (const USHORT rc = CheckRecord(fCreate, type, pRecord); rc != 0)
            return Refuse(rc, pRC);
        const Name name = CopyName(fCreate ? nullptr : pszName, FoldsName(s->fSwapped, type));
        auto copy = std::make_unique<RecordCopy>();
        if (!CopyRecord(type, pRecord, fCreate, s->fSwapped != 0, *copy))
            return Refuse(SMSA_RC_NO_MEMORY, pRC);
        RecordBlock b{sizeof(RecordBlock), hSession, type, copy.get(), name.c_str(), 0, pRC, 0};
        b.fWorkerFrees = AsksAsync(pAsyncCtl) ? 1 : 0;
        PARMDESC desc[] = {kqz::api_desc::Block(b), kqz::api_desc::Name(&b.pszName)};
        const LONG rc = Dispatch(fCreate ? "LbsSMSCreateEntity" : "LbsSMSUpdateEntity", fCreate ? kFnCreate : kFnUpdate,
                                 fCreate ? Op::kCreate : Op::kUpdate, desc, std::size(desc), pAsyncCtl, pRC);
        // A call that went to the dispatcher's thread frees the copy when it ends.
        if (b.fWorkerFrees && rc == 0)
            (void)copy.release();
        return rc;
    } catch (...) {
        return Refuse(SMSA_RC_NO_MEMORY, pRC);
    }
}

USHORT RecordWorker(bool fCreate, void *pBlock)
{
    auto *b = static_cast<RecordBlock *>(pBlock);
    std::unique_ptr<RecordCopy> owned(b->fWorkerFrees ? b->pCopy : nullptr);
    const SessionRef s = WorkerSession(b->hSession, b->pRC);
    if (!s)
        return SMSA_RC_NO_SESSION;
    const ULONG type = b->ulEntityType;
    // The logon record is never sent, nor a type without a packer.
    if (RecordSize(type) == 0) {
        Store(SMSA_RC_TYPE, b->pRC);
        return SMSA_RC_TYPE;
    }
    const void *record = b->pCopy->record.data();
    Exchange x;
    x.op = fCreate ? Op::kCreate : Op::kUpdate;
    x.entity = type;
    x.segments = SegmentsFor(type, record);
    x.fChange = true;
    x.pack = [&](std::vector<unsigned char> &order, const Form &form) -> uint16_t {
        if (!fCreate && type != SMS_ENTITY_STAGER && !PutKey(At(order, 0, form), b->pszName, kKeyMost))
            return SMSA_RC_NO_NAME;
        return PackRecord(type, record, fCreate, form, order.data());
    };
    return RunExchange(*s, x, b->pRC);
}

// ---- Delete -----------------------------------------------------------------------

struct DeleteBlock {
    USHORT usLength;
    SMSSESSION *hSession;
    ULONG ulEntityType;
    const char *pszName;
    RCSTRUCT *pRC;
};

uint16_t PackDelete(ULONG type, const char *name, const Form &form, Segment s)
{
    struct Place {
        ULONG type;
        Field at;
        std::size_t most;
        bool fType;
    };
    static constexpr Place kPlaces[] = {
        {SMS_ENTITY_COLLECTION, field::kCollName, kCollNameMost, true},
        {SMS_ENTITY_STGGROUP, field::kGroupName, kGroupNameMost, true},
        {SMS_ENTITY_STGCLASS, field::kClassName, kClassNameMost, true},
        {SMS_ENTITY_DEVMGR, field::kDevModule, kDevNameMost, true},
        {SMS_ENTITY_MGTCLASS, field::kMgtName, kMgtNameMost, false},
        {SMS_ENTITY_CONFIG, field::kCtlConfigId, kConfigIdMost, true},
    };
    if (type == SMS_ENTITY_VOLUME) {
        if (!PutVolume(s, name, form))
            return SMSA_RC_NO_NAME;
        if (form.swapped && std::strstr(name, SMS_OUTSIDE_MARKER))
            s.PutU16(field::kVolMediaType, SMS_MEDIA_OUTSIDE);
        return 0;
    }
    if (type == SMS_ENTITY_LIBSERVER || type == SMS_ENTITY_OBJSERVER) {
        if (!Fits(name, kServerNameMost))
            return SMSA_RC_NO_NAME;
        s.PutU32(field::kSrvType, type);
        s.PutText(field::kSrvName, name, kServerNameMost);
        return 0;
    }
    for (const Place &p : kPlaces)
        if (p.type == type) {
            if (!Fits(name, p.most))
                return SMSA_RC_NO_NAME;
            if (p.fType)
                s.PutU32(field::kImageEntity, type);
            s.PutText(p.at, name, p.most);
            return 0;
        }
    return SMSA_RC_TYPE;
}

bool Deletable(ULONG type)
{
    return type != SMS_ENTITY_STAGER && type != SMS_ENTITY_LOGON && RecordSize(type) != 0;
}

// ---- Associate and disassociate -----------------------------------------------------

struct AssocBlock {
    USHORT usLength;
    SMSSESSION *hSession;
    ULONG ulOwnerType;
    const char *pszOwner;
    ULONG ulMemberType;
    const char *pszMember;
    RCSTRUCT *pRC;
};

USHORT CheckPair(ULONG owner, ULONG member)
{
    switch (member) {
    case SMS_ENTITY_STGCLASS:
    case SMS_ENTITY_VOLUME: return owner == SMS_ENTITY_STGGROUP ? 0 : SMSA_RC_TYPE;
    case SMS_ENTITY_DEVMGR: return owner == SMS_ENTITY_STGCLASS ? 0 : SMSA_RC_TYPE;
    default: return SMSA_RC_PAIR;
    }
}

LONG AssocEntry(bool fAdd, SMSSESSION *hSession, ULONG ulOwnerType, const char *pszOwner, ULONG ulMemberType,
                const char *pszMember, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    try {
        if (!pszOwner)
            return Refuse(SMSA_RC_NO_NAME, pRC);
        if (!pszMember)
            return Refuse(SMSA_RC_NO_MEMBER, pRC);
        const SessionRef s = FindSession(hSession);
        if (!s)
            return Refuse(SMSA_RC_NO_SESSION, pRC);
        if (const USHORT rc = CheckPair(ulOwnerType, ulMemberType); rc != 0)
            return Refuse(rc, pRC);
        // A removal names the entities exactly as given.
        const Name owner = CopyName(pszOwner, fAdd);
        const Name member = CopyName(pszMember, fAdd && FoldsName(s->fSwapped, ulMemberType));
        AssocBlock b{sizeof(AssocBlock), hSession, ulOwnerType, owner.c_str(), ulMemberType, member.c_str(), pRC};
        PARMDESC desc[] = {kqz::api_desc::Block(b), kqz::api_desc::Name(&b.pszOwner),
                           kqz::api_desc::Name(&b.pszMember)};
        return Dispatch(fAdd ? "LbsSMSAssociateEntity" : "LbsSMSDisAssociateEntity",
                        fAdd ? kFnAssociate : kFnDisassociate, fAdd ? Op::kAssociate : Op::kDisassociate, desc,
                        std::size(desc), pAsyncCtl, pRC, !fAdd);
    } catch (...) {
        return Refuse(SMSA_RC_NO_MEMORY, pRC);
    }
}

uint16_t PackAssoc(const AssocBlock &b, const Form &form, Segment s)
{
    switch (b.ulMemberType) {
    case SMS_ENTITY_DEVMGR:
        if (!Fits(b.pszMember, kDevNameMost) || !PutKey(s, b.pszOwner, kClassNameMost))
            return SMSA_RC_NO_NAME;
        s.PutText(field::kDevModule, b.pszMember, kDevNameMost);
        s.PutU32(field::kImageEntity, b.ulOwnerType);
        return 0;
    case SMS_ENTITY_STGCLASS:
        if (!Fits(b.pszMember, kClassNameMost) || !PutKey(s, b.pszOwner, kGroupNameMost))
            return SMSA_RC_NO_NAME;
        s.PutText(field::kClassName, b.pszMember, kClassNameMost);
        return 0;
    case SMS_ENTITY_VOLUME:
        if (!PutVolume(s, b.pszMember, form) || !PutKey(s, b.pszOwner, kGroupNameMost))
            return SMSA_RC_NO_NAME;
        return 0;
    default: return SMSA_RC_TYPE;
    }
}

USHORT AssocWorker(bool fAdd, void *pBlock)
{
    const auto *b = static_cast<AssocBlock *>(pBlock);
    const SessionRef s = WorkerSession(b->hSession, b->pRC);
    if (!s)
        return SMSA_RC_NO_SESSION;
    Exchange x;
    x.op = fAdd ? Op::kAssociate : Op::kDisassociate;
    x.entity = b->ulMemberType;
    x.rcNoLock = SMSA_RC_NO_MEMORY;
    x.rcNoOrder = SMSA_RC_NO_MEMORY;
    x.fNoTimeLimit = !fAdd;
    x.pack = [&](std::vector<unsigned char> &order, const Form &form) {
        return PackAssoc(*b, form, At(order, 0, form));
    };
    return RunExchange(*s, x, b->pRC);
}

// ---- Validate -----------------------------------------------------------------------

struct ValidateBlock {
    USHORT usLength;
    SMSSESSION *hSession;
    ULONG ulFirstType;
    const char *pszFirst;
    ULONG ulSecondType;
    const char *pszSecond;
    USHORT usMode;
    RCSTRUCT *pRC;
};

uint16_t PackValidate(const ValidateBlock &b, const Form &form, Segment s, uint32_t &entity)
{
    s.PutU16(field::kAssocKind, b.usMode);
    const char *first = b.pszFirst, *second = b.pszSecond;
    bool fOk = true;
    switch (b.ulSecondType) {
    case SMS_ENTITY_STGGROUP:
        entity = SMS_ENTITY_MGTCLASS;
        fOk = PutKey(s, first, kMgtNameMost) && Fits(second, kGroupNameMost);
        s.PutText(field::kGroupName, second, kGroupNameMost);
        break;
    case SMS_ENTITY_MGTCLASS:
        entity = SMS_ENTITY_MGTCLASS;
        fOk = PutKey(s, second, kMgtNameMost) && Fits(first, kGroupNameMost);
        s.PutText(field::kGroupName, first, kGroupNameMost);
        break;
    case SMS_ENTITY_STGCLASS:
        entity = SMS_ENTITY_STGCLASS;
        fOk = PutKey(s, second, kClassNameMost) && Fits(first, kGroupNameMost);
        s.PutText(field::kGroupName, first, kGroupNameMost);
        break;
    case SMS_ENTITY_VOLUME:
        entity = b.ulFirstType;
        fOk = PutKey(s, first, kGroupNameMost) && PutVolume(s, second, form);
        break;
    case SMS_ENTITY_DEVMGR:
        entity = SMS_ENTITY_DEVMGR;
        fOk = PutKey(s, first, kDevNameMost) && Fits(second, kDevNameMost);
        s.PutText(field::kDevModule, second, kDevNameMost);
        break;
    default: return SMSA_RC_PAIR;
    }
    s.PutU32(field::kEntity, entity);
    return fOk ? 0 : SMSA_RC_NO_NAME;
}

constexpr uint16_t kVerdictHolds = 1;

} // namespace

// ---- The entries and workers --------------------------------------------------------

extern "C" KQZAPI LONG Qx3SMSUpdateEntity(SMSSESSION *hSession, ULONG ulEntityType, const char *pszName,
                                          const void *pRecord, ULONG, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return RecordEntry(false, hSession, ulEntityType, pszName, pRecord, pAsyncCtl, pRC);
}

extern "C" KQZAPI LONG Qx3SMSCreateEntity(SMSSESSION *hSession, ULONG ulEntityType, const void *pRecord,
                                          ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return RecordEntry(true, hSession, ulEntityType, nullptr, pRecord, pAsyncCtl, pRC);
}

extern "C" KQZAPI USHORT LbsSMSUpdateEntity(void *pBlock)
{
    return RecordWorker(false, pBlock);
}

extern "C" KQZAPI USHORT LbsSMSCreateEntity(void *pBlock)
{
    return RecordWorker(true, pBlock);
}

extern "C" KQZAPI LONG Qx3SMSDeleteEntity(SMSSESSION *hSession, ULONG ulEntityType, const char *pszName,
                                          ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    try {
        const Name name = CopyName(pszName, FoldsName(Swapped(hSession), ulEntityType));
        DeleteBlock b{sizeof(DeleteBlock), hSession, ulEntityType, name.c_str(), pRC};
        PARMDESC desc[] = {kqz::api_desc::Block(b), kqz::api_desc::Name(&b.pszName)};
        return Dispatch("LbsSMSDeleteEntity", kFnDelete, Op::kDelete, desc, std::size(desc), pAsyncCtl, pRC);
    } catch (...) {
        return Refuse(SMSA_RC_NO_MEMORY, pRC);
    }
}

extern "C" KQZAPI USHORT LbsSMSDeleteEntity(void *pBlock)
{
    const auto *b = static_cast<DeleteBlock *>(pBlock);
    const SessionRef s = FindSession(b->hSession);
    USHORT rc = !s ? SMSA_RC_NO_SESSION : !b->pszName ? SMSA_RC_NO_RECORD : !b->pRC ? SMSA_RC_BAD_RCSTRUCT : 0;
    if (rc == 0 && !(s->ulAuthority & kAuthorityChange))
        rc = SMSA_RC_NOT_AUTHORISED;
    if (rc == 0 && !Deletable(b->ulEntityType))
        rc = SMSA_RC_TYPE;
    if (rc != 0) {
        Store(rc, b->pRC);
        return rc;
    }
    Exchange x;
    x.op = Op::kDelete;
    x.entity = b->ulEntityType;
    x.fChange = true;
    x.pack = [&](std::vector<unsigned char> &order, const Form &form) {
        return PackDelete(b->ulEntityType, b->pszName, form, At(order, 0, form));
    };
    return RunExchange(*s, x, b->pRC);
}

extern "C" KQZAPI LONG Qx3SMSAssociateEntity(SMSSESSION *hSession, ULONG ulOwnerType, const char *pszOwner,
                                             ULONG ulMemberType, const char *pszMember, ASYNCCTLSTRUCT *pAsyncCtl,
                                             RCSTRUCT *pRC)
{
    return AssocEntry(true, hSession, ulOwnerType, pszOwner, ulMemberType, pszMember, pAsyncCtl, pRC);
}

extern "C" KQZAPI LONG Qx3SMSDisassociateEntity(SMSSESSION *hSession, ULONG ulOwnerType, const char *pszOwner,
                                                ULONG ulMemberType, const char *pszMember, ASYNCCTLSTRUCT *pAsyncCtl,
                                                RCSTRUCT *pRC)
{
    return AssocEntry(false, hSession, ulOwnerType, pszOwner, ulMemberType, pszMember, pAsyncCtl, pRC);
}

extern "C" KQZAPI USHORT LbsSMSAssociateEntity(void *pBlock)
{
    return AssocWorker(true, pBlock);
}

extern "C" KQZAPI USHORT LbsSMSDisAssociateEntity(void *pBlock)
{
    return AssocWorker(false, pBlock);
}

extern "C" KQZAPI LONG Qx3SMSValidateEntities(SMSSESSION *hSession, ULONG ulFirstType, const char *pszFirst,
                                              ULONG ulSecondType, const char *pszSecond, USHORT usMode,
                                              ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    try {
        const SessionRef s = FindSession(hSession);
        if (!s)
            return Refuse(SMSA_RC_NO_SESSION, pRC);
        if (!pszFirst)
            return Refuse(SMSA_RC_NO_NAME, pRC);
        if (!pszSecond)
            return Refuse(SMSA_RC_NO_SECOND, pRC);
        if (ulFirstType == SMS_ENTITY_VOLUME)
            return Refuse(SMSA_RC_TYPE, pRC);
        if (usMode < kModeFirst || usMode > kModeLast)
            return Refuse(SMSA_RC_MODE, pRC);
        const Name first = CopyName(pszFirst, true);
        const Name second = CopyName(pszSecond, FoldsName(s->fSwapped, ulSecondType));
        ValidateBlock b{sizeof(ValidateBlock), hSession,       ulFirstType, first.c_str(),
                        ulSecondType,          second.c_str(), usMode,      pRC};
        PARMDESC desc[] = {kqz::api_desc::Block(b), kqz::api_desc::Name(&b.pszFirst),
                           kqz::api_desc::Name(&b.pszSecond)};
        return Dispatch("LbsSMSValidateEntities", kFnValidate, Op::kValidate, desc, std::size(desc), pAsyncCtl, pRC);
    } catch (...) {
        return Refuse(SMSA_RC_NO_MEMORY, pRC);
    }
}

extern "C" KQZAPI USHORT LbsSMSValidateEntities(void *pBlock)
{
    const auto *b = static_cast<ValidateBlock *>(pBlock);
    const SessionRef s = WorkerSession(b->hSession, b->pRC);
    if (!s)
        return SMSA_RC_NO_SESSION;
    Exchange x;
    x.op = Op::kValidate;
    x.entity = 0;
    x.pack = [&](std::vector<unsigned char> &order, const Form &form) {
        uint32_t entity = 0;
        return PackValidate(*b, form, At(order, 0, form), entity);
    };
    x.take = [&](SMSSESSION &, Reply &reply, const Form &form) -> uint16_t {
        const uint16_t verdict = reply.At(0, form).U16(field::kResult);
        if (verdict > kVerdictHolds)
            return verdict;
        b->pRC->ulParam1 = verdict;
        return 0;
    };
    return RunExchange(*s, x, b->pRC);
}
