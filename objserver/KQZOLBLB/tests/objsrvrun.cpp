// The whole object server's fixture (objsrvrun.h).
#include "objsrvrun.h"

#include <csignal>
#include <sys/wait.h>

namespace mntest {

namespace {

// The number a query on the object's name answers; names with a quote are
// never made by the tests, so one is a failure rather than a statement.
long CountNamed(const std::string &sqlHead, const std::string &name)
{
    if (name.find('\'') != std::string::npos) {
        ADD_FAILURE() << "a file name the tests never make: " << name;
        return -1;
    }
    // The head must end right at the comparison, as in "... RTRIM(CLM_OBJECTNAME) = ", because the
    // quoted name is appended as the last piece of the statement.
    return Scalar(sqlHead + "'" + name + "'");
}

// Whether a live process claims the object.
bool LiveClaim(const std::string &object)
{
    const long pid = CountNamed("SELECT CLM_PROCESS FROM BASE_CLAIMS WHERE RTRIM(CLM_OBJECTNAME) = ", object);
    // Signal 0 delivers nothing and only asks whether the process exists. The pid > 0 test has to
    // come first: kill reads 0 and negative numbers as groups of processes, and CountNamed answers
    // -1 for a name it refuses.
    return pid > 0 && kill(static_cast<pid_t>(pid), 0) == 0;
}

} // namespace

void ObjectServerRun::SetUp()
{
    MonitorTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so its outcome is
    // asked here; daemon then stays -1 and TearDown has no process to end.
    if (IsSkipped() || HasFatalFailure())
        return;
    // The installation's own processor serves the orders, not the stand-in.
    fs::remove(root + "/BIN/KQZOLBPR");
    // The purger, once started, frees every destaged part.
    ASSERT_EQ(Sql("UPDATE BASE_STAGING SET STA_PERCENTSTART = 1, STA_PERCENTSTOP = 0"), kqz::sql::kOk);
    daemonDir = root + "/daemon";
    fs::create_directories(daemonDir);
    daemon = StartDaemonStandIn(daemonDir);
    ASSERT_GT(daemon, 0) << "the daemon stand-in did not register";
}

void ObjectServerRun::TearDown()
{
    // With -1, kill would signal every process this user may signal, so a daemon that never
    // started must be skipped.
    if (daemon > 0) {
        kill(daemon, SIGKILL);
        (void)waitpid(daemon, nullptr, 0);
    }
    MonitorTest::TearDown();
}

bool ObjectServerRun::WaitCount(const std::string &sql, long n)
{
    // 1200 pauses of 100 ms make the two minutes; the queries' own time comes on top. The match is
    // exact, so a count that jumps past n is not accepted.
    for (int i = 0; i < 1200; ++i) {
        if (Scalar(sql) == n)
            return true;
        DosSleep(100);
    }
    return false;
}

PartOrder ObjectServerRun::Order(uint16_t code, const std::string &name, const std::string &bytes, char delivery)
{
    PartOrder o;
    o.code = code;
    o.name = name;
    // Any code but the store's gets the receiving key: a store of "A" names "K.A", a retrieve
    // names "R.A".
    o.key = (code == kqz::ls::Wire(kqz::ls::ObjServCode::kStore) ? "K." : "R.") + name;
    o.size = static_cast<uint32_t>(bytes.size());
    o.delivery = delivery;
    return o;
}

uint32_t ObjectServerRun::Exchange(ISOSESSION *session, const PartOrder &o)
{
    EXPECT_TRUE(SendBody(session, OrderBody(o, false)));
    return ReadReply(session, false, 120000).result;
}

ISOSESSION *ObjectServerRun::Session(const char *server)
{
    ISOSESSION *session = nullptr;
    for (int i = 0; i < 900 && Open(&session, server) != 0; ++i)
        DosSleep(100);
    return session;
}

void ObjectServerRun::StoreSettled(ISOSESSION *session, const std::map<std::string, std::string> &parts)
{
    for (const auto &[name, bytes] : parts) {
        // The part must lie in the daemon's directory before the order goes out, since the order
        // carries its key and size but not its bytes.
        WriteHost(daemonDir + "/K." + name, bytes);
        ASSERT_EQ(Exchange(session, Order(kqz::ls::Wire(kqz::ls::ObjServCode::kStore), name, bytes)), 0u) << name;
    }
    ASSERT_TRUE(SendBody(session, EndTransBody('1')));
    const PartReply end = ReadReply(session, false, 60000);
    ASSERT_EQ(end.code, LbsReplyCode(kqz::ls::Wire(kqz::ls::ObjServCode::kEndTrans)));
    ASSERT_EQ(end.daemon, 0u) << "the end of transaction's result at 52";
}

void ObjectServerRun::ExpectSound(ISOSESSION *session, const std::map<std::string, std::string> &acknowledged)
{
    for (const auto &[name, bytes] : acknowledged) {
        // A copy left by an earlier retrieve would otherwise pass the comparison below even if
        // nothing arrived now.
        fs::remove(daemonDir + "/R." + name);
        EXPECT_EQ(Exchange(session, Order(kqz::ls::Wire(kqz::ls::ObjServCode::kRetrieve), name, bytes)), 0u) << name;
        EXPECT_TRUE(ReadHost(daemonDir + "/R." + name) == bytes) << name << " came back changed";
    }
    ASSERT_TRUE(SendBody(session, EndTransBody('1')));
    EXPECT_EQ(ReadReply(session, false, 60000).code, LbsReplyCode(kqz::ls::Wire(kqz::ls::ObjServCode::kEndTrans)));

    // A staged file is named "CCCCC.OBJECT" after its collection.
    for (const auto &e : fs::directory_iterator(root + "/DRIVES/S/STAGE")) {
        const std::string file = e.path().filename().string();
        const std::string host = e.path().string();
        if (file.back() == '!') {
            ADD_FAILURE() << "a transition file is left: " << file;
            continue;
        }
        // For "00012.DOC.A" the object is "DOC.A" and the collection, read from the first five
        // characters, is 12.
        const std::string object = file.size() > 6 ? file.substr(6) : file;
        const long rows =
            CountNamed("SELECT COUNT(*) FROM BASE_OBJECTS WHERE OBJ_COLLECTIONID = " +
                           std::to_string(std::atoi(file.substr(0, 5).c_str())) + " AND RTRIM(OBJ_OBJECTNAME) = ",
                       object);
        EXPECT_TRUE(rows == 1 || LiveClaim(object)) << "no row or live claim names the staged " << file;
        // This count spans all collections, so the read-only check applies where exactly one S or
        // U row bears the name.
        const long only = CountNamed(
            "SELECT COUNT(*) FROM BASE_OBJECTS WHERE OBJ_STATUS IN ('S', 'U') AND RTRIM(OBJ_OBJECTNAME) = ", object);
        if (only == 1) {
            EXPECT_FALSE(Writable(host)) << "the only copy " << file << " is writable";
        }
    }
    for (const std::string &host : VolumeFiles(root)) {
        const std::string file = fs::path(host).filename().string();
        // Exactly one row is required: 0 means a stray file, 2 that two objects share it.
        EXPECT_EQ(CountNamed("SELECT COUNT(*) FROM BASE_OBJECTS WHERE RTRIM(OBJ_FILENAME) = ", file), 1)
            << "no row names the volume file " << host;
    }
}

} // namespace mntest
