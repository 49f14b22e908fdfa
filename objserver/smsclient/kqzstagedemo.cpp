// kqzstagedemo: the staged parts of an object server seen from a worker process.
//
//   kqzstagedemo store SERVER CONFIG FIRST COUNT SIZE
//       stores the parts RUN.PART.FIRST to RUN.PART.(FIRST+COUNT-1), SIZE bytes
//       each, into the staging area of CONFIG as a processor stores them (the
//       staged file read-only, then its row in the first collection's default
//       management class and that class's first storage class, committed).
//   kqzstagedemo fill SERVER PERCENT
//       sets the staging area's space used to PERCENT of its size, as parts
//       stored without a destager would have filled it.
//   kqzstagedemo window SERVER CONFIG
//       opens CONFIG's migration window all day on every weekday.
//   kqzstagedemo age SERVER FIRST COUNT DAYS
//       makes the destaged parts RUN.PART.FIRST onwards DAYS days old in their
//       classes and due today, as if they had been destaged DAYS days ago.
//   kqzstagedemo count SERVER CONFIG COUNT
//       prints "N destaged, M purged, K migrated" for the parts RUN.PART.1 to
//       RUN.PART.COUNT: destaged (the row names a volume), purged (destaged and
//       no longer in staging), migrated (in a storage class after the first).
//   kqzstagedemo check SERVER CONFIG
//       checks the staging area: every file there has a row, none carries a
//       transition name, every S and U part's file is read-only, and no claim
//       or claimed file is left; prints each fault, "clean" when none.
//   kqzstagedemo volume SERVER OBJECT LABEL
//       where the catalogue has the part OBJECT (the object server's name of
//       it, as a client's part information gives it): prints "destaged to
//       LABEL" and exits 0 once its row names a volume of that label, prints
//       "staged" and exits 3 while it is not yet destaged there.
//
// The exit code is 0 when every step answered 0 (for check: when clean).
#include "demoscalar.h"
#include "kqzlbctl.h"
#include "kqzlbdb.h"
#include "kqzlbfile.h"
#include "kqzlbload.h"
#include "kqzlbstage.h"

#include "kqz/dos_file.h"
#include "kqz/sql.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr ULONG kStoreTimeoutMs = 30000;
constexpr const char *kPrefix = "RUN.PART.";

std::string PartName(long n)
{
    return kPrefix + std::to_string(n);
}

// The loaded control block of a configuration, released at the end.
class Control {
public:
    Control(const char *server, const char *config)
    {
        uint16_t processors = 0;
        if (LbsAllocateControl(server, &control_) == NO_ERROR &&
            LbsQuerySMSTables(control_, &processors, config) != NO_ERROR) {
            (void)LbsDeallocateControl(control_);
            control_ = nullptr;
        }
    }
    ~Control()
    {
        if (control_)
            (void)LbsDeallocateControl(control_);
    }
    Control(const Control &) = delete;
    Control &operator=(const Control &) = delete;
    LBS_CONTROL *get() const { return control_; }

private:
    LBS_CONTROL *control_ = nullptr;
};

// The first collection, its default management class and that class's first storage class.
bool FirstClasses(const LBS_CONTROL *c, int16_t &collection, int16_t &mgt, int16_t &stg)
{
    if (!c || c->usCollectionCount == 0)
        return false;
    const LBS_COLLECTION &coll = LbsCollectionTable(c)[0];
    LBS_MGTCLASS *m = LbsFindMgtClassByID(coll.usMgtClassId, c->usMgtClassCount, LbsMgtClassTable(c));
    if (!m || m->usTransitionCount == 0)
        return false;
    collection = static_cast<int16_t>(coll.usCollectionId);
    mgt = static_cast<int16_t>(m->usMgtClassId);
    stg = static_cast<int16_t>(LbsTransitions(c, m)[0].usStgClassId);
    return true;
}

int Store(const char *server, const char *config, long first, long count, long size)
{
    Control control(server, config);
    int16_t collection = 0, mgt = 0, stg = 0;
    if (!FirstClasses(control.get(), collection, mgt, stg)) {
        std::printf("the configuration %s has no collection with a storage class\n", config);
        return 1;
    }
    const std::string data(static_cast<size_t>(size), 'p');
    for (long n = first; n < first + count; ++n) {
        const std::string name = PartName(n);
        char path[LBS_MAX_PATH + 1];
        if (uint16_t rc = LbsStoreObjectInStagingArea(LbsStaging(control.get())->szPath, kStoreTimeoutMs, nullptr,
                                                      static_cast<uint16_t>(collection), name.c_str(), data.data(),
                                                      static_cast<double>(size), path)) {
            std::printf("%s not staged: %u\n", name.c_str(), static_cast<unsigned>(rc));
            return 1;
        }
        if (LbsCatalogStoredObject(name.c_str(), static_cast<double>(size), collection, mgt, stg, 0) != 0 ||
            LbsCommitUnitOfWork() != 0) {
            std::printf("%s not catalogued\n", name.c_str());
            return 1;
        }
    }
    std::printf("stored %ld parts into %s\n", count, LbsStaging(control.get())->szPath);
    return 0;
}

