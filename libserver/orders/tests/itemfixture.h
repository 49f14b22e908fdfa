// The fixture of the store-item and set-attribute-values tests: the
// administrator logged on, and one call of an order's C entry with its
// reply checked for the length and return code every handler answers.
#ifndef KQZ_ITEMFIXTURE_H
#define KQZ_ITEMFIXTURE_H

#include "kqzllitem.h"
#include "pipefixture.h"

#include <cstring>
#include <string>

namespace kqz::pipetest {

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
