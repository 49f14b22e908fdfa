// The default password exit, loaded by name as the library client loads it:
// it answers 0 and leaves the output alone, so the client enciphers itself.
#include "fixture.h"
#include "kqzlcpw.h"

#include "kqz/dos.h"

#include <cstring>
#include <string>

namespace {

class DefaultPasswordExit : public FreshRoot {};

TEST_F(DefaultPasswordExit, LeavesTheOutputAlone)
{
    char fail[256] = {};
    HMODULE mod = 0;
    ASSERT_EQ(DosLoadModule(fail, sizeof fail, LCPW_MODULE, &mod), NO_ERROR) << fail;
    PFN fn = nullptr;
    ASSERT_EQ(DosQueryProcAddr(mod, 0, LCPW_ENTRY, &fn), NO_ERROR);
    auto *exit = reinterpret_cast<LIBENCRYPTPASSWORD *>(reinterpret_cast<void (*)()>(fn));
    for (const char *clear : {"", "A", "KQZADMIN", "PASSWORD", "\xC4\xD6"}) {
        // As the client calls it: a cleared output, whose first byte stays zero.
        uint8_t out[LCPW_OUTPUT + 2] = {};
        out[LCPW_OUTPUT] = out[LCPW_OUTPUT + 1] = 0xEE;
        EXPECT_EQ(exit(clear, out), NO_ERROR) << clear;
        EXPECT_EQ(std::string(reinterpret_cast<char *>(out), LCPW_OUTPUT), std::string(LCPW_OUTPUT, '\0'));
        EXPECT_EQ(out[LCPW_OUTPUT], 0xEE);
        // Not a byte is written, whatever the output held.
        std::memset(out, 0x5A, LCPW_OUTPUT);
        EXPECT_EQ(exit(clear, out), NO_ERROR);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(out), LCPW_OUTPUT), std::string(LCPW_OUTPUT, 'Z'));
    }
}

} // namespace
