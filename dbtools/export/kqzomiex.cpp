// The statements of the package's bind file (the build reads them from this file).
#include "kqzomiex.h"

namespace kqz::xexp {

const kqz::sql::StatementText kTableNames("SELECT TABNAME FROM KQZCOLUMNS WHERE TABNAME LIKE ? "
                                          "GROUP BY TABNAME ORDER BY TABNAME");

} // namespace kqz::xexp
