// The fixture of the store-item, set-attribute-values and describe tests: the
// administrator logged on, one call of an order's C entry with its reply
// checked for the length and return code every handler answers, and an item's
// row read back.
#ifndef KQZ_ITEMFIXTURE_H
#define KQZ_ITEMFIXTURE_H

#include "kqzllitem.h"
#include "pipefixture.h"

#include <cstring>
#include <string>

namespace kqz::pipetest {

// An item's row as the orders left it; ReadItem is false without the row.
struct ItemRow {
    std::string container, name, changed, userTs; // container blank-padded to 16
    int16_t sem = -1, security = -1, cls = -1, flags = -1;
    int32_t owner = -1, acl = -1;
};
inline bool ReadItem(const char *id, ItemRow &r)
{
    char container[16], created[26], changed[26], userts[26], name[51];
    int16_t status, userFlags;
    if (LdbSelectItems(nullptr, id, container, &r.sem, &r.owner, &status, &r.acl, &r.security, &r.cls, created, changed,
                       userts, &userFlags, &r.flags, name) != 0)
        return false;
    r.container.assign(container, 16);
    r.changed.assign(changed, 26);
    r.userTs.assign(userts, 26);
    r.name = name;
    return true;
}

// The CHANGED stamp an item row has ("missing" without the row), and every
// item row's set far in the past, so that a refresh shows.
constexpr const char *kLongAgo = "2001-01-01-00.00.00.000000";
inline std::string ItemChanged(const char *id)
{
    ItemRow r;
    return ReadItem(id, r) ? r.changed : "missing";
}
inline int32_t AgeEveryItem()
{
    return LdbExecuteImmediate("UPDATE QDTITEMS SET CHANGED = '2001-01-01-00.00.00.000000'");
}

class ItemOrders : public ConnectOrder {
protected:
    using Entry = APIRET (*)(LS_SESSION_DATA *, const void *, void *, void **);
    void SetUp() override
    {
        ConnectOrder::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(Order(s, Connect("KQZADMIN", kAdminPw, "W1")), 0u);
    }
    APIRET Run(Entry entry, const std::string &order, uint32_t replyLength)
    {
        std::memset(reply_, 0xEE, sizeof reply_);
        void *end = nullptr;
        const APIRET rc = entry(s, order.data(), reply_, &end);
        EXPECT_EQ(end, reply_ + replyLength);
        EXPECT_EQ(kqz::ls::reply::ReturnCode(reply_), rc);
        return rc;
    }
    uint8_t reply_[kqz::ls::item::kSiReplyLength + 8];
};

} // namespace kqz::pipetest

#endif
