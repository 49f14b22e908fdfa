/*
 * KQZOINOS: the first storage of an object server. From the install
 * variables KQZODBNAME (the object server's database, up to 8 characters),
 * KQZOSVOLDRIVE and KQZOSSTAGEDRIVE (drive letters C to Z) and
 * KQZOSVOLLABEL (up to 11 of letters, digits, "_", "." and "-") it
 *
 *   - makes the object server's database, its staging area on the staging
 *     drive (folder STAGE),
 *   - writes the volume's label record on the volume drive (a random serial
 *     number; a record of the same label that stands is kept),
 *   - and stores the definitions with the object server's statements: the
 *     fixed-disk device manager KQZOHDDM serving the volume drive, storage
 *     group GROUP1, its storage class FIXED, the volume in that class and
 *     group, management class MGCA keeping parts on FIXED, the collection
 *     WXN.CLLCT001 that the library's first object-server row names (with
 *     MGCA by default), the library server the object server serves and
 *     its logon there, and the active configuration OKVCONFIG.
 *
 * The object server logs on to its library as the public patron KQZ$PUBLIC:
 * its password is everyone's, so the row that must hold it in clear (the
 * connect order enciphers it on the way) gives nothing away. It comes from
 * the owner-only file KQZPUBLICPWFILE names, else from the setting
 * KQZ_INIT_PUBLIC_PASSWORD, as for the library's creation.
 *
 * Every statement commits its own definition, so a failure drops the
 * database again and removes the label record this run wrote: nothing is
 * left half made. A database that has its tables already is left as it is.
 *
 * Exit codes: 0; 8961 (a variable missing) and 8975 (a value not valid, or
 * a volume drive holding another volume's label), both before anything is
 * made; 8918 when the storage could not be made; 8962 when the step cannot
 * start.
 */
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kqz/defcoll.h"
#include "kqz/dos.h"
#include "kqz/instfile.h"
#include "kqz/kqzroot.h"
#include "kqz/sql.h"
#include "kqzinstep.h"
#include "kqzinstparse.h"
#include "kqzlbdb.h"
#include "kqzlbsms.h"
#include "kqzvarpool.h"

#include <cstdlib>

