/*
 * Storage-management administration orders: reading an 1813 order, running
 * the statement of its operation and entity, and answering it.
 *
 * Design. Execute() does the work and hands back the reply messages; the
 * exported LbsProcessSMSOrder only finds the session's standing, calls it and
 * sends what it made. So the whole order path runs without an isolator in
 * the fuzz target and the unit tests, and the program sends exactly what they
 * see. Every field goes through Record (kqzlbsmso.h), which bounds it to the
 * record and converts it for the partner; the order's own length bounds the
 * records read (a management class's transitions follow it).
 *
 * The statements end their own units of work; an order leaves none open.
 * The staging move runs while the object server is stopped (its server-active
 * semaphore held here) and never loses the staging area: the new directory
 * must be apart from the old one and empty, the copy is compared file by file
 * before the row changes, and the old directory goes only after the row.
 */
#include "kqzlbsmso.h"

#include "kqz/dos_file.h"
#include "kqz/dos_sem.h"
#include "kqzlbctl.h"
#include "kqzlbfile.h"
#include "kqzlbsms.h"
#include "kqzprb.h"
#include "smsexec.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

namespace kqz::smso {

namespace {

namespace f = field;

static_assert(SMS_RECORD_SIZE == smswire::kRecordSize && SMS_ORDER_CODE == smswire::kOrderCode,
              "the C names of the order are the table's");
static_assert(smswire::kHeaderSize >= sizeof(ISOMSGHDR), "no field lies in the isolator's header");

const ISOHANDLE kSameOrder{0, 0, 0};

HISO PartnerOrHere(HISO h)
{
    return h ? h : const_cast<ISOHANDLE *>(&kSameOrder);
}

constexpr double kBytesPerMegabyte = 1048576.0;
constexpr uint32_t kAllDrivesFrom = 2; // C: is the first drive a staging area may use
constexpr int32_t kMountTimeoutLeast = 30000;

} // namespace

// ---- Record: the one reader and writer of the order's fields ----------------

Record::Record(void *bytes, HISO partner)
    : in_(static_cast<unsigned char *>(bytes)), out_(static_cast<unsigned char *>(bytes)),
      partner_(PartnerOrHere(partner))
{
}

Record::Record(const void *bytes, HISO partner)
    : in_(static_cast<const unsigned char *>(bytes)), out_(nullptr), partner_(PartnerOrHere(partner))
{
}

uint32_t Record::U32(const Field &x) const
{
    uint32_t v = 0;
    (void)smswire::Get(in_, SMS_RECORD_SIZE, x, smswire::Form::Session(partner_), v);
    return v;
}

double Record::F64(const Field &x) const
{
    double v = 0;
    (void)smswire::GetF64(in_, SMS_RECORD_SIZE, x, smswire::Form::Session(partner_), v);
    return v;
}

namespace {

// A partner of another code page writes the texts of its orders in its page and
// reads those of the replies so, as in every order. The isolator's codec
// converts fixed-width fields padded with the page's blank, in which a text's
// own trailing blanks cannot be told from the padding: a text goes through a
// field of the record's width and gets its own trailing blanks back after.
std::size_t TrailingBlanks(std::string_view t, char blank)
{
    std::size_t n = 0;
    while (n < t.size() && t[t.size() - 1 - n] == blank)
        ++n;
    return n;
}

// The partner's blank, ' ' for a partner of this page.
char PartnerBlank(HISO partner)
{
    char blank = ' ';
    return IsoPutFixChar(partner, &blank, " ", 1) == NO_ERROR ? blank : ' ';
}

// Converts a text between its page and the other's through a field of width
// bytes, padded with the from page's blank; false when it does not convert.
// toHere: from the partner's page into this one, else from this one into the
// partner's.
bool ConvertText(HISO partner, std::string_view text, std::size_t width, bool toHere, std::string &out)
{
    const char ours = ' ', theirs = PartnerBlank(partner);
    const char fromBlank = toHere ? theirs : ours, toBlank = toHere ? ours : theirs;
    const std::size_t own = TrailingBlanks(text, fromBlank);
    std::string field(width, '\0');
    APIRET rc;
    if (toHere) {
        std::string in(text);
        in.resize(width, fromBlank);
        rc = IsoGetFixChar(partner, field.data(), in.data(), 0, static_cast<ULONG>(width));
    } else {
        rc = IsoPutFixChar(partner, field.data(), std::string(text).c_str(), static_cast<ULONG>(width));
    }
    if (rc != NO_ERROR)
        return false;
    const std::size_t used = std::min(width, width - TrailingBlanks(field, toBlank) + own);
    out.assign(field.data(), used);
    return true;
}

} // namespace

std::string Record::Text(const Field &x) const
{
    const char *p = smswire::TextAt(in_, SMS_RECORD_SIZE, x);
    if (!p)
        return {};
    const std::string_view text(p, strnlen(p, x.width));
    std::string out;
    if (text.empty() || !ConvertText(partner_, text, x.width, true, out))
        return {};
    return out;
}

void Record::TextTo(const Field &x, char *out) const
{
    const std::string t = Text(x);
    std::memcpy(out, t.data(), t.size());
    out[t.size()] = '\0';
}

void Record::Put(const Field &x, uint32_t v)
{
    (void)smswire::Put(out_, SMS_RECORD_SIZE, x, v, smswire::Form::Session(partner_));
}

void Record::PutF64(const Field &x, double v)
{
    (void)smswire::PutF64(out_, SMS_RECORD_SIZE, x, v, smswire::Form::Session(partner_));
}

void Record::PutText(const Field &x, const char *text)
{
    char *p = smswire::TextAt(out_, SMS_RECORD_SIZE, x);
    if (!p)
        return;
    std::memset(p, 0, Size(x));
    std::string converted;
    // A text longer here than the field may still fit the partner's page.
    if (text && *text &&
        ConvertText(partner_, std::string_view(text, strnlen(text, 4 * x.width)), x.width, false, converted))
        std::memcpy(p, converted.data(), converted.size());
}

namespace {

// ---- Replies ------------------------------------------------------------------

// The reply under construction: whole records, each with the order's head.
class ReplyBuilder {
public:
    ReplyBuilder(HISO partner, const Record &order) : partner_(partner), order_(order) {}

