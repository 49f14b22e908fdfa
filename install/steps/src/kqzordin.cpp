/*
 * KQZORDIN [INI file]: records the date and time of the installation run
 * (KQZCURDATE) and, from an earlier installation's INI file, whether there
 * was one (PREVINST) and its two languages (KQZLANGINST, KQZLANGUAGE),
 * leaving alone a language the pool or the environment holds already.
 *
 * Exit codes: 0; 12 when KQZCURDATE cannot be stored; 5 when the INI file is
 * there but cannot be read; 7 when KQZLANGINST, 6 when KQZLANGUAGE cannot be
 * stored.
 */
#include <cstdio>
#include <ctime>
#include <string>

#include "kqzinstparse.h"
#include "kqzvarpool.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitUnreadable = 5;
constexpr int kExitLanguage = 6;
constexpr int kExitImageLanguage = 7;
constexpr int kExitDate = 12;

constexpr const char *kSection = "Quillmere INSTALL";
constexpr size_t kLanguageValue = 80;
constexpr size_t kCodeLength = 3;
constexpr size_t kIniLimit = 1u << 20;

bool Held(const char *name)
{
    char one = 0;
    uint32_t cb = 0;
    return getvar(name, &one, &cb) != QJV_VAR_MISSING;
}

std::string Code(const std::optional<std::string> &value)
{
    return value ? value->substr(0, kLanguageValue).substr(0, kCodeLength) : std::string();
}

} // namespace

int main(int argc, char **argv)
{
    putvar("PREVINST", "NO");
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char date[80];
    std::snprintf(date, sizeof date, "%4d/%02d/%02d-%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    if (!putvar("KQZCURDATE", date))
        return kExitDate;

    const char *iniPath = argc > 1 ? argv[1] : nullptr;
    bool languageHeld = Held("KQZLANGUAGE");
    bool imageHeld = Held("KQZLANGINST");

    std::string text;
    kqz::inst::TextStatus st =
        iniPath ? kqz::inst::ReadInstallText(iniPath, kIniLimit, false, text) : kqz::inst::TextStatus::NotFound;
    if (st == kqz::inst::TextStatus::NotFound) {
        if (!imageHeld)
            putvar("KQZLANGINST", "NONE");
        if (!languageHeld)
            putvar("KQZLANGUAGE", "NONE");
        return kExitOk;
    }
    if (st != kqz::inst::TextStatus::Ok)
        return kExitUnreadable;

    kqz::inst::IniFile ini = kqz::inst::ParseIni(text);
    int rc = kExitOk;
    auto image = ini.Get(kSection, "Install_lang");
    if (image)
        putvar("PREVINST", "YES");
    if (!imageHeld && !putvar("KQZLANGINST", Code(image).c_str()))
        rc = kExitImageLanguage;
    if (!languageHeld && !putvar("KQZLANGUAGE", Code(ini.Get(kSection, "Run_lang")).c_str()))
        rc = kExitLanguage;
    return rc;
}
