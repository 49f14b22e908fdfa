// MNTTSTDM: a device manager for the mounter's tests. Its volumes are the
// directories under the root's MEDIA folder: a volume whose directory exists
// is in drive E: and mounts at once; for any other the mount asks for the
// operator, and the device manager leaves a mark MEDIA/<label>.asked for the
// test. The parameter text "FAIL" makes its start fail.
#include "kqzdevmgr.h"

#include "kqz/dos_queue.h"
#include "kqz/kqzroot.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

namespace dm = kqz::devmgr;

HQUEUE gCompletion = 0;
constexpr double kCapacity = 1048576.0, kFree = 524288.0;
constexpr const char *kDrive = "E:";

// The volume's directory; empty for a label that cannot name one.
std::string Media(const MNT_VOLKEY &key)
{
    const std::string label = dm::DecodeVolKey(key).label;
    if (label.empty() || label.find_first_of("/.") != std::string::npos)
        return {};
    return std::string(KqzRootDir()) + "/MEDIA/" + label;
}

bool Present(const MNT_VOLKEY &key)
{
    const std::string dir = Media(key);
    return !dir.empty() && std::filesystem::is_directory(dir);
}

void Describe(bool present, uint16_t state, MNT_VOLINFO *info)
{
    dm::VolInfo v;
    if (present) {
        v.state = state;
        v.location = kDrive;
        v.capacity = kCapacity;
        v.free = kFree;
    }
    dm::EncodeVolInfo(v, info);
}

} // namespace

extern "C" {

uint16_t DevMgrInit(DEVMGR_INIT *pInit, DEVMGR_INIT_RESULT *pResult)
{
    const dm::Init init = dm::DecodeInit(*pInit);
    pResult->usDetail = 0;
    pResult->usCode = init.parameters == "FAIL" ? DEVMGR_RC_NO_DRIVE : 0;
    gCompletion = init.completionQueue;
    return pResult->usCode;
}

uint16_t DevMgrMountVolume(MNT_VOLKEY *pKey, uint32_t, uint8_t, uint16_t usMountId, MNT_VOLINFO *pInfo)
{
    if (!Present(*pKey)) {
        if (const std::string dir = Media(*pKey); !dir.empty())
            if (std::FILE *mark = std::fopen((dir + ".asked").c_str(), "w"))
                std::fclose(mark);
        return DEVMGR_RC_NOT_HELD;
    }
    Describe(true, MNT_VOLSTATE_MOUNTED, pInfo);
    return dm::WriteCompletion(gCompletion, {DEVMGR_DONE_MOUNTED, usMountId, 0, 0}) == NO_ERROR ? 0
                                                                                                : DEVMGR_RC_COMPLETION;
}

uint16_t DevMgrDismountVolume(uint16_t, MNT_VOLKEY *pKey, MNT_VOLINFO *pInfo)
{
    Describe(Present(*pKey), MNT_VOLSTATE_INDRIVE, pInfo);
    return 0;
}

uint16_t DevMgrQueryVolume(MNT_VOLKEY *pKey, MNT_VOLINFO *pInfo, uint32_t *pulFound)
{
    const bool present = Present(*pKey);
    Describe(present, MNT_VOLSTATE_INDRIVE, pInfo);
    *pulFound = present ? 1 : 0;
    return 0;
}

uint16_t DevMgrFree(void)
{
    return 0;
}

} // extern "C"
