/*
 * The rules of the object-server and collection dialogs that need no
 * window: when an object server's fields are complete, the definition they
 * make, and the lines of the collections list, which hold the server and
 * the collection in two columns and are read back for a delete.
 */
#ifndef KQZ_SA_STORE_CORE_H
#define KQZ_SA_STORE_CORE_H

#include "kqzapi.h"
#include "kqzfmadmin.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kqz::sa {

// The platform whose library servers reach object servers by transaction
// name and a system id or a host and port.
inline constexpr int16_t kPlatformWithHostFields = 1;
// Connection kinds of such an object server.
inline constexpr char kConnSystemId = 'A', kConnSocket = 'S', kConnNone = ' ';

// What the object-server dialog's fields hold, as typed.
struct ObjServFields {
    std::string name, txnName, sysId, port, host;
    char kind = kConnNone;
    bool flag = false; // bit 0 of the flags
};

// A port as typed: blanks off both ends, decimal digits only, 0 to 65535.
std::optional<uint32_t> ReadPortText(std::string_view text);
// Whether OK may send the fields: a name, and with host fields a
// transaction name and the fields of the chosen kind.
bool ObjServComplete(const ObjServFields &f, bool hostFields);
// The definition the fields make (the name field set to name; every text
// without its blanks at either end). A field the platform does not use
// holds a single blank.
void BuildObjServDef(const ObjServFields &f, bool hostFields, const std::string &name, OBJSERVINFOSTRUCT *def);

// ---- the collections list ---------------------------------------------------

// The longest collection name the dialog takes, and the width it takes in a line.
inline constexpr size_t kCollNameChars = 44, kCollColumn = 45;
// How much of a line a delete reads: the longest server, a blank, the
// collection column and one character more.
inline constexpr size_t kCollLineChars = FM_OSNAME_SIZE - 1 + 1 + kCollColumn + 1;
// One line: the server left-justified in serverWidth characters, a blank,
// the collection left-justified in kCollColumn.
std::string CollectionLine(size_t serverWidth, std::string_view server, std::string_view collection);
// The server and collection a line names, read by the width it was made with.
struct CollectionRef {
    std::string server, collection;
};
CollectionRef ReadCollectionLine(std::string_view line, size_t serverWidth);

// What the collection dialog's OK button knows of the selections: once a
// collection line was chosen, only a delete is left for that dialog.
inline constexpr uint32_t kCollLineChosen = 1, kCollServerChosen = 2, kCollNameTyped = 4;
inline constexpr uint32_t kCollAddReady = kCollServerChosen | kCollNameTyped;
uint32_t CollStateServerChosen(uint32_t state);
uint32_t CollStateNameTyped(uint32_t state, bool typed);

} // namespace kqz::sa

#endif
