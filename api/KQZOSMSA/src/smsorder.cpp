// The storage-management order's segments and the entity packers; see smsorder.h.
#include "smsorder.h"

#include "kqzdbcs.h"
#include "kqzfmcore.h"

#include <algorithm>
#include <cstring>

namespace kqz::sms {

namespace {

constexpr std::size_t kStagerOrdinaryMost = field::kStaPathOrdinaryMost;
constexpr std::size_t kStagerOtherMost = field::kStaPath.width;

template <std::size_t N>
void Term(char (&text)[N])
{
    text[N - 1] = '\0';
}

template <std::size_t N>
void TermFold(char (&text)[N])
{
    Term(text);
    Fold(text);
}

template <class R>
const R &As(const void *record)
{
    return *static_cast<const R *>(record);
}

template <class R>
R &As(void *record)
{
    return *static_cast<R *>(record);
}

} // namespace

const char *OpWord(Op op)
{
    switch (op) {
    case Op::kUpdate: return "UPDATE";
    case Op::kDelete: return "DELETE";
    case Op::kCreate: return "CREATE";
    case Op::kAssociate: return "ASSOCIATE";
    case Op::kDisassociate: return "DISASSOCIATE";
    case Op::kQuery: return "QUERY";
    case Op::kQueryAssoc: return "QUERY ASSOC";
    case Op::kLogon: return "LOGON";
    case Op::kValidate: return "VALIDATE";
    case Op::kQueryDrive: return "QUERY DRIVE";
    }
    return "";
}

void Fold(char *text)
{
    if (text)
        (void)NLSstrupr(text);
}

bool Fits(const char *text, std::size_t most)
{
    return !text || strnlen(text, most + 1) <= most;
}

// ---- Segments ---------------------------------------------------------------------

void Segment::Put(const Field &f, uint32_t v)
{
    (void)smswire::Put(p_, kSegment, f, v, Wire());
}

void Segment::PutF64(const Field &f, double v)
{
    (void)smswire::PutF64(p_, kSegment, f, v, Wire());
}

void Segment::PutRaw16(const Field &f, uint16_t v)
{
    (void)smswire::Put(p_, kSegment, f, v, smswire::Form::Flag(false, form_.partner));
}

void Segment::PutText(const Field &f, const char *text, std::size_t most)
{
    char *dest = smswire::TextAt(p_, kSegment, f);
    if (!dest)
        return;
    most = std::min<std::size_t>(most, f.width);
    mc_strncpy(dest, text ? text : "", most);
    dest[most] = '\0';
}

uint32_t Segment::Get(const Field &f) const
{
    uint32_t v = 0;
    (void)smswire::Get(p_, kSegment, f, Wire(), v);
    return v;
}

uint16_t Segment::Raw16(const Field &f) const
{
    uint32_t v = 0;
    (void)smswire::Get(p_, kSegment, f, smswire::Form::Flag(false, form_.partner), v);
    return static_cast<uint16_t>(v);
}

double Segment::F64(const Field &f) const
{
    double v = 0;
    (void)smswire::GetF64(p_, kSegment, f, Wire(), v);
    return v;
}

void Segment::Text(const Field &f, char *out, std::size_t most) const
{
    const char *src = smswire::TextAt(p_, kSegment, f);
    most = std::min<std::size_t>(most, f.width);
    if (!src) {
        out[0] = '\0';
        return;
    }
    mc_strncpy(out, src, most);
    out[most] = '\0';
}

void Segment::PutHeader(Op op, uint32_t entity)
{
    PutU16(field::kCode, kOrderCode);
    PutU32(field::kOperation, static_cast<uint32_t>(op));
    PutU32(field::kEntity, entity);
}

// ---- Private copies ------------------------------------------------------------

namespace {

void AddStagerSeparator(char (&path)[1024], bool fSwapped)
{
    const std::size_t n = std::strlen(path);
    const char sep = fSwapped ? '/' : '\\';
    const bool fAdd = fSwapped ? std::strchr(path, sep) == nullptr : (n == 0 || path[n - 1] != sep);
    if (fAdd && n + 1 < sizeof path) {
        path[n] = sep;
        path[n + 1] = '\0';
    }
}

} // namespace

bool CopyRecord(uint32_t entity, const void *record, bool fCreate, bool fSwapped, RecordCopy &copy)
{
    const std::size_t size = RecordSize(entity);
    if (size == 0)
        return true;
    try {
        copy.record.assign(static_cast<const unsigned char *>(record),
                           static_cast<const unsigned char *>(record) + size);
    } catch (...) {
        return false;
    }
    void *r = copy.record.data();
    switch (entity) {
    case SMS_ENTITY_COLLECTION: {
        auto &c = As<SMSCOLLECTION>(r);
        TermFold(c.szCollName);
        TermFold(c.szStgGroupName);
        TermFold(c.szMgtClassName);
        break;
    }
    case SMS_ENTITY_STGGROUP: TermFold(As<SMSSTGGROUP>(r).szStgGroupName); break;
    case SMS_ENTITY_STGCLASS: {
        auto &c = As<SMSSTGCLASS>(r);
        TermFold(c.szStgClassName);
        TermFold(c.szServerName);
        TermFold(c.szRemoteColl);
        TermFold(c.szRemoteMgtClass);
        TermFold(c.szRemoteStgClass);
        break;
    }
    case SMS_ENTITY_VOLUME: {
        auto &v = As<SMSVOLUME>(r);
        Term(v.szText);
        Term(v.szVolumeName);
        Term(v.szVolumeBase);
        Term(v.szText8);
        if (!fCreate)
            Fold(v.szText8);
        TermFold(v.szVolLabel);
        TermFold(v.szStgClassName);
        Term(v.szOfflineLoc);
        if (fCreate)
            Fold(v.szOfflineLoc);
        Term(v.szLastRef);
        break;
    }
    case SMS_ENTITY_DEVMGR: {
        auto &d = As<SMSDEVMGR>(r);
        Term(d.szText8);
        Term(d.szDevMgrName);
        Term(d.szText);
        Term(d.szParameters);
        if (fCreate) {
            Fold(d.szDevMgrName);
            Fold(d.szText);
            Fold(d.szParameters);
        }
        break;
    }
    case SMS_ENTITY_MGTCLASS: {
        auto &m = As<SMSMGTCLASS>(r);
        TermFold(m.szMgtClassName);
        TermFold(m.szNextMgtClass);
        try {
            if (m.pTransitions && m.usTransCount)
                copy.transitions.assign(m.pTransitions, m.pTransitions + m.usTransCount);
        } catch (...) {
            return false;
        }
        for (SMSTRANSITION &t : copy.transitions) {
            Term(t.szStgClassName);
            if (fCreate)
                Fold(t.szStgClassName);
        }
        // The copy's own transitions, never the caller's address.
        m.pTransitions = copy.transitions.empty() ? nullptr : copy.transitions.data();
        break;
    }
    case SMS_ENTITY_CONFIG: {
        auto &c = As<SMSCONFIG>(r);
        for (SMSSCHEDULE &s : c.aSchedule) {
            Term(s.szHour);
            Term(s.szMinute);
        }
        TermFold(c.szConfigId);
        Term(c.szText);
        break;
    }
    case SMS_ENTITY_STAGER: {
        auto &s = As<SMSSTAGER>(r);
        Term(s.szPath);
        if (!fSwapped)
            Fold(s.szPath);
        AddStagerSeparator(s.szPath, fSwapped);
        break;
    }
    case SMS_ENTITY_LIBSERVER:
    case SMS_ENTITY_OBJSERVER: TermFold(As<SMSSERVER>(r).szServerName); break;
    default: break;
    }
    return true;
}

// ---- Packers -------------------------------------------------------------------

std::size_t SegmentsFor(uint32_t entity, const void *record)
{
    if (entity == SMS_ENTITY_MGTCLASS && record) {
        const auto &m = As<SMSMGTCLASS>(record);
        return 1 + (m.pTransitions ? m.usTransCount : 0);
    }
    return 1;
}

namespace {

uint16_t PackCollection(const SMSCOLLECTION &c, Segment s)
{
    if (!c.szCollName[0])
        return SMSA_RC_NO_COLL_NAME;
    s.PutU32(field::kImageEntity, SMS_ENTITY_COLLECTION);
    s.PutText(field::kCollName, c.szCollName, kCollNameMost);
    s.PutText(field::kCollStgGroup, c.szStgGroupName, sizeof c.szStgGroupName - 1);
    s.PutText(field::kCollMgtClass, c.szMgtClassName, sizeof c.szMgtClassName - 1);
    return 0;
}

uint16_t PackStgGroup(const SMSSTGGROUP &g, bool fCreate, Segment s)
{
    if (!g.szStgGroupName[0])
        return SMSA_RC_NO_GROUP_NAME;
    s.PutU32(field::kImageEntity, fCreate ? SMS_ENTITY_STGGROUP : 0);
    s.PutText(field::kGroupName, g.szStgGroupName, kGroupNameMost);
    return 0;
}

uint16_t PackStgClass(const SMSSTGCLASS &c, Segment s)
{
    if (!c.szStgClassName[0])
        return SMSA_RC_NO_STGCLASS_NAME;
    s.PutU32(field::kImageEntity, SMS_ENTITY_STGCLASS);
    s.PutU32(field::kClassAttributes, c.ulAttributes);
    s.PutU32(field::kClassValue, c.ulValue);
    s.PutText(field::kClassName, c.szStgClassName, kClassNameMost);
    s.PutText(field::kClassServer, c.szServerName, sizeof c.szServerName - 1);
    s.PutText(field::kClassRemoteColl, c.szRemoteColl, sizeof c.szRemoteColl - 1);
    s.PutText(field::kClassRemoteMgt, c.szRemoteMgtClass, sizeof c.szRemoteMgtClass - 1);
    s.PutText(field::kClassRemoteStg, c.szRemoteStgClass, sizeof c.szRemoteStgClass - 1);
    return 0;
}

uint16_t PackVolume(const SMSVOLUME &v, const Form &form, Segment s)
{
    if (form.swapped) {
        if (!v.szVolumeBase[0])
            return SMSA_RC_NO_VOLUME_NAME;
        s.PutText(field::kVolText, v.szText, sizeof v.szText - 1);
        s.PutText(field::kVolName, v.szVolumeName, kVolNameMost);
        s.PutText(field::kVolBase, v.szVolumeBase, kVolNameMost);
        s.PutText(field::kVolText8, v.szText8, sizeof v.szText8 - 1);
    } else {
        if (!v.szVolLabel[0])
            return SMSA_RC_NO_VOLUME_NAME;
        s.PutText(field::kVolLabel, v.szVolLabel, kVolLabelMost);
        s.PutU32(field::kVolSerial, v.ulSerial);
    }
    s.PutText(field::kVolStgClass, v.szStgClassName, sizeof v.szStgClassName - 1);
    s.PutF64(field::kVolSize, v.dSize);
    s.PutF64(field::kVolFree, v.dFreeSpace);
    s.PutU32(field::kVolAttributes, v.ulAttributes);
    s.PutU16(field::kVolMediaType, v.usMediaType);
    s.PutU16(field::kVolBuckets, v.usBuckets);
    s.PutChar(field::kVolStatus, v.chStatus);
    s.PutText(field::kVolOffline, v.szOfflineLoc, sizeof v.szOfflineLoc - 1);
    return 0;
}

uint16_t PackDevMgr(const SMSDEVMGR &d, bool fCreate, const Form &form, Segment s)
{
    if (!d.szDevMgrName[0])
        return SMSA_RC_NO_DEVMGR_NAME;
    if (!fCreate) {
        s.PutU32(field::kImageEntity, SMS_ENTITY_DEVMGR);
        s.PutU32(field::kDevFlag, d.ulUseDrives);
        if (form.swapped)
            s.PutText(field::kDevText8, d.szText8, sizeof d.szText8 - 1);
        else
            s.PutU32(field::kDevDrives, d.ulDrives);
    }
    s.PutText(field::kDevModule, d.szDevMgrName, kDevNameMost);
    s.PutText(field::kDevText, d.szText, sizeof d.szText - 1);
    s.PutText(field::kDevParameters, d.szParameters, sizeof d.szParameters - 1);
    return 0;
}

uint16_t PackMgtClass(const SMSMGTCLASS &m, bool fCreate, const Form &form, unsigned char *segments)
{
    if (!m.szMgtClassName[0])
        return SMSA_RC_NO_MGTCLASS_NAME;
    const std::size_t n = m.pTransitions ? m.usTransCount : 0;
    if (fCreate && n == 0)
        return SMSA_RC_NO_TRANSITIONS;
    Segment s(segments, form);
    s.PutU32(field::kImageEntity, SMS_ENTITY_MGTCLASS);
    s.PutU32(field::kMgtValue, static_cast<uint32_t>(m.lValue));
    s.PutU32(field::kMgtDays, m.ulDays);
    s.PutU16(field::kMgtTransCount, static_cast<uint16_t>(n));
    s.PutText(field::kMgtName, m.szMgtClassName, kMgtNameMost);
    s.PutText(field::kMgtNext, m.szNextMgtClass, sizeof m.szNextMgtClass - 1);
    for (std::size_t i = 0; i < n; ++i) {
        const SMSTRANSITION &t = m.pTransitions[i];
        Segment ts(segments + (i + 1) * kSegment, form);
        ts.PutU32(field::kTrnValue, t.ulValue);
        ts.PutU32(field::kTrnDays, t.ulDays);
        ts.PutU32(field::kTrnCycleDays, t.ulCycleDays);
        ts.PutU32(field::kTrnCycleCount, t.ulCycleCount);
        ts.PutText(field::kTrnStgClass, t.szStgClassName, sizeof t.szStgClassName - 1);
    }
    return 0;
}

constexpr std::size_t kClockMost = field::DayHour(0).width;
// The five intervals of a configuration, in the order of the record's fields.
constexpr Field kIntervals[] = {field::kCtlPurgeInterval, field::kCtlMigrateInterval, field::kCtlDestageInterval,
                                field::kCtlBatchSize, field::kCtlLimit2};

uint16_t PackConfig(const SMSCONFIG &c, Segment s)
{
    if (!c.szConfigId[0])
        return SMSA_RC_NO_CONFIG_ID;
    s.PutU32(field::kImageEntity, SMS_ENTITY_CONFIG);
    s.PutU16(field::kCtlProcessors, c.usProcessors);
    s.PutU32(field::kCtlProcTimeout, c.ulProcTimeout);
    s.PutU32(field::kCtlIsoTimeout, c.ulIsoTimeout);
    s.PutU32(field::kCtlPurgeTimeout, c.ulPurgeTimeout);
    s.PutU32(field::kCtlMountTimeout, static_cast<uint32_t>(c.lMountTimeout));
    const USHORT values[] = {c.usPurgeInterval, c.usMigrateInterval, c.usDestageInterval, c.usBatchSize, c.usLimit2};
    for (std::size_t i = 0; i < std::size(values); ++i)
        s.PutU16(kIntervals[i], values[i]);
    for (uint16_t d = 0; d < std::size(c.aSchedule); ++d) {
        s.PutText(field::DayHour(d), c.aSchedule[d].szHour, kClockMost);
        s.PutText(field::DayMinute(d), c.aSchedule[d].szMinute, kClockMost);
        s.PutU16(field::DayDuration(d), c.aSchedule[d].usDuration);
    }
    s.PutU16(field::kCtlPercent, c.usPercent);
    s.PutText(field::kCtlConfigId, c.szConfigId, kConfigIdMost);
    s.PutText(field::kCtlText, c.szText, sizeof c.szText - 1);
    return 0;
}

uint16_t PackStager(const SMSSTAGER &st, const Form &form, Segment s)
{
    if (!st.szPath[0])
        return SMSA_RC_NO_STAGER_PATH;
    s.PutU32(field::kImageEntity, SMS_ENTITY_STAGER);
    s.PutRaw16(field::kStaId, st.usStagingId);
    s.PutF64(field::kStaSizeMb, st.dSize);
    s.PutF64(field::kStaUsed, st.dSpaceUsed);
    s.PutU16(field::kStaStart, st.usStartPct);
    s.PutU16(field::kStaStop, st.usStopPct);
    s.PutText(field::kStaPath, st.szPath, form.swapped ? kStagerOtherMost : kStagerOrdinaryMost);
    return 0;
}

uint16_t PackServer(const SMSSERVER &r, uint32_t entity, Segment s)
{
    if (!r.szServerName[0])
        return entity == SMS_ENTITY_LIBSERVER ? SMSA_RC_NO_LIBSERVER : SMSA_RC_NO_OBJSERVER;
    s.PutU32(field::kSrvType, entity);
    s.PutU32(field::kSrvValue, r.ulServerId);
    s.PutText(field::kSrvName, r.szServerName, kServerNameMost);
    return 0;
}

} // namespace

uint16_t PackRecord(uint32_t entity, const void *record, bool fCreate, const Form &form, unsigned char *segments)
{
    Segment s(segments, form);
    switch (entity) {
    case SMS_ENTITY_COLLECTION: return PackCollection(As<SMSCOLLECTION>(record), s);
    case SMS_ENTITY_STGGROUP: return PackStgGroup(As<SMSSTGGROUP>(record), fCreate, s);
    case SMS_ENTITY_STGCLASS: return PackStgClass(As<SMSSTGCLASS>(record), s);
    case SMS_ENTITY_VOLUME: return PackVolume(As<SMSVOLUME>(record), form, s);
    case SMS_ENTITY_DEVMGR: return PackDevMgr(As<SMSDEVMGR>(record), fCreate, form, s);
    case SMS_ENTITY_MGTCLASS: return PackMgtClass(As<SMSMGTCLASS>(record), fCreate, form, segments);
    case SMS_ENTITY_CONFIG: return PackConfig(As<SMSCONFIG>(record), s);
    case SMS_ENTITY_STAGER:
        return fCreate ? static_cast<uint16_t>(SMSA_RC_TYPE) : PackStager(As<SMSSTAGER>(record), form, s);
    case SMS_ENTITY_LIBSERVER:
    case SMS_ENTITY_OBJSERVER: return PackServer(As<SMSSERVER>(record), entity, s);
    default: return SMSA_RC_TYPE;
    }
}

void PackVolumeName(const char *name, const Form &form, Segment seg)
{
    if (!form.swapped) {
        seg.PutText(field::kVolLabel, name, kVolLabelMost);
        return;
    }
    seg.PutText(field::kVolName, name, kVolNameMost);
    if (name && std::strstr(name, SMS_OUTSIDE_MARKER))
        seg.PutText(field::kVolBase, name + kMarkerLength, kVolNameMost);
}

void PackQueryKey(uint32_t entity, const char *pattern, const Form &form, Segment seg)
{
    switch (entity) {
    case SMS_ENTITY_COLLECTION: seg.PutText(field::kCollName, pattern, kCollNameMost); break;
    case SMS_ENTITY_STGGROUP: seg.PutText(field::kGroupName, pattern, kGroupNameMost); break;
    case SMS_ENTITY_STGCLASS: seg.PutText(field::kClassName, pattern, kClassNameMost); break;
    case SMS_ENTITY_DEVMGR: seg.PutText(field::kDevModule, pattern, kDevNameMost); break;
    case SMS_ENTITY_MGTCLASS: seg.PutText(field::kMgtName, pattern, kMgtNameMost); break;
    case SMS_ENTITY_CONFIG: seg.PutText(field::kCtlConfigId, pattern, kConfigIdMost); break;
    case SMS_ENTITY_LIBSERVER:
    case SMS_ENTITY_OBJSERVER: seg.PutText(field::kSrvName, pattern, kServerNameMost); break;
    case SMS_ENTITY_VOLUME: PackVolumeName(pattern ? pattern : "", form, seg); break;
    case SMS_ENTITY_STAGER: seg.PutU32(field::kImageEntity, SMS_ENTITY_STAGER); break;
    default: break;
    }
}

// ---- Unpackers -----------------------------------------------------------------

std::size_t RecordSize(uint32_t entity)
{
    switch (entity) {
    case SMS_ENTITY_COLLECTION: return sizeof(SMSCOLLECTION);
    case SMS_ENTITY_STGGROUP: return sizeof(SMSSTGGROUP);
    case SMS_ENTITY_STGCLASS: return sizeof(SMSSTGCLASS);
    case SMS_ENTITY_VOLUME: return sizeof(SMSVOLUME);
    case SMS_ENTITY_DEVMGR: return sizeof(SMSDEVMGR);
    case SMS_ENTITY_MGTCLASS: return sizeof(SMSMGTCLASS);
    case SMS_ENTITY_CONFIG: return sizeof(SMSCONFIG);
    case SMS_ENTITY_STAGER: return sizeof(SMSSTAGER);
    case SMS_ENTITY_LIBSERVER:
    case SMS_ENTITY_OBJSERVER: return sizeof(SMSSERVER);
    default: return 0;
    }
}

uint16_t RecordLength(uint32_t entity)
{
    switch (entity) {
    case SMS_ENTITY_COLLECTION: return SMS_RECLEN_COLLECTION;
    case SMS_ENTITY_STGGROUP: return SMS_RECLEN_STGGROUP;
    case SMS_ENTITY_STGCLASS: return SMS_RECLEN_STGCLASS;
    case SMS_ENTITY_VOLUME: return SMS_RECLEN_VOLUME;
    case SMS_ENTITY_DEVMGR: return SMS_RECLEN_DEVMGR;
    case SMS_ENTITY_MGTCLASS: return SMS_RECLEN_MGTCLASS;
    case SMS_ENTITY_CONFIG: return SMS_RECLEN_CONFIG;
    case SMS_ENTITY_STAGER: return SMS_RECLEN_STAGER;
    case SMS_ENTITY_LIBSERVER:
    case SMS_ENTITY_OBJSERVER: return SMS_RECLEN_SERVER;
    default: return 0;
    }
}

namespace {

template <std::size_t N>
void Get(const Segment &s, const Field &f, char (&out)[N])
{
    s.Text(f, out, N - 1);
}

void UnpackVolume(const Segment &s, const Form &form, SMSVOLUME &v)
{
    v.ulEntityType = SMS_ENTITY_VOLUME;
    v.usRecLength = SMS_RECLEN_VOLUME;
    if (form.swapped) {
        Get(s, field::kVolText, v.szText);
        Get(s, field::kVolName, v.szVolumeName);
        Get(s, field::kVolBase, v.szVolumeBase);
        v.usValue = s.U16(field::kVolValue);
        Get(s, field::kVolText8, v.szText8);
    } else {
        Get(s, field::kVolLabel, v.szVolLabel);
        v.ulSerial = s.U32(field::kVolSerial);
    }
    Get(s, field::kVolStgClass, v.szStgClassName);
    v.dSize = s.F64(field::kVolSize);
    v.dFreeSpace = s.F64(field::kVolFree);
    v.ulAttributes = s.U32(field::kVolAttributes);
    v.usMediaType = s.U16(field::kVolMediaType);
    v.usBuckets = s.U16(field::kVolBuckets);
    v.chStatus = s.Char(field::kVolStatus);
    Get(s, field::kVolOffline, v.szOfflineLoc);
    s.Text(field::kVolLastRef, v.szLastRef, sizeof v.szLastRef - 1);
}

void UnpackDevMgr(const Segment &s, const Form &form, SMSDEVMGR &d)
{
    d.ulEntityType = SMS_ENTITY_DEVMGR;
    d.usRecLength = SMS_RECLEN_DEVMGR;
    Get(s, field::kDevModule, d.szDevMgrName);
    if (form.swapped) {
        Get(s, field::kDevText8, d.szText8);
        const char c = s.Char(field::kDevDigit);
        d.usDigit = c >= '0' && c <= '9' ? static_cast<USHORT>(c - '0') : 0;
    } else {
        d.ulDrives = s.U32(field::kDevDrives);
    }
    d.ulUseDrives = s.U32(field::kDevFlag);
    Get(s, field::kDevText, d.szText);
    Get(s, field::kDevParameters, d.szParameters);
}

void UnpackConfig(const Segment &s, SMSCONFIG &c)
{
    c.ulEntityType = SMS_ENTITY_CONFIG;
    c.usRecLength = SMS_RECLEN_CONFIG;
    c.usProcessors = s.U16(field::kCtlProcessors);
    c.ulProcTimeout = s.U32(field::kCtlProcTimeout);
    c.ulIsoTimeout = s.U32(field::kCtlIsoTimeout);
    c.ulPurgeTimeout = s.U32(field::kCtlPurgeTimeout);
    c.lMountTimeout = static_cast<LONG>(s.U32(field::kCtlMountTimeout));
    USHORT *values[] = {&c.usPurgeInterval, &c.usMigrateInterval, &c.usDestageInterval, &c.usBatchSize, &c.usLimit2};
    for (std::size_t i = 0; i < std::size(values); ++i)
        *values[i] = s.U16(kIntervals[i]);
    for (uint16_t d = 0; d < std::size(c.aSchedule); ++d) {
        s.Text(field::DayHour(d), c.aSchedule[d].szHour, kClockMost);
        s.Text(field::DayMinute(d), c.aSchedule[d].szMinute, kClockMost);
        c.aSchedule[d].usDuration = s.U16(field::DayDuration(d));
    }
    c.usPercent = s.U16(field::kCtlPercent);
    Get(s, field::kCtlConfigId, c.szConfigId);
    Get(s, field::kCtlText, c.szText);
}

} // namespace

void UnpackRecord(uint32_t entity, const Segment &s, const Form &form, void *record)
{
    switch (entity) {
    case SMS_ENTITY_COLLECTION: {
        auto &c = As<SMSCOLLECTION>(record);
        c.ulEntityType = entity;
        c.usRecLength = SMS_RECLEN_COLLECTION;
        Get(s, field::kCollName, c.szCollName);
        Get(s, field::kCollStgGroup, c.szStgGroupName);
        Get(s, field::kCollMgtClass, c.szMgtClassName);
        break;
    }
    case SMS_ENTITY_STGGROUP: {
        auto &g = As<SMSSTGGROUP>(record);
        g.ulEntityType = entity;
        g.usRecLength = SMS_RECLEN_STGGROUP;
        Get(s, field::kGroupName, g.szStgGroupName);
        break;
    }
    case SMS_ENTITY_STGCLASS: {
        auto &c = As<SMSSTGCLASS>(record);
        c.ulEntityType = entity;
        c.usRecLength = SMS_RECLEN_STGCLASS;
        c.ulAttributes = s.U32(field::kClassAttributes);
        c.ulValue = s.U32(field::kClassValue);
        Get(s, field::kClassName, c.szStgClassName);
        Get(s, field::kClassServer, c.szServerName);
        Get(s, field::kClassRemoteColl, c.szRemoteColl);
        Get(s, field::kClassRemoteMgt, c.szRemoteMgtClass);
        Get(s, field::kClassRemoteStg, c.szRemoteStgClass);
        break;
    }
    case SMS_ENTITY_VOLUME: UnpackVolume(s, form, As<SMSVOLUME>(record)); break;
    case SMS_ENTITY_DEVMGR: UnpackDevMgr(s, form, As<SMSDEVMGR>(record)); break;
    case SMS_ENTITY_MGTCLASS: {
        auto &m = As<SMSMGTCLASS>(record);
        m.ulEntityType = entity;
        m.usRecLength = SMS_RECLEN_MGTCLASS;
        m.lValue = static_cast<LONG>(s.U32(field::kMgtValue));
        m.ulDays = s.U32(field::kMgtDays);
        m.usTransCount = s.U16(field::kMgtTransCount);
        Get(s, field::kMgtName, m.szMgtClassName);
        Get(s, field::kMgtNext, m.szNextMgtClass);
        m.pTransitions = nullptr;
        break;
    }
    case SMS_ENTITY_CONFIG: UnpackConfig(s, As<SMSCONFIG>(record)); break;
    case SMS_ENTITY_STAGER: {
        auto &st = As<SMSSTAGER>(record);
        st.ulEntityType = entity;
        st.usStagingId = s.Raw16(field::kStaId);
        st.dSize = s.F64(field::kStaSizeMb);
        st.dSpaceUsed = s.F64(field::kStaUsed);
        st.usStartPct = s.U16(field::kStaStart);
        st.usStopPct = s.U16(field::kStaStop);
        s.Text(field::kStaPath, st.szPath, form.swapped ? kStagerOtherMost : kStagerOrdinaryMost);
        break;
    }
    case SMS_ENTITY_LIBSERVER:
    case SMS_ENTITY_OBJSERVER: {
        auto &r = As<SMSSERVER>(record);
        r.usRecLength = SMS_RECLEN_SERVER;
        r.ulEntityType = entity;
        r.ulServerId = s.U32(field::kSrvValue);
        Get(s, field::kSrvName, r.szServerName);
        break;
    }
    default: break;
    }
}

void UnpackTransition(const Segment &s, SMSTRANSITION &t)
{
    t.ulValue = s.U32(field::kTrnValue);
    t.ulDays = s.U32(field::kTrnDays);
    t.ulCycleDays = s.U32(field::kTrnCycleDays);
    t.ulCycleCount = s.U32(field::kTrnCycleCount);
    Get(s, field::kTrnStgClass, t.szStgClassName);
}

} // namespace kqz::sms
