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
// The titles are strings kFirstTitle and on of the resource module, named
// here by their place in that block; in the order they are stored.
constexpr ULONG kFirstTitle = 1000;
constexpr Title kTitles[] = {
    {"KQZTOPFOLDER", kFirstTitle + 0},   {"KQZUTILFOLDER", kFirstTitle + 1},  {"KQZSHUTICON", kFirstTitle + 2},
    {"KQZISOICON", kFirstTitle + 3},     {"KQZLMICON", kFirstTitle + 4},      {"KQZLMRICON", kFirstTitle + 5},
    {"KQZNTGICON", kFirstTitle + 6},     {"KQZSAICON", kFirstTitle + 7},      {"KQZDBICON", kFirstTitle + 8},
    {"KQZSCUICON", kFirstTitle + 9},     {"KQZLSICON", kFirstTitle + 10},     {"KQZLSDBICON", kFirstTitle + 11},
    {"KQZLSBINDICON", kFirstTitle + 12}, {"KQZLSVERICON", kFirstTitle + 14},  {"KQZOSICON", kFirstTitle + 15},
    {"KQZOSDBICON", kFirstTitle + 16},   {"KQZOSBINDICON", kFirstTitle + 17}, {"KQZOSSMSICON", kFirstTitle + 19},
    {"KQZDMICON", kFirstTitle + 20},     {"KQZOSRCICON", kFirstTitle + 21},   {"KQZCSICON", kFirstTitle + 22},
    {"KQZCSRFICON", kFirstTitle + 23},   {"KQZDAICON", kFirstTitle + 24},     {"KQZFAXICON", kFirstTitle + 25},
    {"KQZCLEANICON", kFirstTitle + 26},  {"KQZOSMIGRICON", kFirstTitle + 18}, {"KQZLSMIGRICON", kFirstTitle + 13},
    {"KQZNGP1", kFirstTitle + 27},       {"KQZNGP2", kFirstTitle + 28},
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
