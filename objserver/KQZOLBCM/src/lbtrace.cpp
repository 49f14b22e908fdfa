// Trace and operator messages: being written.
#include "kqzlbtrace.h"
