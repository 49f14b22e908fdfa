// The parts of running a search that are not windows: the criteria of the
// search's groups, and what a completion leads to.
#include "srrun.h"

namespace kqz::srad::run {

// Turns each clause group of a saved search into one library criterion and maps a completion to
// the window's next step. PrepareSearch stops at the first group that fails and returns its code
// and text without criteria. Complete accepts a result just once, and only for the ticket last
// given to Start.
Prepared PrepareSearch(const sr::SearchTables &tables, const sr::SavedSearch &search,
                       std::span<const std::vector<std::string>> values, uint16_t options, uint32_t displayCount,
                       const sr::ValueChecks &checks, const sr::StorageForm &form, const sr::Wildcards &wc)
{
    Prepared p;
    p.filters = sr::FiltersOf(options);
    for (size_t g = 0; g < search.clauses.size(); ++g) {
        const std::span<const std::string> groupValues =
            g < values.size() ? std::span<const std::string>(values[g]) : std::span<const std::string>();
        sr::Criterion c = sr::BuildSearchCriteria(tables, search.clauses[g], groupValues, checks, form, wc);
        if (c.code != 0) {
            p.code = c.code;
            p.text = c.text;
            p.criteria.clear();
            p.strings.clear();
            return p;
        }
        // The criterion keeps a raw pointer into this string; push_back on a deque leaves earlier
        // elements in place, so those pointers stay valid.
        p.strings.push_back(std::move(c.expression));
        LIBSEARCHCRITERIASTRUCT lc{};
        lc.ulStruct = LIBSEARCHCRITERIASTRUCT_STRUCT;
        // One more than may be shown, so Complete can see an overflow: 200 to display asks for
        // 201, and 201 found gives AskTooMany.
        lc.ulReturnLimit = displayCount + 1;
        lc.fSearch = c.fSearch;
        lc.pszSearchString = p.strings.back().data();
        lc.usViewID = c.viewId;
        p.criteria.push_back(lc);
    }
    if (p.criteria.empty())
        p.code = sr::kRcNotSearchable;
    return p;
}

RunState::Next RunState::Complete(uintptr_t ticket, ULONG rc, ULONG found, ULONG displayCount)
{
    if (!running_ || ticket != ticket_)
        return Next::Ignore;
    // Cleared before rc is examined, so a second completion with the same ticket is ignored.
    running_ = false;
    if (rc == FM_RC_SEARCH_NO_VIEW)
        return Next::NoView;
    if (rc != 0)
        return Next::Failed;
    if (found == 0)
        return Next::NothingFound;
    return found > displayCount ? Next::AskTooMany : Next::Open;
}

OpenRequest OpenFor(ULONG found)
{
    if (found == 1)
        return {kOpenOneItem, kKindOneItem};
    return {kResultFolderClass, kKindFolder};
}

} // namespace kqz::srad::run
