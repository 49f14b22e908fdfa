// The library-server window: its four fixed records, which open the
// control-parameter, object-server, language and collection windows, and
// below them one record per control-parameter set, listed by its task
// thread.
#include "sawork.h"

#include "kqz/win.h"

namespace kqz::sa {
namespace {

constexpr LONG kFixedNameChars = 80;

} // namespace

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
    for (const auto &f : kFixed) {
        const std::string name = SALoadString(f.string, kFixedNameChars);
        SaCnrRecord t{};
        t.type = f.type;
        SAPutField(t.name, name.substr(0, kRecordNameChars));
        if (name.empty() || !SAInsertRecord(wd->cnr, t, nullptr, true))
            return -1;
    }
    return SAStartTaskThread(wd);
}

namespace {
const bool kRegistered = SASetKindFill(kKindLibraryServer, SAFillControlParmCnr);
} // namespace

} // namespace kqz::sa
