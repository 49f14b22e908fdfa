// kqzsmsdemo: defines a small storage management on an object server through its
// storage-management server, reads every entity back and prints it.
//
// Usage: kqzsmsdemo SERVER DRIVES STAGINGPATH LABEL1 LABEL2
//   SERVER       the object server's short name (the server listens on SERVERADMIN)
//   DRIVES       the drive letters of the fixed-disk volumes (EF: drives E and F)
//   STAGINGPATH  the staging directory to move the staging area to (T:\STAGE\ ends with a backslash)
//   LABEL1/2     the labels of two prepared volumes, one for each storage class
//
// It logs on first (while the database holds no patron any user id will do) and
// defines a storage group, two local storage classes, the device manager KQZOHDDM
// with the drive, the two volumes, a management class with two transitions, a
// collection, the configuration OKVCONFIG, the library server LIBSRV1 with its
// patron OSADMIN and the staging area. The patron's password is the setting
// KQZSMSDEMOPASSWORD, else a random one that is never shown. The last line says
// how many entities were defined and read back; the exit code is 0 when all were.
#include "smsclient.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

using namespace kqz::smsclient;
namespace f = kqz::smso::field;

int g_failed = 0;

bool Check(const char *what, const Answer &a)
{
    if (a.Result() == 0)
        return true;
    std::printf("%s failed: %u\n", what, static_cast<unsigned>(a.Result()));
    ++g_failed;
    return false;
}

