// Object file names and operations: being written.
#include "kqzlbfile.h"
