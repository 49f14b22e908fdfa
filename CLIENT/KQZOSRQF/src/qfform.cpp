#include "kqzosrqf.h"
