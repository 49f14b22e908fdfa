// The store-item order as a client sends it: through a client process, the
// isolator and a child order processor, converted from the client's form by
// the order's descriptor; the reply carries the item id, and a refused store
// writes nothing and leaves the rest of its batch unfinished.
#include "chkit.h"

#include "kqzldb.h"
#include "kqzllitem.h"
#include "kqzllls.h"
#include "kqzllreply.h"
#include "orderstest.h"

#include <cstring>
#include <string>
#include <vector>

namespace chkit = kqz::chkit;
namespace item = kqz::ls::item;
using namespace kqz::sql;
using chkit::ClientProcess;
using chkit::Reply;
using kqz::ls::ReplyCode;
using kqz::ls::Wire;

namespace {

// Names the fixture's library database and the server the client logs on to.
constexpr const char *kServer = "LIBSRV";

class ItemsChild : public chkit::ServerTest {
protected:
    ItemsChild() : ServerTest(kServer) {}
    // Without a name the order's name flag stays at its default, and the server then names the
    // item after its id.
    static std::string Store(const char *id, const char *container = "Top Folder", const char *name = nullptr)
    {
        item::StoreItem v;
        v.item = id;
        v.container = container;
        if (name) {
            v.nameFlag = '1';
            v.name = name;
        }
        return item::EncodeStoreItem(v);
    }
    // Asks the database directly, past the server. True only when the row was read; `name` is left
    // untouched otherwise.
    static bool Stored(const char *id, std::string *name = nullptr)
    {
        char container[16], created[26], changed[26], userts[26], n[51];
        int16_t sem, status, sec, cls, uflags, iflags;
        int32_t owner, acl;
        const bool found = LdbSelectItems(nullptr, id, container, &sem, &owner, &status, &acl, &sec, &cls, created,
                                          changed, userts, &uflags, &iflags, n) == 0;
        // Closes the read transaction whether or not the row was found, so nothing stays open
        // between two looks.
        EXPECT_EQ(Commit(), kOk);
        if (found && name)
            *name = n;
        return found;
    }
};

TEST_P(ItemsChild, StoredItemsAnswerWithTheirId)
{
    StartServer(1);
    ClientProcess c;
    LogOn(c);
    // The second item names the first as its container within the same uncommitted batch, so a
    // store has to see the stores before it.
    const auto r = Exchange(c, {Store("DOC0000000000001", "Top Folder", "first document"),
                                Store("DOC0000000000002", "DOC0000000000001"), chkit::EndTransactionOrder('1')});
    ASSERT_EQ(r.size(), 3u);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r[i].code, Wire(ReplyCode::kStoreItem));
        EXPECT_EQ(r[i].rc, 0);
        ASSERT_EQ(r[i].bytes.size(), item::kSiReplyLength);
        // The replies keep the order of the orders: for i = 0 the 15 characters and "1" make the
        // 16-character id of the first item.
        EXPECT_EQ(r[i].bytes.substr(item::kSiReplyItem, 16), "DOC000000000000" + std::to_string(i + 1));
    }
    std::string name;
    ASSERT_TRUE(Stored("DOC0000000000001", &name));
    EXPECT_EQ(name, "first document");
    ASSERT_TRUE(Stored("DOC0000000000002", &name));
    // Stored without a name, so its id stands in.
    EXPECT_EQ(name, "DOC0000000000002");
}

TEST_P(ItemsChild, ARefusedStoreEndsItsBatch)
{
    StartServer(1);
    ClientProcess c;
    LogOn(c);
    // The bad container is placed in the middle to show three outcomes: an order run before the
    // refusal, the refused one, and one after it.
    const auto r = Exchange(c, {Store("DOC0000000000003"), Store("DOC0000000000004", "NOSUCHFOLDER"),
                                Store("DOC0000000000005"), chkit::EndTransactionOrder('1')});
    ASSERT_EQ(r.size(), 4u);
    // This store had no error of its own; it is answered with the failure of its batch, while only
    // the refused order gets the specific reason.
    EXPECT_EQ(r[0].rc, LS_RC_BATCH_FAILED);
    EXPECT_EQ(r[1].rc, LS_RC_SI_NO_CONTAINER);
    // A refusal still carries the item id, so the client can tell which store it concerns.
    EXPECT_EQ(r[1].bytes.substr(item::kSiReplyItem, 16), "DOC0000000000004");
    EXPECT_EQ(r[2].rc, LS_RC_NOT_RUN);
    for (const char *id : {"DOC0000000000004", "DOC0000000000005"})
        EXPECT_FALSE(Stored(id)) << id;
}

} // namespace

// Repeats both tests for every database backend in the list.
INSTANTIATE_TEST_SUITE_P(Backends, ItemsChild, KQZ_DB_BACKENDS, BackendName);
