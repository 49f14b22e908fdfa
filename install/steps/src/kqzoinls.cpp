/*
 * KQZOINLS: puts the titles of the desktop folders and program icons into
 * the install variable pool, from its own string table, so that the desktop
 * entries are named in the product's language.
 *
 * Exit codes: 0; 8962 when the window system cannot start or the last title
 * (KQZNGP2) cannot be stored (the earlier stores are not examined).
 */
#include "kqz/win.h"
#include "kqzvarpool.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitCannotRun = 8962;
constexpr LONG kTitleBuffer = 100; // titles of up to 99 characters

struct Title {
    const char *variable;
    ULONG string;
};
// In the order they are stored.
constexpr Title kTitles[] = {
    {"KQZTOPFOLDER", 1000},  {"KQZUTILFOLDER", 1001}, {"KQZSHUTICON", 1002},   {"KQZISOICON", 1003},
    {"KQZLMICON", 1004},     {"KQZLMRICON", 1005},    {"KQZNTGICON", 1006},    {"KQZSAICON", 1007},
    {"KQZDBICON", 1008},     {"KQZSCUICON", 1009},    {"KQZLSICON", 1010},     {"KQZLSDBICON", 1011},
    {"KQZLSBINDICON", 1012}, {"KQZLSVERICON", 1014},  {"KQZOSICON", 1015},     {"KQZOSDBICON", 1016},
    {"KQZOSBINDICON", 1017}, {"KQZOSSMSICON", 1019},  {"KQZDMICON", 1020},     {"KQZOSRCICON", 1021},
    {"KQZCSICON", 1022},     {"KQZCSRFICON", 1023},   {"KQZDAICON", 1024},     {"KQZFAXICON", 1025},
    {"KQZCLEANICON", 1026},  {"KQZOSMIGRICON", 1018}, {"KQZLSMIGRICON", 1013}, {"KQZNGP1", 1027},
    {"KQZNGP2", 1028},
};

} // namespace

int main()
{
    HAB hab = WinInitialize(0);
    HMQ hmq = hab ? WinCreateMsgQueue(hab, 0) : 0;
    if (!hmq)
        return kExitCannotRun;
    int32_t last = 0;
    for (const Title &t : kTitles) {
        char text[kTitleBuffer] = "";
        WinLoadString(hab, 0, t.string, kTitleBuffer, text);
        last = putvar(t.variable, text);
    }
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    return last ? kExitOk : kExitCannotRun;
}
