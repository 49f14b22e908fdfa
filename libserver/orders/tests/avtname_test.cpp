// Names and folder of the generated modules: the base-36 rule at its limits.
#include "kqzllavt.h"

#include "kqz/kqzroot.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// An empty expected name means the function refuses the input and hands back an empty string.
struct NameCase {
    int32_t id, generation;
    const char *attributeModule, *viewModule;
};

TEST(ModuleNames, BaseThirtySixAtTheLimits)
{
    // The id fills three base-36 digits and the generation, modulo 36, the last one: 1295 is 35 *
    // 36 + 35, so 0ZZ, and generation 37 leaves 1. 46655 is ZZZ, the largest id that fits.
    const NameCase cases[] = {
        {1, 0, "KQZA0010", "KQZV0010"},
        {4, 1, "KQZA0041", "KQZV0041"},
        {35, 36, "KQZA00Z0", "KQZV00Z0"},
        {36, 35, "KQZA010Z", "KQZV010Z"},
        {46655, 35, "KQZAZZZZ", "KQZVZZZZ"},
        {46656, 0, "", ""},
        {65535, 0, "", ""},
        {-1, 0, "", ""},
        {0, 0, "KQZA0000", "KQZV0000"},
        {1295, 37, "KQZA0ZZ1", "KQZV0ZZ1"},
    };
    for (const NameCase &c : cases) {
        // Prefilled, so a refusal must really clear the name.
        char a[9] = "xxxxxxxx", v[9] = "xxxxxxxx";
        EXPECT_STREQ(LLsDeriveAVTDLLName(c.id, c.generation, a), c.attributeModule) << c.id << "/" << c.generation;
        EXPECT_STREQ(LLsDeriveViewDLLName(c.id, c.generation, v), c.viewModule) << c.id << "/" << c.generation;
    }
}

TEST(ModuleNames, DatabaseViewNames)
{
    // Five decimal digits, and unlike the module names no view for id 0.
    const std::pair<int32_t, const char *> cases[] = {{1, "ICV00001"}, {9, "ICV00009"}, {99999, "ICV99999"},
                                                      {0, ""},         {100000, ""},    {-3, ""}};
    for (const auto &[id, want] : cases) {
        char n[9] = "xxxxxxxx";
        EXPECT_STREQ(LLsDeriveAVTViewName(id, n), want) << id;
    }
}

TEST(ModuleNames, FolderOnlyForServerNamesThatNameFiles)
{
    char path[LLS_AVT_PATH_SIZE];
    EXPECT_EQ(std::string(LLsGetAVTDLLPath("LIBSRV1", path, sizeof path)), std::string(KqzRootDir()) + "/LIBSRV1/DLL/");
    for (const char *bad : {"", "../ETC", "A/B", "LIB SRV"})
        EXPECT_STREQ(LLsGetAVTDLLPath(bad, path, sizeof path), "") << bad;
    // Room for the server name alone but not for the whole path: the result is empty, never a cut
    // path.
    char small[8];
    EXPECT_STREQ(LLsGetAVTDLLPath("LIBSRV1", small, sizeof small), "");
}

} // namespace
