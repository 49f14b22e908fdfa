// Send records as a fax client builds them, for the tests: appended to a request
// block whose record count goes up with each.
#ifndef KQZ_FAXTEST_RECORDS_H
#define KQZ_FAXTEST_RECORDS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kqz/faxrec.h"

namespace kqz::fax::test {

struct Request {
    std::vector<uint8_t> block;
    uint32_t count = 0;

    // An item record of the user JANE, naming the entry of the send exit module.
    void Item(const std::string &name, const char *entry = kSendExitEntry)
    {
        SendRecord r;
        r.name = name;
        r.user = {"JANE", "LIB", "", "A1B2C3D4E5F6G7H8"};
        ASSERT_TRUE(EncodeRecord(r, block));
        std::strcpy(reinterpret_cast<char *>(&block[block.size() - kItemRecordSize + kOffExitEntry]), entry);
        ++count;
    }
    void File(const std::string &path)
    {
        SendRecord r;
        r.kind = kKindFile;
        r.name = path;
        ASSERT_TRUE(EncodeRecord(r, block));
        ++count;
    }
};

} // namespace kqz::fax::test

#endif
