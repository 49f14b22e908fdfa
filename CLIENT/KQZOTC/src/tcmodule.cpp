// The contents pane's module: its entries live in the pane's room.
#include "kqzotc.h"
