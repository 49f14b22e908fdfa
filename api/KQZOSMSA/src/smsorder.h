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
#include "kqzsmswire.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kqz::sms {

// The order's layout is the one table of the wire; every field goes by its name there.
using smswire::Field;
namespace field = smswire::field;

inline constexpr std::size_t kSegment = smswire::kRecordSize;
inline constexpr uint16_t kOrderCode = smswire::kOrderCode;
inline constexpr uint32_t kMsgCode = smswire::kMsgCode;

// The largest lengths of the names the entries place.
inline constexpr std::size_t kKeyMost = field::kKeyArea.width;
inline constexpr std::size_t kLogonUserMost = field::kLogUser.width;
inline constexpr std::size_t kLogonPasswordMost = field::kLogPassword.width;
inline constexpr std::size_t kCollNameMost = field::kCollName.width;
inline constexpr std::size_t kGroupNameMost = field::kGroupName.width;
inline constexpr std::size_t kClassNameMost = field::kClassName.width;
inline constexpr std::size_t kDevNameMost = field::kDevModule.width;
inline constexpr std::size_t kMgtNameMost = field::kMgtName.width;
inline constexpr std::size_t kConfigIdMost = field::kCtlConfigId.width;
inline constexpr std::size_t kServerNameMost = field::kSrvName.width;
inline constexpr std::size_t kVolNameMost = field::kVolName.width;
inline constexpr std::size_t kVolLabelMost = field::kVolLabel.width;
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

    // Numbers of a kU16, kU32 or kChar field, and floating point.
    void Put(const Field &f, uint32_t v);
    void PutU16(const Field &f, uint16_t v) { Put(f, v); }
    void PutU32(const Field &f, uint32_t v) { Put(f, v); }
    void PutF64(const Field &f, double v);
    void PutChar(const Field &f, char c) { Put(f, static_cast<unsigned char>(c)); }
    // A 16-bit field as this machine keeps it, whatever the partner.
    void PutRaw16(const Field &f, uint16_t v);
    // At most `most` (never more than the field's width) bytes of whole
    // characters, then a terminator.
    void PutText(const Field &f, const char *text, std::size_t most);
    void PutText(const Field &f, const char *text) { PutText(f, text, f.width); }

    uint32_t Get(const Field &f) const;
    uint16_t U16(const Field &f) const { return static_cast<uint16_t>(Get(f)); }
    uint32_t U32(const Field &f) const { return Get(f); }
    uint16_t Raw16(const Field &f) const;
    double F64(const Field &f) const;
    char Char(const Field &f) const { return static_cast<char>(Get(f)); }
    // At most `most` (never more than the width) bytes into a field of most + 1, terminated.
    void Text(const Field &f, char *out, std::size_t most) const;

    // The header every order carries: the code, the operation, the entity type.
    void PutHeader(Op op, uint32_t entity);

private:
    smswire::Form Wire() const { return smswire::Form::Flag(form_.swapped, form_.partner); }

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
