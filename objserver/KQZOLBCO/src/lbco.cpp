// The isolator wrappers: being written.
#include "kqzlbco.h"
