// Conversations between an attach manager and allocators on this machine.
#include "fixture.h"

#include "kqz/appc.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace {

using namespace kqz::appc;

class Appc : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        port_ = FreeTcpPort();
        // This LU is HERE; OTHER names the same port, so it reaches HERE
        // under a wrong name; NOBODY has no listener.
        std::ofstream(root + "/KQZAPPC.TBL")
            << "# LU directory\nLOCAL HERE " << port_ << "\nhere 127.0.0.1 " << port_ << "\nOTHER 127.0.0.1 " << port_
            << "\nNOBODY 127.0.0.1 " << FreeTcpPort() << "\n";
        Rc rc;
        attach_ = Attach::Listen({"KQZI"}, {"KQZOKAL", "KQZOSRCL"}, rc);
        ASSERT_EQ(rc, kOk);
        ASSERT_NE(attach_, nullptr);
        EXPECT_EQ(attach_->LocalLu(), "HERE");
    }
    void TearDown() override
    {
        attach_.reset();
        FreshRoot::TearDown();
    }
    uint16_t port_ = 0;
    std::unique_ptr<Attach> attach_;
};

TEST_F(Appc, AllocationsAreCheckedByTheAttachManager)
{
    std::thread accepter([a = attach_.get()] {
        std::string tp, mode;
        while (auto c = a->Next(tp, mode)) {
        }
    });
    struct Case {
        const char *lu, *mode, *tp;
        Rc want;
    } cases[] = {
        {"UNKNOWN", "KQZOKAL", "KQZI", kUnknownPartner}, {"NOBODY", "KQZOKAL", "KQZI", kAllocationFailed},
        {"HERE", "KQZOKAL", "OTHERTP", kTpNotAvailable}, {"HERE", "NOMODE", "KQZI", kModeNotKnown},
        {"OTHER", "KQZOKAL", "KQZI", kWrongLu},          {"here", "kqzosrcl", "kqzi", kOk},
    };
    for (const Case &c : cases) {
        Rc rc = kProtocolError;
        auto conv = Allocate(c.lu, c.mode, c.tp, rc);
        EXPECT_EQ(rc, c.want) << c.lu << " " << c.mode << " " << c.tp;
        EXPECT_EQ(conv != nullptr, c.want == kOk);
    }
    attach_->Stop();
    accepter.join();
}

// An end node's network-node server ("*") takes the allocations for every LU
// the directory does not name; a named LU still goes where its line says.
TEST_F(Appc, UnnamedPartnersGoThroughTheServingNode)
{
    std::thread accepter([a = attach_.get()] {
        std::string tp, mode;
        while (auto c = a->Next(tp, mode)) {
        }
    });
    std::ofstream(root + "/KQZAPPC.TBL") << "LOCAL NEAR " << FreeTcpPort() << "\nNOBODY 127.0.0.1 " << FreeTcpPort()
                                         << "\n* 127.0.0.1 " << port_ << "\n";
    struct Case {
        const char *lu;
        Rc want;
    } cases[] = {{"HERE", kOk}, {"OTHER", kWrongLu}, {"NOBODY", kAllocationFailed}};
    for (const Case &c : cases) {
        Rc rc = kProtocolError;
        auto conv = Allocate(c.lu, "KQZOKAL", "KQZI", rc);
        EXPECT_EQ(rc, c.want) << c.lu;
    }
    attach_->Stop();
    accepter.join();
}

