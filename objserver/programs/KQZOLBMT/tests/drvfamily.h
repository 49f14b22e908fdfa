// kqzmntdriver's part for the monitor's other children: the destager, the
// purger and the migrator (see drvfamily.cpp).
#ifndef KQZ_DRVFAMILY_H
#define KQZ_DRVFAMILY_H

#include "kqzlbctl.h"
#include "kqzli.h"

#include <functional>
#include <string>

// Takes one input line meant for the family; false when the line is not one
// of its commands. say writes an answer line.
bool DriverFamilyCommand(const std::string &line, ISOCONNECTION *conn, LBS_CONTROL *control, const std::string &server,
                         const std::string &user, const std::function<void(const std::string &)> &say);
// Stops every child the family commands started, the last started first.
void DriverFamilyStop(ISOCONNECTION *conn, const std::function<void(const std::string &)> &say);

#endif
