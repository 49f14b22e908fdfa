// placeholder
#include "mmint.h"
