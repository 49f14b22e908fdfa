/*
 * The administration program's storage-management windows on an object
 * server of many volumes, on a copy of the sample library (SQLite; load it
 * once with `ctest -R SampleLibrary`):
 *
 *  (1) Open: the program KQZOSA runs offscreen, logged on as the
 *      administrator, with the storage-management window of the kit's
 *      object server open; from the double click on its volumes record to
 *      the volumes window showing its last record, as the test driver reads
 *      the window's lines; against the bare Qx3SMSQueryEntityInfo of the
 *      same volumes through a storage-management session of the run's own.
 *      Median of kRuns opens, each after the window was closed. Goal:
 *      within 2x.
 *  (2) Refresh: the utilities scheduler KQZOSAUT runs offscreen, logged on
 *      as the administrator, with 40 objects (the library's four and two of
 *      each of 18 object servers: the kit's and 17 defined in the library
 *      through the public interface, registered with the isolator under
 *      their names so that it lists them; none of those runs). Before each
 *      refresh another workstation writes the record of the container's last
 *      object, taking or giving back its schedule, so that its line changes
 *      only when the refresh has read every record; from the menu choice to
 *      that line shown. Median of kRuns refreshes. A figure, no goal.
 *
 *   kqz_bench_sastorage [VOLUMES]   (5 000 when not given)
 */
#include "benchapi.h"
#include "benchsa.h"
#include "benchsms.h"
#include "clientrun.h"
#include "kqzsucore.h"
#include "suconfig.h"
#include "susteps.h"
#include "syskit.h"

#include "kqzapi.h"
#include "kqzli.h"
#include "kqzsms.h"

#include "kqz/win.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace syskit = kqz::syskit;
using namespace kqz::walk;
using namespace kqz::bench::sa;

constexpr int kRuns = 5;
constexpr double kGoal = 2.0;
constexpr int kWaitMs = 300000, kSettleMs = 1000;
constexpr ULONG kStorageLine = 3, kSelectDialog = 4950, kServerList = 4951, kSelectOk = 155, kSmsCnr = 102;
constexpr LONG kVolumesLine = 7;
constexpr double kVolumeBytes = 1e9;
constexpr auto kUpBound = std::chrono::seconds(120);
constexpr const char *kReader = "BENCHSMS";
int volumes = 5000;

