// The query form's own additions to the class list and query fields.
#ifndef KQZ_QFCLASSES_H
#define KQZ_QFCLASSES_H

#include "kqzosrqf.h"

#include <cstdint>
#include <span>
#include <string>

namespace kqz::qf {

// The index class under which search results are opened (set by every
// successful FrmInitDocClasses).
USHORT ResultsClass();
// Frees the process's class list (when the module is unloaded, and in tests).
void FreeClassCache();

// A saved field order against the view's attributes: 0 with every listed
// attribute numbered 1, 2, ... in the order's sequence; kOrderCountDiffers
// when it lists another number of ids; kOrderUnknownAttr when it names an
// attribute the view does not have.
constexpr uint16_t kOrderCountDiffers = 1;
constexpr uint16_t kOrderUnknownAttr = 2;
uint16_t OrderFields(std::span<FRMATTRENTRY> attrs, const std::string &order);
// The ids in class order, separated by ",".
std::string FieldOrderText(std::span<const FRMATTRENTRY> attrs);

// The fields of the all-classes form: every attribute of the library.
bool BuildAllFields(SIMSESSION *hSession, FRMCLASSINFO *pInfo);

} // namespace kqz::qf

#endif
