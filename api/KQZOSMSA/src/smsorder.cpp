// The storage-management order's segments and the entity packers; see smsorder.h.
#include "smsorder.h"

#include "kqzdbcs.h"
#include "kqzfmcore.h"

#include <cstring>

namespace kqz::sms {

namespace {

constexpr std::size_t kStagerOrdinaryMost = 80;
constexpr std::size_t kStagerOtherMost = 1023;
constexpr std::size_t kDigitAt = 7; // the eighth character of the device manager's text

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

void Segment::PutU16(std::size_t at, uint16_t v)
{
    if (form_.swapped)
        v = IsoGetNetShort(nullptr, v);
    std::memcpy(p_ + at, &v, sizeof v);
}

void Segment::PutU32(std::size_t at, uint32_t v)
{
    if (form_.swapped)
        v = IsoGetNetLong(nullptr, v);
    std::memcpy(p_ + at, &v, sizeof v);
}

void Segment::PutRaw16(std::size_t at, uint16_t v)
{
    std::memcpy(p_ + at, &v, sizeof v);
}

void Segment::PutF64(std::size_t at, double v)
{
    if (form_.swapped)
        (void)IsoPutDouble(form_.partner, p_ + at, &v);
    else
        std::memcpy(p_ + at, &v, sizeof v);
}

void Segment::PutText(std::size_t at, const char *text, std::size_t most)
{
    char *dest = reinterpret_cast<char *>(p_ + at);
    mc_strncpy(dest, text ? text : "", most);
    dest[most] = '\0';
}

uint16_t Segment::U16(std::size_t at) const
{
    uint16_t v = 0;
    std::memcpy(&v, p_ + at, sizeof v);
    return form_.swapped ? IsoGetNetShort(nullptr, v) : v;
}

uint32_t Segment::U32(std::size_t at) const
{
    uint32_t v = 0;
    std::memcpy(&v, p_ + at, sizeof v);
    return form_.swapped ? IsoGetNetLong(nullptr, v) : v;
}

uint16_t Segment::Raw16(std::size_t at) const
{
    uint16_t v = 0;
    std::memcpy(&v, p_ + at, sizeof v);
    return v;
}

double Segment::F64(std::size_t at) const
{
    double v = 0;
    if (form_.swapped)
        (void)IsoGetDouble(form_.partner, &v, p_ + at);
    else
        std::memcpy(&v, p_ + at, sizeof v);
    return v;
}

void Segment::Text(std::size_t at, char *out, std::size_t most) const
{
    const char *src = reinterpret_cast<const char *>(p_ + at);
    mc_strncpy(out, src, most);
    out[most] = '\0';
}

void Segment::PutHeader(Op op, uint32_t entity)
{
    PutU16(kAtCode, kOrderCode);
    PutU32(kAtOperation, static_cast<uint32_t>(op));
    PutU32(kAtEntity, entity);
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

constexpr std::size_t I(std::size_t recordOffset)
{
    return kAtImage + recordOffset;
}

uint16_t PackCollection(const SMSCOLLECTION &c, Segment s)
{
    if (!c.szCollName[0])
        return SMSA_RC_NO_COLL_NAME;
    s.PutU32(I(0), SMS_ENTITY_COLLECTION);
    s.PutText(kAtCollName, c.szCollName, kCollNameMost);
    s.PutText(I(55), c.szStgGroupName, sizeof c.szStgGroupName - 1);
    s.PutText(I(88), c.szMgtClassName, sizeof c.szMgtClassName - 1);
    return 0;
}

uint16_t PackStgGroup(const SMSSTGGROUP &g, bool fCreate, Segment s)
{
    if (!g.szStgGroupName[0])
        return SMSA_RC_NO_GROUP_NAME;
    s.PutU32(I(0), fCreate ? SMS_ENTITY_STGGROUP : 0);
    s.PutText(kAtGroupName, g.szStgGroupName, kGroupNameMost);
    return 0;
}

uint16_t PackStgClass(const SMSSTGCLASS &c, Segment s)
{
    if (!c.szStgClassName[0])
        return SMSA_RC_NO_STGCLASS_NAME;
    s.PutU32(I(0), SMS_ENTITY_STGCLASS);
    s.PutU32(I(4), c.ulAttributes);
    s.PutU32(I(8), c.ulValue);
    s.PutText(kAtClassName, c.szStgClassName, kClassNameMost);
    s.PutText(I(23), c.szServerName, sizeof c.szServerName - 1);
    s.PutText(I(50), c.szRemoteColl, sizeof c.szRemoteColl - 1);
    s.PutText(I(95), c.szRemoteMgtClass, sizeof c.szRemoteMgtClass - 1);
    s.PutText(I(104), c.szRemoteStgClass, sizeof c.szRemoteStgClass - 1);
    return 0;
}

uint16_t PackVolume(const SMSVOLUME &v, const Form &form, Segment s)
{
    if (form.swapped) {
        if (!v.szVolumeBase[0])
            return SMSA_RC_NO_VOLUME_NAME;
        s.PutText(I(4), v.szText, sizeof v.szText - 1);
        s.PutText(kAtVolName, v.szVolumeName, kVolNameMost);
        s.PutText(kAtVolBase, v.szVolumeBase, kVolNameMost);
        s.PutText(I(2309), v.szText8, sizeof v.szText8 - 1);
    } else {
        if (!v.szVolLabel[0])
            return SMSA_RC_NO_VOLUME_NAME;
        s.PutText(kAtVolLabel, v.szVolLabel, kVolLabelMost);
        s.PutU32(I(2351), v.ulSerial);
    }
    s.PutText(I(2521), v.szStgClassName, sizeof v.szStgClassName - 1);
    s.PutF64(I(2355), v.dSize);
    s.PutF64(I(2363), v.dFreeSpace);
    s.PutU32(I(2371), v.ulAttributes);
    s.PutU16(kAtVolMedia, v.usMediaType);
    s.PutU16(I(2377), v.usBuckets);
    s.PutChar(I(2381), v.chStatus);
    s.PutText(I(2382), v.szOfflineLoc, sizeof v.szOfflineLoc - 1);
    return 0;
}

uint16_t PackDevMgr(const SMSDEVMGR &d, bool fCreate, const Form &form, Segment s)
{
    if (!d.szDevMgrName[0])
        return SMSA_RC_NO_DEVMGR_NAME;
    if (!fCreate) {
        s.PutU32(I(0), SMS_ENTITY_DEVMGR);
        s.PutU32(I(8), d.ulUseDrives);
        if (form.swapped)
            s.PutText(I(12), d.szText8, sizeof d.szText8 - 1);
        else
            s.PutU32(I(4), d.ulDrives);
    }
    s.PutText(kAtDevName, d.szDevMgrName, kDevNameMost);
    s.PutText(I(34), d.szText, sizeof d.szText - 1);
    s.PutText(I(115), d.szParameters, sizeof d.szParameters - 1);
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
    s.PutU32(I(0), SMS_ENTITY_MGTCLASS);
    s.PutU32(I(4), static_cast<uint32_t>(m.lValue));
    s.PutU32(I(12), m.ulDays);
    s.PutU16(I(22), static_cast<uint16_t>(n));
    s.PutText(kAtMgtName, m.szMgtClassName, kMgtNameMost);
    s.PutText(I(33), m.szNextMgtClass, sizeof m.szNextMgtClass - 1);
    for (std::size_t i = 0; i < n; ++i) {
        const SMSTRANSITION &t = m.pTransitions[i];
        Segment ts(segments + (i + 1) * kSegment, form);
        ts.PutU32(kAtTransition, t.ulValue);
        ts.PutU32(kAtTransition + 4, t.ulDays);
        ts.PutU32(kAtTransition + 8, t.ulCycleDays);
        ts.PutU32(kAtTransition + 12, t.ulCycleCount);
        ts.PutText(kAtTransition + 16, t.szStgClassName, sizeof t.szStgClassName - 1);
    }
    return 0;
}

constexpr std::size_t kScheduleAt = 36, kScheduleStride = 8, kMinuteAt = 3, kDurationAt = 6, kClockMost = 2;

uint16_t PackConfig(const SMSCONFIG &c, Segment s)
{
    if (!c.szConfigId[0])
        return SMSA_RC_NO_CONFIG_ID;
    s.PutU32(I(0), SMS_ENTITY_CONFIG);
    s.PutU16(I(8), c.usProcessors);
    s.PutU32(I(10), c.ulProcTimeout);
    s.PutU32(I(14), c.ulIsoTimeout);
    s.PutU32(I(18), c.ulPurgeTimeout);
    s.PutU32(I(22), static_cast<uint32_t>(c.lMountTimeout));
    const USHORT values[] = {c.usPurgeInterval, c.usMigrateInterval, c.usDestageInterval, c.usBatchSize, c.usLimit2};
    for (std::size_t i = 0; i < std::size(values); ++i)
        s.PutU16(I(26 + 2 * i), values[i]);
    for (std::size_t d = 0; d < std::size(c.aSchedule); ++d) {
        const std::size_t at = I(kScheduleAt + kScheduleStride * d);
        s.PutText(at, c.aSchedule[d].szHour, kClockMost);
        s.PutText(at + kMinuteAt, c.aSchedule[d].szMinute, kClockMost);
        s.PutU16(at + kDurationAt, c.aSchedule[d].usDuration);
    }
    s.PutU16(I(92), c.usPercent);
    s.PutText(kAtConfigId, c.szConfigId, kConfigIdMost);
    s.PutText(I(113), c.szText, sizeof c.szText - 1);
    return 0;
}

uint16_t PackStager(const SMSSTAGER &st, const Form &form, Segment s)
{
    if (!st.szPath[0])
        return SMSA_RC_NO_STAGER_PATH;
    s.PutU32(I(0), SMS_ENTITY_STAGER);
    s.PutRaw16(I(4), st.usStagingId);
    s.PutF64(I(6), st.dSize);
    s.PutF64(I(14), st.dSpaceUsed);
    s.PutU16(I(22), st.usStartPct);
    s.PutU16(I(24), st.usStopPct);
    s.PutText(I(28), st.szPath, form.swapped ? kStagerOtherMost : kStagerOrdinaryMost);
    return 0;
}

uint16_t PackServer(const SMSSERVER &r, uint32_t entity, Segment s)
{
    if (!r.szServerName[0])
        return entity == SMS_ENTITY_LIBSERVER ? SMSA_RC_NO_LIBSERVER : SMSA_RC_NO_OBJSERVER;
    s.PutU32(kAtServerType, entity);
    s.PutU32(I(6), r.ulServerId);
    s.PutText(kAtServerName, r.szServerName, kServerNameMost);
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
        seg.PutText(kAtVolLabel, name, kVolLabelMost);
        return;
    }
    seg.PutText(kAtVolName, name, kVolNameMost);
    if (name && std::strstr(name, SMS_OUTSIDE_MARKER))
        seg.PutText(kAtVolBase, name + kMarkerLength, kVolNameMost);
}

void PackQueryKey(uint32_t entity, const char *pattern, const Form &form, Segment seg)
{
    switch (entity) {
    case SMS_ENTITY_COLLECTION: seg.PutText(kAtCollName, pattern, kCollNameMost); break;
    case SMS_ENTITY_STGGROUP: seg.PutText(kAtGroupName, pattern, kGroupNameMost); break;
    case SMS_ENTITY_STGCLASS: seg.PutText(kAtClassName, pattern, kClassNameMost); break;
    case SMS_ENTITY_DEVMGR: seg.PutText(kAtDevName, pattern, kDevNameMost); break;
    case SMS_ENTITY_MGTCLASS: seg.PutText(kAtMgtName, pattern, kMgtNameMost); break;
    case SMS_ENTITY_CONFIG: seg.PutText(kAtConfigId, pattern, kConfigIdMost); break;
    case SMS_ENTITY_LIBSERVER:
    case SMS_ENTITY_OBJSERVER: seg.PutText(kAtServerName, pattern, kServerNameMost); break;
    case SMS_ENTITY_VOLUME: PackVolumeName(pattern ? pattern : "", form, seg); break;
    case SMS_ENTITY_STAGER: seg.PutU32(I(0), SMS_ENTITY_STAGER); break;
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
void Get(const Segment &s, std::size_t at, char (&out)[N])
{
    s.Text(at, out, N - 1);
}

void UnpackVolume(const Segment &s, const Form &form, SMSVOLUME &v)
{
    v.ulEntityType = SMS_ENTITY_VOLUME;
    v.usRecLength = SMS_RECLEN_VOLUME;
    if (form.swapped) {
        Get(s, I(4), v.szText);
        Get(s, kAtVolName, v.szVolumeName);
        Get(s, kAtVolBase, v.szVolumeBase);
        v.usValue = s.U16(I(2307));
        Get(s, I(2309), v.szText8);
    } else {
        Get(s, kAtVolLabel, v.szVolLabel);
        v.ulSerial = s.U32(I(2351));
    }
    Get(s, I(2521), v.szStgClassName);
    v.dSize = s.F64(I(2355));
    v.dFreeSpace = s.F64(I(2363));
    v.ulAttributes = s.U32(I(2371));
    v.usMediaType = s.U16(kAtVolMedia);
    v.usBuckets = s.U16(I(2377));
    v.chStatus = s.Char(I(2381));
    Get(s, I(2382), v.szOfflineLoc);
    s.Text(I(2511), v.szLastRef, sizeof v.szLastRef - 1);
}

void UnpackDevMgr(const Segment &s, const Form &form, SMSDEVMGR &d)
{
    d.ulEntityType = SMS_ENTITY_DEVMGR;
    d.usRecLength = SMS_RECLEN_DEVMGR;
    Get(s, kAtDevName, d.szDevMgrName);
    if (form.swapped) {
        Get(s, I(12), d.szText8);
        const char c = s.Char(I(12) + kDigitAt);
        d.usDigit = c >= '0' && c <= '9' ? static_cast<USHORT>(c - '0') : 0;
    } else {
        d.ulDrives = s.U32(I(4));
    }
    d.ulUseDrives = s.U32(I(8));
    Get(s, I(34), d.szText);
    Get(s, I(115), d.szParameters);
}

void UnpackConfig(const Segment &s, SMSCONFIG &c)
{
    c.ulEntityType = SMS_ENTITY_CONFIG;
    c.usRecLength = SMS_RECLEN_CONFIG;
    c.usProcessors = s.U16(I(8));
    c.ulProcTimeout = s.U32(I(10));
    c.ulIsoTimeout = s.U32(I(14));
    c.ulPurgeTimeout = s.U32(I(18));
    c.lMountTimeout = static_cast<LONG>(s.U32(I(22)));
    USHORT *values[] = {&c.usPurgeInterval, &c.usMigrateInterval, &c.usDestageInterval, &c.usBatchSize, &c.usLimit2};
    for (std::size_t i = 0; i < std::size(values); ++i)
        *values[i] = s.U16(I(26 + 2 * i));
    for (std::size_t d = 0; d < std::size(c.aSchedule); ++d) {
        const std::size_t at = I(kScheduleAt + kScheduleStride * d);
        s.Text(at, c.aSchedule[d].szHour, kClockMost);
        s.Text(at + kMinuteAt, c.aSchedule[d].szMinute, kClockMost);
        c.aSchedule[d].usDuration = s.U16(at + kDurationAt);
    }
    c.usPercent = s.U16(I(92));
    Get(s, kAtConfigId, c.szConfigId);
    Get(s, I(113), c.szText);
}

} // namespace

void UnpackRecord(uint32_t entity, const Segment &s, const Form &form, void *record)
{
    switch (entity) {
    case SMS_ENTITY_COLLECTION: {
        auto &c = As<SMSCOLLECTION>(record);
        c.ulEntityType = entity;
        c.usRecLength = SMS_RECLEN_COLLECTION;
        Get(s, kAtCollName, c.szCollName);
        Get(s, I(55), c.szStgGroupName);
        Get(s, I(88), c.szMgtClassName);
        break;
    }
    case SMS_ENTITY_STGGROUP: {
        auto &g = As<SMSSTGGROUP>(record);
        g.ulEntityType = entity;
        g.usRecLength = SMS_RECLEN_STGGROUP;
        Get(s, kAtGroupName, g.szStgGroupName);
        break;
    }
    case SMS_ENTITY_STGCLASS: {
        auto &c = As<SMSSTGCLASS>(record);
        c.ulEntityType = entity;
        c.usRecLength = SMS_RECLEN_STGCLASS;
        c.ulAttributes = s.U32(I(4));
        c.ulValue = s.U32(I(8));
        Get(s, kAtClassName, c.szStgClassName);
        Get(s, I(23), c.szServerName);
        Get(s, I(50), c.szRemoteColl);
        Get(s, I(95), c.szRemoteMgtClass);
        Get(s, I(104), c.szRemoteStgClass);
        break;
    }
    case SMS_ENTITY_VOLUME: UnpackVolume(s, form, As<SMSVOLUME>(record)); break;
    case SMS_ENTITY_DEVMGR: UnpackDevMgr(s, form, As<SMSDEVMGR>(record)); break;
    case SMS_ENTITY_MGTCLASS: {
        auto &m = As<SMSMGTCLASS>(record);
        m.ulEntityType = entity;
        m.usRecLength = SMS_RECLEN_MGTCLASS;
        m.lValue = static_cast<LONG>(s.U32(I(4)));
        m.ulDays = s.U32(I(12));
        m.usTransCount = s.U16(I(22));
        Get(s, kAtMgtName, m.szMgtClassName);
        Get(s, I(33), m.szNextMgtClass);
        m.pTransitions = nullptr;
        break;
    }
    case SMS_ENTITY_CONFIG: UnpackConfig(s, As<SMSCONFIG>(record)); break;
    case SMS_ENTITY_STAGER: {
        auto &st = As<SMSSTAGER>(record);
        st.ulEntityType = entity;
        st.usStagingId = s.Raw16(I(4));
        st.dSize = s.F64(I(6));
        st.dSpaceUsed = s.F64(I(14));
        st.usStartPct = s.U16(I(22));
        st.usStopPct = s.U16(I(24));
        s.Text(I(28), st.szPath, form.swapped ? kStagerOtherMost : kStagerOrdinaryMost);
        break;
    }
    case SMS_ENTITY_LIBSERVER:
    case SMS_ENTITY_OBJSERVER: {
        auto &r = As<SMSSERVER>(record);
        r.usRecLength = SMS_RECLEN_SERVER;
        r.ulEntityType = entity;
        r.ulServerId = s.U32(I(6));
        Get(s, kAtServerName, r.szServerName);
        break;
    }
    default: break;
    }
}

void UnpackTransition(const Segment &s, SMSTRANSITION &t)
{
    t.ulValue = s.U32(kAtTransition);
    t.ulDays = s.U32(kAtTransition + 4);
    t.ulCycleDays = s.U32(kAtTransition + 8);
    t.ulCycleCount = s.U32(kAtTransition + 12);
    Get(s, kAtTransition + 16, t.szStgClassName);
}

} // namespace kqz::sms
