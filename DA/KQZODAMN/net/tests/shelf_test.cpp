// The shelf over the workstation element store, opened as the daemon opens
// it: a received part is kept in the daemon's name, a part a client handed
// over is served once and then gone, parts are withdrawn and let go of by
// who handed them, and what no client took goes at the daemon's end.
#include "dapnet.h"

#include "fixture.h"
#include "kqzlcst.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace kqz::danet;
namespace st = kqz::lcst;

class StoreShelf : public FreshRoot {
protected:
    LSTSESSION *store = nullptr;
    std::unique_ptr<Shelf> shelf;

    void SetUp() override
    {
        FreshRoot::SetUp();
        ASSERT_EQ(st::LstConnectListMgr("KQZCACHE", st::kDaemonName, nullptr, 0, &store), 0u);
        shelf = MakeStoreShelf(store);
    }
    void TearDown() override
    {
        Release();
        shelf.reset();
        if (store)
            st::LstDisconnectListMgr(store);
        FreshRoot::TearDown();
    }
    APIRET Find(const std::string &key, LSTELEMHANDLE **e)
    {
        return st::LstRetrieveElement(st::LstQueryCatalogHandle(store), 0, key.c_str(), 0, 0, 0, e);
    }
    std::span<const uint8_t> Bytes(const std::string &s)
    {
        return {reinterpret_cast<const uint8_t *>(s.data()), s.size()};
    }
    // Serves the key into a buffer: its code, the bytes in out.
    APIRET Serve(const std::string &key, std::vector<uint8_t> &out)
    {
        return shelf->Serve(key, [&](uint32_t n) {
            out.assign(n, 0);
            return out.data();
        });
    }
    // A client process hands a part over for storing under the key, as the
    // library client does, and ends; with keep it lives on until Release. Its
    // process id, 0 when the hand-over failed.
    pid_t HandOver(const std::string &key, const std::string &bytes, bool keep = false)
    {
        int ready[2], hold[2];
        if (pipe(ready) != 0)
            return 0;
        if (pipe(hold) != 0) {
            ::close(ready[0]);
            ::close(ready[1]);
            return 0;
        }
        const pid_t pid = ForkChild([&] {
            ::close(ready[0]);
            ::close(hold[1]);
            // Another client's pipe stays its own: it ends when told.
            for (const auto &[other, fd] : holders_)
                ::close(fd);
            LSTSESSION *mine = nullptr;
            LSTELEMHANDLE *e = nullptr;
            if (st::LstConnectListMgr("KQZCACHE", "CLIENT", nullptr, 0, &mine) != 0 ||
                st::LstCreateElement(mine, static_cast<ULONG>(bytes.size()), 0, st::kTypePart, &e) != 0)
                return 1;
            std::memcpy(LstQueryElementStorage(e), bytes.data(), bytes.size());
            if (st::LstSetElementKey(e, key.c_str()) != 0 || st::LstUpdateElement(e) != 0)
                return 2;
            (void)!::write(ready[1], "x", 1);
            char c;
            while (::read(hold[0], &c, 1) > 0) {
            }
            return 0;
        });
        ::close(ready[1]);
        ::close(hold[0]);
        char c = 0;
        const bool handed = ::read(ready[0], &c, 1) == 1;
        ::close(ready[0]);
        if (keep) {
            holders_.push_back({pid, hold[1]});
        } else {
            ::close(hold[1]);
            (void)WaitChild(pid);
        }
        return handed ? pid : 0;
    }
    // The client processes that HandOver kept end.
    void Release()
    {
        for (auto [pid, fd] : holders_) {
            ::close(fd);
            (void)WaitChild(pid);
        }
        holders_.clear();
    }

private:
    std::vector<std::pair<pid_t, int>> holders_;
};

