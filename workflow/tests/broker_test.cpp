/*
 * The simulated broker on a copy of the sample library: started on demand
 * by the first call, logged on as the INI's user with the password of the
 * logon file, running only its service module's listed routines; and the
 * program's logon-file modes, which never take a password from the command
 * line.
 */
#include "wfsystem.h"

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