    // Adds n records; false when memory ran out.
    bool Add(std::size_t n)
    {
        try {
            bytes_.resize(bytes_.size() + n * SMS_RECORD_SIZE, 0);
        } catch (const std::bad_alloc &) {
            return false;
        }
        for (std::size_t i = Count() - n; i < Count(); ++i) {
            Record r = At(i);
            r.Put(f::kCode, SMS_ORDER_CODE);
            r.Put(f::kOperation, order_.U32(f::kOperation));
            r.Put(f::kEntity, order_.U32(f::kEntity));
        }
        return true;
    }
    std::size_t Count() const { return bytes_.size() / SMS_RECORD_SIZE; }
    Record At(std::size_t i) { return Record(bytes_.data() + i * SMS_RECORD_SIZE, partner_); }
    // Sets the result (and the record count) of the first record.
    void Finish(uint16_t rc, std::vector<Reply> &out, bool more = false)
    {
        if (Count() == 0 && !Add(1))
            return;
        At(0).Put(f::kResult, rc);
        out.push_back({std::move(bytes_), more});
        bytes_.clear();
    }
    HISO partner() const { return partner_; }

private:
    HISO partner_;
    const Record &order_;
    std::vector<unsigned char> bytes_;
};

void Problem(uint16_t rc, const char *text)
{
    char code[16];
    std::snprintf(code, sizeof code, "%u", static_cast<unsigned>(rc));
    kqz::lbsms::ReportText(rc, 5, text, code, nullptr, __FILE__, __LINE__);
}

// ---- Names and ids --------------------------------------------------------------

// Resolves an optional name: empty gives id 0.
uint16_t OptionalMgtClass(const std::string &name, int16_t &id)
{
    id = 0;
    return name.empty() ? 0 : LbsQuerySMSMgtClassID(name.c_str(), &id);
}

// ---- Create, update, delete -----------------------------------------------------

bool IsUpdate(Operation op)
{
    return op == Operation::kUpdate;
}

uint16_t Collection(Operation op, const Record &o)
{
    SMS_COLLECTION c{};
    o.TextTo(f::kCollName, c.szName);
    if (op == Operation::kDelete)
        return LbsDeleteSMSCollection(&c);
    if (uint16_t rc = LbsQuerySMSMgtClassID(o.Text(f::kCollMgtClass).c_str(), &c.sMgtClassID))
        return rc;
    if (uint16_t rc = LbsQuerySMSStgGroupID(o.Text(f::kCollStgGroup).c_str(), &c.sStgGroupID))
        return rc;
    return IsUpdate(op) ? LbsUpdateSMSCollection(&c, o.Text(f::kKey).c_str()) : LbsInsertSMSCollection(&c);
}

uint16_t StgGroup(Operation op, const Record &o)
{
    SMS_STGGROUP g{};
    o.TextTo(f::kGroupName, g.szName);
    if (op == Operation::kDelete)
        return LbsDeleteSMSStgGroup(&g);
    return IsUpdate(op) ? LbsUpdateSMSStgGroup(&g, o.Text(f::kKey).c_str()) : LbsInsertSMSStgGroup(&g);
}

uint16_t StgClass(Operation op, const Record &o)
{
    SMS_STGCLASS c{};
    o.TextTo(f::kClassName, c.szName);
    int16_t id = 0;
    if (op == Operation::kCreate) {
        const uint16_t rc = LbsQuerySMSStgClassID(c.szName, &id);
        if (rc == 0)
            return SMS_RC_DUPLICATE_NAME;
        if (rc != SMS_RC_NO_STGCLASS)
            return rc;
    } else {
        const std::string name = op == Operation::kDelete ? o.Text(f::kClassName) : o.Text(f::kKey);
        if (uint16_t rc = LbsQuerySMSStgClassID(name.c_str(), &id))
            return rc;
    }
    if (op == Operation::kDelete)
        return LbsDeleteSMSStgClass(&c);
    c.lAttributes = o.S32(f::kClassAttributes);
    c.lValue = o.S32(f::kClassValue);
    // A class whose object server is known moves its objects there; otherwise it stays local.
    int16_t server = 0;
    if (LbsQueryObjServerID(o.Text(f::kClassServer).c_str(), &server) == 0 && server != 0) {
        c.sServerID = server;
        o.TextTo(f::kClassRemoteColl, c.szRemoteCollection);
        o.TextTo(f::kClassRemoteMgt, c.szRemoteMgtClass);
        o.TextTo(f::kClassRemoteStg, c.szRemoteStgClass);
    }
    return IsUpdate(op) ? LbsUpdateSMSStgClass(&c, o.Text(f::kKey).c_str()) : LbsInsertSMSStgClass(&c);
}

// Holds the object server's server-active semaphore while a volume or the staging area
// changes: it cannot be had while the server runs.
class ServerStopped {
public:
    explicit ServerStopped(const char *server)
    {
        if (!server || !*server) {
            rc_ = SMS_RC_ORDER_MEMORY;
            return;
        }
        const APIRET rc = LbsInitializeServerActiveSem(server, &sem_);
        rc_ = rc == 0 ? 0 : rc == LBS_RC_NULL_ARGUMENT ? SMS_RC_ORDER_MEMORY : SMS_RC_SERVER_RUNNING;
    }
    uint16_t rc() const { return rc_; }
    // Releases and closes it; the order's result, or 9948 when the close failed.
    uint16_t End(uint16_t result)
    {
        if (!sem_)
            return result;
        (void)DosReleaseMutexSem(sem_);
        const APIRET close = DosCloseMutexSem(sem_);
        sem_ = 0;
        if (close == NO_ERROR)
            return result;
        Problem(result, "ProcessStager");
        return SMS_RC_SERVER_SEM_CLOSE;
    }
    ~ServerStopped() { (void)End(0); }

private:
    HMTX sem_ = 0;
    uint16_t rc_ = 0;
};

uint16_t Volume(Operation op, const Record &o, const char *server)
{
    ServerStopped stopped(server);
    if (stopped.rc())
        return stopped.rc();
    SMS_VOLUME v{};
    o.TextTo(f::kVolLabel, v.szLabel);
    uint16_t rc = 0;
    if (op == Operation::kDelete) {
        rc = LbsDeleteSMSVolume(&v);
    } else {
        rc = LbsQuerySMSStgClassID(o.Text(f::kVolStgClass).c_str(), &v.sStgClassID);
        if (rc == 0) {
            v.lSerial = o.S32(f::kVolSerial);
            v.dSize = o.F64(f::kVolSize);
            v.dFreeSpace = o.F64(f::kVolFree);
            v.sAttributes = static_cast<int16_t>(o.U32(f::kVolAttributes));
            v.sMediaType = o.S16(f::kVolMediaType);
            v.sNumBuckets = o.S16(f::kVolBuckets);
            v.chStatus = static_cast<char>(o.U32(f::kVolStatus));
            o.TextTo(f::kVolOffline, v.szOfflineLoc);
            rc = IsUpdate(op) ? LbsUpdateSMSVolume(&v, o.Text(f::kKey).c_str()) : LbsInsertSMSVolume(&v);
        }
    }
    return stopped.End(rc);
}

uint16_t DevMgr(Operation op, const Record &o)
{
    SMS_DEVMGR d{};
    o.TextTo(f::kDevModule, d.szModule);
    if (op == Operation::kDelete)
        return LbsDeleteSMSDevMgr(&d);
    d.ulDrives = o.U32(f::kDevDrives);
    d.lUseDrives = o.S32(f::kDevFlag);
    o.TextTo(f::kDevText, d.szText);
    o.TextTo(f::kDevParameters, d.szParameters);
    return IsUpdate(op) ? LbsUpdateSMSDevMgr(&d, o.Text(f::kKey).c_str()) : LbsInsertSMSDevMgr(&d);
}

uint16_t MgtClass(Operation op, const Record &o, const unsigned char *order, std::size_t records, HISO partner)
{
    SMS_MGTCLASS m{};
    o.TextTo(f::kMgtName, m.szName);
    if (op == Operation::kDelete)
        return LbsDeleteSMSMgtClass(&m);
    m.lDays = o.S32(f::kMgtDays);
    if (uint16_t rc = OptionalMgtClass(o.Text(f::kMgtNext), m.sNextMgtClassID))
        return rc;
    // The transitions follow the class, one record each; an order shorter than its count
    // is refused whole.
    const uint16_t n = static_cast<uint16_t>(o.U32(f::kMgtTransCount));
    if (n > records - 1)
        return SMS_RC_BAD_ORDER;
    std::vector<SMS_TRANSDEF> trans;
    try {
        trans.resize(n);
    } catch (const std::bad_alloc &) {
        return SMS_RC_WORK_MEMORY;
    }
    for (uint16_t i = 0; i < n; ++i) {
        const Record t(order + (i + 1u) * SMS_RECORD_SIZE, partner);
        trans[i].lValue = t.S32(f::kTrnValue);
        trans[i].lDays = t.S32(f::kTrnDays);
        trans[i].lCycleDays = t.S32(f::kTrnCycleDays);
        trans[i].lCycleCount = t.S32(f::kTrnCycleCount);
        t.TextTo(f::kTrnStgClass, trans[i].szStgClassName);
    }
    return IsUpdate(op) ? LbsUpdateSMSMgtClass(&m, o.Text(f::kKey).c_str(), trans.data(), n)
                        : LbsInsertSMSMgtClass(&m, trans.data(), n);
}

// The configuration's values in the order the checks run; the first out of range decides.
uint16_t CheckControl(const SMS_CONTROL &c)
{
    auto outside = [](int32_t v, int32_t lo, int32_t hi) { return v < lo || v > hi; };
    if (c.lIsoTimeout < -1)
        return SMS_RC_CTL_ISOTIMEOUT;
    if (c.lProcTimeout < -1)
        return SMS_RC_CTL_PROCTIMEOUT;
    if (c.lPurgeTimeout < -1)
        return SMS_RC_CTL_PURGETIMEOUT;
    if (c.lMountTimeout < -1 || (c.lMountTimeout >= 0 && c.lMountTimeout < kMountTimeoutLeast))
        return SMS_RC_CTL_MOUNTTIMEOUT;
    if (outside(c.sPurgeInterval, 0, 1440))
        return SMS_RC_CTL_PURGEINTERVAL;
    if (outside(c.sMigrateInterval, 0, 1440))
        return SMS_RC_CTL_MIGRATEINTERVAL;
    if (outside(c.sDestageInterval, 0, 1440))
        return SMS_RC_CTL_DESTAGEINTERVAL;
    if (outside(c.sBatchSize, 1, 1000))
        return SMS_RC_CTL_BATCHSIZE;
    if (outside(c.sLimit2, 1, 1000))
        return SMS_RC_CTL_LIMIT2;
    if (outside(c.sPercent, 1, 100))
        return SMS_RC_CTL_PERCENT;
    if (c.sNumProcessors < 1)
        return SMS_RC_CTL_PROCESSORS;
    return 0;
}

uint16_t Control(Operation op, const Record &o)
{
    SMS_CONTROL c{};
    o.TextTo(f::kCtlConfigId, c.szConfigID);
    if (op == Operation::kDelete)
        return LbsDeleteSMSControl(&c);
    o.TextTo(f::kCtlText, c.szText);
    c.chActive = 'N';
    c.sNumProcessors = o.S16(f::kCtlProcessors);
    c.lProcTimeout = o.S32(f::kCtlProcTimeout);
    c.lIsoTimeout = o.S32(f::kCtlIsoTimeout);
    c.lPurgeTimeout = o.S32(f::kCtlPurgeTimeout);
    c.lMountTimeout = o.S32(f::kCtlMountTimeout);
    c.sPurgeInterval = o.S16(f::kCtlPurgeInterval);
    c.sMigrateInterval = o.S16(f::kCtlMigrateInterval);
    c.sDestageInterval = o.S16(f::kCtlDestageInterval);
    c.sBatchSize = o.S16(f::kCtlBatchSize);
    c.sLimit2 = o.S16(f::kCtlLimit2);
    c.sPercent = o.S16(f::kCtlPercent);
    for (uint16_t d = 0; d < f::kCtlDays; ++d) {
        const std::string time = o.Text(f::DayHour(d)) + o.Text(f::DayMinute(d));
        std::snprintf(c.aDays[d].szTime, sizeof c.aDays[d].szTime, "%s", time.c_str());
        c.aDays[d].sDuration = o.S16(f::DayDuration(d));
    }
    if (uint16_t rc = CheckControl(c))
        return rc;
    return IsUpdate(op) ? LbsUpdateSMSControl(&c, o.Text(f::kKey).c_str()) : LbsInsertSMSControl(&c);
}

uint16_t Logon(Operation op, const Record &o)
{
    SMS_LOGON l{};
    o.TextTo(f::kLogUser, l.szUserID);
    if (op == Operation::kDelete)
        return LbsDeleteLibPatron(&l);
    uint16_t rc = LbsQueryLibServerID(o.Text(f::kLogLibServer).c_str(), &l.sLibServerID);
    if (rc == 0) {
        o.TextTo(f::kLogPassword, l.szPassword);
        l.lValue = o.S32(f::kLogValue);
        rc = IsUpdate(op) ? LbsUpdateLibPatron(&l, o.Text(f::kKey).c_str()) : LbsInsertLibPatron(&l);
    }
    std::memset(l.szPassword, 0, sizeof l.szPassword);
    return rc;
}

uint16_t Server(Operation op, Entity e, const Record &o)
{
    SMS_SERVER s{};
    o.TextTo(f::kSrvName, s.szName);
    s.lValue = o.S32(f::kSrvValue);
    const std::string key = o.Text(f::kKey);
    const bool lib = e == Entity::kLibServer;
    switch (op) {
    case Operation::kDelete: return lib ? LbsDeleteLibServer(&s) : LbsDeleteObjServer(&s);
    case Operation::kUpdate: return lib ? LbsUpdateLibServer(&s, key.c_str()) : LbsUpdateObjServer(&s, key.c_str());
    default: return lib ? LbsInsertLibServer(&s) : LbsInsertObjServer(&s);
    }
}

// ---- The staging area -------------------------------------------------------------

std::string Upper(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Whether a (trailing-backslash-free) path lies inside or is the other.
bool Within(const std::string &inner, const std::string &outer)
{
    const std::string a = Upper(inner), b = Upper(outer);
    return a == b || (a.size() > b.size() && a.compare(0, b.size(), b) == 0 && (a[b.size()] == '\\'));
}

bool IsDriveOnly(const std::string &path)
{
    return path.size() <= 2;
}

bool IsDirectory(const std::string &path)
{
    FILESTATUS3 st{};
    return DosQueryPathInfo(path.c_str(), FIL_STANDARD, &st, sizeof st) == NO_ERROR &&
           (st.attrFile & FILE_DIRECTORY) != 0;
}

// The names (files and directories) of a directory, in name order; false when it
// cannot be read.
bool List(const std::string &dir, std::vector<FILEFINDBUF3> &out)
{
    out.clear();
    HDIR h = HDIR_CREATE;
    FILEFINDBUF3 buf{};
    ULONG n = 1;
    APIRET rc = DosFindFirst((dir + "\\*").c_str(), &h,
                             FILE_DIRECTORY | FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM | FILE_ARCHIVED, &buf,
                             sizeof buf, &n, FIL_STANDARD);
    while (rc == NO_ERROR) {
        if (std::strcmp(buf.achName, ".") != 0 && std::strcmp(buf.achName, "..") != 0)
            out.push_back(buf);
        n = 1;
        rc = DosFindNext(h, &buf, sizeof buf, &n);
    }
    if (rc == ERROR_NO_MORE_FILES) {
        (void)DosFindClose(h);
        return true;
    }
    (void)DosFindClose(h);
    return rc == ERROR_NO_MORE_FILES || rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND;
}

// Every file of the source tree is in the target with the same size.
bool SameTree(const std::string &source, const std::string &target)
{
    std::vector<FILEFINDBUF3> entries;
    if (!List(source, entries))
        return false;
    for (const FILEFINDBUF3 &e : entries) {
        const std::string from = source + "\\" + e.achName, to = target + "\\" + e.achName;
        if (e.attrFile & FILE_DIRECTORY) {
            if (!IsDirectory(to) || !SameTree(from, to))
                return false;
            continue;
        }
        FILESTATUS3 st{};
        if (DosQueryPathInfo(to.c_str(), FIL_STANDARD, &st, sizeof st) != NO_ERROR || st.cbFile != e.cbFile ||
            (st.attrFile & FILE_DIRECTORY))
            return false;
    }
    return true;
}

// Empties a directory that this order filled, keeping the directory itself.
void Empty(const std::string &dir)
{
    std::vector<FILEFINDBUF3> entries;
    if (!List(dir, entries))
        return;
    for (const FILEFINDBUF3 &e : entries) {
        const std::string path = dir + "\\" + e.achName;
        if (e.attrFile & FILE_DIRECTORY)
            (void)LbsRemoveDirectory(path.c_str(), 1);
        else
            (void)LbsDeleteFile(path.c_str());
    }
}

// Moves the staging area to a new directory or changes its size. Answers with the row
// and the old directory as they were whenever it fails.
uint16_t MoveStager(const Record &o, const SMS_STAGER &current, const char *server)
{
    std::string path = o.Text(f::kStaPath);
    if (path.size() < 2 || path[1] != ':' ||
        std::toupper(static_cast<unsigned char>(path[0])) < static_cast<int>('A' + kAllDrivesFrom) ||
        std::toupper(static_cast<unsigned char>(path[0])) > 'Z')
        return SMS_RC_STAGE_DRIVE;
    const ULONG drive = static_cast<ULONG>(std::toupper(static_cast<unsigned char>(path[0])) - 'A' + 1);
    const double size = o.F64(f::kStaSizeMb) * kBytesPerMegabyte;
    FSALLOCATE alloc{};
    if (DosQueryFSInfo(drive, FSIL_ALLOC, &alloc, sizeof alloc) != NO_ERROR ||
        DosCheckDriveFileSystem(drive) != NO_ERROR)
        return SMS_RC_STAGE_DRIVE;
    const double capacity = static_cast<double>(alloc.cbSector) * alloc.cSectorUnit * alloc.cUnit;
    if (!(size <= capacity))
        return SMS_RC_STAGE_TOO_LARGE;

    auto strip = [](std::string p) {
        if (!p.empty() && (p.back() == '\\' || p.back() == '/'))
            p.pop_back();
        return p;
    };
    const std::string from = strip(current.szPath), to = strip(path);
    if (path.back() != '\\')
        path += '\\';
    if (path.size() > SMS_STAGEPATH_LEN)
        return SMS_RC_STAGE_DIRECTORY;
    if (!from.empty() && !IsDirectory(from)) {
        Problem(0, "ProcessStager Current staging directory did not exist");
        (void)LbsCreateDirectory(from.c_str());
    }

    SMS_STAGER row = current;
    row.dSize = size;
    row.sPercentStart = o.S16(f::kStaStart);
    row.sPercentStop = o.S16(f::kStaStop);
    std::snprintf(row.szPath, sizeof row.szPath, "%s", path.c_str());
    if (Upper(from) == Upper(to))
        return LbsUpdateSMSStager(&row);

    // The new directory: on a drive, not the drive itself, apart from the old one, and
    // empty or new.
    if (to.find('\\') == std::string::npos || IsDriveOnly(to) || IsDriveOnly(from) || Within(to, from) ||
        Within(from, to))
        return SMS_RC_STAGE_DIRECTORY;
    bool made = false;
    if (IsDirectory(to)) {
        std::vector<FILEFINDBUF3> there;
        if (!List(to, there) || !there.empty())
            return SMS_RC_STAGE_DIRECTORY;
    } else {
        const int32_t rc = LbsCreateDirectory(to.c_str());
        if (rc != 0 && rc != LBS_RC_DIR_EXISTS)
            return SMS_RC_STAGE_DIRECTORY;
        made = true;
    }
    auto undo = [&] {
        if (made)
            (void)LbsRemoveDirectory(to.c_str(), 1);
        else
            Empty(to);
    };
    if (LbsOSDirCopy(from.c_str(), to.c_str()) != 0 || !SameTree(from, to)) {
        undo();
        return SMS_RC_STAGE_COPY;
    }
    if (uint16_t rc = LbsUpdateSMSStager(&row)) {
        undo();
        return rc;
    }
    // The row names the complete copy now: a failure to remove the old directory leaves
    // its remains, never the staging area.
    if (LbsRemoveDirectory(from.c_str(), 1) != 0)
        return SMS_RC_STAGE_DIRECTORY;
    (void)server;
    return 0;
}

uint16_t Stager(const Record &o, const char *server)
{
    ServerStopped stopped(server);
    if (stopped.rc())
        return stopped.rc();
    SMS_STAGER *current = nullptr;
    uint16_t rc = LbsQuerySMSStager(&current);
    if (rc == 0 && !current)
        rc = SMS_RC_ORDER_MEMORY;
    if (rc == 0)
        rc = MoveStager(o, *current, server);
    std::free(current);
    if (rc != 0)
        Problem(rc, "ProcessStager");
    return stopped.End(rc);
}

// ---- Queries --------------------------------------------------------------------

// Runs a counted query and fills one record per row; a failed look-up of a name stops
// the filling and becomes the result.
template <class R, class Query, class Fill>
void Rows(ReplyBuilder &reply, const Record &o, Query query, const std::string &name, Fill fill,
          std::vector<Reply> &out)
{
    uint16_t count = static_cast<uint16_t>(o.U32(f::kCount));
    R *rows = nullptr;
    uint16_t rc = query(name.c_str(), &count, &rows);
    if (rc == 0 && !reply.Add(count ? count : 1))
        rc = SMS_RC_WORK_MEMORY;
    for (uint16_t i = 0; rc == 0 && i < count; ++i) {
        Record r = reply.At(i);
        rc = fill(r, rows[i]);
    }
    std::free(rows);
    if (rc == 0)
        reply.At(0).Put(f::kCount, count);
    reply.Finish(rc, out);
}

uint16_t FillCollection(Record &r, const SMS_COLLECTION &c)
{
    char group[SMS_GROUPNAME_LEN + 1] = {}, mgt[SMS_CLASSNAME_LEN + 1] = {};
    if (uint16_t rc = LbsQueryStgGroupName(c.sStgGroupID, group))
        return rc;
    if (uint16_t rc = LbsQueryMgtClassName(c.sMgtClassID, mgt))
        return rc;
    r.PutText(f::kCollName, c.szName);
    r.PutText(f::kCollStgGroup, group);
    r.PutText(f::kCollMgtClass, mgt);
    return 0;
}

uint16_t FillStgClass(Record &r, const SMS_STGCLASS &c)
{
    char server[SMS_SERVERNAME_LEN + 1] = {};
    if (c.sServerID != 0)
        if (uint16_t rc = LbsQueryObjServerName(c.sServerID, server))
            return rc;
    r.Put(f::kClassAttributes, static_cast<uint32_t>(c.lAttributes));
    r.Put(f::kClassValue, static_cast<uint32_t>(c.lValue));
    r.PutText(f::kClassName, c.szName);
    r.PutText(f::kClassServer, server);
    r.PutText(f::kClassRemoteColl, c.szRemoteCollection);
    r.PutText(f::kClassRemoteMgt, c.szRemoteMgtClass);
    r.PutText(f::kClassRemoteStg, c.szRemoteStgClass);
    return 0;
}

uint16_t FillVolume(Record &r, const SMS_VOLUME &v)
{
    char cls[SMS_CLASSNAME_LEN + 1] = {};
    if (uint16_t rc = LbsQueryStgClassName(v.sStgClassID, cls))
        return rc;
    r.PutText(f::kVolLabel, v.szLabel);
    r.Put(f::kVolSerial, static_cast<uint32_t>(v.lSerial));
    r.PutF64(f::kVolSize, v.dSize);
    r.PutF64(f::kVolFree, v.dFreeSpace);
    r.Put(f::kVolAttributes, static_cast<uint16_t>(v.sAttributes));
    r.Put(f::kVolMediaType, static_cast<uint16_t>(v.sMediaType));
    r.Put(f::kVolBuckets, static_cast<uint16_t>(v.sNumBuckets));
    r.Put(f::kVolStatus, static_cast<unsigned char>(v.chStatus));
    r.PutText(f::kVolOffline, v.szOfflineLoc);
    r.PutText(f::kVolStgClass, cls);
    return 0;
}

uint16_t FillDevMgr(Record &r, const SMS_DEVMGR &d)
{
    r.Put(f::kDevDrives, d.ulDrives);
    r.Put(f::kDevFlag, static_cast<uint32_t>(d.lUseDrives));
    r.PutText(f::kDevModule, d.szModule);
    r.PutText(f::kDevText, d.szText);
    r.PutText(f::kDevParameters, d.szParameters);
    return 0;
}

uint16_t FillControl(Record &r, const SMS_CONTROL &c)
{
    r.Put(f::kCtlActive, c.chActive == 'Y' ? 1u : 0u);
    r.Put(f::kCtlProcessors, static_cast<uint16_t>(c.sNumProcessors));
    r.Put(f::kCtlProcTimeout, static_cast<uint32_t>(c.lProcTimeout));
    r.Put(f::kCtlIsoTimeout, static_cast<uint32_t>(c.lIsoTimeout));
    r.Put(f::kCtlPurgeTimeout, static_cast<uint32_t>(c.lPurgeTimeout));
    r.Put(f::kCtlMountTimeout, static_cast<uint32_t>(c.lMountTimeout));
    r.Put(f::kCtlPurgeInterval, static_cast<uint16_t>(c.sPurgeInterval));
    r.Put(f::kCtlMigrateInterval, static_cast<uint16_t>(c.sMigrateInterval));
    r.Put(f::kCtlDestageInterval, static_cast<uint16_t>(c.sDestageInterval));
    r.Put(f::kCtlBatchSize, static_cast<uint16_t>(c.sBatchSize));
    r.Put(f::kCtlLimit2, static_cast<uint16_t>(c.sLimit2));
    for (uint16_t d = 0; d < f::kCtlDays; ++d) {
        const char *t = c.aDays[d].szTime;
        const char hour[3] = {t[0], t[0] ? t[1] : '\0', '\0'};
        const char minute[3] = {hour[1] ? t[2] : '\0', hour[1] && t[2] ? t[3] : '\0', '\0'};
        r.PutText(f::DayHour(d), hour);
        r.PutText(f::DayMinute(d), minute);
        r.Put(f::DayDuration(d), static_cast<uint16_t>(c.aDays[d].sDuration));
    }
    r.Put(f::kCtlPercent, static_cast<uint16_t>(c.sPercent));
    r.PutText(f::kCtlConfigId, c.szConfigID);
    r.PutText(f::kCtlText, c.szText);
    return 0;
}

uint16_t FillLogon(Record &r, const SMS_LOGON &l)
{
    char lib[SMS_SERVERNAME_LEN + 1] = {};
    if (uint16_t rc = LbsQueryLibServerName(l.sLibServerID, lib))
        return rc;
    r.Put(f::kLogValue, static_cast<uint32_t>(l.lValue));
    r.PutText(f::kLogUser, l.szUserID);
    r.PutText(f::kLogLibServer, lib);
    return 0;
}

uint16_t FillServer(Record &r, const SMS_SERVER &s)
{
    r.Put(f::kSrvValue, static_cast<uint32_t>(s.lValue));
    r.PutText(f::kSrvName, s.szName);
    return 0;
}

// Management classes: the classes, then one message per class with its transitions.
void QueryMgtClasses(ReplyBuilder &reply, const Record &o, std::vector<Reply> &out)
{
    uint16_t count = static_cast<uint16_t>(o.U32(f::kCount));
    SMS_MGTCLASS *classes = nullptr;
    uint16_t rc = LbsQuerySMSMgtClass(o.Text(f::kMgtName).c_str(), &count, &classes);
    if (rc == 0 && !reply.Add(count ? count : 1))
        rc = SMS_RC_WORK_MEMORY;
    for (uint16_t i = 0; rc == 0 && i < count; ++i) {
        char next[SMS_CLASSNAME_LEN + 1] = {};
        if (classes[i].sNextMgtClassID != 0)
            rc = LbsQueryMgtClassName(classes[i].sNextMgtClassID, next);
        Record r = reply.At(i);
        r.Put(f::kMgtDays, static_cast<uint32_t>(classes[i].lDays));
        r.Put(f::kMgtTransCount, static_cast<uint16_t>(classes[i].sTransCount));
        r.PutText(f::kMgtName, classes[i].szName);
        r.PutText(f::kMgtNext, next);
    }
    if (rc != 0 || count == 0) {
        std::free(classes);
        if (rc == 0)
            reply.At(0).Put(f::kCount, 0);
        reply.Finish(rc, out);
        return;
    }
    reply.At(0).Put(f::kCount, count);
    // The classes' message says that more follow; then one message per class that has
    // transitions, the last of them marked as the end of the exchange.
    reply.Finish(0, out, true);
    for (uint16_t i = 0; i < count; ++i) {
        const uint16_t n = static_cast<uint16_t>(classes[i].sTransCount);
        ReplyBuilder trans(reply.partner(), o);
        if (n == 0)
            continue;
        if (!trans.Add(n))
            break;
        for (uint16_t k = 0; k < n; ++k) {
            const SMS_TRANSITION &t = classes[i].pTransitions[k];
            char cls[SMS_CLASSNAME_LEN + 1] = {};
            (void)LbsQueryStgClassName(t.sStgClassID, cls);
            Record r = trans.At(k);
            r.Put(f::kCount, count);
            r.Put(f::kTrnValue, static_cast<uint32_t>(t.lValue));
            r.Put(f::kTrnDays, static_cast<uint32_t>(t.lDays));
            r.Put(f::kTrnCycleDays, static_cast<uint32_t>(t.lCycleDays));
            r.Put(f::kTrnCycleCount, static_cast<uint32_t>(t.lCycleCount));
            r.PutText(f::kTrnStgClass, cls);
        }
        trans.Finish(0, out, true);
    }
    out.back().more = false;
    std::free(classes);
}

void QueryStager(ReplyBuilder &reply, std::vector<Reply> &out)
{
    SMS_STAGER *s = nullptr;
    uint16_t rc = LbsQuerySMSStager(&s);
    if (rc == 0 && s && reply.Add(1)) {
        Record r = reply.At(0);
        r.Put(f::kCount, 1);
        r.Put(f::kStaId, static_cast<uint16_t>(s->sStagingID));
        r.PutF64(f::kStaSizeMb, s->dSize / kBytesPerMegabyte);
        r.PutF64(f::kStaUsed, s->dSpaceUsed);
        r.Put(f::kStaStart, static_cast<uint16_t>(s->sPercentStart));
        r.Put(f::kStaStop, static_cast<uint16_t>(s->sPercentStop));
        r.PutText(f::kStaPath, s->szPath);
    } else if (rc == 0) {
        rc = SMS_RC_ORDER_MEMORY;
    }
    std::free(s);
    reply.Finish(rc, out);
}

void Query(Entity e, ReplyBuilder &reply, const Record &o, std::vector<Reply> &out)
{
    switch (e) {
    case Entity::kCollection:
        return Rows<SMS_COLLECTION>(reply, o, LbsQuerySMSCollection, o.Text(f::kCollName), FillCollection, out);
    case Entity::kStgGroup:
        return Rows<SMS_STGGROUP>(
            reply, o, LbsQuerySMSStgGroup, o.Text(f::kGroupName),
            [](Record &r, const SMS_STGGROUP &g) {
                r.PutText(f::kGroupName, g.szName);
                return uint16_t{0};
            },
            out);
    case Entity::kStgClass:
        return Rows<SMS_STGCLASS>(reply, o, LbsQuerySMSStgClass, o.Text(f::kClassName), FillStgClass, out);
    case Entity::kVolume: return Rows<SMS_VOLUME>(reply, o, LbsQuerySMSVolume, o.Text(f::kVolLabel), FillVolume, out);
    case Entity::kDevMgr: return Rows<SMS_DEVMGR>(reply, o, LbsQuerySMSDevMgr, o.Text(f::kDevModule), FillDevMgr, out);
    case Entity::kMgtClass: return QueryMgtClasses(reply, o, out);
    case Entity::kControl:
        return Rows<SMS_CONTROL>(reply, o, LbsQuerySMSControl, o.Text(f::kCtlConfigId), FillControl, out);
    case Entity::kStager: return QueryStager(reply, out);
    case Entity::kLogon:
        return Rows<SMS_LOGON>(
            reply, o,
            [](const char *name, uint16_t *count, SMS_LOGON **rows) {
                return LbsQuerySMSLibPatron(name, count, rows, 0);
            },
            o.Text(f::kLogUser), FillLogon, out);
    case Entity::kLibServer:
        return Rows<SMS_SERVER>(reply, o, LbsQuerySMSLibServer, o.Text(f::kSrvName), FillServer, out);
    case Entity::kObjServer:
        return Rows<SMS_SERVER>(reply, o, LbsQuerySMSObjServer, o.Text(f::kSrvName), FillServer, out);
    }
    reply.Finish(SMS_RC_BAD_ORDER, out);
}

// ---- Associations ---------------------------------------------------------------

constexpr uint16_t kKindByStgClass = 3;
constexpr uint16_t kKindByDevMgr = 5;
constexpr uint16_t kKindGroupVolume = 2;

// A name of the listed entity, looked up from its id.
using NameOf = uint16_t (*)(int32_t id, char *name);

uint16_t NameOfGroup(int32_t id, char *n)
{
    return LbsQueryStgGroupName(static_cast<int16_t>(id), n);
}
uint16_t NameOfClass(int32_t id, char *n)
{
    return LbsQueryStgClassName(static_cast<int16_t>(id), n);
}
uint16_t NameOfVolume(int32_t id, char *n)
{
    return LbsQueryVolumeName(id, n);
}
uint16_t NameOfDevMgr(int32_t id, char *n)
{
    return LbsQueryDevMgrName(static_cast<int16_t>(id), n);
}

template <class Id>
void Listed(ReplyBuilder &reply, uint16_t rc, uint16_t count, Id *ids, NameOf name_of, const Field &name_field,
            std::vector<Reply> &out)
{
    if (rc == 0 && !reply.Add(count ? count : 1))
        rc = SMS_RC_NAME_LIST_MEMORY;
    for (uint16_t i = 0; rc == 0 && i < count; ++i) {
        char name[SMS_COLLNAME_LEN + 1] = {};
        rc = name_of(ids[i], name);
        std::string trimmed(name);
        trimmed.erase(trimmed.find_last_not_of(' ') + 1);
        reply.At(i).PutText(name_field, trimmed.c_str());
    }
    std::free(ids);
    if (rc == 0)
        reply.At(0).Put(f::kCount, count);
    reply.Finish(rc, out);
}

// The key's id: an empty name lists every association.
template <class Id>
uint16_t KeyId(const std::string &name, int16_t (*lookup)(const char *, Id *), Id &id)
{
    id = 0;
    return name.empty() ? 0 : lookup(name.c_str(), &id);
}

void QueryAssociated(Entity e, ReplyBuilder &reply, const Record &o, std::vector<Reply> &out)
{
    const uint16_t kind = static_cast<uint16_t>(o.U32(f::kAssocKind));
    const uint16_t wanted = static_cast<uint16_t>(o.U32(f::kCount));
    uint16_t count = wanted ? wanted : SMS_COUNT_ALL;
    int16_t *ids = nullptr;
    int16_t key = 0;
    uint16_t rc = 0;
    switch (e) {
    case Entity::kStgGroup:
        if (kind == kKindByStgClass) {
            rc = KeyId<int16_t>(o.Text(f::kClassName), LbsQuerySMSStgClassID, key);
            if (rc == 0)
                rc = LbsQueryStgClassStgGroups(key, &count, &ids);
        } else {
            int32_t volume = 0;
            rc = KeyId<int32_t>(o.Text(f::kVolLabel), LbsQuerySMSVolumeID, volume);
            if (rc == 0)
                rc = LbsQueryVolumeStgGroups(volume, &count, &ids);
        }
        return Listed(reply, rc, count, ids, NameOfGroup, f::kGroupName, out);
    case Entity::kStgClass:
        if (kind == kKindByDevMgr) {
            rc = KeyId<int16_t>(o.Text(f::kDevModule), LbsQuerySMSDevMgrID, key);
            if (rc == 0)
                rc = LbsQueryDevMgrStgClasses(key, &count, &ids);
        } else {
            rc = KeyId<int16_t>(o.Text(f::kGroupName), LbsQuerySMSStgGroupID, key);
            if (rc == 0)
                rc = LbsQueryStgGroupStgClasses(key, &count, &ids);
        }
        return Listed(reply, rc, count, ids, NameOfClass, f::kClassName, out);
    case Entity::kVolume: {
        int32_t *vols = nullptr;
        rc = KeyId<int16_t>(o.Text(f::kGroupName), LbsQuerySMSStgGroupID, key);
        if (rc == 0)
            rc = LbsQueryStgGroupVolumes(key, &count, &vols);
        return Listed(reply, rc, count, vols, NameOfVolume, f::kVolLabel, out);
    }
    case Entity::kDevMgr:
        rc = KeyId<int16_t>(o.Text(f::kClassName), LbsQuerySMSStgClassID, key);
        if (rc == 0)
            rc = LbsQueryStgClassDevMgrs(key, &count, &ids);
        return Listed(reply, rc, count, ids, NameOfDevMgr, f::kDevModule, out);
    default: reply.Finish(0, out); return;
    }
}

// Resolves two names and runs the validation of the kind; the statement's answer (1 the
// relation holds, 0 not) or the look-up's code.
uint16_t Validate(Entity e, const Record &o)
{
    int16_t a = 0, b = 0;
    int32_t vol = 0;
    uint16_t rc = 0;
    switch (e) {
    case Entity::kDevMgr:
        if ((rc = LbsQuerySMSDevMgrID(o.Text(f::kDevModule).c_str(), &a)) == 0 &&
            (rc = LbsQuerySMSStgClassID(o.Text(f::kKey).c_str(), &b)) == 0)
            rc = LbsValidateSMSEntities(SMS_VALIDATE_DEVMGR_STGCLASS, a, b);
        return rc;
    case Entity::kMgtClass:
        if ((rc = LbsQuerySMSMgtClassID(o.Text(f::kKey).c_str(), &a)) == 0 &&
            (rc = LbsQuerySMSStgGroupID(o.Text(f::kGroupName).c_str(), &b)) == 0)
            rc = LbsValidateSMSEntities(SMS_VALIDATE_MGTCLASS_STGGRP, a, b);
        return rc;
    case Entity::kStgGroup:
        if ((rc = LbsQuerySMSStgGroupID(o.Text(f::kKey).c_str(), &a)) == 0 &&
            (rc = LbsQuerySMSVolumeID(o.Text(f::kVolLabel).c_str(), &vol)) == 0)
            rc = LbsValidateSMSEntities(o.U32(f::kAssocKind) == kKindGroupVolume ? SMS_VALIDATE_STGGRP_VOLUME
                                                                                 : SMS_VALIDATE_STGGRP_VOLUME2,
                                        a, vol);
        return rc;
    case Entity::kStgClass:
        if ((rc = LbsQuerySMSStgClassID(o.Text(f::kKey).c_str(), &a)) == 0 &&
            (rc = LbsQuerySMSStgGroupID(o.Text(f::kGroupName).c_str(), &b)) == 0)
            rc = LbsValidateSMSEntities(SMS_VALIDATE_STGCLASS_STGGRP, a, b);
        return rc;
    default: return 0;
    }
}

uint16_t Associate(bool add, Entity e, const Record &o)
{
    int16_t a = 0, b = 0;
    int32_t vol = 0;
    uint16_t rc = 0;
    switch (e) {
    case Entity::kDevMgr:
        if ((rc = LbsQuerySMSDevMgrID(o.Text(f::kDevModule).c_str(), &a)) == 0 &&
            (rc = LbsQuerySMSStgClassID(o.Text(f::kKey).c_str(), &b)) == 0)
            rc = add ? LbsAssociateStgClsDevice(b, a) : LbsDisassociateStgClsDevice(b, a);
        return rc;
    case Entity::kStgClass:
        if ((rc = LbsQuerySMSStgClassID(o.Text(f::kClassName).c_str(), &a)) == 0 &&
            (rc = LbsQuerySMSStgGroupID(o.Text(f::kKey).c_str(), &b)) == 0)
            rc = add ? LbsAssociateStgGrpStgCls(b, a) : LbsDisassociateStgGrpStgCls(b, a);
        return rc;
    case Entity::kVolume:
        if ((rc = LbsQuerySMSVolumeID(o.Text(f::kVolLabel).c_str(), &vol)) == 0 &&
            (rc = LbsQuerySMSStgGroupID(o.Text(f::kKey).c_str(), &b)) == 0)
            rc = add ? LbsAssociateStgGrpVolume(b, vol) : LbsDisassociateStgGrpVolume(b, vol);
        return rc;
    default: return 0;
    }
}

// ---- Logon ------------------------------------------------------------------------

// Checks the order's user id and password against the library patrons; *matched 1 when
// they name one. The session may change the configuration after a match, or while no
// patron exists at all.
uint16_t LogonCheck(Session &session, const Record &o, uint32_t &matched)
{
    SMS_LOGON l{};
    o.TextTo(f::kLogUser, l.szUserID);
    o.TextTo(f::kLogPassword, l.szPassword);
    int32_t result = 0;
    uint16_t rc = LbsCheckLibPatron(&l, &result);
    std::memset(l.szPassword, 0, sizeof l.szPassword);
    matched = rc == 0 && result == 1 ? 1u : 0u;
    bool none = false;
    if (rc == 0 && !matched) {
        uint16_t n = 1;
        SMS_LOGON *any = nullptr;
        const uint16_t q = LbsQuerySMSLibPatron("", &n, &any, 0);
        // An empty patron table answers the no-memory code of the counted queries.
        none = (q == 0 && n == 0) || q == SMS_RC_NOTHING_TO_UPDATE || q == SMS_RC_NO_MEMORY;
        std::free(any);
    }
    session.may_change = rc == 0 && (matched == 1 || none);
    return rc;
}

bool Changes(Operation op)
{
    return op == Operation::kUpdate || op == Operation::kDelete || op == Operation::kCreate ||
           op == Operation::kAssociate || op == Operation::kDisassociate;
}

uint16_t Change(Operation op, Entity e, const Record &o, const unsigned char *order, std::size_t records,
                const char *server, HISO partner)
{
    switch (e) {
    case Entity::kCollection: return Collection(op, o);
    case Entity::kStgGroup: return StgGroup(op, o);
    case Entity::kStgClass: return StgClass(op, o);
    case Entity::kVolume: return Volume(op, o, server);
    case Entity::kDevMgr: return DevMgr(op, o);
    case Entity::kMgtClass: return MgtClass(op, o, order, records, partner);
    case Entity::kControl: return Control(op, o);
    case Entity::kStager: return Stager(o, server);
    case Entity::kLogon: return Logon(op, o);
    case Entity::kLibServer:
    case Entity::kObjServer: return Server(op, e, o);
    }
    return SMS_RC_BAD_ORDER;
}

bool KnownEntity(uint32_t e)
{
    return e >= static_cast<uint32_t>(Entity::kCollection) && e <= static_cast<uint32_t>(Entity::kObjServer);
}

} // namespace

void Execute(Session &session, HISO partner, const void *order, std::size_t cb, const char *pszServer,
             std::vector<Reply> &replies)
{
    partner = PartnerOrHere(partner);
    static const unsigned char kNoOrder[SMS_RECORD_SIZE] = {};
    const auto *bytes = static_cast<const unsigned char *>(order);
    const bool whole = bytes && cb >= SMS_RECORD_SIZE;
    const Record o(whole ? bytes : kNoOrder, partner);
    ReplyBuilder reply(partner, o);
    if (!whole) {
        reply.Finish(SMS_RC_BAD_ORDER, replies);
        return;
    }
    const std::size_t records = cb / SMS_RECORD_SIZE;
    const auto op = static_cast<Operation>(o.U32(f::kOperation));
    const uint32_t entity = o.U32(f::kEntity);
    const auto e = static_cast<Entity>(entity);

    switch (op) {
    case Operation::kQuery:
        if (!KnownEntity(entity))
            break;
        Query(e, reply, o, replies);
        return;
    case Operation::kQueryAssociated: QueryAssociated(e, reply, o, replies); return;
    case Operation::kQueryDrives: {
        ULONG current = 0, map = 0;
        const bool ok = DosQueryCurrentDisk(&current, &map) == NO_ERROR;
        reply.Add(1);
        reply.At(0).Put(f::kDrives, ok ? map : 0u);
        reply.Finish(ok ? 0 : SMS_RC_DRIVE_QUERY, replies);
        return;
    }
    case Operation::kValidate: reply.Finish(Validate(e, o), replies); return;
    case Operation::kLogonCheck: {
        uint32_t matched = 0;
        const uint16_t rc = LogonCheck(session, o, matched);
        reply.Add(1);
        reply.At(0).Put(f::kLogonResult, matched);
        reply.Finish(rc, replies);
        return;
    }
    default: break;
    }
    if (!Changes(op) || !KnownEntity(entity)) {
        reply.Finish(SMS_RC_BAD_ORDER, replies);
        return;
    }
    if (!session.may_change) {
        reply.Finish(SMS_RC_NOT_LOGGED_ON, replies);
        return;
    }
    uint16_t rc = 0;
    if (op == Operation::kAssociate || op == Operation::kDisassociate)
        rc = Associate(op == Operation::kAssociate, e, o);
    else
        rc = Change(op, e, o, bytes, records, pszServer, partner);
    reply.Finish(rc, replies);
}

} // namespace kqz::smso

namespace {

// The standing of each session this process serves, by its response handle. A new
// session on a handle forgets what an earlier one had shown.
std::mutex g_sessions_lock;
std::map<HISO, kqz::smso::Session> g_sessions;

} // namespace

KQZAPI void LbsForgetSMSSession(HISO hResp)
{
    std::lock_guard<std::mutex> hold(g_sessions_lock);
    g_sessions.erase(hResp);
}

KQZAPI uint16_t LbsProcessSMSOrder(HISO hResp, void *pOrder, const char *pszServer)
{
    if (!hResp || !pOrder)
        return LBS_RC_NULL_ARGUMENT;
    ULONG cb = 0;
    std::memcpy(&cb, pOrder, sizeof cb);
    kqz::smso::Session session;
    {
        std::lock_guard<std::mutex> hold(g_sessions_lock);
        session = g_sessions[hResp];
    }
    std::vector<kqz::smso::Reply> replies;
    kqz::smso::Execute(session, hResp, pOrder, cb, pszServer, replies);
    {
        std::lock_guard<std::mutex> hold(g_sessions_lock);
        g_sessions[hResp] = session;
    }
    // The replies of one exchange reach the partner as one message: the first is sent
    // with the isolator's header, each following one as a further piece of it (whole
    // records, no header of its own), so that the records lie at multiples of the
    // record size in what the partner receives. The first piece's header gives the size
    // of the whole message: the isolator of this machine joins pieces up to that size
    // and would otherwise hand the first piece over alone and drop the rest.
    ULONG total = 0;
    for (const kqz::smso::Reply &r : replies)
        total += static_cast<ULONG>(r.bytes.size());
    uint16_t rc = 0;
    bool first = true;
    for (const kqz::smso::Reply &r : replies) {
        const ULONG n = static_cast<ULONG>(r.bytes.size());
        void *msg = first ? LbsIsoAllocateMsg(hResp, n) : IsoSubAllocMsg(hResp, n);
        if (!msg)
            return LBS_RC_NO_MEMORY;
        const std::size_t skip = first ? sizeof(ISOMSGHDR) : 0;
        std::memcpy(static_cast<unsigned char *>(msg) + skip, r.bytes.data() + skip, n - skip);
        if (first)
            static_cast<ISOMSGHDR *>(msg)->ulSize = total;
        rc = LbsIsoSend(hResp, msg, n, r.more ? ISO_SEND_PIECE : ISO_SEND_WHOLE);
        if (rc != 0) {
            (void)LbsIsoDeallocateMsg(hResp, msg);
            return rc;
        }
        first = false;
    }
    return rc;
}
