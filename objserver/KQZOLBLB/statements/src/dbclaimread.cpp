// The files that claims of dead processes recorded without their volume, read
// for the recovery (kqzlbsync.h), which gives their space back to the volumes
// they lie on once the break of those claims has removed them.
#include "kqzlbsync.h"

#include "dbint.h"

#include "kqz/dos_proc.h"

#include <string>
#include <vector>

namespace {

using namespace kqz::sql;

// Records that name their volume get their space back from the breaker itself.
const StatementText kClaimFiles("SELECT CLF_PROCESS, CLF_PATH FROM BASE_CLAIMFILES WHERE CLF_VOLUMEID = 0 "
                                "ORDER BY CLF_PATH");

} // namespace

extern "C" int16_t LbsQueryDeadClaimFiles(PFNLBSCLAIMFILE pfnFile, void *pContext)
{
    if (!pfnFile)
        return static_cast<int16_t>(LBS_RC_NULL_ARGUMENT);
    std::vector<std::string> paths;
    Query q(kClaimFiles);
    int32_t rc = q.Open();
    while (rc == kOk && (rc = q.Fetch()) == kOk) {
        int64_t process = 0;
        char path[LBS_STRING_LEN + 1] = {};
        q.GetInt64(0, process);
        kqz::lbdb::detail::GetText(q, 1, path, sizeof path);
        if (DosProcessState(static_cast<PID>(process)) == PROCSTATE_DEAD)
            paths.emplace_back(path);
    }
    q.Close();
    Commit();
    if (rc != kNotFound) {
        LBS_REPORT("SELECT CLAIMFILES", rc);
        return kqz::lbdb::detail::Result(rc);
    }
    for (const std::string &p : paths)
        pfnFile(pContext, p.c_str());
    return 0;
}
