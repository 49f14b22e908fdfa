/*
 * The simulated broker on a copy of the sample library: started on demand
 * by the first call, logged on as the INI's user with the password of the
 * logon file, running only its service module's listed routines; and the
 * program's logon-file modes, which never take a password from the command
 * line.
 */
#include "wfsystem.h"

#include "kqzowfbk.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kqz/bytes.h"
#include "kqz/dos_mem.h"
#include "kqz/dos_sem.h"
#include "kqz/kqzroot.h"
#include "kqz/win.h"
#include "kqz/win_driver.h"
#include "kqz/win_menu.h"

namespace kqz::syskit {
namespace {

using Broker = WorkflowSystem;

TEST_F(Broker, StartsOnDemandAndServesOnlyListedRoutines)
{
    char user[QHL_USERID_SIZE] = "x";
    ASSERT_EQ(QHLGETQMUSERID(user), 0u) << Log() << system_.Logs();
    EXPECT_STREQ(user, kAdmin);
    std::string log = Log();
    EXPECT_NE(log.find("Waiting for the Simulated SBM task to start."), std::string::npos) << log;
    EXPECT_NE(log.find("successfully logged onto"), std::string::npos) << log;

    struct CallCase {
        const char *broker, *service, *function;
        uint32_t input, capacity;
        uint32_t rc, serviceRc, replied;
    };
    const std::string longFunction(29, 'F');
    const CallCase cases[] = {
        {"KQZOWFBK", "KQZOWFSV", "GETQMUSERIDSRV", 0, 9, 0, 0, 9},
        {"OTHERBRK", "KQZOWFSV", "GETQMUSERIDSRV", 4, 9, 20, 0, 9},
        {"KQZOWFBK", "KQZOWFSV", longFunction.c_str(), 4, 9, 21, 0, 9},
        {"KQZOWFBK", "TOOLONGSV", "GETQMUSERIDSRV", 4, 9, 21, 0, 9},
        {"KQZOWFBK", "KQZOWFSV", "NOSUCHSRV", 4, 9, 0, 8, 0},
        // A routine that exists in the module's code but not in its table.
        {"KQZOWFBK", "KQZOWFSV", "Service_Init", 4, 9, 0, 8, 0},
        // Another module is never loaded at request time: KQZOWFSV serves.
        {"KQZOWFBK", "KQZOWFRC", "GETQMUSERIDSRV", 4, 9, 0, 0, 9},
        // A reply larger than the capacity is cut.
        {"KQZOWFBK", "KQZOWFSV", "GETQMUSERIDSRV", 4, 3, 0, 0, 3},
        {"KQZOWFBK", "KQZOWFSV", "FREESHAREDMEMSRV", 7, 0, 0, 902, 0},
        // A block the broker holds no access to: the system's code.
        {"KQZOWFBK", "KQZOWFSV", "FREESHAREDMEMSRV", 8, 0, 0, ERROR_INVALID_BLOCK, 0},
    };
    for (const CallCase &c : cases) {
        uint8_t in[8] = {};
        char out[16] = {};
        uint32_t cb = c.capacity, src = 77;
        uint32_t rc = SbmCallService(c.broker, c.service, c.function, in, c.input, out, &cb, &src, 30000);
        EXPECT_EQ(rc, c.rc) << c.service << " " << c.function;
        EXPECT_EQ(src, c.serviceRc) << c.service << " " << c.function;
        EXPECT_EQ(cb, c.replied) << c.service << " " << c.function;
        if (c.rc == 0 && c.serviceRc == 0) {
            EXPECT_EQ(std::string(out, std::min<uint32_t>(cb, 8)), std::string(kAdmin).substr(0, cb));
        }
    }
    log = Log();
    EXPECT_NE(log.find("rc=7,0 SbmCallService();Return data too large for supplied buffer."), std::string::npos);
    EXPECT_NE(log.find("Couldn't load the Service [KQZOWFRC] will use default."), std::string::npos);

    // A second broker fails at its queue.
    EXPECT_EQ(Run({}), 900u);
    EXPECT_NE(Log().find("Couldn't create the Simutated SBM Queue."), std::string::npos);
}

TEST_F(Broker, FolderItemEntriesRefuseBadIdsBeforeSending)
{
    struct IdCase {
        const char *item, *folder;
        uint32_t add, remove;
        const char *text;
    };
    const std::string id15(15, 'A'), id16(16, 'A'), id17(17, 'A'), other(16, 'B');
    const IdCase cases[] = {
        {id15.c_str(), other.c_str(), 907, 907, "Exit, invalid ItemID."},
        {id17.c_str(), other.c_str(), 907, 907, "Exit, invalid ItemID."},
        {nullptr, other.c_str(), 907, 907, "Exit, invalid ItemID."},
        {id16.c_str(), id15.c_str(), 908, 908, "Exit, invalid FolderID."},
        {id16.c_str(), id16.c_str(), 907, 0, "Exit, ItemID and FolderID CANNOT be identical."},
    };
    for (const IdCase &c : cases) {
        EXPECT_EQ(QHLADDFOLDERITEM(c.item, c.folder), c.add) << c.text;
        if (c.remove) {
            EXPECT_EQ(QHLREMOVEFOLDERITEM(c.item, c.folder), c.remove) << c.text;
        }
        EXPECT_NE(Log().find(c.text), std::string::npos) << c.text;
    }
    // Nothing was sent: no broker was started.
    PID owner = 0;
    HQUEUE q = 0;
    EXPECT_EQ(DosOpenQueue(&owner, &q, SBM_QUEUE_NAME), ERROR_QUE_NAME_NOT_EXIST);
    // An item the library does not know.
    EXPECT_EQ(QHLREMOVEFOLDERITEM(id16.c_str(), other.c_str()) >= 900, true) << Log();
}

TEST_F(Broker, LogonFileModesNeverTakeAPasswordFromTheCommandLine)
{
    const fs::path file = fs::path(system_.root()) / "U1.LGN";
    EXPECT_NE(Run({"U1", "SECRET"}), 0u);
    EXPECT_FALSE(fs::exists(file));
    const fs::path pwfile = fs::path(system_.root()) / "pw.txt";
    std::ofstream(pwfile) << "HUSH\n";
    fs::permissions(pwfile, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_NE(Run({"U1", pwfile.c_str()}), 0u) << "a password file others may read";
    EXPECT_FALSE(fs::exists(file));
    fs::permissions(pwfile, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(Run({"U1", pwfile.c_str()}), 0u);
    char back[9] = {};
    ASSERT_EQ(ProcessLogonFile("U1", back, 0), 0u);
    EXPECT_STREQ(back, "HUSH");
    EXPECT_EQ(Run({"U1", "ReturnPassword"}), 0u);
    const std::string log = Log();
    EXPECT_NE(log.find("Return from logon file process, UserId [U1]"), std::string::npos);
    EXPECT_EQ(log.find("HUSH"), std::string::npos) << "the password is never logged";
}

} // namespace
} // namespace kqz::syskit

namespace kqz::syskit {
namespace {

class ServiceCall : public WorkflowSystem {
protected:
    ServiceCall() { extraIni_ = "UserService=WFTESTSV\n"; }
    // ECHOSRV or SLEEPSRV of the test's service module: a reply of want bytes.
    uint32_t Echo(const char *function, const std::string &body, uint32_t want, std::string *out, uint32_t capacity,
                  uint32_t timeout, uint32_t *serviceRc)
    {
        std::string in(8, '\0');
        const uint32_t pid = DosQueryPid();
        std::memcpy(&in[0], &pid, 4);
        std::memcpy(&in[4], &want, 4);
        in += body;
        std::string buf(capacity, '\0');
        uint32_t cb = capacity;
        uint32_t rc = SbmCallService(SBM_BROKER_NAME, "WFTESTSV", function, in.data(), static_cast<uint32_t>(in.size()),
                                     buf.data(), &cb, serviceRc, timeout);
        *out = buf.substr(0, cb);
        return rc;
    }
    // A routine of the test's service module that takes a name after the
    // process id: the service code, the reply into out (cb bytes at most).
    uint32_t ByName(const char *function, const char *name, uint8_t *out, uint32_t cb)
    {
        std::string in(4, '\0');
        const uint32_t pid = DosQueryPid();
        std::memcpy(&in[0], &pid, 4);
        in += name;
        in += '\0';
        uint32_t src = 1;
        EXPECT_EQ(SbmCallService(SBM_BROKER_NAME, "WFTESTSV", function, in.data(), static_cast<uint32_t>(in.size()),
                                 out, &cb, &src, 60000),
                  0u)
            << Log();
        return src;
    }
};

TEST_F(ServiceCall, RepliesComeBackWholeOrCut)
{
    struct EchoCase {
        size_t body;
        uint32_t want, capacity;
        size_t got;
    };
    const EchoCase cases[] = {
        {531, 539, 539, 539}, // a block of 606 bytes
        {20, 0, 9, 0},        // no reply: the length is 0
        {592, 600, 10, 10},   // more than the capacity: cut
    };
    for (const EchoCase &c : cases) {
        std::string out;
        uint32_t src = 1;
        const std::string body(c.body, 'e');
        ASSERT_EQ(Echo("ECHOSRV", body, c.want, &out, c.capacity, 60000, &src), 0u) << Log() << system_.Logs();
        EXPECT_EQ(src, 0u);
        EXPECT_EQ(out.size(), c.got);
        EXPECT_EQ(out, std::string(c.got, 'e'));
    }
    EXPECT_NE(Log().find("rc=7,0 SbmCallService();Return data too large for supplied buffer."), std::string::npos);
}

// A request's block holds its own input and nothing of an earlier reply,
// even where the earlier call's block had the same size.
TEST_F(ServiceCall, ARequestSeesNothingOfTheLastReply)
{
    std::string out;
    uint32_t src = 1;
    ASSERT_EQ(Echo("ECHOSRV", std::string(8, 'e'), 600, &out, 600, 60000, &src), 0u) << Log();
    ASSERT_EQ(out, std::string(600, 'e'));
    ASSERT_EQ(Echo("DIRTSRV", "", 0, &out, 600, 60000, &src), 0u) << Log();
    EXPECT_EQ(src, 0u) << "bytes left over from the echo";
    EXPECT_EQ(out, "");
}

TEST_F(ServiceCall, ATimedOutCallLeavesBothSidesWhole)
{
    std::string out;
    uint32_t src = 1;
    ASSERT_EQ(Echo("ECHOSRV", "warm", 4, &out, 16, 60000, &src), 0u) << Log() << system_.Logs();
    // Another service keeps the caller's time-out.
    EXPECT_EQ(Echo("SLEEPSRV", "late", 4, &out, 16, 200, &src), 4u);
    DosSleep(2500);
    const std::string log = Log();
    EXPECT_NE(log.find("SLEEPSRV();Echo of 4"), std::string::npos) << "the routine still ends\n" << log;
    EXPECT_NE(log.find("Error can't open event semaphore."), std::string::npos) << log;
    // The broker goes on serving, and the late reply reached no one.
    ASSERT_EQ(Echo("ECHOSRV", "next", 8, &out, 16, 60000, &src), 0u);
    EXPECT_EQ(out, "nextnext");
}

struct ConcurrentCase {
    const char *mode; // of the caller program
    int processes;
    const char *record; // the record each call writes, after the process id
};

void PrintTo(const ConcurrentCase &c, std::ostream *os)
{
    *os << c.processes << " processes, " << c.mode;
}

class ConcurrentCalls : public ServiceCall, public ::testing::WithParamInterface<ConcurrentCase> {};

// Each call is answered rightly, and each routine's record carries its own
// caller's process id: the user service module's and KQZOWFSV's frame.
TEST_P(ConcurrentCalls, AreEachAnsweredRightly)
{
    const ConcurrentCase &c = GetParam();
    std::string out;
    uint32_t src = 1;
    ASSERT_EQ(Echo("ECHOSRV", "warm", 4, &out, 16, 60000, &src), 0u) << Log() << system_.Logs();
    std::vector<PID> callers;
    for (int i = 0; i < c.processes; ++i) {
        const std::string tag = "P" + std::to_string(i);
        const char *args[] = {"10", tag.c_str(), c.mode, nullptr};
        char fail[100] = "";
        RESULTCODES res{};
        ASSERT_EQ(DosExecPgm(fail, sizeof fail, EXEC_ASYNC, args, nullptr, &res, KQZ_WF_CALLER), NO_ERROR);
        callers.push_back(res.codeTerminate);
    }
    for (PID pid : callers) {
        RESULTCODES res{};
        PID who = 0;
        ASSERT_EQ(DosWaitChild(DCWA_PROCESS, DCWW_WAIT, &res, &who, pid), NO_ERROR);
        EXPECT_EQ(res.codeTerminate, TC_EXIT);
        EXPECT_EQ(res.codeResult, 0u) << "wrong answers";
    }
    const std::string log = Log();
    for (PID pid : callers) {
        char word[96];
        std::snprintf(word, sizeof word, "MISC %.4X rc=0,0 %s", pid, c.record);
        size_t n = 0;
        for (size_t at = log.find(word); at != std::string::npos; at = log.find(word, at + 1))
            ++n;
        EXPECT_EQ(n, 10u) << word;
    }
}

INSTANTIATE_TEST_SUITE_P(Modules, ConcurrentCalls,
                         ::testing::Values(ConcurrentCase{"echo", 5, "ECHOSRV();Echo of"},
                                           ConcurrentCase{"frame", 3, "FREESHAREDMEMSRV();Entry\n"}),
                         [](const ::testing::TestParamInfo<ConcurrentCase> &i) {
                             return std::string(i.param.mode) == "echo" ? "UserServiceModule" : "ServiceModuleFrame";
                         });

// Requests one after another are served by threads the broker keeps: a
// routine that named its caller for its thread leaves no name to the
// requests after it, whose records carry the broker's own process id.
TEST_F(ServiceCall, ARequestAfterAnotherNamesNoEarlierCaller)
{
    std::string out;
    uint32_t src = 1;
    ASSERT_EQ(Echo("STAMPSRV", "", 0, &out, 16, 60000, &src), 0u) << Log();
    ASSERT_EQ(src, 0u);
    constexpr int kMarks = 5;
    for (int i = 0; i < kMarks; ++i) {
        ASSERT_EQ(Echo("MARKSRV", "", 0, &out, 16, 60000, &src), 0u) << Log();
        EXPECT_EQ(src, 0u);
    }
    PID broker = 0;
    HQUEUE q = 0;
    ASSERT_EQ(DosOpenQueue(&broker, &q, SBM_QUEUE_NAME), NO_ERROR);
    DosCloseQueue(q);
    auto records = [&](const char *what, PID pid) {
        char word[96];
        std::snprintf(word, sizeof word, "MISC %.4X rc=0,0 %s", pid, what);
        const std::string log = Log();
        size_t n = 0;
        for (size_t at = log.find(word); at != std::string::npos; at = log.find(word, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(records("STAMPSRV();Stamped", DosQueryPid()), 1u) << Log();
    EXPECT_EQ(records("MARKSRV();Mark", broker), static_cast<size_t>(kMarks)) << Log();
    EXPECT_EQ(records("MARKSRV();Mark", DosQueryPid()), 0u);
}

// Content classes are found by their exact names, from a table the broker builds once.
TEST_F(ServiceCall, ContentClassesByTheirExactNames)
{
    struct {
        const char *name;
        uint32_t rc;
    } cases[] = {{"TIFF", 0}, {"tiff", 921}, {"TIF", 921}, {"TEXT", 0}, {"NOSUCH", 921}};
    std::set<int> ids;
    for (auto &c : cases) {
        uint8_t out[2] = {};
        EXPECT_EQ(ByName("CCSRV", c.name, out, sizeof out), c.rc) << c.name << "\n" << Log();
        const int id = out[0] | (out[1] << 8);
        if (c.rc == 0) {
            EXPECT_NE(id, 0) << c.name;
            ids.insert(id);
        } else {
            EXPECT_EQ(id, 0) << c.name;
        }
    }
    EXPECT_EQ(ids.size(), 2u) << "two classes, two ids";
    const std::string log = Log();
    EXPECT_NE(log.find("Item#  ClassID  Name      Description"), std::string::npos) << log;
    EXPECT_EQ(log.find("Item#  ClassID"), log.rfind("Item#  ClassID")) << "built once";
    EXPECT_NE(log.find("Exit - Specified Content Class [tiff] is UNSUPPORTED or NOT FOUND"), std::string::npos);
}

// An index class's storage record names the collection its parts go to,
// when an object server stores it: the sample's archive class has a
// collection of the administrator's object server, its other classes the
// library's reserved one, which no object server stores (a part filed there
// would be refused with 8107, so the record names none).
TEST_F(ServiceCall, StorageRecordsOfIndexClasses)
{
    struct {
        const char *name;
        uint32_t rc;
        const char *collection;
    } cases[] = {
        {"Customer archive", 0, "WXN.CLLCT002"},
        {"Case files", 8107, ""},
        {"Invoices", 8107, ""},
        {"case files", 905, ""},
    };
    for (auto &c : cases) {
        uint8_t out[SMSRECORD_SIZE] = {};
        EXPECT_EQ(ByName("SMSSRV", c.name, out, sizeof out), c.rc) << c.name << "\n" << Log();
        EXPECT_EQ(bytes::GetLe32(out), SMSRECORD_SIZE);
        const std::string collection(reinterpret_cast<const char *>(out + 8));
        EXPECT_EQ(collection, c.collection) << c.name;
    }
    EXPECT_NE(Log().find("is not stored."), std::string::npos) << Log();
}

class KernelRoute : public WorkflowSystem {
protected:
    KernelRoute() { extraIni_ = "UsingSBM=1\nReqTimeout=0\n"; }
};

TEST_F(KernelRoute, EveryCallGoesToTheOutsideKernel)
{
    uint8_t in[4] = {};
    char out[64] = {};
    uint32_t cb = sizeof out, src = 0;
    EXPECT_EQ(SbmCallService(SBM_BROKER_NAME, SBM_SERVICE_NAME, "GETQMUSERIDSRV", in, 4, out, &cb, &src, 30000), 9u);
    EXPECT_NE(Log().find("Couldn't load the SBM Kernel module."), std::string::npos);
    // Nothing is kept after a failure: the module put in place is found next time.
    const fs::path dll = fs::path(system_.root()) / "DLL";
    fs::create_directories(dll);
    fs::permissions(dll, fs::perms::owner_all);
    fs::copy_file(KQZ_WF_KERNEL, dll / "ZODA3RAD.so", fs::copy_options::overwrite_existing);
    fs::permissions(dll / "ZODA3RAD.so", fs::perms::owner_all);
    cb = sizeof out;
    ASSERT_EQ(SbmCallService("ANYBRKR", SBM_SERVICE_NAME, "GETQMUSERIDSRV", in, 4, out, &cb, &src, 30000), 0u);
    EXPECT_EQ(src, 4242u);
    // The INI's time-out (0: no limit) replaces the caller's for KQZOWFSV, and the broker's name is the kernel's affair.
    EXPECT_STREQ(out, "ANYBRKR/KQZOWFSV/GETQMUSERIDSRV/0");
    cb = sizeof out;
    ASSERT_EQ(SbmCallService("ANYBRKR", "OTHER", "F", in, 4, out, &cb, &src, 30000), 0u);
    EXPECT_STREQ(out, "ANYBRKR/OTHER/F/30000");
    // No broker was started.
    PID owner = 0;
    HQUEUE q = 0;
    EXPECT_EQ(DosOpenQueue(&owner, &q, SBM_QUEUE_NAME), ERROR_QUE_NAME_NOT_EXIST);
}

} // namespace
} // namespace kqz::syskit

namespace kqz::syskit {
namespace {

// Position of each text in the log, in the order given; npos for a missing one.
std::vector<size_t> Positions(const std::string &log, const std::vector<std::string> &texts)
{
    std::vector<size_t> at;
    for (const std::string &t : texts)
        at.push_back(log.find(t));
    return at;
}

TEST_F(Broker, ClosingItsTaskListEntryEndsItInOrder)
{
    setenv(WDRV_SETTING, "1", 1);
    char user[QHL_USERID_SIZE] = "";
    QHLGETQMUSERID(user);
    unsetenv(WDRV_SETTING);
    ASSERT_STREQ(user, kAdmin) << Log();
    PID owner = 0;
    HQUEUE q = 0;
    ASSERT_EQ(DosOpenQueue(&owner, &q, SBM_QUEUE_NAME), NO_ERROR);
    DosCloseQueue(q);
    HWND frame = 0;
    ASSERT_EQ(WinDrvFindWindow(0, "#1", WDRV_ANY_ID, SBM_PROGRAM_NAME, 0, 30000, &frame), NO_ERROR);
    APIRET rc = WinDrvChooseMenu(frame, SC_CLOSE);
    EXPECT_TRUE(rc == NO_ERROR || rc == WDRV_ENDED) << rc;
    for (int i = 0; i < 200 && DosProcessAlive(owner); ++i)
        DosSleep(50);
    EXPECT_FALSE(DosProcessAlive(owner));
    const std::string log = Log();
    const std::vector<std::string> order = {"SBM Queue processing thread ending.",
                                            "Terminating Client Application configuration.",
                                            "Logoff from Library Server [" + std::string(kLibrary) + "]",
                                            "ZIVOV Service terminating.",
                                            "ZIVOV Broker terminating.",
                                            "Simulated SBM task ending."};
    std::vector<size_t> at = Positions(log, order);
    for (size_t i = 0; i < at.size(); ++i) {
        EXPECT_NE(at[i], std::string::npos) << order[i] << "\n" << log;
        if (i) {
            EXPECT_LT(at[i - 1], at[i]) << order[i];
        }
    }
}

struct StartFailure {
    const char *ini;    // lines added to the INI
    bool keepLogonFile; // the administrator's logon file stays
    const char *record; // the log record that names the step
};

void PrintTo(const StartFailure &c, std::ostream *os)
{
    *os << c.record;
}

class BrokerStart : public WorkflowSystem, public ::testing::WithParamInterface<StartFailure> {
protected:
    BrokerStart() { extraIni_ = GetParam().ini; }
};

// Each failed start ends the program with 900, and the caller that started
// it logs that code and answers 17.
TEST_P(BrokerStart, FailsWith900AndNamesTheStep)
{
    const StartFailure &c = GetParam();
    if (!c.keepLogonFile)
        fs::remove(fs::path(system_.root()) / (std::string(kAdmin) + ".LGN"));
    setenv("KQZBOXANSWERS", "2500=2", 1); // a logon dialog that is shown is cancelled
    uint8_t in[4] = {};
    char out[16];
    uint32_t cb = sizeof out, src = 0;
    EXPECT_EQ(SbmCallService(SBM_BROKER_NAME, SBM_SERVICE_NAME, "GETQMUSERIDSRV", in, 4, out, &cb, &src, 30000), 17u);
    setenv("KQZBOXANSWERS", "2500=0", 1);
    const std::string log = Log();
    EXPECT_NE(log.find(c.record), std::string::npos) << log;
    EXPECT_NE(log.find("Simulated SBM task ended with code 900."), std::string::npos) << log;
    EXPECT_NE(log.find("Couldn't open the Simulated SBM queue."), std::string::npos) << log;
    // An entry passes the code on, and its exit record shows it.
    const std::string item(16, 'A'), folder(16, 'B');
    setenv("KQZBOXANSWERS", "2500=2", 1);
    EXPECT_EQ(QHLREMOVEFOLDERITEM(item.c_str(), folder.c_str()), 17u);
    setenv("KQZBOXANSWERS", "2500=0", 1);
    EXPECT_NE(Log().find("rc=17,0 QHLREMOVEFOLDERITEM();Exit"), std::string::npos);
}

std::string StartFailureName(const ::testing::TestParamInfo<StartFailure> &i)
{
    const char *names[] = {"MissingUserService", "UserServiceNotAPlainName", "LogonFails"};
    return names[i.index];
}

INSTANTIATE_TEST_SUITE_P(
    Steps, BrokerStart,
    ::testing::Values(StartFailure{"UserService=NOSUCHSV\n", true, "Couldn't load the User DLL module [NOSUCHSV]."},
                      StartFailure{"UserService=../BAD\n", true, "Couldn't load the User DLL module [../BAD]."},
                      StartFailure{"", false, "Error from Service Logon procedure."}),
    StartFailureName);

} // namespace
} // namespace kqz::syskit

namespace kqz::syskit {
namespace {

using Folders = WorkflowSystem;

struct CreateCase {
    const char *name;
    const char *className;
    std::vector<std::pair<std::string, std::string>> pairs;
    uint32_t rc;
    const char *logged; // a text of the case's records ("" none)
};

TEST_F(Folders, CreationChecksClassAndAttributesBeforeCreating)
{
    const std::string class32(32, 'C'), class33(33, 'C');
    const CreateCase cases[] = {
        {"no class, three pairs: class 6, nothing sent of them",
         "",
         {{"a", "1"}, {"b", "2"}, {"c", "3"}},
         0,
         "CreateFolder - IndexClass [], # of Attributes [0]."},
        {"null class", nullptr, {}, 0, ""},
        {"the class's required attribute", "Case files", {{"Case", "Pier 4"}}, 0, "Found IndexClass [Case files]"},
        {"required attribute missing", "Case files", {}, 933, "Required attribute ID ["},
        {"an attribute the class lacks", "Case files", {{"Case", "x"}, {"Nope", "y"}}, 906, ""},
        {"an attribute given twice", "Case files", {{"Case", "x"}, {"Case", "y"}}, 906, ""},
        {"names compare exactly", "Case files", {{"case", "x"}}, 906, ""},
        {"class names compare exactly", "case files", {{"Case", "x"}}, 905, "Could not find specified QM Index Class"},
        {"a class name of 32 characters is sent", class32.c_str(), {}, 905, ""},
        {"a class name of 33 characters", class33.c_str(), {}, 901, "Exit, Illegal Index ClassName length."},
    };
    for (const CreateCase &c : cases) {
        std::vector<QHLATTRPAIR> pairs;
        for (auto &[n, v] : c.pairs)
            pairs.push_back({n.c_str(), v.c_str()});
        char folder[QHL_ID_SIZE] = "x";
        uint32_t rc = QHLCREATEFOLDER(c.className, static_cast<uint16_t>(pairs.size()), pairs.data(), folder);
        EXPECT_EQ(rc, c.rc) << c.name << "\n" << Log();
        EXPECT_EQ(std::strlen(folder), rc == 0 ? 16u : 0u) << c.name;
        if (*c.logged) {
            EXPECT_NE(Log().find(c.logged), std::string::npos) << c.name;
        }
    }
    EXPECT_EQ(QHLCREATEFOLDER("Case files", 0, nullptr, nullptr), 902u);
}

TEST_F(Folders, ARequestReaching4091BytesIsNotSent)
{
    // The fixed fields (39 bytes), the pair's lengths (4), "Case" and its NUL (5), the value and its NUL.
    const std::string reaches(4091 - 39 - 4 - 5 - 1, 'v'), below(reaches.size() - 1, 'v');
    QHLATTRPAIR pair{"Case", reaches.c_str()};
    char folder[QHL_ID_SIZE];
    EXPECT_EQ(QHLCREATEFOLDER("Case files", 1, &pair, folder), 903u);
    EXPECT_NE(Log().find("rc=903,4091 QHLCREATEFOLDER();Exit, more SendBufferSize needed"), std::string::npos) << Log();
    pair.pszValue = below.c_str();
    EXPECT_NE(QHLCREATEFOLDER("Case files", 1, &pair, folder), 903u) << "one byte less is sent";
    EXPECT_NE(Log().find("CREATEFOLDERSRV();CreateFolder - IndexClass [Case files], # of Attributes [1]."),
              std::string::npos);
}

TEST_F(Folders, AnItemGoesIntoANewFolderAndComesOutAgain)
{
    char inner[QHL_ID_SIZE], outer[QHL_ID_SIZE];
    QHLATTRPAIR pair{"Case", "Outer quay"};
    ASSERT_EQ(QHLCREATEFOLDER("Case files", 1, &pair, inner), 0u) << Log();
    // A missing item is found before anything is created.
    const std::string missing = "NOSUCHITEMXXXXXX";
    EXPECT_EQ(QHLCREATEFOLDERADDITEM("Case files", 1, &pair, missing.c_str(), outer), 907u);
    EXPECT_NE(Log().find("Item [" + missing + "] does not exist"), std::string::npos);
    EXPECT_EQ(Log().find("ZarUdiCreateItem failed"), std::string::npos);
    ASSERT_EQ(QHLCREATEFOLDERADDITEM(nullptr, 0, nullptr, inner, outer), 0u) << Log();
    EXPECT_EQ(std::strlen(outer), 16u);
    EXPECT_EQ(QHLREMOVEFOLDERITEM(inner, outer), 0u) << Log();
    EXPECT_NE(Log().find("Exit, Item successfully removed from Folder."), std::string::npos);
    EXPECT_EQ(QHLADDFOLDERITEM(inner, outer), 0u) << Log();
    EXPECT_NE(Log().find("Exit, Item [" + std::string(inner) + "] added to Folder [" + outer + "]."),
              std::string::npos);
    // Ids the library does not know: codes the entries do not map pass through as the library's.
    EXPECT_GT(QHLADDFOLDERITEM(missing.c_str(), outer), 5000u) << Log();
    EXPECT_GT(QHLREMOVEFOLDERITEM(inner, missing.c_str()), 5000u) << Log();
    EXPECT_NE(Log().find("Exit, API call failed."), std::string::npos);
}

} // namespace
} // namespace kqz::syskit

namespace kqz::syskit {
namespace {

using BrokerModule = WorkflowSystem;

// The logon data a kernel supplies is used as given: neither the INI's user
// nor a logon file is read.
TEST_F(BrokerModule, LogsOnWithSuppliedDataAndOffAgain)
{
    std::ofstream(system_.root() + "/KQZOWF.INI", std::ios::trunc) << "UserId=NOBODY\nLibrary=NOWHERE\n";
    KqzWfReloadIni();
    HAB hab = WinInitialize(0);
    ASSERT_NE(hab, 0u);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    BRKINITSTRUCT init{BRKINITSTRUCT_STRUCT, 0, 0, SBM_BROKER_NAME, nullptr};
    ASSERT_EQ(Broker_Init(&init), 0u);
    ASSERT_NE(init.pSession, nullptr);
    LOGONSTRUCT supplied{};
    std::snprintf(supplied.szUserID, sizeof supplied.szUserID, "%s", kAdmin);
    std::snprintf(supplied.szServer, sizeof supplied.szServer, "%s", kLibrary);
    std::snprintf(supplied.szPassword, sizeof supplied.szPassword, "%s", system_.adminPassword().c_str());
    BRKLOGONSTRUCT logon{BRKLOGONSTRUCT_STRUCT, 0, hab, hmq, init.pSession, nullptr, 0, &supplied, LOGONSTRUCT_STRUCT};
    ASSERT_EQ(Broker_Logon(&logon), 0u) << Log();
    EXPECT_EQ(logon.pSessionOut, init.pSession);
    EXPECT_EQ(logon.cbSession, SESSIONSTRUCT_STRUCT);
    EXPECT_NE(init.pSession->logon.hSession, nullptr);
    EXPECT_STREQ(init.pSession->logon.szUserID, kAdmin);
    EXPECT_EQ(init.pSession->logon.szPassword[0], '\0') << "the password is not kept in the session";
    EXPECT_EQ(Broker_Logoff(&logon), 0u);
    EXPECT_EQ(init.pSession->logon.hSession, nullptr);
    EXITSTRUCT exit{EXITSTRUCT_STRUCT, 0, init.pSession};
    EXPECT_EQ(Broker_Exit(&exit), 0u);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    const std::string log = Log();
    EXPECT_EQ(log.find("ProcessLogonFile"), std::string::npos) << log;
    EXPECT_EQ(log.find("NOBODY"), std::string::npos) << log;
    EXPECT_NE(log.find("UserId [KQZADMIN] successfully logged onto"), std::string::npos) << log;
    EXPECT_NE(log.find("Maximum file handle not specified in INI. Default to minimal value of 60"), std::string::npos);
    EXPECT_EQ(log.find(system_.adminPassword()), std::string::npos);
}

} // namespace
} // namespace kqz::syskit

namespace kqz::syskit {
namespace {

// Requests that do not follow the rules: refused with their code, and the
// broker goes on serving.
TEST_F(Broker, RefusesWhatItCannotRunAndGoesOn)
{
    char user[QHL_USERID_SIZE] = "";
    QHLGETQMUSERID(user);
    ASSERT_STREQ(user, kAdmin) << Log();
    PID owner = 0;
    HQUEUE q = 0;
    ASSERT_EQ(DosOpenQueue(&owner, &q, SBM_QUEUE_NAME), NO_ERROR);
    struct BadBlock {
        const char *name;
        uint32_t length, capacity;
    } cases[] = {{"an input length beyond the block", 200, 0}, {"a capacity beyond the block", 0, 200}};
    for (const BadBlock &c : cases) {
        HEV hev = 0;
        ASSERT_EQ(DosCreateEventSem(nullptr, &hev, DC_SEM_SHARED, 0), NO_ERROR);
        void *pb = nullptr;
        ULONG id = 0;
        ASSERT_EQ(DosAllocIdMem(&pb, 100, &id), NO_ERROR);
        auto *b = static_cast<uint8_t *>(pb);
        bytes::PutLe32(b, hev);
        std::memcpy(b + 4, SBM_BROKER_NAME, 8);
        std::memcpy(b + 13, SBM_SERVICE_NAME, 8);
        std::memcpy(b + 22, "GETQMUSERIDSRV", 14);
        bytes::PutLe32(b + 51, c.length);
        bytes::PutLe32(b + 55, c.capacity);
        ASSERT_EQ(DosGiveSharedMem(pb, owner, 0), NO_ERROR);
        uint8_t element[4];
        bytes::PutLe32(element, id);
        ASSERT_EQ(DosWriteQueue(q, SBM_REQ_SERVICE, sizeof element, element, 0), NO_ERROR);
        ASSERT_EQ(DosWaitEventSem(hev, 30000), NO_ERROR) << c.name << " is answered";
        EXPECT_EQ(bytes::GetLe32(b + 59), 900u) << c.name;
        EXPECT_EQ(bytes::GetLe32(b + 51), 0u) << c.name;
        DosFreeMem(pb);
        DosCloseEventSem(hev);
    }
    // An unknown request code, and an end request from another process, are not obeyed.
    EXPECT_EQ(DosWriteQueue(q, 7, 0, nullptr, 0), NO_ERROR);
    EXPECT_EQ(DosWriteQueue(q, SBM_REQ_END, 0, nullptr, 0), NO_ERROR);
    DosCloseQueue(q);
    user[0] = '\0';
    QHLGETQMUSERID(user);
    EXPECT_STREQ(user, kAdmin) << "still serving";
    const std::string log = Log();
    EXPECT_NE(log.find("rc=7,0 ProcessRequest(DosReadQueue);Error - illegal queue request received."),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("rc=2,0 ProcessRequest(DosReadQueue);Error - illegal queue request received."),
              std::string::npos);
}

// The password from standard input, as the README's unattended set-up gives it.
TEST_F(Broker, TakesAPasswordFromStandardInput)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    char path[1024];
    ASSERT_EQ(KqzFindRootFile("BIN", SBM_PROGRAM_NAME, path, sizeof path), NO_ERROR);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[0], 0);
    posix_spawn_file_actions_addclose(&fa, fds[1]);
    char *argv[] = {path, const_cast<char *>("U2"), const_cast<char *>("-"), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, path, &fa, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[0]);
    ASSERT_EQ(write(fds[1], "Quay7\n", 6), 6);
    close(fds[1]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    char back[9] = {};
    ASSERT_EQ(ProcessLogonFile("U2", back, 0), 0u);
    EXPECT_STREQ(back, "Quay7");
}

} // namespace
} // namespace kqz::syskit
