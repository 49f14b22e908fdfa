// The advanced search form: one saved search laid out for running.
#include "srform.h"

namespace kqz::srad {

ULONG DisplayExistingSearchForm(SrFormEntry &)
{
    return 6511;
}

} // namespace kqz::srad
