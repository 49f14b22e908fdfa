// The moves bound for a pass (migdispatch.h). A type whose move this build
// does not carry is left unbound: the pass answers it as an internal failure
// and the candidate stays due.
#include "migdispatch.h"

namespace kqz::mig {

MigrationActions MigratorActions(LBS_MIGRATOR &m, CycleVolumes &volumes)
{
    (void)m;
    (void)volumes;
    return MigrationActions{};
}

} // namespace kqz::mig
