// What the codec needs to know of the isolator's own records.
#ifndef KQZ_LI_CODEC_INTERNAL_H
#define KQZ_LI_CODEC_INTERNAL_H

#include "kqzli.h"

namespace kqz::li {

// The conversion settings of the handle a message was allocated for; all
// zero for a buffer the isolator did not hand out.
ISOHANDLE PartnerOfMessage(const void *msg);

} // namespace kqz::li

#endif
