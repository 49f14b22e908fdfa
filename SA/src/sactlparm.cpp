// The library-server window: its four fixed records, which open the
// control-parameter, object-server, language and collection windows, and
// below them one record per control-parameter set, listed by its task
// thread.
#include "sadefs.h"
#include "sawork.h"

#include "kqz/win.h"

namespace kqz::sa {
LONG SAFillControlParmCnr(CnrWindowData *wd)
{
    static constexpr struct {
        ULONG string, type;
    } kFixed[] = {
        {230, kTypeServerControls},
        {231, kTypeObjectServerDefs},
        {232, kTypeLanguages},
        {233, kTypeCollections},
    };
    for (const auto &f : kFixed)
        if (SAInsertFixedRecord(wd, f.type, f.string) != 0)
            return -1;
    return SAStartTaskThread(wd);
}

namespace {
const bool kRegistered = SASetKindFill(kKindLibraryServer, SAFillControlParmCnr);
} // namespace

} // namespace kqz::sa