int Fill(long percent)
{
    if (percent < 0 || percent > 100)
        return 2;
    const int32_t rc = kqz::sql::ExecuteImmediate("UPDATE BASE_STAGING SET STA_SPACEUSED = STA_SIZE * " +
                                                  std::to_string(percent) + " / 100");
    return rc == kqz::sql::kOk && kqz::sql::Commit() == kqz::sql::kOk ? 0 : 1;
}

// A configuration id as the tables hold it: letters, digits and '_' only, so
// that it may stand in a statement's text.
bool PlainId(const std::string &id)
{
    if (id.empty() || id.size() > LBS_CONFIGID_LEN)
        return false;
    for (char c : id)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
            return false;
    return true;
}

int Window(const std::string &config)
{
    if (!PlainId(config))
        return 2;
    std::string set;
    for (const char *day : {"MON", "TUE", "WED", "THU", "FRI", "SAT", "SUN"})
        set += std::string(set.empty() ? "" : ", ") + "CTL_" + day + "TIME = '0000', CTL_" + day + "DURATION = 1440";
    const int32_t rc =
        kqz::sql::ExecuteImmediate("UPDATE BASE_CONTROL SET " + set + " WHERE CTL_CONFIGID = '" + config + "'");
    return rc == kqz::sql::kOk && kqz::sql::Commit() == kqz::sql::kOk ? 0 : 1;
}