std::string Secret()
{
    if (const char *s = std::getenv("KQZSMSDEMOPASSWORD"))
        return s;
    std::random_device rd;
    std::string s;
    for (int i = 0; i < 8; ++i)
        s += static_cast<char>('A' + rd() % 26);
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    uint32_t drives = 0;
    for (const char *d = argc == 6 ? argv[2] : ""; *d; ++d)
        if (std::isalpha(static_cast<unsigned char>(*d)))
            drives |= 1u << (std::toupper(static_cast<unsigned char>(*d)) - 'A');
    if (argc != 6 || drives == 0) {
        std::fprintf(stderr, "usage: kqzsmsdemo SERVER DRIVES STAGINGPATH LABEL1 LABEL2\n");
        return 2;
    }
    const std::string server = argv[1], staging = argv[3];
    const char *const classes[] = {"LOCAL1", "LOCAL2"};
    const char *const labels[] = {argv[4], argv[5]};
    LocalSession way;
    if (APIRET rc = way.Open("SMSDEMO", server, 60000)) {
        std::printf("no session with %sADMIN: %lu\n", server.c_str(), static_cast<unsigned long>(rc));
        return 1;
    }
    Client c(way.Way(), nullptr);
    uint32_t matched = 0;
    if (!Check("logon check", c.LogonCheck("ADMIN", "", &matched)))
        return 1;

    int defined = 0;
    auto define = [&](const char *what, Order &o) {
        if (Check(what, c.Send(o)))
            ++defined;
    };
    auto link = [&](const char *what, Order &o) { (void)Check(what, c.Send(o)); };

    Order group = c.Make(Operation::kCreate, Entity::kStgGroup);
    group.At(0).PutText(f::kGroupName, "OKVGROUP");
    define("storage group", group);
    for (const char *name : {"LOCAL1", "LOCAL2"}) {
        Order cls = c.Make(Operation::kCreate, Entity::kStgClass);
        cls.At(0).PutText(f::kClassName, name);
        define("storage class", cls);
        Order in = c.Make(Operation::kAssociate, Entity::kStgClass);
        in.At(0).PutText(f::kClassName, name);
        in.At(0).PutText(f::kKey, "OKVGROUP");
        link("storage class in group", in);
    }
    Order dev = c.Make(Operation::kCreate, Entity::kDevMgr);
    dev.At(0).PutText(f::kDevModule, "KQZOHDDM");
    dev.At(0).PutText(f::kDevText, "Fixed disk");
    dev.At(0).Put(f::kDevDrives, drives);
    dev.At(0).Put(f::kDevFlag, 1);
    define("device manager", dev);
    for (int i = 0; i < 2; ++i) {
        Order devcls = c.Make(Operation::kAssociate, Entity::kDevMgr);
        devcls.At(0).PutText(f::kDevModule, "KQZOHDDM");
        devcls.At(0).PutText(f::kKey, classes[i]);
        link("device manager for class", devcls);

        Order vol = c.Make(Operation::kCreate, Entity::kVolume);
        Record v = vol.At(0);
        v.PutText(f::kVolLabel, labels[i]);
        v.PutText(f::kVolStgClass, classes[i]);
        v.PutF64(f::kVolSize, 1073741824.0);
        v.PutF64(f::kVolFree, 1073741824.0);
        v.Put(f::kVolBuckets, 10);
        v.Put(f::kVolStatus, 'U');
        define("volume", vol);
        Order volgrp = c.Make(Operation::kAssociate, Entity::kVolume);
        volgrp.At(0).PutText(f::kVolLabel, labels[i]);
        volgrp.At(0).PutText(f::kKey, "OKVGROUP");
        link("volume in group", volgrp);
    }

    Order mgt = c.Make(Operation::kCreate, Entity::kMgtClass, 3);
    mgt.At(0).PutText(f::kMgtName, "OKVMGT");
    mgt.At(0).Put(f::kMgtTransCount, 2);
    const char *steps[] = {"LOCAL1", "LOCAL2"};
    for (uint16_t k = 1; k <= 2; ++k) {
        mgt.At(k).Put(f::kTrnDays, k * 30u);
        mgt.At(k).PutText(f::kTrnStgClass, steps[k - 1]);
    }
    define("management class", mgt);

    Order coll = c.Make(Operation::kCreate, Entity::kCollection);
    coll.At(0).PutText(f::kCollName, "OKV.COLLECTION1");
    coll.At(0).PutText(f::kCollStgGroup, "OKVGROUP");
    coll.At(0).PutText(f::kCollMgtClass, "OKVMGT");
    define("collection", coll);

    Order ctl = c.Make(Operation::kCreate, Entity::kControl);
    Record r = ctl.At(0);
    r.PutText(f::kCtlConfigId, "OKVCONFIG");
    r.PutText(f::kCtlText, "Demonstration configuration");
    r.Put(f::kCtlProcessors, 2);
    // A wait of 0 is a wait of no time at all (only -1 waits for ever): an
    // idle client would be forced out at once and a daemon's answer or the
    // purger's never waited for. The demonstration waits as the run does.
    r.Put(f::kCtlProcTimeout, 600000);
    r.Put(f::kCtlIsoTimeout, 60000);
    r.Put(f::kCtlPurgeTimeout, 60000);
    r.Put(f::kCtlMountTimeout, 60000);
    r.Put(f::kCtlPurgeInterval, 60);
    r.Put(f::kCtlMigrateInterval, 60);
    r.Put(f::kCtlDestageInterval, 60);
    r.Put(f::kCtlBatchSize, 10);
    r.Put(f::kCtlLimit2, 10);
    r.Put(f::kCtlPercent, 50);
    for (uint16_t d = 0; d < f::kCtlDays; ++d) {
        r.PutText(f::DayHour(d), "22");
        r.PutText(f::DayMinute(d), "00");
        r.Put(f::DayDuration(d), 120);
    }
    define("configuration", ctl);

    Order lib = c.Make(Operation::kCreate, Entity::kLibServer);
    lib.At(0).PutText(f::kSrvName, "LIBSRV1");
    define("library server", lib);
    Order patron = c.Make(Operation::kCreate, Entity::kLogon);
    patron.At(0).PutText(f::kLogUser, "OSADMIN");
    patron.At(0).PutText(f::kLogPassword, Secret().c_str());
    patron.At(0).PutText(f::kLogLibServer, "LIBSRV1");
    define("patron", patron);

    Order stage = c.Make(Operation::kUpdate, Entity::kStager);
    stage.At(0).PutText(f::kStaPath, staging.c_str());
    stage.At(0).PutF64(f::kStaSizeMb, 64);
    stage.At(0).Put(f::kStaStart, 90);
    stage.At(0).Put(f::kStaStop, 70);
    define("staging area", stage);

    // Read back: each entity by name, as the administration interface shows it.
    int read = 0;
    auto show = [&](Entity e, const char *name, const char *kind, auto print) {
        Answer a = c.Query(e, name, 1);
        if (!Check(kind, a) || a.Records() < 1)
            return;
        ++read;
        std::printf("%-18s", kind);
        print(a.At(0));
        std::printf("\n");
    };
    show(Entity::kStgGroup, "OKVGROUP", "storage group",
         [](const Record &x) { std::printf(" %s", x.Text(f::kGroupName).c_str()); });
    for (const char *name : {"LOCAL1", "LOCAL2"})
        show(Entity::kStgClass, name, "storage class", [](const Record &x) {
            std::printf(" %s server '%s'", x.Text(f::kClassName).c_str(), x.Text(f::kClassServer).c_str());
        });
    show(Entity::kDevMgr, "KQZOHDDM", "device manager", [](const Record &x) {
        std::printf(" %s drives 0x%08X '%s'", x.Text(f::kDevModule).c_str(), x.U32(f::kDevDrives),
                    x.Text(f::kDevText).c_str());
    });
    for (const char *label : labels)
        show(Entity::kVolume, label, "volume", [](const Record &x) {
            std::printf(" %s class %s status %c size %.0f", x.Text(f::kVolLabel).c_str(),
                        x.Text(f::kVolStgClass).c_str(), static_cast<char>(x.U32(f::kVolStatus)), x.F64(f::kVolSize));
        });
    show(Entity::kMgtClass, "OKVMGT", "management class", [](const Record &x) {
        std::printf(" %s transitions %u", x.Text(f::kMgtName).c_str(), x.U32(f::kMgtTransCount));
    });
    show(Entity::kCollection, "OKV.COLLECTION1", "collection", [](const Record &x) {
        std::printf(" %s group %s class %s", x.Text(f::kCollName).c_str(), x.Text(f::kCollStgGroup).c_str(),
                    x.Text(f::kCollMgtClass).c_str());
    });
    show(Entity::kControl, "OKVCONFIG", "configuration", [](const Record &x) {
        std::printf(" %s processors %u processor wait %d isolator %d purge %d mount %d",
                    x.Text(f::kCtlConfigId).c_str(), x.U32(f::kCtlProcessors), x.S32(f::kCtlProcTimeout),
                    x.S32(f::kCtlIsoTimeout), x.S32(f::kCtlPurgeTimeout), x.S32(f::kCtlMountTimeout));
    });
    show(Entity::kLibServer, "LIBSRV1", "library server",
         [](const Record &x) { std::printf(" %s", x.Text(f::kSrvName).c_str()); });
    show(Entity::kLogon, "OSADMIN", "patron", [](const Record &x) {
        std::printf(" %s of %s", x.Text(f::kLogUser).c_str(), x.Text(f::kLogLibServer).c_str());
    });
    show(Entity::kStager, "", "staging area", [](const Record &x) {
        std::printf(" %s %.0f MB start %u%% stop %u%%", x.Text(f::kStaPath).c_str(), x.F64(f::kStaSizeMb),
                    x.U32(f::kStaStart), x.U32(f::kStaStop));
    });

    const int n = read < defined ? read : defined;
    std::printf("%d entities defined and read back\n", n);
    return g_failed == 0 && read == defined ? 0 : 1;
}
