// Fuzz target: the profile codec on arbitrary text. Whatever the text holds,
// it comes back as it was read (a line end added at the end), an entry that
// is set answers its value and leaves every other entry answering as before,
// and what is written reads back the same.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kqz/profile.h"

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    kqz::ProfileText t = kqz::ProfileText::Parse(input);
    const std::string text = t.Text();
    Check(text == std::string(input) + (input.empty() || input.back() == '\n' ? "" : "\n"));

    // The first three bytes pick an application, a key and a value of those
    // the text holds or of new ones.
    const auto apps = t.Applications();
    std::string app = "NEW", key = "k", value = "v=[x]";
    if (!apps.empty() && size > 0) {
        app = apps[data[0] % apps.size()];
        const auto keys = t.Keys(app);
        if (!keys.empty() && size > 1)
            key = keys[data[1] % keys.size()];
        if (data[0] & 0x80)
            key += "2";
    }
    if (size > 2)
        value = std::string(input.substr(2, data[2] % 16));

    kqz::ProfileText changed = t;
    if (changed.Set(app, key, value) == kqz::ProfileStatus::Ok) {
        Check(changed.Query(app, key) == value);
        for (const std::string &a : t.Applications())
            for (const std::string &k : t.Keys(a))
                if (a != app || k != key)
                    Check(changed.Query(a, k) == t.Query(a, k));
        const kqz::ProfileText again = kqz::ProfileText::Parse(changed.Text());
        Check(again.Text() == changed.Text());
        Check(again.Query(app, key) == value);
    }
    kqz::ProfileText removed = t;
    removed.Remove(app, key);
    Check(!removed.Query(app, key));
    removed.RemoveApplication(app);
    Check(removed.Keys(app).empty());
    return 0;
}
