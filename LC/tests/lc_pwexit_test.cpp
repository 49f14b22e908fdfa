// The password exit of an installation, in a program of its own: the library
// client loads the exit once per process, and nothing here may load it
// before the children that each put their own exit in place.
#include "lcsessfix.h"

#include <functional>
#include <string>

namespace {

using LcPasswordExitTest = LcSessionFixture;

// An installation's own password exit: its bytes are what travels, and its
// refusal refuses the call. The exit is loaded once per process, so each
// runs in a child of its own, and this program enciphers nothing itself.
TEST_F(LcPasswordExitTest, AnInstallationsExitDecides)
{
    const auto withExit = [this](const char *kind, const std::function<int()> &check) {
        const std::string from = std::string(KQZ_LC_PWEXIT_DIR) + "/pwexit_" + kind + "/KQZOLCPW.so";
        WriteHost(root + "/DLL/KQZOLCPW.so", ReadHost(from));
        EXPECT_EQ(WaitChild(ForkChild(check)), 0) << kind;
    };
    withExit("own", [this] {
        PLIBSESSION p = nullptr;
        if (LibStartSession("", "", "", "", 0, 0, &p, 0) != 0 ||
            LibChooseLibrary(p, "LIBRARY", "APP", "ALICE", "abc", 0, nullptr, 0, nullptr, nullptr) != 0 ||
            LibConnectLibrary(p, LC_CONNECT_PRIORITY) != 0)
            return 1;
        const auto h = HeaderOf(fake->requests.at(0));
        // The exit sees the password upper-cased.
        return std::string(reinterpret_cast<const char *>(h.abPassword), 9) == std::string("BCDZZZZZ\0", 9) ? 0 : 2;
    });
    withExit("refuse", [] {
        PLIBSESSION p = nullptr;
        if (LibStartSession("", "", "", "", 0, 0, &p, 0) != 0)
            return 1;
        if (LibChooseLibrary(p, "LIBRARY", "APP", "ALICE", "abc", 0, nullptr, 0, nullptr, nullptr) !=
            LCERR_ENCRYPT_EXIT)
            return 2;
        return LibUpdateSessionPatron(p, nullptr, "abc") == LCERR_ENCRYPT_EXIT ? 0 : 3;
    });
}

} // namespace
