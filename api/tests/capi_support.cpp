// What a logon would give a program, for the C program's test: a registered
// session handle of type "QX3" with session data, and a result block.
#include "kqzfmcore.h"

#include <cstring>

namespace {

QX3SESSION g_session{};
QX3SESSIONDATA g_data{};
SIMSESSION g_handle{};

} // namespace

extern "C" SIMSESSION *KqzApiTestSession()
{
    std::memcpy(g_handle.pszPlatformType, "QX3", 4);
    g_handle.pPlatsession = &g_session;
    g_handle.pvPlatformData = &g_data;
    g_handle.ulCheckData = SIM_CHECK_DATA;
    return FmRegisterHandle(&g_handle) == 0 ? &g_handle : nullptr;
}

extern "C" void *KqzApiTestBlock()
{
    return FmAllocResultBlock(32);
}
