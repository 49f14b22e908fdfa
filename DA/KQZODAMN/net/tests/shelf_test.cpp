// The shelf over the workstation element store, opened as the daemon opens
// it: a received part is kept in the daemon's name, a part is served once
// and then gone, what no client took goes at the daemon's end.
#include "dapnet.h"

#include "fixture.h"
#include "kqzlcst.h"

#include <gtest/gtest.h>

#include <string>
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
};

TEST_F(StoreShelf, KeptPartIsServedOnceAndThenGone)
{
    // The part's bytes sit in a message that goes when the answer is sent:
    // the store must hold its own copy.
    std::string message = "...the part's bytes...";
    ASSERT_EQ(shelf->Keep("OBJ.KEY.ICM.P1.V0", Bytes(message)), 0u);
    message.assign(message.size(), 'x');
    LSTELEMHANDLE *e = nullptr;
    ASSERT_EQ(Find("OBJ.KEY.ICM.P1.V0", &e), 0u);
    EXPECT_EQ(LstQueryElementLength(e), message.size());

    std::vector<uint8_t> got;
    ASSERT_EQ(Serve("OBJ.KEY.ICM.P1.V0", got), 0u);
    EXPECT_EQ(std::string(got.begin(), got.end()), "...the part's bytes...");
    EXPECT_EQ(Find("OBJ.KEY.ICM.P1.V0", &e), st::kRcNotFound);
    EXPECT_EQ(Serve("OBJ.KEY.ICM.P1.V0", got), st::kRcNotFound);
}

TEST_F(StoreShelf, EmptyPartAndNoRoomForThePart)
{
    ASSERT_EQ(shelf->Keep("EMPTY", {}), 0u);
    // No room for the part: it stays for a later try.
    ASSERT_EQ(shelf->Keep("FULL", Bytes("some bytes")), 0u);
    EXPECT_EQ(shelf->Serve("FULL", [](uint32_t) -> uint8_t * { return nullptr; }), kRcNoMemory);
    std::vector<uint8_t> got;
    EXPECT_EQ(Serve("FULL", got), 0u);
    EXPECT_EQ(got.size(), 10u);
    EXPECT_EQ(Serve("EMPTY", got), 0u);
    EXPECT_TRUE(got.empty());
}

TEST_F(StoreShelf, PartsNoClientTookGoAtTheDaemonsEnd)
{
    ASSERT_EQ(shelf->Keep("A", Bytes("first")), 0u);
    ASSERT_EQ(shelf->Keep("B", Bytes("second")), 0u);
    shelf->ReleaseAll();
    LSTELEMHANDLE *e = nullptr;
    EXPECT_EQ(Find("A", &e), st::kRcNotFound);
    EXPECT_EQ(Find("B", &e), st::kRcNotFound);
    // Giving an element that is not there is refused.
    EXPECT_NE(shelf->Give(12345, 1), 0u);
}

} // namespace
