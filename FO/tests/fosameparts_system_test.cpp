// Eight client processes of one workstation open the same document parts at
// once, again and again, against the real library and object servers of the
// test kit and the one request daemon, on SQLite and PostgreSQL: every open
// is delivered, reads the part whole and closes, and when they have ended
// the workstation's element store holds as many slots as before.
//
// The run lasts a few seconds; KQZSAMEPARTSSECONDS gives it another length
// (the long form runs it for 60, past the destager's first pass).
//
// The parts are opened as well while the object server's destager holds one
// of them at a step of its destage, and while its purger deletes their staged
// copies from a staging area too small for them all.
#include "syskit.h"

#include "kqzapi.h"
#include "kqzfmcore.h"
#include "kqzfmlogon.h"
#include "kqzfmobj.h"
#include "kqzlc.h"
#include "kqzlcord.h"
#include "kqzlcpart.h"
#include "kqzlcst.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kqz::syskit {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr const char *kApplication = "FOSAME";
constexpr const char *kRep = "FOSAME";
constexpr uint32_t kDocument = 1;
constexpr uint16_t kNewPart = 0;
constexpr int kParts = 3, kProcesses = 8;
constexpr size_t kPartLength = 40000;
constexpr double kDefaultSeconds = 3;
// A client process: "seconds item item ...", the password in its own setting.
constexpr const char *kChildSetting = "KQZFOSAMECHILD";
constexpr const char *kPasswordSetting = "KQZFOSAMEPW";
constexpr const char *kLengthSetting = "KQZSAMEPARTSSECONDS";

// The content of part i, the same in every process.
Bytes PartContent(int i)
{
    std::mt19937 gen(static_cast<uint32_t>(1000 + i));
    Bytes b(kPartLength + static_cast<size_t>(i) * 1000);
    for (uint8_t &c : b)
        c = static_cast<uint8_t>(gen());
    return b;
}

// Opens each part in memory, reads it whole and closes it, over and over
// until the deadline (at least once): "" and the number of opens, or what
// failed first.
std::string OpenRounds(SIMSESSION *h, const std::vector<std::string> &items, double seconds, long *pOpens)
{
    std::vector<Bytes> contents;
    for (int i = 0; i < static_cast<int>(items.size()); ++i)
        contents.push_back(PartContent(i));
    Bytes out(kPartLength + kParts * 1000 + 100);
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    *pOpens = 0;
    do {
        for (size_t i = 0; i < items.size(); ++i) {
            OBJ o{};
            o.ulStruct = OBJ_STRUCT;
            o.ulPart = 1;
            std::memcpy(o.szItemID, items[i].data(), 16);
            std::strcpy(o.chRepType, kRep);
            RCSTRUCT rc{};
            if (const LONG open = ZarUdiOpenObject(h, &o, 1, 0, 0, FM_OPEN_MEMORY, nullptr, &rc); open != 0)
                return "open " + std::to_string(open) + " (extended " + std::to_string(rc.ulExtRC) + ") of part " +
                       std::to_string(i) + " after " + std::to_string(*pOpens) + " opens";
            auto *pAcc = reinterpret_cast<OBJACC *>(rc.ulParam1);
            rc = RCSTRUCT{};
            const LONG read = ZarUdiReadObject(h, pAcc, out.data(), static_cast<ULONG>(out.size()), nullptr, &rc);
            const bool whole = rc.ulParam2 == contents[i].size() &&
                               std::memcmp(out.data(), contents[i].data(), contents[i].size()) == 0;
            RCSTRUCT rcClose{};
            const LONG close = ZarUdiCloseObject(h, pAcc, 0, nullptr, &rcClose);
            if (read != 0 || !whole || close != 0)
                return "read " + std::to_string(read) + (whole ? "" : " (not whole)") + ", close " +
                       std::to_string(close) + " of part " + std::to_string(i);
            ++*pOpens;
        }
    } while (Clock::now() < until);
    return {};
}

// A session of the administrator's, or null with *why.
SIMSESSION *Logon(const char *password, std::string *why)
{
    RCSTRUCT rc{};
    if (ZarUdiLogon(kLibrary, kApplication, kAdmin, password, nullptr, nullptr, nullptr, FM_SESSION_LIGHT, nullptr,
                    &rc) != 0) {
        *why = "logon " + std::to_string(rc.ulExtRC);
        return nullptr;
    }
    auto *h = reinterpret_cast<SIMSESSION *>(rc.ulParam1);
    if (rc.ulParam2) {
        RCSTRUCT frc{};
        (void)ZarUdiFree(h, reinterpret_cast<void *>(rc.ulParam2), &frc);
    }
    return h;
}