// A part a client handed over is served once and then gone; one the daemon
// received under the same key is never served for storing, and stays.
TEST_F(StoreShelf, AHandedPartIsServedOnceAndAReceivedOneNever)
{
    // The received part's bytes sit in a message that goes when the answer is
    // sent: the store must hold its own copy.
    std::string message = "...the part's bytes...";
    ASSERT_EQ(shelf->Keep("OBJ.KEY.ICM.P1.V0", Bytes(message)), 0u);
    message.assign(message.size(), 'x');
    LSTELEMHANDLE *e = nullptr;
    ASSERT_EQ(Find("OBJ.KEY.ICM.P1.V0", &e), 0u);
    EXPECT_EQ(LstQueryElementLength(e), message.size());
    std::vector<uint8_t> got;
    EXPECT_EQ(Serve("OBJ.KEY.ICM.P1.V0", got), st::kRcNotFound) << "a received part is none to store";

    ASSERT_NE(HandOver("OBJ.KEY.ICM.P1.V0", "the bytes to store"), 0);
    ASSERT_EQ(Serve("OBJ.KEY.ICM.P1.V0", got), 0u);
    EXPECT_EQ(std::string(got.begin(), got.end()), "the bytes to store");
    EXPECT_EQ(Serve("OBJ.KEY.ICM.P1.V0", got), st::kRcNotFound);
    ASSERT_EQ(Find("OBJ.KEY.ICM.P1.V0", &e), 0u);
    EXPECT_EQ(std::string(static_cast<const char *>(LstQueryElementStorage(e)), LstQueryElementLength(e)),
              "...the part's bytes...")
        << "the received part stays";
}

// Without room for the answer the part is not served, and it is gone: its
// store order has failed. An empty received part is kept.
TEST_F(StoreShelf, EmptyPartAndNoRoomForThePart)
{
    ASSERT_EQ(shelf->Keep("EMPTY", {}), 0u);
    LSTELEMHANDLE *e = nullptr;
    ASSERT_EQ(Find("EMPTY", &e), 0u);
    EXPECT_EQ(LstQueryElementLength(e), 0u);
    ASSERT_NE(HandOver("FULL", "some bytes"), 0);
    EXPECT_EQ(shelf->Serve("FULL", [](uint32_t) -> uint8_t * { return nullptr; }), kRcNoMemory);
    std::vector<uint8_t> got;
    EXPECT_EQ(Serve("FULL", got), st::kRcNotFound);
}

// A withdrawal frees only the part of the key and client it names; the
// housekeeping sees who handed each part, whether that process lives, and
// which parts the daemon received.
TEST_F(StoreShelf, WithdrawalsAndHousekeepingSeeEachPartsClient)
{
    const pid_t live = HandOver("LIVE", "kept by a live client", true);
    ASSERT_NE(live, 0);
    const pid_t ended = HandOver("ENDED", "its client has gone");
    ASSERT_NE(ended, 0);
    ASSERT_EQ(shelf->Keep("RECEIVED", Bytes("for the workstation")), 0u);

    shelf->Withdraw("LIVE", static_cast<uint32_t>(ended));
    shelf->Withdraw("RECEIVED", static_cast<uint32_t>(live));
    std::vector<HeldPart> seen;
    EXPECT_EQ(shelf->FreeIf([&](const HeldPart &p) {
        seen.push_back(p);
        return false;
    }),
              0u);
    ASSERT_EQ(seen.size(), 3u) << "nothing was withdrawn";
    for (const HeldPart &p : seen) {
        SCOPED_TRACE(p.key);
        EXPECT_LT(p.heldMs, 60000u);
        if (p.key == "LIVE") {
            EXPECT_EQ(p.handedBy, static_cast<uint32_t>(live));
            EXPECT_FALSE(p.handerEnded);
        } else if (p.key == "ENDED") {
            EXPECT_EQ(p.handedBy, static_cast<uint32_t>(ended));
            EXPECT_TRUE(p.handerEnded);
        } else {
            EXPECT_EQ(p.key, "RECEIVED");
            EXPECT_EQ(p.handedBy, 0u);
            EXPECT_FALSE(p.handerEnded);
        }
    }
    EXPECT_EQ(shelf->FreeIf([](const HeldPart &p) { return p.handerEnded; }), 1u);
    shelf->Withdraw("LIVE", static_cast<uint32_t>(live));
    LSTELEMHANDLE *e = nullptr;
    EXPECT_EQ(Find("LIVE", &e), st::kRcNotFound);
    EXPECT_EQ(Find("ENDED", &e), st::kRcNotFound);
    EXPECT_EQ(Find("RECEIVED", &e), 0u);
}

TEST_F(StoreShelf, PartsNoClientTookGoAtTheDaemonsEnd)
{
    ASSERT_EQ(shelf->Keep("A", Bytes("first")), 0u);
    ASSERT_EQ(shelf->Keep("B", Bytes("second")), 0u);
    shelf->ReleaseAll();
    LSTELEMHANDLE *e = nullptr;
    EXPECT_EQ(Find("A", &e), st::kRcNotFound);
    EXPECT_EQ(Find("B", &e), st::kRcNotFound);
    // Giving an element that is not there is refused, a free slot too.
    EXPECT_NE(shelf->Give(12345, 1), 0u);
    EXPECT_NE(shelf->Give(220, 1), 0u);
}

} // namespace