TEST_F(Appc, RecordsBothWaysUntilDeallocation)
{
    std::thread partner([this] {
        std::string tp, mode;
        auto c = attach_->Next(tp, mode);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(tp, "KQZI");
        EXPECT_EQ(mode, "KQZOKAL");
        EXPECT_EQ(c->PartnerLu(), "HERE");
        std::vector<uint8_t> r;
        while (c->Receive(r) == kOk)
            EXPECT_EQ(c->Send(r.data(), r.size()), kOk); // echo
    });
    Rc rc;
    auto c = Allocate("HERE", "KQZOKAL", "KQZI", rc);
    ASSERT_EQ(rc, kOk);
    std::vector<uint8_t> big(3u << 20);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<uint8_t>(i * 13);
    for (const std::vector<uint8_t> &rec : {std::vector<uint8_t>{}, std::vector<uint8_t>{1, 2, 3}, big}) {
        ASSERT_EQ(c->Send(rec.data(), rec.size()), kOk);
        std::vector<uint8_t> back;
        ASSERT_EQ(c->Receive(back), kOk);
        EXPECT_EQ(back, rec);
    }
    c->Deallocate();
    std::vector<uint8_t> after;
    EXPECT_EQ(c->Receive(after), kDeallocated);
    EXPECT_EQ(c->Send("x", 1), kDeallocated);
    partner.join();
}

TEST_F(Appc, ABrokenRecordEndsTheConversation)
{
    std::thread liar([this] {
        // Accepts by hand and answers with a record that breaks the rules.
        std::string tp, mode;
        auto c = attach_->Next(tp, mode);
        ASSERT_NE(c, nullptr);
        std::vector<uint8_t> r;
        c->Receive(r);
    });
    Rc rc;
    auto c = Allocate("HERE", "KQZOKAL", "KQZI", rc);
    ASSERT_EQ(rc, kOk);
    ASSERT_EQ(c->Send("go", 2), kOk);
    liar.join(); // the partner's side ended without deallocating
    std::vector<uint8_t> r;
    EXPECT_EQ(c->Receive(r), kDeallocated);

    // Raw bytes to the attach manager: a wrong magic is dropped, a too long
    // record after a good allocation ends that conversation only.
    std::thread check([this] {
        std::string tp, mode;
        auto c = attach_->Next(tp, mode);
        ASSERT_NE(c, nullptr);
        std::vector<uint8_t> r;
        EXPECT_EQ(c->Receive(r), kProtocolError);
    });
    auto raw = [&](const std::string &bytes) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port_);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        shutdown(fd, SHUT_WR);
        char answer[4];
        recv(fd, answer, sizeof answer, MSG_WAITALL);
        return fd;
    };
    close(raw("XXXXjunk"));
    std::string alloc = std::string("LU62") + "KQZI    " + "KQZOKAL " + "THERE   " + "HERE    ";
    int fd = raw(alloc + std::string("\xFF\xFF\xFF\xFF\x00", 5));
    check.join();
    close(fd);
}

using AppcDirectory = FreshRoot;

// The LU directory is read only when it is a regular file of a directory's
// size: a FIFO or a device in its place, or a file grown without end, is no
// directory at all, answered at once.
TEST_F(AppcDirectory, ANonRegularOrOversizeFileIsNoDirectory)
{
    const std::string table = root + "/KQZAPPC.TBL";
    const std::string local = "LOCAL HERE " + std::to_string(FreeTcpPort()) + "\nTHERE 127.0.0.1 1\n";
    struct Case {
        const char *what;
        std::function<void()> make;
    } cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(table.c_str(), 0600), 0); }},
        {"a link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", table); }},
        {"a file beyond 1 MiB", [&] { std::ofstream(table) << local << std::string(1 << 20, '#') << "\n"; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(table);
        c.make();
        // In a child that an alarm ends: a reader that waits fails the test, not the run.
        pid_t child = ForkChild([] {
            alarm(5);
            Rc rc = kOk;
            if (Attach::Listen({"KQZI"}, {"KQZOKAL"}, rc) || rc != kNoDirectory)
                return 1;
            if (Allocate("THERE", "KQZOKAL", "KQZI", rc) || rc != kNoDirectory)
                return 2;
            return 0;
        });
        EXPECT_EQ(WaitChild(child), 0);
    }
    // The same lines in a regular file of a sensible size are a directory.
    std::filesystem::remove(table);
    std::ofstream(table) << local;
    Rc rc = kNoDirectory;
    EXPECT_NE(Attach::Listen({"KQZI"}, {"KQZOKAL"}, rc), nullptr);
    EXPECT_EQ(rc, kOk);
}

} // namespace