// Before the tests run: a process started as a client of the case does only
// that; it writes its number of opens to the file its setting names.
const bool kChildRun = [] {
    const char *spec = std::getenv(kChildSetting);
    const char *pw = std::getenv(kPasswordSetting);
    if (!spec || !*spec || !pw)
        return false;
    std::istringstream in(spec);
    std::string counts;
    double seconds = 0;
    in >> counts >> seconds;
    std::vector<std::string> items;
    for (std::string id; in >> id;)
        items.push_back(id);
    std::string why;
    SIMSESSION *h = Logon(pw, &why);
    if (!h) {
        std::fprintf(stderr, "%s\n", why.c_str());
        _exit(2);
    }
    long opens = 0;
    why = OpenRounds(h, items, seconds, &opens);
    std::ofstream(counts) << opens << "\n";
    RCSTRUCT off{};
    const LONG logoff = ZarUdiLogoff(h, nullptr, &off);
    if (!why.empty())
        std::fprintf(stderr, "%s\n", why.c_str());
    _exit(!why.empty() ? 1 : logoff != 0 ? 3 : 0);
}();

// The element store's taken slots, as a process of the workstation sees them.
int TakenSlots()
{
    LSTSESSION *store = nullptr;
    if (lcst::LstConnectListMgr("KQZCACHE", "FOSAMECT", nullptr, 0, &store) != NO_ERROR)
        return -1;
    lcst::StoreUsage usage;
    const APIRET rc = lcst::QueryStoreUsage(store, &usage);
    (void)lcst::LstDisconnectListMgr(store);
    return rc == NO_ERROR ? static_cast<int>(usage.taken) : -1;
}

class SamePartsSystem : public SystemTest {
protected:
    void SetUp() override
    {
        options_.processors = 4;
        SystemTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(StoreParts());
    }

    // Sends the open request and reads its first reply: its library code.
    static unsigned long Send(PLIBSESSION s)
    {
        ULONG number = 0;
        if (const uint16_t rc = LibEndRequest(s, 0, 0, 0, 0, LC_REPLY_MODE_RELEASE, 0, 0, &number); rc != 0)
            return rc;
        LSTELEMHANDLE *response = nullptr;
        if (const uint16_t rc = LibGetResponse(s, number, LC_RESPONSE_WAIT_MS, &response); rc != 0)
            return rc;
        uint16_t code = 0;
        int32_t lib = 0, sql = 0, os = 0, cache = 0, iso = 0;
        const uint16_t rc = LibGetReplyInfo(response, 1, &code, &lib, &sql, &os, &cache, &iso, nullptr, nullptr);
        (void)LibFreeItemPart(s, LIB_PART_FREE_FORCE, response);
        return rc != 0 ? rc : static_cast<unsigned long>(lib);
    }
    // A document for each part, stored through the library client.
    void StoreParts()
    {
        PLIBSESSION s = nullptr;
        ASSERT_EQ(LibStartSession("", "", "", "", 0, 0, &s, 0), 0);
        ASSERT_EQ(LibChooseLibrary(s, kLibrary, kApplication, kAdmin, system_.adminPassword().c_str(), 0, nullptr, 0,
                                   nullptr, nullptr),
                  0);
        ASSERT_EQ(LibConnectLibrary(s, LC_CONNECT_PRIORITY), 0) << system_.Logs();
        for (int i = 0; i < kParts; ++i) {
            char id[LIB_ITEMID_BUFFER] = {};
            ASSERT_EQ(LibStoreItemOnly(s, nullptr, kDocument, id), 0);
            ASSERT_EQ(LibEndTransaction(s, LC_END_COMMIT), 0);
            ASSERT_EQ(Send(s), 0u);
            const Bytes bytes = PartContent(i);
            LSTELEMHANDLE *part = nullptr;
            void *storage = nullptr;
            ASSERT_EQ(LibAllocateItemPart(s, static_cast<ULONG>(bytes.size()), LIB_PART_KIND_STORE, 0, &part), 0);
            ASSERT_EQ(LibXtractItemPartStorage(part, &storage), 0);
            std::memcpy(storage, bytes.data(), bytes.size());
            char rep[9] = {};
            std::strncpy(rep, kRep, 8);
            ASSERT_EQ(LibStoreItemPart(s, kNewPart, id, rep, 1, static_cast<ULONG>(bytes.size()), part, nullptr), 0);
            ASSERT_EQ(LibEndTransaction(s, LC_END_COMMIT), 0);
            ASSERT_EQ(Send(s), 0u) << system_.Logs();
            items_.push_back(id);
        }
        EXPECT_EQ(LibDisconnectLibrary(s), 0);
        EXPECT_EQ(LibEndSession(s), 0);
    }
    std::vector<std::string> items_;
};