namespace {

namespace step = kqz::instep;

constexpr int kExitOk = 0;
constexpr uint32_t kMsgMissing = 8961;
constexpr uint32_t kMsgInvalid = 8975;
constexpr uint32_t kMsgFailed = 8918;

constexpr size_t kNameWidth = 8;
constexpr size_t kLabelWidth = 11;

constexpr const char *kDevMgr = "KQZOHDDM";
constexpr const char *kDevText = "FIXED DISK";
constexpr const char *kGroup = "GROUP1";
constexpr const char *kClass = "FIXED";
constexpr const char *kMgtClass = "MGCA";
constexpr const char *kCollection = kqz::kDefaultCollection;
constexpr const char *kConfig = "OKVCONFIG";
constexpr const char *kConfigText = "First configuration of the installation";
constexpr const char *kLibraryPatron = "KQZ$PUBLIC";
constexpr const char *kPasswordFile = "KQZPUBLICPWFILE";
constexpr const char *kPasswordSetting = "KQZ_INIT_PUBLIC_PASSWORD";
constexpr size_t kPasswordFileLimit = 4096;
constexpr const char *kStageFolder = "STAGE";
constexpr int32_t kFullValue = 100; // the class's and the transition's weight
constexpr int16_t kBuckets = 2;
constexpr int16_t kFixedMedia = 1;

// The configuration's run values: processors, time-outs (ms), intervals (min), batch, limits.
// A processor serves one library-server child at a time: as many as the library's control
// row starts children (PROCESSMAX 5), so that no child waits for another's store.
constexpr int16_t kProcessors = 5;
constexpr int32_t kProcTimeout = -1, kIsoTimeout = 5000, kPurgeTimeout = 60000, kMountTimeout = 30000;
constexpr int16_t kPurgeInterval = 30, kMigrateInterval = 60, kDestageInterval = 5;
constexpr int16_t kBatch = 2, kLimit2 = 10, kPercent = 50;
constexpr const char *kWindowStart = "0100";
constexpr int16_t kWindowMinutes = 60;

struct Values {
    std::string database, label, library, password;
    char volumeDrive = 0, stageDrive = 0;
};

std::optional<std::string> Pool(const char *name)
{
    char buf[256];
    uint32_t cb = sizeof buf;
    if (getvar(name, buf, &cb) == QJV_VAR_MISSING || !buf[0])
        return std::nullopt;
    return std::string(buf);
}

bool PlainName(const std::string &s, size_t width, const char *alsoAllowed)
{
    if (s.empty() || s.size() > width)
        return false;
    for (unsigned char c : s)
        if (!std::isalnum(c) && !std::strchr(alsoAllowed, c))
            return false;
    return true;
}

// A drive letter of a fixed drive, "E" or "E:": never A or B.
char DriveLetter(const std::string &s)
{
    if (s.empty() || s.size() > 2 || (s.size() == 2 && s[1] != ':'))
        return 0;
    char l = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
    return l >= 'C' && l <= 'Z' ? l : 0;
}

std::string DriveDir(char letter)
{
    char dir[CCHMAXPATH] = "";
    if (KqzQueryDriveDir(static_cast<ULONG>(letter - 'A' + 1), dir, sizeof dir) != NO_ERROR)
        return {};
    return dir;
}

bool MakeFolders(const std::string &path)
{
    for (size_t at = 1; at <= path.size(); ++at)
        if (at == path.size() || path[at] == '/') {
            std::string part = path.substr(0, at);
            struct stat st {};
            if (lstat(part.c_str(), &st) == 0)
                continue;
            if (KqzMakeOwnerFolder(part.c_str()) != 0)
                return false;
        }
    return true;
}

// The label record of the volume drive, as the volume preparation writes it:
// written now, standing already with the same label, standing with another
// volume's, or not written.
enum class Label { kWritten, kStood, kOtherVolume, kFailed };
Label WriteLabel(const std::string &dir, const std::string &label)
{
    std::string record = dir + "/" + DRIVE_LABEL_FILE;
    std::string text;
    if (kqz::inst::ReadInstallText(record.c_str(), 4096, false, text) == kqz::inst::TextStatus::Ok) {
        return text.rfind("label=" + label + "\n", 0) == 0 ? Label::kStood : Label::kOtherVolume;
    }
    uint32_t serial = 0;
    if (getrandom(&serial, sizeof serial, 0) != sizeof serial)
        return Label::kFailed;
    char body[64];
    std::snprintf(body, sizeof body, "label=%s\nserial=%08X\n", label.c_str(), serial);
    std::string tmp = dir + "/.KQZLABEL." + std::to_string(getpid());
    int fd = kqz::OpenInstallationOutput(tmp.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return Label::kFailed;
    size_t len = std::strlen(body);
    bool ok = write(fd, body, len) == static_cast<ssize_t>(len);
    ok = close(fd) == 0 && ok && rename(tmp.c_str(), record.c_str()) == 0;
    if (!ok)
        unlink(tmp.c_str());
    return ok ? Label::kWritten : Label::kFailed;
}

template <size_t N>
void Put(char (&to)[N], const char *from)
{
    std::snprintf(to, N, "%s", from);
}

// The definitions, each committed by its statement; the first failing code.
int32_t StoreDefinitions(const Values &v)
{
    SMS_DEVMGR dev{};
    Put(dev.szModule, kDevMgr);
    dev.ulDrives = 1u << (v.volumeDrive - 'A');
    dev.lUseDrives = 1;
    Put(dev.szText, kDevText);
    if (int16_t rc = LbsInsertSMSDevMgr(&dev))
        return rc;
    int16_t devId = 0, groupId = 0, classId = 0, mgtId = 0;
    int32_t volumeId = 0;
    if (int16_t rc = LbsQuerySMSDevMgrID(kDevMgr, &devId))
        return rc;

    SMS_STGGROUP group{};
    Put(group.szName, kGroup);
    if (int16_t rc = LbsInsertSMSStgGroup(&group); rc || (rc = LbsQuerySMSStgGroupID(kGroup, &groupId)))
        return rc;
    SMS_STGCLASS cls{};
    cls.lAttributes = SMS_STC_LOCAL;
    cls.lValue = kFullValue;
    Put(cls.szName, kClass);
    if (int16_t rc = LbsInsertSMSStgClass(&cls); rc || (rc = LbsQuerySMSStgClassID(kClass, &classId)))
        return rc;
    if (int16_t rc = LbsAssociateStgGrpStgCls(groupId, classId))
        return rc;
    if (int16_t rc = LbsAssociateStgClsDevice(classId, devId))
        return rc;

    ULONG drive = static_cast<ULONG>(v.volumeDrive - 'A' + 1);
    FSINFO info{};
    FSALLOCATE alloc{};
    if (DosQueryFSInfo(drive, FSIL_VOLSER, &info, sizeof info) != NO_ERROR ||
        DosQueryFSInfo(drive, FSIL_ALLOC, &alloc, sizeof alloc) != NO_ERROR)
        return SMS_RC_NO_VOLUME;
    double unit = static_cast<double>(alloc.cSectorUnit) * alloc.cbSector;
    SMS_VOLUME vol{};
    Put(vol.szLabel, v.label.c_str());
    vol.lSerial = static_cast<int32_t>(info.ulVSN);
    vol.sStgClassID = classId;
    vol.dSize = unit * alloc.cUnit;
    vol.dFreeSpace = unit * alloc.cUnitAvail;
    vol.sMediaType = kFixedMedia;
    vol.chStatus = SMS_VOL_UNASSIGNED; // assigned by its group below
    vol.sNumBuckets = kBuckets;
    Put(vol.szOfflineLoc, " ");
    if (int16_t rc = LbsInsertSMSVolume(&vol); rc || (rc = LbsQuerySMSVolumeID(v.label.c_str(), &volumeId)))
        return rc;
    if (int16_t rc = LbsAssociateStgGrpVolume(groupId, volumeId))
        return rc;

    SMS_MGTCLASS mgt{};
    Put(mgt.szName, kMgtClass);
    SMS_TRANSDEF keep{};
    keep.lValue = kFullValue;
    Put(keep.szStgClassName, kClass);
    if (int16_t rc = LbsInsertSMSMgtClass(&mgt, &keep, 1); rc || (rc = LbsQuerySMSMgtClassID(kMgtClass, &mgtId)))
        return rc;

    SMS_COLLECTION coll{};
    Put(coll.szName, kCollection);
    coll.sStgGroupID = groupId;
    coll.sMgtClassID = mgtId;
    if (int16_t rc = LbsInsertSMSCollection(&coll))
        return rc;

    SMS_CONTROL ctl{};
    Put(ctl.szConfigID, kConfig);
    Put(ctl.szText, kConfigText);
    ctl.sNumProcessors = kProcessors;
    ctl.lProcTimeout = kProcTimeout;
    ctl.lIsoTimeout = kIsoTimeout;
    ctl.lPurgeTimeout = kPurgeTimeout;
    ctl.lMountTimeout = kMountTimeout;
    ctl.sPurgeInterval = kPurgeInterval;
    ctl.sMigrateInterval = kMigrateInterval;
    ctl.sDestageInterval = kDestageInterval;
    ctl.sBatchSize = kBatch;
    ctl.sLimit2 = kLimit2;
    ctl.sPercent = kPercent;
    for (auto &d : ctl.aDays) {
        Put(d.szTime, kWindowStart);
        d.sDuration = kWindowMinutes;
    }
    if (int16_t rc = LbsInsertSMSControl(&ctl))
        return rc;
    if (int16_t rc = LbsActivateConfiguration(kConfig))
        return rc;

    // The object server's start wants exactly one library server and one logon there.
    SMS_SERVER lib{};
    Put(lib.szName, v.library.c_str());
    int16_t libId = 0;
    if (int16_t rc = LbsInsertLibServer(&lib); rc || (rc = LbsQueryLibServerID(v.library.c_str(), &libId)))
        return rc;
    SMS_LOGON logon{};
    Put(logon.szUserID, kLibraryPatron);
    Put(logon.szPassword, v.password.c_str());
    logon.sLibServerID = libId;
    int16_t rc = LbsInsertLibPatron(&logon);
    explicit_bzero(logon.szPassword, sizeof logon.szPassword);
    return rc;
}

// The public patron's password: 0, kMsgMissing when nothing gives one,
// kMsgInvalid for a file that is not the owner's alone or a password the
// logon row cannot hold.
uint32_t ReadPassword(std::string &out)
{
    std::string text;
    if (auto file = Pool(kPasswordFile)) {
        if (kqz::inst::ReadInstallText(file->c_str(), kPasswordFileLimit, true, text) != kqz::inst::TextStatus::Ok)
            return kMsgInvalid;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        if (text.empty())
            return kMsgInvalid;
    } else if (const char *setting = std::getenv(kPasswordSetting); setting && *setting) {
        text = setting;
    } else {
        return kMsgMissing;
    }
    uint32_t rc = text.size() > SMS_PASSWORD_LEN ? kMsgInvalid : 0;
    if (rc == 0)
        out = text;
    explicit_bzero(text.data(), text.size());
    return rc;
}

class FirstStorage {
public:
    explicit FirstStorage(const step::StepFrame &frame) : frame_(frame) {}

    int Fail(uint32_t number)
    {
        if (frame_.nonInteractive)
            step::RecordMessage(number);
        else
            step::ShowMessage(frame_, frame_.owner, number, 0, MB_OK | MB_ERROR);
        return static_cast<int>(number);
    }

    // The values, or the code that refuses them.
    int Read(Values &v)
    {
        auto db = Pool("KQZODBNAME"), vol = Pool("KQZOSVOLDRIVE"), label = Pool("KQZOSVOLLABEL"),
             stage = Pool("KQZOSSTAGEDRIVE"), library = Pool("KQZLDBNAME");
        if (!db || !vol || !label || !stage || !library)
            return Fail(kMsgMissing);
        v.database = *db;
        v.library = *library;
        v.label = *label;
        v.volumeDrive = DriveLetter(*vol);
        v.stageDrive = DriveLetter(*stage);
        for (std::string *name : {&v.database, &v.library})
            for (char &c : *name)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        auto databaseName = [](const std::string &n) {
            return PlainName(n, kNameWidth, "") && std::isalpha(static_cast<unsigned char>(n[0]));
        };
        if (!databaseName(v.database) || !databaseName(v.library) || !PlainName(v.label, kLabelWidth, "_.-") ||
            !v.volumeDrive || !v.stageDrive)
            return Fail(kMsgInvalid);
        if (uint32_t rc = ReadPassword(v.password))
            return Fail(rc);
        return kExitOk;
    }

    int Make(const Values &v)
    {
        std::string volumeDir = DriveDir(v.volumeDrive), stageDir = DriveDir(v.stageDrive);
        if (volumeDir.empty() || stageDir.empty())
            return Fail(kMsgInvalid);
        if (kqz::lbdb::StartUsingNewObjectDatabase(v.database) != 0)
            return Fail(kMsgFailed);
        int layout = 0;
        if (kqz::lbdb::ReadSchemaMark(layout) == 0) {
            // Made by an earlier installation: its storage is the administrator's now.
            kqz::sql::Rollback();
            kqz::sql::StopUsing();
            return kExitOk;
        }
        kqz::sql::Rollback();
        if (!MakeFolders(volumeDir) || !MakeFolders(stageDir + "/" + kStageFolder)) {
            kqz::sql::StopUsing();
            return Fail(kMsgFailed);
        }
        Label made = WriteLabel(volumeDir, v.label);
        if (made == Label::kOtherVolume || made == Label::kFailed) {
            kqz::sql::StopUsing();
            return Fail(made == Label::kOtherVolume ? kMsgInvalid : kMsgFailed);
        }
        kqz::lbdb::CreateSettings settings;
        settings.staging_path = std::string(1, v.stageDrive) + ":\\" + kStageFolder + "\\";
        int32_t rc = kqz::lbdb::CreateObjectDatabase(settings);
        if (rc == 0)
            rc = StoreDefinitions(v);
        if (rc == 0) {
            kqz::sql::StopUsing();
            return kExitOk;
        }
        // Undone as a whole: the definitions went with the database's tables.
        kqz::sql::Rollback();
        kqz::sql::StopUsing();
        LbsDropDB(v.database.c_str());
        if (made == Label::kWritten)
            unlink((volumeDir + "/" + DRIVE_LABEL_FILE).c_str());
        return Fail(kMsgFailed);
    }

private:
    const step::StepFrame &frame_;
};

} // namespace

int main()
{
    step::StartOptions options;
    options.resourceModule = nullptr;
    step::StepFrame frame;
    if (uint32_t rc = step::StartStep(options, frame))
        return static_cast<int>(rc);
    FirstStorage storage(frame);
    Values v;
    if (int rc = storage.Read(v))
        return rc;
    return storage.Make(v);
}
