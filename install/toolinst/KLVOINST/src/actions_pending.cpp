/*
 * Stand-ins for the actions of the steps that copy, run, unpack, edit and
 * register, each weak so that the real one replaces it as it lands; this
 * file goes once all of them have. A stand-in fails with a general failure,
 * so a run never reports success for work it did not do.
 */
#include "klvoinst.h"

#define KVI_PENDING __attribute__((weak))

namespace kvi {

KVI_PENDING bool QuoteIfNeeded(const std::string &text, std::string &out)
{
    out = text;
    return false;
}
KVI_PENDING RetCode RunCommand(const std::string &, int32_t &exitCode, Mask, const std::vector<std::string> &)
{
    exitCode = 0;
    return kRcGeneral;
}
KVI_PENDING RetCode CopyTree(const std::string &, const std::string &, bool)
{
    return kRcGeneral;
}
KVI_PENDING RetCode CopyMatching(const std::string &, const std::string &, const std::string &)
{
    return kRcGeneral;
}
KVI_PENDING uint32_t ClearAttributes(const std::string &, uint32_t, uint32_t *old)
{
    if (old)
        *old = 0;
    return 0;
}
KVI_PENDING uint32_t ClearAttributes(const std::string &, uint32_t, uint32_t *old, std::string &)
{
    if (old)
        *old = 0;
    return 0;
}
KVI_PENDING RetCode UnpackTree(const std::string &, const std::string &, const std::string &, bool)
{
    return kRcGeneral;
}
KVI_PENDING RetCode UpdateConfigSys()
{
    return kRcGeneral;
}
KVI_PENDING RetCode UpdateRoutStatement()
{
    return kRcGeneral;
}
KVI_PENDING RetCode RegisterOneTimeLoad()
{
    return kRcGeneral;
}
KVI_PENDING RetCode WriteToolProfile(const std::string &)
{
    return kRcGeneral;
}
KVI_PENDING RetCode WriteProductData()
{
    return kRcGeneral;
}
KVI_PENDING void RemoveOldGroup() {}
KVI_PENDING RetCode CreateDesktopObjects()
{
    return kRcGeneral;
}
} // namespace kvi