TEST_P(SamePartsSystem, EightProcessesOpenTheSamePartsAtOnceAndTheStoresSlotsComeBack)
{
    (void)kChildRun;
    const char *length = std::getenv(kLengthSetting);
    const double seconds = length && *length ? std::atof(length) : kDefaultSeconds;
    const int before = TakenSlots();
    ASSERT_GE(before, 0);
    setenv(kPasswordSetting, system_.adminPassword().c_str(), 1);
    std::vector<pid_t> children;
    std::vector<std::string> counts;
    for (int i = 0; i < kProcesses; ++i) {
        counts.push_back(system_.root() + "/WORK/fosame." + std::to_string(i));
        std::string spec = counts.back() + " " + std::to_string(seconds);
        for (const std::string &id : items_)
            spec += " " + id;
        const pid_t pid = fork();
        if (pid == 0) {
            setenv(kChildSetting, spec.c_str(), 1);
            execl("/proc/self/exe", "fo_sameparts_system_test", static_cast<char *>(nullptr));
            _exit(127);
        }
        ASSERT_GT(pid, 0);
        children.push_back(pid);
    }
    unsetenv(kPasswordSetting);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "client " << pid << " status " << status;
    }
    long opens = 0;
    for (const std::string &f : counts) {
        long n = 0;
        std::ifstream(f) >> n;
        EXPECT_GT(n, 0) << f;
        opens += n;
    }
    RecordProperty("opens", static_cast<int>(opens));
    std::printf("%ld opens of %d parts by %d processes in %.0f s\n", opens, kParts, kProcesses, seconds);
    EXPECT_EQ(TakenSlots(), before) << "the element store's slots";
}

INSTANTIATE_TEST_SUITE_P(Backends, SamePartsSystem, KQZ_SYSTEM_BACKENDS, BackendCaseName);

// The staging area holds two of the three parts, not all three. The
// destager passes a moment apart (the object server's KQZLBSPASSWAIT), so
// that the parts are destaged as soon as they are stored; the purger runs
// not by the clock but when the destager has destaged a batch and when a
// store or a copy into staging passes the start percentage, and deletes the
// staged copies while the parts are opened. The destager may be held at one
// step of its first destage (KQZLBSPAUSEAT), until the test lets it go.
class StagingSystem : public SamePartsSystem {
protected:
    static constexpr double kStagingSize = 110000, kStartShare = 0.9;
    static constexpr const char *kPassWaitMs = "200";

