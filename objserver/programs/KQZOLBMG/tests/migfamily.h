// What the migrator's tests as a real process share: the configuration's
// migration windows opened the whole of every day, so that a pass finds its
// window open whenever it runs, the family started in the monitor's order,
// and the migrator's status reports as the driver wrote them.
#ifndef KQZ_MIGFAMILY_H
#define KQZ_MIGFAMILY_H

#include "familytest.h"

#include <string>
#include <vector>

namespace migfamily {

inline std::vector<std::string> AllDayWindows()
{
    std::vector<std::string> sql;
    for (const char *day : {"MON", "TUE", "WED", "THU", "FRI", "SAT", "SUN"})
        sql.push_back(std::string("UPDATE BASE_CONTROL SET CTL_") + day + "TIME = '0000', CTL_" + day +
                      "DURATION = 1440");
    return sql;
}

// The driver, the destager, the purger and the migrator, in the order the
// monitor starts them.
inline bool StartMigrator(Driver &d)
{
    if (!d.StartWithDestager())
        return false;
    d.Say("start purger");
    if (!d.Wait("started PURGER 0 "))
        return false;
    d.Say("start migrator");
    return d.Wait("started MIGRATOR ");
}

// The migrator's status reports, in order: they carry no name, so they are
// told from the purger's by their opcodes.
inline std::vector<std::string> MigratorReports(Driver &d)
{
    std::vector<std::string> got;
    const std::string all = d.All();
    for (size_t at = 0; (at = all.find("report 1006", at)) != std::string::npos; at += 5) {
        const std::string code = all.substr(at + 7, 5);
        if (code == "10065" || code == "10066" || code == "10067")
            got.push_back(code);
    }
    return got;
}

} // namespace migfamily

#endif
