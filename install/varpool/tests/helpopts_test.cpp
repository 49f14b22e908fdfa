// The help windows' options text: keyword forms, the cover page's pixels,
// texts cut to their widths, and the options file an object's information names.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "kqzhelpopts.h"

namespace {

namespace inst = kqz::inst;

TEST(HelpOptions, KeywordsAsTheTextGivesThem)
{
    // Each case carries its own checks as a lambda, so it can test whichever fields its text
    // affects while the loop at the end stays the same for all of them.
    struct Case {
        const char *name;
        std::string text;
        std::function<void(const inst::HelpOptions &)> check;
    } cases[] = {
        {"cover page percent of a 1024 by 768 screen", "SDI cpx=10 cpy=20 cpw=50 cph=40",
         [](const inst::HelpOptions &o) {
             EXPECT_TRUE(o.sdi);
             EXPECT_TRUE(o.cpPos);
             // Percentages become pixels with the fraction dropped: 1024 * 10 / 100 = 102.4 gives
             // 102, and 768 * 20 / 100 = 153.6 gives 153, where rounding would give 154.
             EXPECT_EQ(o.cpX, 102);
             EXPECT_EQ(o.cpY, 153);
             EXPECT_EQ(o.cpW, 512);
             EXPECT_EQ(o.cpH, 307);
         }},
        {"cover page y without x is not read", "cpy=20",
         [](const inst::HelpOptions &o) {
             EXPECT_FALSE(o.cpPos);
             // The value must stay at its default 0, not become 153, since y counts only together
             // with x.
             EXPECT_EQ(o.cpY, 0);
         }},
        {"a switch inside a longer word counts", "XSDIX", [](const inst::HelpOptions &o) { EXPECT_TRUE(o.sdi); }},
        {"switches are case-sensitive", "sdi", [](const inst::HelpOptions &o) { EXPECT_FALSE(o.sdi); }},
        {"a quoted text", "NoteMenuText=\"Note\" NoteRes=7",
         [](const inst::HelpOptions &o) {
             EXPECT_EQ(o.noteMenuText, "Note");
             EXPECT_EQ(o.noteRes, 7);
         }},
        {"an unclosed text runs to the end", "NoteRes=7 NoteMenuText=\"Note and more",
         [](const inst::HelpOptions &o) { EXPECT_EQ(o.noteMenuText, "Note and more"); }},
        {"numbers: blanks, sign, digits up to the first other character",
         "alttoc=  -12x FirstPanel=+40 pbDisplayResLo=200 pbDisplayResHi=300",
         [](const inst::HelpOptions &o) {
             // Two blanks are skipped, the sign is kept, and reading stops at the x.
             EXPECT_EQ(o.altToc, -12);
             EXPECT_EQ(o.firstPanel, 40);
             EXPECT_EQ(o.pbLo, 200);
             EXPECT_EQ(o.pbHi, 300);
         }},
        {"a number keyword without digits is 0, a huge one stays in 32 bits",
         "ExitButtonRes=x OwnerID=99999999999999999999 ZYRTutRes=-99999999999",
         [](const inst::HelpOptions &o) {
             EXPECT_EQ(o.exitRes, 0);
             // Too large a number is held at the nearest 32-bit limit instead of wrapping round.
             EXPECT_EQ(o.ownerId, 2147483647);
             // Written as a subtraction because 2147483648 does not fit an int, so its negation
             // would not be an int constant.
             EXPECT_EQ(o.tutRes, -2147483647 - 1);
         }},
        {"the first occurrence counts", "NoteRes=1 NoteRes=2",
         [](const inst::HelpOptions &o) { EXPECT_EQ(o.noteRes, 1); }},
        {"contents numbers stay percentages", "tocx=10 tocy=20 tocw=30 toch=40 tocDesktop",
         [](const inst::HelpOptions &o) {
             EXPECT_TRUE(o.tocPos);
             EXPECT_TRUE(o.tocDesktop);
             // The same 10 given as cpx would be 102 on this screen; here it is stored
             // unconverted.
             EXPECT_EQ(o.tocX, 10);
             EXPECT_EQ(o.tocH, 40);
         }},
        {"texts are cut to their widths",
         "OwnerTitle=\"" + std::string(80, 'T') + "\" DLLName=\"ABCDEFGHIJKLMNOPQRS\" NoteTextFile=\"" +
             std::string(40, 'n') + "\"",
         [](const inst::HelpOptions &o) {
             EXPECT_EQ(o.ownerTitle, std::string(inst::kOwnerTitleMax, 'T'));
             // The 19 letters given are cut after the 15th, O.
             EXPECT_EQ(o.moduleName, "ABCDEFGHIJKLMNO");
             // The text has 40 characters, so this holds only while kNoteFileMax is at most 40.
             EXPECT_EQ(o.noteFile.size(), inst::kNoteFileMax);
         }},
        {"page titles are listed unless told not to", "NoPageTitlesInWindowList",
         [](const inst::HelpOptions &o) { EXPECT_FALSE(o.pageTitles); }},
        {"the defaults", "",
         [](const inst::HelpOptions &o) {
             EXPECT_TRUE(o.pageTitles);
             EXPECT_FALSE(o.sdi || o.cpPos || o.tocPos || o.debug || o.highlightLinks || o.singleClickLinks);
             EXPECT_TRUE(o.moduleName.empty());
             EXPECT_EQ(o.screenW, 1024);
         }},
    };
    for (const auto &c : cases) {
        // A failure inside a lambda reports the lambda's line; the trace adds which case was
        // running.
        SCOPED_TRACE(c.name);
        c.check(inst::ReadHelpOptions(c.text, 1024, 768));
    }
}

TEST(HelpOptions, TheOptionsFileTheInformationNames)
{
    EXPECT_EQ(inst::OptionsFileName("OptionsFile=HELP.OPT"), "HELP.OPT");
    // The keyword may stand anywhere in the text, and a quote ends the name even though none
    // opened it.
    EXPECT_EQ(inst::OptionsFileName("x OptionsFile=HELP.OPT\" rest"), "HELP.OPT");
    EXPECT_EQ(inst::OptionsFileName("OptionsFile=" + std::string(30, 'F')), std::string(inst::kOptionsFileMax, 'F'));
    EXPECT_EQ(inst::OptionsFileName("SDI cpx=10"), std::nullopt);
    // A keyword with nothing before the quote gives an empty name, which callers can tell from
    // nullopt, the answer when the keyword is absent.
    EXPECT_EQ(inst::OptionsFileName("OptionsFile=\""), "");
}

} // namespace