// The storage-management session the bare queries go through: a patron of
// its own, since the interface names its connection by the user and the
// program holds the administrator's.
class Reader {
public:
    explicit Reader(const std::string &password) : password_(password) {}
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;
    ~Reader()
    {
        RCSTRUCT rc{};
        if (h_)
            (void)Qx3SMSLogoffDAZE(h_, &rc);
    }
    LONG Logon()
    {
        RCSTRUCT rc{};
        LONG code = 0;
        const auto end = Clock::now() + kUpBound;
        while ((code = Qx3SMSLogonDAZE(kReader, password_.c_str(), syskit::kObjServer, &h_, &rc)) == SMSA_RC_ISOLATOR &&
               Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return code;
    }
    // Every volume queried and the list freed: how many, or -1.
    long Query() const
    {
        RCSTRUCT rc{};
        if (Qx3SMSQueryEntityInfo(h_, SMS_ENTITY_VOLUME, nullptr, SMSA_COUNT_ALL, 0, nullptr, &rc) != 0)
            return -1;
        const auto n = static_cast<long>(rc.ulParam2);
        RCSTRUCT freed{};
        return Qx3SMSFreeEntityInfo(reinterpret_cast<void *>(rc.ulParam1), SMS_ENTITY_VOLUME, &freed) == 0 ? n : -1;
    }

private:
    std::string password_;
    SMSSESSION *h_ = nullptr;
};

// Waits until the container's count of lines stays the same for a while:
// the count then.
size_t SettledLines(HWND cnr)
{
    size_t last = 0;
    auto since = Clock::now();
    const auto start = Clock::now();
    while (Ms(start) < kWaitMs) {
        const size_t now = static_cast<size_t>(std::max(0L, LineCount(cnr)));
        if (now != last) {
            last = now;
            since = Clock::now();
        } else if (now && Ms(since) >= kSettleMs) {
            return now;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return last;
}

int VolumesWindow(const syskit::System &system)
{
    const std::string readerPassword = syskit::RandomText(SMS_PASSWORD_LEN);
    const auto made = Clock::now();
    if (const std::string failed = kqz::bench::DefineSmsVolumes(
            volumes, "BV", kVolumeBytes, {{syskit::kAdmin, system.adminPassword()}, {kReader, readerPassword}});
        !failed.empty()) {
        std::printf("    the volumes could not be defined: %s\n", failed.c_str());
        return 1;
    }
    std::printf("    %d volumes added in %.0f ms\n", volumes, Ms(made));
    kqz::bench::SmsServer server(KQZ_BENCH_SMSRV);
    if (!server.Start()) {
        std::printf("    KQZSMSRV did not start\n");
        return 1;
    }
    Reader reader(readerPassword);
    if (const LONG rc = reader.Logon(); rc != 0) {
        std::printf("    Qx3SMSLogonDAZE %ld\n%s", static_cast<long>(rc), system.Logs().c_str());
        return 1;
    }
    std::vector<double> bare, open;
    long listed = 0;
    for (int run = 0; run < kRuns; ++run) {
        const auto t = Clock::now();
        listed = reader.Query();
        if (listed < volumes) {
            std::printf("    the bare query listed %ld volumes\n", listed);
            return 1;
        }
        bare.push_back(Ms(t));
    }

    Admin admin;
    if (!StartAdmin(KQZOSA_PROGRAM, system, kWaitMs, &admin) ||
        WinDrvClick(admin.cnr, 0, kStorageLine, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE) != NO_ERROR)
        return 1;
    const HWND select = Find(kSelectDialog, nullptr, kWaitMs);
    HWND servers = 0, ok = 0;
    if (!select || WinDrvControl(select, kServerList, &servers) != NO_ERROR ||
        LinesOnceFilled(servers, kWaitMs).empty() || WinDrvControl(select, kSelectOk, &ok) != NO_ERROR ||
        WinDrvClick(ok, WDRV_CENTRE, WDRV_CENTRE, 0) != NO_ERROR) {
        std::printf("    no choice of the object server\n%s", ReadFile(admin.err).c_str());
        return 1;
    }
    const std::string suffix = std::string(" on ") + syskit::kObjServer + " - Icon View";
    const HWND sms = Find(WDRV_ANY_ID, ("Storage Management" + suffix).c_str(), kWaitMs);
    HWND smsCnr = 0;
    if (!sms || WinDrvControl(sms, kSmsCnr, &smsCnr) != NO_ERROR || LinesOnceFilled(smsCnr, kWaitMs).empty()) {
        std::printf("    no storage-management window\n%s", ReadFile(admin.err).c_str());
        return 1;
    }
    // The first opening tells how many records the window shows (the
    // volumes and its templates); the runs after it are timed.
    size_t expected = 0;
    for (int run = 0; run <= kRuns; ++run) {
        const auto t = Clock::now();
        if (WinDrvClick(smsCnr, 0, kVolumesLine, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE) != NO_ERROR)
            return 1;
        const HWND window = Find(WDRV_ANY_ID, ("Volumes" + suffix).c_str(), kWaitMs);
        HWND cnr = 0;
        if (!window || WinDrvControl(window, kSmsCnr, &cnr) != NO_ERROR) {
            std::printf("    no volumes window\n%s", ReadFile(admin.err).c_str());
            return 1;
        }
        if (run == 0) {
            expected = SettledLines(cnr);
            if (expected < static_cast<size_t>(listed)) {
                std::printf("    the window showed %zu records of %ld volumes\n%s", expected, listed,
                            ReadFile(admin.err).c_str());
                return 1;
            }
        } else {
            if (!WaitLines(cnr, expected, kWaitMs)) {
                std::printf("    the window did not show %zu records (%ld)\n", expected, LineCount(cnr));
                return 1;
            }
            open.push_back(Ms(t));
        }
        // A window still taking in its records refuses to close: asked again until it goes.
        for (int waited = 0; waited < kWaitMs && Query(window).hwnd; waited += 200) {
            WinDrvChooseMenu(window, SC_CLOSE);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }
    const double b = Median(bare), o = Median(open);
    std::printf("    (1) volumes window to its last record (%zu records): %.1f ms; bare Qx3SMSQueryEntityInfo of %ld "
                "volumes %.1f ms; %.2fx (goal <= %.1fx) %s\n",
                expected, o, listed, b, o / b, kGoal, o <= kGoal * b ? "met" : "NOT MET");
    WinDrvChooseMenu(sms, SC_CLOSE);
    WinDrvChooseMenu(admin.frame, SC_CLOSE);
    admin.program->Ended(kWaitMs);
    return 0;
}

// The object servers beside the kit's: defined in the library and
// registered with the isolator as a running server registers, for the
// length of a run.
class ExtraObjectServers {
public:
    ExtraObjectServers() = default;
    ExtraObjectServers(const ExtraObjectServers &) = delete;
    ExtraObjectServers &operator=(const ExtraObjectServers &) = delete;
    ~ExtraObjectServers()
    {
        for (ISOSERVER *s : registered_)
            IsoEndServer(conn_, s);
        if (conn_)
            IsoDisconnect(conn_);
    }
    // Empty, or what failed.
    std::string Add(const syskit::System &system, int count)
    {
        SIMSESSION *s = LogOnSession(syskit::kLibrary, syskit::kAdmin, system.adminPassword());
        if (!s)
            return "no library session";
        std::string failed;
        for (int i = 1; i <= count && failed.empty(); ++i) {
            char name[FM_OSNAME_SIZE] = {};
            std::snprintf(name, sizeof name, "SUOS%02d", i);
            OBJSERVINFOSTRUCT def{};
            std::snprintf(def.szObjServName, sizeof def.szObjServName, "%s", name);
            for (char *f : {def.szSysID, def.szTxnName, def.szHlqName, def.szInetAddr})
                f[0] = ' ';
            def.chConnType = ' ';
            RCSTRUCT rc{};
            if (Qx3DefineObjServ(s, &def, nullptr, FM_DEFINE_ADD, nullptr, &rc) != 0)
                failed = std::string("Qx3DefineObjServ ") + name + " " + std::to_string(rc.ulExtRC);
            else
                names_.push_back(name);
        }
        LogOffSession(s);
        if (!failed.empty())
            return failed;
        if (IsoConnect("BENCHSU", &conn_) != NO_ERROR)
            return "no isolator connection";
        for (const std::string &name : names_) {
            ISOSERVER *srv = nullptr;
            if (IsoInitServer(conn_, name.c_str(), 0, 0, ISO_EP_QUEUE, 0, 0, 0, &srv) != NO_ERROR)
                return "IsoInitServer " + name;
            registered_.push_back(srv);
        }
        return {};
    }

private:
    ISOCONNECTION *conn_ = nullptr;
    std::vector<std::string> names_;
    std::vector<ISOSERVER *> registered_;
};

int SchedulerRefresh(const syskit::System &system)
{
    namespace su = kqz::su;
    constexpr int kExtraServers = 17;
    constexpr size_t kObjects = 40;
    constexpr ULONG kSuCnr = 250, kCmdRefresh = 309;
    constexpr int kPollMs = 2;
    constexpr const char *kStatistics = " Optimierung", *kRemote = " - geplant (fern)",
                         *kOtherOwner = "OTHERWS OTHERADM";
    ExtraObjectServers servers;
    if (const std::string failed = servers.Add(system, kExtraServers); !failed.empty()) {
        std::printf("    the object servers could not be added: %s\n", failed.c_str());
        return 1;
    }
    const std::string err = system.root() + "/LOG/KQZOSAUT.err";
    ClientProgram program(KQZOSAUT_PROGRAM, {"QT_QPA_PLATFORM=offscreen"}, err,
                          {std::string("-U:") + syskit::kAdmin, std::string("-L:") + syskit::kLibrary});
    const HWND logon = Find(kLogonDialog, nullptr, kWaitMs);
    if (!logon || TypeInField(logon, kPasswordField, system.adminPassword(), "{Enter}") != NO_ERROR) {
        std::printf("    no scheduler logon\n%s", ReadFile(err).c_str());
        return 1;
    }
    const HWND frame =
        Find(WDRV_ANY_ID, (std::string(syskit::kLibrary) + " Dienstprogramme - Symbolsicht").c_str(), kWaitMs);
    HWND cnr = 0;
    if (!frame || WinDrvControl(frame, kSuCnr, &cnr) != NO_ERROR || !WaitLines(cnr, kObjects, kWaitMs)) {
        std::printf("    the scheduler did not show %zu objects (%ld)\n%s", kObjects, cnr ? LineCount(cnr) : -1L,
                    ReadFile(err).c_str());
        return 1;
    }
    // The container's last object is the last whose record a refresh reads.
    const std::string last = Lines(cnr).back();
    const size_t cut = last.size() - std::strlen(kStatistics);
    if (last.size() <= std::strlen(kStatistics) || last.compare(cut, std::string::npos, kStatistics) != 0) {
        std::printf("    the last object is no statistics of an object server: %s\n", last.c_str());
        return 1;
    }
    const std::string server = last.substr(0, cut);
    const su::steps::ConfigSession other(syskit::kLibrary, syskit::kAdmin, system.adminPassword(), "BENCHSUW");
    su::UtilSettings rec;
    if (const APIRET r = other.Read(server.c_str(), su::ObjectOf(su::kOsRs)->listName, &rec); r != 0) {
        std::printf("    the record of %s cannot be read: %lu\n", last.c_str(), static_cast<unsigned long>(r));
        return 1;
    }
    std::vector<double> refresh;
    for (int run = 0; run < kRuns; ++run) {
        const bool taken = run % 2 == 0;
        rec.active = taken ? 1 : 0;
        rec.owner = taken ? kOtherOwner : "";
        if (const APIRET r = other.Write(server.c_str(), rec); r != 0) {
            std::printf("    the record of %s cannot be written: %lu\n", last.c_str(), static_cast<unsigned long>(r));
            return 1;
        }
        const std::string shown = taken ? last + kRemote : last;
        const auto t = Clock::now();
        if (WinDrvChooseMenu(frame, kCmdRefresh) != NO_ERROR ||
            !su::steps::WaitLine(cnr, shown, true, kWaitMs, kPollMs)) {
            std::printf("    the refresh did not show \"%s\"\n%s", shown.c_str(), ReadFile(err).c_str());
            return 1;
        }
        refresh.push_back(Ms(t));
    }
    std::printf("    (2) scheduler refresh of %zu objects: %.1f ms\n", kObjects, Median(refresh));
    const APIRET closed = WinDrvChooseMenu(frame, SC_CLOSE);
    if (closed != NO_ERROR && closed != WDRV_ENDED)
        return 1;
    program.Ended(kWaitMs);
    return 0;
}

int Run(const syskit::System &system)
{
    if (const int rc = VolumesWindow(system); rc != 0)
        return rc;
    return SchedulerRefresh(system);
}

} // namespace

int main(int argc, char **argv)
{
    return Main(argc, argv, "kqz_bench_sastorage", "VOLUMES", 1, &volumes, "the volumes window", {}, Run);
}
