// User-exit entries for the tests: class exits that only need to be found, and
// overload exits of work baskets whose choice the test sets.
#include "kqzauux.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Choice {
    std::string full, chosen; // chosen "" is the null id
    USHORT result;
};
std::mutex lock;
std::vector<Choice> choices;
std::vector<std::string> asked; // the full baskets it was asked about, in order

} // namespace

extern "C" {

__attribute__((visibility("default"))) int ExitOne(void)
{
    return 1;
}

__attribute__((visibility("default"))) int ExitTwo(void)
{
    return 2;
}

__attribute__((visibility("default"))) USHORT ChooseBasket(HWND, USHORT, USHORT, USHORT, const char *, OVERLOADEXITDATA,
                                                           const char *pszWorkBasket, char *pszChosen)
{
    std::lock_guard lk(lock);
    asked.push_back(pszWorkBasket);
    std::memset(pszChosen, 0, UX_WB_ID_SIZE);
    for (const Choice &c : choices)
        if (c.full == pszWorkBasket) {
            std::memcpy(pszChosen, c.chosen.data(), std::min<size_t>(c.chosen.size(), UX_WB_ID_SIZE - 1));
            return c.result;
        }
    return 0;
}

// What the exit answers when asked about the full basket.
__attribute__((visibility("default"))) void TestExitChoose(const char *full, const char *chosen, USHORT result)
{
    std::lock_guard lk(lock);
    for (Choice &c : choices)
        if (c.full == full) {
            c = {full, chosen ? chosen : "", result};
            return;
        }
    choices.push_back({full, chosen ? chosen : "", result});
}

// The baskets asked about so far, one per line.
__attribute__((visibility("default"))) size_t TestExitAsked(char *out, size_t size)
{
    std::lock_guard lk(lock);
    std::string all;
    for (auto &a : asked)
        all += a + "\n";
    std::strncpy(out, all.c_str(), size);
    return asked.size();
}

} // extern "C"
