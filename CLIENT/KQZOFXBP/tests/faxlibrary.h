// What the fax program's system tests share: the kit's library without a class
// of its own, and documents of bilevel pages told apart by their heights.
#ifndef KQZ_FAXLIBRARY_H
#define KQZ_FAXLIBRARY_H

#include "syslogon.h"

#include "kqzfmobj.h"
#include "kqzfmtoc.h"

#include "kqz/pages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace kqz::fxbptest {

// A bilevel page whose height names it.
inline pages::Pixels Page(uint32_t height)
{
    pages::Pixels page;
    page.format = pages::PixelFormat::Bilevel;
    page.width = 64;
    page.height = height;
    page.bytesPerLine = 8;
    page.xDpi = page.yDpi = 200;
    page.data.assign(page.bytesPerLine * page.height, 0x0F);
    return page;
}

inline std::string Tiff(const std::vector<uint32_t> &heights)
{
    std::vector<pages::Pixels> made;
    for (uint32_t h : heights)
        made.push_back(Page(h));
    std::vector<const pages::Pixels *> all;
    for (const auto &p : made)
        all.push_back(&p);
    const pages::Written tiff = pages::WriteTiff(all);
    EXPECT_TRUE(tiff.ok) << tiff.reason;
    return std::string(tiff.bytes.begin(), tiff.bytes.end());
}

class FaxLibrary : public kqz::syskit::LogonSystemTest {
protected:
    FaxLibrary() { options_.indexClass = false; }
    // A new document whose base parts hold pages of these heights, part by part.
    std::string Document(const std::vector<std::vector<uint32_t>> &parts)
    {
        // The first part comes with the new item, opened to be written.
        OBJ first{};
        first.ulStruct = OBJ_STRUCT;
        RCSTRUCT rc{};
        EXPECT_EQ(
            ZarUdiCreateObject(h, &first, 1, nullptr, 0, FM_CREATE_OPEN, 0, 0, FM_AFF_CONTENT, nullptr, nullptr, &rc),
            0)
            << system_.Logs();
        if (!rc.ulParam1 || !rc.ulParam2)
            return {};
        const std::string item = reinterpret_cast<const OBJ *>(rc.ulParam1)->szItemID;
        auto *acc = reinterpret_cast<OBJACC *>(rc.ulParam2);
        Free(rc.ulParam1);
        const std::string bytes = Tiff(parts.at(0));
        rc = RCSTRUCT{};
        EXPECT_EQ(ZarUdiWriteObject(h, acc, bytes.data(), static_cast<ULONG>(bytes.size()), nullptr, &rc), 0)
            << system_.Logs();
        rc = RCSTRUCT{};
        EXPECT_EQ(ZarUdiCloseObject(h, acc, 1, nullptr, &rc), 0) << system_.Logs();
        for (size_t i = 1; i < parts.size(); ++i) {
            const std::string more = Tiff(parts[i]);
            OBJ part{};
            part.ulStruct = OBJ_STRUCT;
            part.ulPart = static_cast<ULONG>(i + 1);
            std::snprintf(part.szItemID, sizeof part.szItemID, "%s", item.c_str());
            rc = RCSTRUCT{};
            EXPECT_EQ(ZarUdiStoreNewObject(h, &part, 1, nullptr, more.data(), static_cast<ULONG>(more.size()), 0,
                                           FM_AFF_CONTENT, nullptr, nullptr, &rc),
                      0)
                << system_.Logs();
        }
        return item;
    }
};

} // namespace kqz::fxbptest

#endif
