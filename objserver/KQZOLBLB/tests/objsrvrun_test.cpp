// The whole object server as real processes, on both backends: the monitor's
// engine runs the family (mounter, destager, purger, migrator) and real
// processors; a test library server sends its orders to the public endpoint
// and the request daemon's stand-in holds and receives the parts. A hundred
// parts of 1 byte to 10 MB are stored and made final by the end of
// transaction, the destager moves them to the volume, the purger frees
// staging, and each part comes back whole, half from staging and half from
// the volume; the stop takes the family down in order.
#include "objsrvrun.h"

namespace {

using namespace mntest;

TEST_P(ObjectServerRun, AHundredPartsTravelTheWholeWayThroughTheRunningServer)
{
    constexpr int kParts = 100;
    ASSERT_TRUE(monitor.StartUp());
    ISOSESSION *session = Session();
    ASSERT_NE(session, nullptr) << "no processor took the session";

    const std::vector<std::string> parts = JourneyParts(kParts);
    std::vector<std::string> names;
    for (int i = 0; i < kParts; ++i) {
        names.push_back("DOC.RUN." + std::to_string(i));
        WriteHost(daemonDir + "/K." + names.back(), parts[i]);
        ASSERT_EQ(Exchange(session, Order(kqz::ls::Wire(kqz::ls::ObjServCode::kStore), names.back(), parts[i])), 0u)
            << names.back();
    }
    ASSERT_TRUE(SendBody(session, EndTransBody('1')));
    const PartReply end = ReadReply(session, false, 60000);
    EXPECT_EQ(end.code, LbsReplyCode(kqz::ls::Wire(kqz::ls::ObjServCode::kEndTrans)));
    EXPECT_EQ(end.daemon, 0u) << "the end of transaction's result at 52";

    // The destager moves every part to the volume; the purger then frees staging.
    monitor.Say("child " + std::to_string(LBSOPCODE_DESTAGER_START));
    ASSERT_TRUE(WaitCount("SELECT COUNT(*) FROM BASE_OBJECTS WHERE OBJ_STATUS = 'A'", kParts)) << monitor.All();
    monitor.Say("child " + std::to_string(LBSOPCODE_PURGER_START));
    for (int i = 0; i < 1200; ++i) {
        bool any = false;
        for (const std::string &n : names)
            any = any || fs::exists(StagedFile(root, n));
        if (!any)
            break;
        DosSleep(100);
    }
    for (const std::string &n : names)
        ASSERT_FALSE(fs::exists(StagedFile(root, n))) << n << " was not purged";

    // Half come back into staging first; then every part is retrieved.
    for (int i = 0; i < kParts; i += 2)
        ASSERT_EQ(Exchange(session, Order(kqz::ls::Wire(kqz::ls::ObjServCode::kRetrieve), names[i], parts[i], '1')), 0u)
            << names[i];
    for (int i = 0; i < kParts; ++i) {
        ASSERT_EQ(Exchange(session, Order(kqz::ls::Wire(kqz::ls::ObjServCode::kRetrieve), names[i], parts[i])), 0u)
            << names[i];
        EXPECT_TRUE(ReadHost(daemonDir + "/R." + names[i]) == parts[i]) << names[i] << " came back changed";
    }
    ASSERT_TRUE(SendBody(session, EndTransBody('1')));
    EXPECT_EQ(ReadReply(session, false, 60000).code, LbsReplyCode(kqz::ls::Wire(kqz::ls::ObjServCode::kEndTrans)));
    End(session);

    monitor.Stop();
    EXPECT_TRUE(monitor.Line("distributor-ended").size()) << monitor.All();
    EXPECT_EQ(ServerActive(), 'N');
}

INSTANTIATE_TEST_SUITE_P(Backends, ObjectServerRun, KQZ_DB_BACKENDS, BackendName);

} // namespace
