// The storage-management order: 2620-byte segments that carry a header
// (order code, result, count, operation, entity type) and one entity image
// each, and the one packer and one unpacker of every entity record.
//
// A server of the other byte-order kind gets every 16- and 32-bit number
// reversed and its floating-point numbers in its own form (converted through
// the isolator for the session's partner); texts are never converted here: the
// server converts them for a partner of another code page, as it does every
// order's texts. The
// header bytes 0 to 9 belong to the isolator and are never written here.
#ifndef KQZ_SMSORDER_H
#define KQZ_SMSORDER_H

#include "kqzli.h"
#include "kqzsms.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kqz::sms {

inline constexpr std::size_t kSegment = 2620;
inline constexpr uint16_t kOrderCode = 1813;
inline constexpr uint32_t kMsgCode = 768;

// Header offsets.
inline constexpr std::size_t kAtCode = 16;
inline constexpr std::size_t kAtResult = 20;
inline constexpr std::size_t kAtCount = 22;
inline constexpr std::size_t kAtKind = 24;
inline constexpr std::size_t kAtDrives = 28;
inline constexpr std::size_t kAtOperation = 32;
inline constexpr std::size_t kAtEntity = 36;
// The record image; a record field at X travels at kAtImage + X.
inline constexpr std::size_t kAtImage = 40;
inline constexpr std::size_t kAtKey = 2570;
inline constexpr std::size_t kKeyMost = 49;

// Fields of orders outside the records' own.
inline constexpr std::size_t kAtAuthority = 44;
inline constexpr std::size_t kAtLogonUser = 50;
inline constexpr std::size_t kLogonUserMost = 26;
inline constexpr std::size_t kAtLogonPassword = 77;
inline constexpr std::size_t kLogonPasswordMost = 8;

// Name fields of the images (segment offsets) and their largest lengths.
inline constexpr std::size_t kAtCollName = 50, kCollNameMost = 44;
inline constexpr std::size_t kAtGroupName = 46, kGroupNameMost = 32;
inline constexpr std::size_t kAtClassName = 54, kClassNameMost = 8;
inline constexpr std::size_t kAtDevName = 65, kDevNameMost = 8;
inline constexpr std::size_t kAtMgtName = 64, kMgtNameMost = 8;
inline constexpr std::size_t kAtConfigId = 136, kConfigIdMost = 16;
inline constexpr std::size_t kAtServerType = 42;
inline constexpr std::size_t kAtServerName = 50, kServerNameMost = 26;
inline constexpr std::size_t kAtVolName = 299, kAtVolBase = 1323, kVolNameMost = 1023;
inline constexpr std::size_t kAtVolLabel = 2358, kVolLabelMost = 32;
inline constexpr std::size_t kAtVolMedia = 2415;
inline constexpr std::size_t kAtTransition = 40;
inline constexpr std::size_t kMarkerLength = sizeof(SMS_OUTSIDE_MARKER) - 1;

enum class Op : uint32_t {
    kUpdate = 1,
    kDelete = 2,
    kCreate = 3,
    kAssociate = 4,
    kDisassociate = 5,
    kQuery = 6,
    kQueryAssoc = 7,
    kLogon = 8,
    kValidate = 9,
    kQueryDrive = 10,
};

// The word that problem reports of an operation carry.
const char *OpWord(Op op);

// How numbers go to and come from the server of a session.
struct Form {
    bool swapped = false;
    HISO partner = nullptr; // converts floating point for the other kind
};

// One segment of an order or a reply, written or read in the session's form.
class Segment {
public:
    Segment(unsigned char *bytes, const Form &form) : p_(bytes), form_(form) {}

    void PutU16(std::size_t at, uint16_t v);
    void PutU32(std::size_t at, uint32_t v);
    void PutRaw16(std::size_t at, uint16_t v);
    void PutF64(std::size_t at, double v);
    void PutChar(std::size_t at, char c) { p_[at] = static_cast<unsigned char>(c); }
    // At most `most` bytes of whole characters, then a terminator.
    void PutText(std::size_t at, const char *text, std::size_t most);

    uint16_t U16(std::size_t at) const;
    uint32_t U32(std::size_t at) const;
    uint16_t Raw16(std::size_t at) const;
    double F64(std::size_t at) const;
    char Char(std::size_t at) const { return static_cast<char>(p_[at]); }
    // At most `most` bytes into a field of most + 1, terminated.
    void Text(std::size_t at, char *out, std::size_t most) const;

    // The header every order carries: the code, the operation, the entity type.
    void PutHeader(Op op, uint32_t entity);

private:
    unsigned char *p_;
    Form form_;
};

// The bytes of an order of n segments; segment i at i * kSegment.
inline Segment At(std::vector<unsigned char> &bytes, std::size_t i, const Form &form)
{
    return Segment(bytes.data() + i * kSegment, form);
}

// The segments an order for the record needs: 1, or 1 + its transitions for a
// management class.
std::size_t SegmentsFor(uint32_t entity, const void *record);

// Packs a record of a create (fCreate) or an update into the segments: 0, the
// code of a missing required field, or 9960 for a type without a packer. The
// record is the private copy the entry made (texts terminated and folded).
uint16_t PackRecord(uint32_t entity, const void *record, bool fCreate, const Form &form, unsigned char *segments);

// Where a query's pattern goes: packs it into the segment for the type.
void PackQueryKey(uint32_t entity, const char *pattern, const Form &form, Segment seg);

// Packs a volume's name into the volume fields: the other kind gets the name and,
// when it carries the outside marker, the rest of it at the base field; the
// ordinary kind the label.
void PackVolumeName(const char *name, const Form &form, Segment seg);

// The size of one record of a query's list.
std::size_t RecordSize(uint32_t entity);
// The length a query puts into a record of the type.
uint16_t RecordLength(uint32_t entity);
// Fills record k of a query's list from its segment.
void UnpackRecord(uint32_t entity, const Segment &seg, const Form &form, void *record);
void UnpackTransition(const Segment &seg, SMSTRANSITION &t);

// The private copy of a record that create and update send: every text
// terminated, folded where the call folds it, the stager path with its
// separator; a management class with its own transitions. Null when the
// memory is not there.
struct RecordCopy {
    std::vector<unsigned char> record;
    std::vector<SMSTRANSITION> transitions;
};
bool CopyRecord(uint32_t entity, const void *record, bool fCreate, bool fSwapped, RecordCopy &copy);

// Upper case in place (the national upper-case table).
void Fold(char *text);
// Whether the text fits a field of most characters.
bool Fits(const char *text, std::size_t most);

} // namespace kqz::sms

#endif
