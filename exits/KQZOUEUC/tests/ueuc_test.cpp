// The upper-casing exits, loaded from the module as the client loads them.
#include "kqzoueuc.h"
#include "ueucprogress.h"

#include "kqzaumem.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using PFNSAVE = USHORT (*)(HWND, ULONG, ULONG, ULONG, ULONG, ULONG, ULONG, ULONG, ULONG, ULONG, ULONG, ULONG, ULONG,
                           ULONG, ULONG, ULONG, ULONG, ULONG, UEUCSAVEENTRY *, char **, USHORT **);

class Exits : public ::testing::Test {
protected:
    void SetUp() override
    {
        module_ = dlopen(KQZ_UEUC_MODULE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module_, nullptr) << dlerror();
        save_ = reinterpret_cast<PFNSAVE>(dlsym(module_, "SaveToUpper"));
        search_ = reinterpret_cast<PFNSEARCHTOUPPER>(dlsym(module_, "SearchToUpper"));
        ASSERT_NE(save_, nullptr);
        ASSERT_NE(search_, nullptr);
    }
    void TearDown() override
    {
        if (module_)
            dlclose(module_);
    }
    USHORT Save(std::vector<UEUCSAVEENTRY> &entries, USHORT count, char **msg, USHORT **attr)
    {
        return save_(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<ULONG>(count) << 16,
                     entries.data(), msg, attr);
    }
    void *module_ = nullptr;
    PFNSAVE save_ = nullptr;
    PFNSEARCHTOUPPER search_ = nullptr;
};

TEST_F(Exits, SaveToUpperConvertsTheCountedValuesAndGivesNoMessage)
{
    char a[] = "inv-0042", b[] = "Smith & sons", c[] = "left alone";
    std::vector<UEUCSAVEENTRY> entries(3);
    entries[0].usAttrId = 11;
    entries[0].pszValue = a;
    entries[1].usAttrId = 12;
    entries[1].pszValue = b;
    entries[2].usAttrId = 13;
    entries[2].pszValue = c;
    char *msg = reinterpret_cast<char *>(1);
    USHORT *attr = nullptr;
    EXPECT_EQ(Save(entries, 2, &msg, &attr), 0);
    EXPECT_EQ(msg, nullptr) << "no message on success";
    EXPECT_EQ(attr, nullptr);
    EXPECT_STREQ(a, "INV-0042");
    EXPECT_STREQ(b, "SMITH & SONS");
    EXPECT_STREQ(c, "left alone") << "only the counted entries are read";
    std::vector<UEUCSAVEENTRY> none(1);
    msg = reinterpret_cast<char *>(1);
    EXPECT_EQ(Save(none, 0, &msg, &attr), 0);
    EXPECT_EQ(msg, nullptr);
}

TEST(Progress, OneDotMoreThenBackAfterFortyOne)
{
    std::string text = ".";
    std::vector<size_t> lengths;
    for (int i = 0; i < 2 * UEUC_PROGRESS_CHARS; ++i) {
        kqz::ueuc::NextProgress(text);
        lengths.push_back(text.size());
        EXPECT_EQ(text, std::string(text.size(), '.'));
        EXPECT_LE(text.size(), static_cast<size_t>(UEUC_PROGRESS_CHARS));
    }
    EXPECT_EQ(lengths[0], 2u);
    EXPECT_EQ(lengths[39], 41u) << "grows to 41 characters";
    EXPECT_EQ(lengths[40], 1u) << "then starts again at one dot";
    EXPECT_EQ(lengths[41], 2u);
}

} // namespace