std::string DateDaysAgo(long days)
{
    const std::time_t t = std::time(nullptr) - static_cast<std::time_t>(days) * 86400;
    std::tm local{};
    localtime_r(&t, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

int Age(long first, long count, long days)
{
    if (days < 0 || days > 36500)
        return 2;
    for (long n = first; n < first + count; ++n) {
        const int32_t rc = kqz::sql::ExecuteImmediate(
            "UPDATE BASE_OBJECTS SET OBJ_ACTIONDATE = '" + DateDaysAgo(0) + "', OBJ_STGCLASSDATE = '" +
            DateDaysAgo(days) + "', OBJ_MGTCLASSDATE = '" + DateDaysAgo(days) + "' WHERE OBJ_OBJECTNAME = '" +
            PartName(n) + "' AND OBJ_STATUS = 'A'");
        if (rc != kqz::sql::kOk && rc != kqz::sql::kNotFound) {
            kqz::sql::Rollback();
            return 1;
        }
    }
    return kqz::sql::Commit() == kqz::sql::kOk ? 0 : 1;
}

bool InStaging(const LBS_CONTROL *c, const std::string &name, int16_t collection)
{
    char path[LBS_MAX_PATH + 1];
    FILESTATUS3 fs{};
    return LbsBuildStagedObjectFileName(LbsStaging(c)->szPath, static_cast<uint16_t>(collection), name.c_str(), path) ==
               0 &&
           DosQueryPathInfo(path, FIL_STANDARD, &fs, sizeof fs) == NO_ERROR;
}

int Count(const char *server, const char *config, long count)
{
    Control control(server, config);
    int16_t collection = 0, mgt = 0, stg = 0;
    if (!FirstClasses(control.get(), collection, mgt, stg))
        return 1;
    long destaged = 0, purged = 0, migrated = 0;
    for (long n = 1; n <= count; ++n) {
        LBS_OBJECTROW row{};
        if (LbsQueryObjectCatalogRetrieve(PartName(n).c_str(), &row) != 0)
            continue;
        if (row.lVolumeId != 0 && row.chStatus == LBS_OBJ_ARCHIVED) {
            ++destaged;
            if (!InStaging(control.get(), PartName(n), row.sCollectionId))
                ++purged;
        }
        if (row.sStgClassId != stg)
            ++migrated;
    }
    std::printf("%ld destaged, %ld purged, %ld migrated\n", destaged, purged, migrated);
    return 0;
}

int Check(const char *server, const char *config)
{
    Control control(server, config);
    if (!control.get())
        return 1;
    const std::string dir = LbsStaging(control.get())->szPath;
    int faults = 0;
    auto fault = [&](const std::string &what) {
        std::printf("%s\n", what.c_str());
        ++faults;
    };
    HDIR hdir = HDIR_CREATE;
    FILEFINDBUF3 found{};
    ULONG n = 1;
    APIRET rc = DosFindFirst((dir + "*").c_str(), &hdir, FILE_NORMAL | FILE_READONLY | FILE_ARCHIVED, &found,
                             sizeof found, &n, FIL_STANDARD);
    while (rc == NO_ERROR && n == 1) {
        const std::string file = found.achName;
        char name[LBS_MAX_PATH + 1] = {};
        LBS_OBJECTROW row{};
        if (file.find('!') != std::string::npos)
            fault(file + " carries a transition name");
        else if (LbsExtractObjectName(file.c_str(), name) != 0 || LbsQueryObjectCatalogRetrieve(name, &row) != 0)
            fault(file + " has no row");
        else if ((row.chStatus == LBS_OBJ_STAGED || row.chStatus == LBS_OBJ_RESTAGED) &&
                 !(found.attrFile & FILE_READONLY))
            fault(file + " is the only copy and writable");
        n = 1;
        rc = DosFindNext(hdir, &found, sizeof found, &n);
    }
    DosFindClose(hdir);
    if (kqz::demo::Scalar("SELECT COUNT(*) FROM BASE_CLAIMS") != 0 ||
        kqz::demo::Scalar("SELECT COUNT(*) FROM BASE_CLAIMFILES") != 0)
        fault("claims are left");
    if (faults == 0)
        std::printf("clean\n");
    return faults == 0 ? 0 : 1;
}

constexpr int kNotYet = 3;

// A volume's label by its id: empty when the table has none.
std::string VolumeLabel(int32_t id)
{
    std::vector<kqz::sql::ColumnDescription> cols;
    char label[LBS_LABEL_LEN + 1] = {};
    if (kqz::sql::PrepareDynamic("SELECT VOL_LABEL FROM BASE_VOLUMES WHERE VOL_VOLUMEID = ?", cols) == kqz::sql::kOk) {
        kqz::sql::Query q(kqz::sql::kDynamic);
        q.BindInt(1, id);
        if (q.SelectOne() != kqz::sql::kOk || q.GetChar(0, label, LBS_LABEL_LEN) != kqz::sql::kOk)
            label[0] = '\0';
    }
    kqz::sql::Commit();
    std::string out = label;
    out.erase(out.find_last_not_of(' ') + 1);
    return out;
}

int Volume(const char *object, const char *label)
{
    LBS_OBJECTROW row{};
    if (std::strlen(object) > LBS_OBJNAME_LEN || LbsQueryObjectCatalogRetrieve(object, &row) != 0) {
        std::printf("%s has no row\n", object);
        return 1;
    }
    if (row.chStatus != LBS_OBJ_ARCHIVED || row.lVolumeId == 0 || VolumeLabel(row.lVolumeId) != label) {
        std::printf("staged\n");
        return kNotYet;
    }
    std::printf("destaged to %s\n", label);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (!((cmd == "store" && argc == 7) || (cmd == "fill" && argc == 4) || (cmd == "count" && argc == 5) ||
          (cmd == "check" && argc == 4) || (cmd == "window" && argc == 4) || (cmd == "age" && argc == 6) ||
          (cmd == "volume" && argc == 5))) {
        std::fprintf(stderr, "usage: kqzstagedemo store SERVER CONFIG FIRST COUNT SIZE\n"
                             "       kqzstagedemo fill SERVER PERCENT\n"
                             "       kqzstagedemo window SERVER CONFIG\n"
                             "       kqzstagedemo age SERVER FIRST COUNT DAYS\n"
                             "       kqzstagedemo count SERVER CONFIG COUNT\n"
                             "       kqzstagedemo check SERVER CONFIG\n"
                             "       kqzstagedemo volume SERVER OBJECT LABEL\n");
        return 2;
    }
    if (APIRET rc = LbsInitializeDBManager(argv[2], "NULL", "NULL")) {
        std::printf("the database of %s cannot be started: %lu\n", argv[2], static_cast<unsigned long>(rc));
        return 1;
    }
    int rc = 0;
    if (cmd == "store")
        rc = Store(argv[2], argv[3], std::atol(argv[4]), std::atol(argv[5]), std::atol(argv[6]));
    else if (cmd == "fill")
        rc = Fill(std::atol(argv[3]));
    else if (cmd == "window")
        rc = Window(argv[3]);
    else if (cmd == "age")
        rc = Age(std::atol(argv[3]), std::atol(argv[4]), std::atol(argv[5]));
    else if (cmd == "count")
        rc = Count(argv[2], argv[3], std::atol(argv[4]));
    else if (cmd == "volume")
        rc = Volume(argv[3], argv[4]);
    else
        rc = Check(argv[2], argv[3]);
    (void)LbsStopUsingDB();
    return rc;
}
