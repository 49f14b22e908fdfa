// TEMPORARY stand-in for the object-server database frame; see smsdb.h.
#include "smsdb.h"

#include "kqz/sql.h"

namespace kqz::smsrv {

std::string DatabaseName(const char *server)
{
    return std::string("OS_") + (server ? server : "");
}

int32_t StartUsingDb(const char *server)
{
    return kqz::sql::StartUsing(DatabaseName(server));
}

int32_t StopUsingDb()
{
    return kqz::sql::StopUsing();
}

} // namespace kqz::smsrv
