// The recovery program's command line: what each form selects, and the boxes
// an error shows before the program ends with 9874.
#include "rcoptions.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace kqz::rc;

namespace {

// Feeds argument lists straight to the parser and reads back the options it fills in and the boxes
// it shows. Ui stands in for both message lookup and display: an id comes back as the id in angle
// brackets, and each box lands in a Shown. The expectations therefore name message ids, not
// wording, and hold in any language. The last test covers the report path, which depends on the
// process environment.
struct Shown {
    std::vector<std::string> captions, texts;
};

// The second callback keeps a reference to shown, so shown must outlive the returned OptionUi. Id
// 379 comes out as "<379>".
OptionUi Ui(Shown &shown)
{
    return OptionUi{[](uint32_t id) { return "<" + std::to_string(id) + ">"; },
                    [&shown](const std::string &caption, const std::string &text) {
                        shown.captions.push_back(caption);
                        shown.texts.push_back(text);
                    }};
}

// args leaves out the program's name; the first element is already the first argument.
struct ErrorCase {
    const char *name;
    std::vector<std::string> args;
    const char *firstBox; // the option's own box ("" when only the usage shows)
};

// In "<374> 9874 <377>\n<391> LATER." the part up to <377> is shared by every box, 391 is the
// option's own message and LATER the rejected word.
const ErrorCase kErrors[] = {
    {"NoArgument", {}, ""},
    {"RecoveryValueInLowerCase", {"/D", "SRV", "/R", "true"}, "<374> 9874 <377> <396> true."},
    {"BadAccessValue", {"/D", "SRV", "/A", "LATER"}, "<374> 9874 <377>\n<391> LATER."},
    {"UnknownLetter", {"/D", "SRV", "/X"}, "<374> 9874 <377>\n<390> X."},
    {"NoDelimiter", {"/D", "SRV", "S"}, "<374> 9874 <377>\n<379> S."},
    {"ServerLooksLikeAnOption", {"/D", "-C", "X"}, "<374> 9874 <377> <392> -C."},
    {"DateWithoutDigit", {"/D", "SRV", "/B", "X2026"}, "<374> 9874 <377> <394> X2026."},
    {"ReportLooksLikeAnOption", {"/D", "SRV", "/F", "/S"}, "<374> 9874 <377> <395> /S."},
    {"SingleOptionIsNoServer", {"/S"}, ""},
};

TEST(RecoveryCommandLine, ErrorsShowTheirBoxThenTheUsage)
{
    for (const ErrorCase &c : kErrors) {
        SCOPED_TRACE(c.name);
        Shown shown;
        RecoveryOptions o;
        EXPECT_EQ(LbsParseRecoveryOptions(c.args, o, Ui(shown)), kRcBadParameter);
        // Stops here when no box came, because back() on an empty vector is undefined.
        ASSERT_FALSE(shown.texts.empty());
        EXPECT_EQ(shown.texts.back(), "<374> 9874 <377>");
        if (*c.firstBox) {
            ASSERT_EQ(shown.texts.size(), 2u);
            EXPECT_EQ(shown.texts.front(), c.firstBox);
            EXPECT_EQ(shown.captions.back(), "<372>");
        }
    }
    // With no argument at all there is exactly one box, and its caption carries a second id, 330.
    Shown none;
    RecoveryOptions o;
    LbsParseRecoveryOptions({}, o, Ui(none));
    EXPECT_EQ(none.captions, std::vector<std::string>{"<372><330>"});
}

TEST(RecoveryCommandLine, FormsAndOptionsSelectTheirValues)
{
    // One RecoveryOptions and one Shown serve all three calls, so the final check on texts covers
    // each of them.
    Shown shown;
    RecoveryOptions o;
    ASSERT_EQ(LbsParseRecoveryOptions({"srv"}, o, Ui(shown)), 0);
    EXPECT_EQ(o.server, "SRV");
    EXPECT_EQ(o.config, "OKVCONFIG");
    EXPECT_FALSE(o.volumeRecovery);

    ASSERT_EQ(LbsParseRecoveryOptions({"srv", "cfg1"}, o, Ui(shown)), 0);
    EXPECT_EQ(o.config, "CFG1");

    // An option may start with "-" or "/", its letter may be in lower case, and /V collects words
    // up to the next option.
    ASSERT_EQ(LbsParseRecoveryOptions({"-d", "srv", "/A", "get_it", "/V", "vol1", "vol2", "/S", "/R", "TRUE", "/B",
                                       "2026-01-02-03.04xyz", "/U", "", "/E"},
                                      o, Ui(shown)),
              0);
    EXPECT_EQ(o.access, kAccessGetIt);
    EXPECT_EQ(o.mountTimeout, kNoMountTimeout);
    EXPECT_EQ(o.volumes, (std::vector<std::string>{"VOL1", "VOL2"}));
    EXPECT_TRUE(o.volumeRecovery);
    EXPECT_TRUE(o.deleteRows);
    // The time is kept up to "03.04", the tail "xyz" is dropped and the missing seconds are filled
    // with zeros.
    EXPECT_EQ(o.begin, "2026-01-02-03.04.00.000000");
    EXPECT_EQ(o.user, "NULL");
    EXPECT_TRUE(o.end.empty()) << "a value option at the end does nothing";
    EXPECT_TRUE(shown.texts.empty());
}

TEST(RecoveryCommandLine, TheReportFileNeverDefaultsToTheRoot)
{
    unsetenv("KQZSTUFF");
    EXPECT_EQ(DefaultReportPath(), "LOG\\KQZOLBRC.DAT");
    // An empty setting counts as unset; joining it as a directory would give a path starting at
    // the root.
    setenv("KQZSTUFF", "", 1);
    EXPECT_EQ(DefaultReportPath(), "LOG\\KQZOLBRC.DAT");
    setenv("KQZSTUFF", "D:\\STUFF", 1);
    EXPECT_EQ(DefaultReportPath(), "D:\\STUFF\\KQZOLBRC.DAT");
    setenv("KQZSTUFF", "D:\\STUFF\\", 1);
    EXPECT_EQ(DefaultReportPath(), "D:\\STUFF\\KQZOLBRC.DAT");
    unsetenv("KQZSTUFF");
}

} // namespace
