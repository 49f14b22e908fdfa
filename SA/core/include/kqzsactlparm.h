/*
 * The rules of the control-parameter notebook that need no window: a new
 * set's values, the default set's ID that no new set may take or begin,
 * the ranges of its number fields and how the check boxes and radio pairs
 * stand for their fields.
 */
#ifndef KQZ_SA_CTLPARM_CORE_H
#define KQZ_SA_CTLPARM_CORE_H

#include "kqzapi.h"
#include "kqzfmctlparm.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kqz::sa {

// The library's own set: shown, never changed, and no new set's ID may be
// it or a leading part of it.
inline constexpr std::string_view kDefaultConfigId = "OKVCONFIG";
bool IsDefaultConfigPart(std::string_view id);
// How many characters a set's ID takes on a library server of the platform.
size_t ConfigIdChars(int16_t platform);

// A new set as the notebook first shows it.
CONTROLPARAMS NewControlParams();

// A number field: blanks off both ends, digits only, empty reads 0; a
// value outside min to max is refused.
std::optional<uint32_t> ReadCtlNumber(std::string_view text, uint32_t min, uint32_t max);
// A time-out typed in seconds (1 to 2147483), kept in milliseconds.
inline constexpr uint32_t kMaxTimeoutSeconds = 2147483;
std::optional<int32_t> ReadTimeoutSeconds(std::string_view text);
// A check-out maximum is neither 0 nor below the minimum.
bool CheckoutMaxValid(uint32_t min, uint32_t max);

// The two check boxes of the control flags: the first stands for bit 0x1
// clear, the second for bit 0x2 set.
inline constexpr uint32_t kCtlFlagFirst = 0x1, kCtlFlagSecond = 0x2;
uint32_t ControlFlagsOf(bool firstBox, bool secondBox);
bool FirstFlagBox(uint32_t flags);
bool SecondFlagBox(uint32_t flags);
// The storage-management choice as two pairs of radio buttons, each true
// for its second button.
int32_t SmsChoiceOf(bool firstPairSecond, bool secondPairSecond);
void SmsChoiceButtons(int32_t choice, bool *firstPairSecond, bool *secondPairSecond);

// A typed ID as the library keeps it: blanks off both ends, upper case.
// The library upper-cases what it is sent, so a set's ID is judged (against
// the default's) and shown in the form the library will give it.
std::string ConfigIdOf(std::string_view typed);
// The listed set a record stands for: the one whose ID, without the blanks
// after it, is the record's name; none when no set has that ID (a set with
// a longer ID that begins with the name is another set).
const CONTROLPARAMS *FindControlSet(std::span<const CONTROLPARAMS> sets, std::string_view name);
// The access page is complete unless its choice wants a named access list
// and none is chosen.
bool AccessChoiceComplete(int32_t choice, bool listChosen);

} // namespace kqz::sa

#endif
