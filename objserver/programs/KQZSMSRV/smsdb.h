// TEMPORARY stand-in for the object-server database frame (start and stop using the
// object server's database by its short name), until the frame's own functions land
// in KQZOLBLB; then the program calls those instead and this file goes.
#ifndef KQZ_SMSDB_H
#define KQZ_SMSDB_H

#include <cstdint>
#include <string>

namespace kqz::smsrv {

// The database layer's name of the object server's database: never the name of a
// library database of the same server name.
std::string DatabaseName(const char *server);
// 0, or the database layer's code.
int32_t StartUsingDb(const char *server);
int32_t StopUsingDb();

} // namespace kqz::smsrv

#endif
