/*
 * The logon module without servers: its two boxes (the owner rule, Escape on
 * a yes/no question, the nine inserts, captions and texts cut on a character
 * boundary, a hidden owner shown behind an error), the stored password and
 * privilege string, and the logo's display time. Boxes and dialogs are
 * answered by KQZBOXANSWERS and read back from the program's log (standard
 * error), as a person without a display would find them.
 */
#include "lgint.h"

#include "fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using namespace kqz::lg;

class LogonModule : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        setenv("KQZBOXANSWERS", "", 1);
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        ULONG fl = FCF_TITLEBAR;
        frame_ = WinCreateStdWindow(HWND_DESKTOP, 0, &fl, nullptr, "owner", 0, 0, 0, nullptr);
    }
    void TearDown() override
    {
        WinDestroyWindow(frame_);
        WinDestroyMsgQueue(hmq_);
        unsetenv("KQZBOXANSWERS");
        FreshRoot::TearDown();
    }
    // The log lines of the boxes and dialogs shown while fn ran.
    template <class F>
    static std::string Shown(F fn)
    {
        testing::internal::CaptureStderr();
        fn();
        return testing::internal::GetCapturedStderr();
    }
    HAB hab_ = 0;
    HMQ hmq_ = 0;
    HWND frame_ = 0;
};

TEST_F(LogonModule, AnInformationBoxNeedsAnOwner)
{
    USHORT r = 0;
    const std::string log = Shown([&] { r = MsgDisplayMsg(0, 0, 0, "Caption", 2960, MB_OK, 2960, nullptr); });
    EXPECT_EQ(r, MBID_NO);
    EXPECT_EQ(log.find("message box"), std::string::npos) << log;
}

// Escape answers a yes/no question with its default button; other groups keep Cancel.
TEST_F(LogonModule, EscapeOnAQuestionIsItsDefaultAnswer)
{
    struct Row {
        ULONG style;
        USHORT answer;
    } rows[] = {
        {MB_YESNO, MBID_YES},
        {MB_YESNO | MB_DEFBUTTON2, MBID_NO},
        {MB_OKCANCEL, MBID_CANCEL},
    };
    setenv("KQZBOXANSWERS", "2999=CANCEL", 1);
    for (const Row &row : rows) {
        USHORT r = 0;
        Shown([&] { r = MsgDisplayMsg(frame_, 0, 0, "Q", 2999, row.style, 2999, nullptr); });
        EXPECT_EQ(r, row.answer) << std::hex << row.style;
    }
}

TEST_F(LogonModule, NineInsertsAtMost)
{
    const std::string log = Shown([&] {
        MsgDisplayMsg(frame_, 0, 0, "Values", 2999, MB_OK, 2999, "a1", "b2", "c3", "d4", "e5", "f6", "g7", "h8", "i9",
                      "j10", nullptr);
    });
    EXPECT_NE(log.find("Values: a1 b2 c3 d4 e5 f6 g7 h8 i9"), std::string::npos) << log;
    EXPECT_EQ(log.find("j10"), std::string::npos) << log;
    const std::string none = Shown([&] { MsgDisplayMsg(frame_, 0, 0, "Values", 2999, MB_OK, 2999, nullptr); });
    EXPECT_NE(none.find("Values: %1 %2"), std::string::npos) << none;
}

// Captions longer than the boxes take (83 and 79 characters) and texts beyond
// 255 bytes are cut, never in the middle of a character.
TEST_F(LogonModule, CaptionsAndTextsAreCutOnCharacters)
{
    std::string wide;
    for (int i = 0; i < 100; ++i)
        wide += "\xC3\xA9"; // é
    const std::string insert(300, 'x');
    const std::string msg = Shown([&] { MsgDisplayMsg(frame_, 0, 0, wide.c_str(), 2999, MB_OK, 2999, nullptr); });
    const std::string err =
        Shown([&] { MsgDisplayErr(frame_, 0, 0, wide.c_str(), 2999, MB_OK, 2999, nullptr, insert.c_str(), nullptr); });
    auto caption = [](const std::string &log) {
        size_t a = log.find('"'), b = log.find('"', a + 1);
        return a == std::string::npos || b == std::string::npos ? std::string() : log.substr(a + 1, b - a - 1);
    };
    EXPECT_EQ(caption(msg), wide.substr(0, 82)) << msg;
    EXPECT_EQ(caption(err), wide.substr(0, 78)) << err;
    char text[kMsgTextSize];
    const char *ins[] = {insert.c_str()};
    FetchMessage(2999, ins, 1, text);
    EXPECT_EQ(std::string(text).size(), kMsgTextSize - 1);
    EXPECT_EQ(text[kMsgTextSize - 1], '\0');
    char small[6];
    CopyCut(small, sizeof small, "ab\xC3\xA9\xC3\xA9");
    EXPECT_STREQ(small, "ab\xC3\xA9");
}

TEST_F(LogonModule, AnErrorShowsItsHiddenOwner)
{
    ASSERT_FALSE(WinIsWindowVisible(frame_));
    const std::string log =
        Shown([&] { MsgDisplayErr(frame_, 0, 0, "Logon", 6733, MB_OK, 6733, nullptr, "3010", nullptr); });
    EXPECT_TRUE(WinIsWindowVisible(frame_));
    EXPECT_NE(log.find("message box 6733"), std::string::npos) << log;
    EXPECT_NE(log.find("3010"), std::string::npos) << log;
}

TEST_F(LogonModule, StoredPasswordAndPrivileges)
{
    char pw[LOGON_PASSWORD_SIZE] = "junk";
    char priv[LOGON_PRIVSTRING_LEN + 1] = "junk";
    EXPECT_EQ(GetPassword(nullptr), 0u);
    EXPECT_EQ(GetPrivString(nullptr), 0u);
    EXPECT_EQ(SetPassword("SECRET1"), 1u);
    EXPECT_EQ(SetPassword(""), 0u);
    EXPECT_EQ(SetPassword("NINECHARS"), 0u);
    EXPECT_EQ(GetPassword(pw), 1u);
    EXPECT_STREQ(pw, "SECRET1");
    const std::string full(400, '1'), over(401, '0');
    EXPECT_EQ(SetPrivString(full.c_str()), 1u);
    EXPECT_EQ(SetPrivString(over.c_str()), 0u);
    EXPECT_EQ(SetPrivString(""), 0u);
    EXPECT_EQ(GetPrivString(priv), 1u);
    EXPECT_EQ(std::string(priv), full);
}

// The start-up logo follows the profile's display time; the product
// information waits for the person whatever the profile says.
TEST_F(LogonModule, LogoDisplayTime)
{
    auto profile = [&](const char *value) {
        std::ofstream(root + "/ZYR.INI") << "[VO_VavirazEvavo]\nLogoDisplayTime=" << value << "\n";
    };
    profile("0");
    EXPECT_EQ(Shown([&] { DisplayLogo(frame_, 0); }).find("dialog 2501"), std::string::npos);
    const std::string info = Shown([&] { DisplayLogo(frame_, 1); });
    EXPECT_NE(info.find("dialog 2501"), std::string::npos) << info;
    EXPECT_NE(info.find("Product Information"), std::string::npos) << info;
    // A positive time closes the logo by itself, without an answer.
    unsetenv("KQZBOXANSWERS");
    profile("200");
    DisplayLogo(frame_, 0);
    DisplayLogo(frame_, 0);
}

} // namespace