    void SetUp() override
    {
        Prepare(nullptr);
        SamePartsSystem::SetUp();
    }
    void Prepare(const char *heldAt)
    {
        options_.objectSql = {"UPDATE BASE_STAGING SET STA_SIZE = " + std::to_string(kStagingSize) +
                                  ", STA_PERCENTSTART = " + std::to_string(static_cast<int>(kStartShare * 100)),
                              "UPDATE BASE_CONTROL SET CTL_PURGEINTERVAL = 0, CTL_DESTAGEINTERVAL = 1"};
        options_.env = {{kPassWaitSetting, kPassWaitMs}};
        if (heldAt)
            options_.env.push_back({kPauseSetting, heldAt});
    }
    // A fresh system whose destager is held at the step, with the parts stored.
    void Restart(const char *heldAt)
    {
        system_.Stop();
        items_.clear();
        Prepare(heldAt);
        std::string why;
        ASSERT_TRUE(system_.Start(options_, &why)) << why << "\n" << system_.Logs();
        ASSERT_NO_FATAL_FAILURE(StoreParts());
    }
    // The marker a held destager waits on.
    std::string Marker(const char *step) const { return system_.root() + "/LOG/" + kPauseSetting + "." + step; }
    // The staging area's files: their bytes, and those read-only or under a work name.
    struct Staged {
        uintmax_t bytes = 0;
        int readOnly = 0, working = 0;
    };
    Staged Staging() const
    {
        Staged out;
        for (const std::string &f : system_.StagedFiles()) {
            std::error_code ec;
            out.bytes += fs::file_size(f, ec);
            out.readOnly += (fs::status(f, ec).permissions() & fs::perms::owner_write) == fs::perms::none;
            out.working += f.find('!') != std::string::npos;
        }
        return out;
    }
    static bool WaitFor(const std::function<bool()> &done)
    {
        const auto until = Clock::now() + std::chrono::seconds(kWaitSeconds);
        while (!done()) {
            if (Clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    static constexpr const char *kPauseSetting = "KQZLBSPAUSEAT", *kPassWaitSetting = "KQZLBSPASSWAIT";
    static constexpr int kWaitSeconds = 60;
};

// The destager's steps at which it is held: after the rename (the row says
// staged) and after its commit (the row says archived).
constexpr const char *kHeldSteps[] = {"renamed", "committed"};

// The first system is held at the first step.
class HeldStagingSystem : public StagingSystem {
protected:
    void SetUp() override
    {
        Prepare(kHeldSteps[0]);
        SamePartsSystem::SetUp();
    }
};

// The destager takes a part's staged file under its work name before it
// copies it to the volume and gives the name back after its commit: a part
// opened while the destager holds it at either step is delivered whole, and
// so it is once the destager has finished.
TEST_P(HeldStagingSystem, APartIsDeliveredWholeWhileTheDestagerHoldsItsStagedFile)
{
    for (const char *step : kHeldSteps) {
        SCOPED_TRACE(step);
        if (step != kHeldSteps[0]) {
            ASSERT_NO_FATAL_FAILURE(Restart(step));
        }
        const std::string marker = Marker(step);
        ASSERT_TRUE(WaitFor([&] { return fs::exists(marker); })) << "the destager did not reach the step\n"
                                                                 << system_.Logs();
        EXPECT_EQ(Staging().working, 1) << "one staged file under its work name";
        std::string why;
        SIMSESSION *h = Logon(system_.adminPassword().c_str(), &why);
        ASSERT_NE(h, nullptr) << why;
        long opens = 0;
        EXPECT_EQ(OpenRounds(h, items_, 0, &opens), "") << "while the destager holds a part";
        fs::remove(marker);
        EXPECT_TRUE(WaitFor([&] {
            const Staged now = Staging();
            return now.readOnly == 0 && now.working == 0;
        })) << "staged files read-only: "
            << Staging().readOnly << ", under a work name: " << Staging().working;
        EXPECT_EQ(OpenRounds(h, items_, 0, &opens), "") << "once the destager has finished";
        RCSTRUCT off{};
        EXPECT_EQ(ZarUdiLogoff(h, nullptr, &off), 0);
        if (HasFailure())
            return;
    }
}

// Once the parts are destaged, the purger deletes their staged copies while
// they are opened again and again, each opening from the volume copying the
// part back into staging: every open delivers the part whole, and the purger
// leaves the staging area below its start percentage, started by the
// destager's command to the monitor and by the copies.
TEST_P(StagingSystem, PartsArePurgedWhileTheyAreOpenedAndEveryOpenDeliversThemWhole)
{
    ASSERT_TRUE(WaitFor([&] { return Staging().readOnly == 0; })) << "the parts were not destaged\n" << system_.Logs();
    std::string why;
    SIMSESSION *h = Logon(system_.adminPassword().c_str(), &why);
    ASSERT_NE(h, nullptr) << why;
    long opens = 0;
    EXPECT_EQ(OpenRounds(h, items_, kDefaultSeconds, &opens), "");
    RCSTRUCT off{};
    EXPECT_EQ(ZarUdiLogoff(h, nullptr, &off), 0);
    EXPECT_TRUE(WaitFor([&] { return static_cast<double>(Staging().bytes) < kStagingSize * kStartShare; }))
        << "staged: " << Staging().bytes << " bytes";
    EXPECT_EQ(Staging().working, 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, StagingSystem, KQZ_SYSTEM_BACKENDS, BackendCaseName);
INSTANTIATE_TEST_SUITE_P(Backends, HeldStagingSystem, KQZ_SYSTEM_BACKENDS, BackendCaseName);

} // namespace
} // namespace kqz::syskit
