// What the receive thread does with one message, for its tests as well.
#ifndef KQZ_MMRECV_H
#define KQZ_MMRECV_H

#include "mmint.h"

#include <string>

namespace kqz::mm {

// Reads the attributes of the class received items get and fills the fixed
// ones (the text and the user); a failure is shown over owner (none without
// one): 0 or the failing call's code.
ULONG PrepareReceiveAttributes(HWND owner, MailRequest *request);
// Stores one message of the inbox (its note file and attachments, with the
// formats given to them): 0, or the failing step's code with the name of
// the failing attachment; a failure leaves nothing of the message.
uint32_t StoreReceivedMessage(MailRequest *request, MessageRecord &message, std::string *failedName);

} // namespace kqz::mm

#endif
