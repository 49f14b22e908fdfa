/*
 * The storage-management order (1813) between the administration client and
 * an object server's storage-management server: the layout of its records,
 * field by field (name, offset, kind, width), and the one encoder and decoder
 * of a field, which both the client and the server use.
 *
 * An order is one or more records of kRecordSize bytes (a management class is
 * followed by one record per transition); a reply is one record, or one per
 * row of a query. Bytes 0 to 15 hold the isolator's message header and are
 * never written here. Texts are NUL-terminated: a text field of width n takes
 * n + 1 bytes. How a text is cut or converted for the partner's code page is
 * the business of each side; the codec hands out the field's bytes, bounded.
 *
 * Numbers travel in the partner's form. The server asks the isolator of the
 * session the order came on; the client knows from its logon whether its
 * server keeps the other byte order and converts only floating point through
 * the isolator. Both are one Form, and every field is read and written by the
 * same two functions, which refuse a field that does not lie inside the bytes
 * given.
 */
#ifndef KQZ_SMSWIRE_H
#define KQZ_SMSWIRE_H

#include "kqzli.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kqz::smswire {

inline constexpr std::size_t kRecordSize = 2620;
inline constexpr uint16_t kOrderCode = 1813;
// The isolator message code the order travels under.
inline constexpr uint32_t kMsgCode = 768;
// The bytes at the front of every record that belong to the isolator's header.
inline constexpr std::size_t kHeaderSize = 16;

enum class Kind : uint8_t { kU16, kU32, kF64, kChar, kText };
struct Field {
    uint16_t offset;
    Kind kind;
    uint16_t width; // characters of a text, without its terminator
};
constexpr std::size_t Size(const Field &f)
{
    switch (f.kind) {
    case Kind::kU16: return 2;
    case Kind::kU32: return 4;
    case Kind::kF64: return 8;
    case Kind::kChar: return 1;
    case Kind::kText: return std::size_t{f.width} + 1;
    }
    return 0;
}
// Whether the field lies in a record of cb bytes, past the isolator's header.
constexpr bool Inside(const Field &f, std::size_t cb = kRecordSize)
{
    return f.offset >= kHeaderSize && f.offset + Size(f) <= cb;
}

namespace field {
// The record's head.
inline constexpr Field kCode{16, Kind::kU16, 0};
inline constexpr Field kResult{20, Kind::kU16, 0};
inline constexpr Field kCount{22, Kind::kU16, 0};
inline constexpr Field kAssocKind{24, Kind::kU16, 0};
inline constexpr Field kDrives{28, Kind::kU32, 0};
inline constexpr Field kOperation{32, Kind::kU32, 0};
inline constexpr Field kEntity{36, Kind::kU32, 0};
// The entity type at the front of an entity's image.
inline constexpr Field kImageEntity{40, Kind::kU32, 0};
inline constexpr Field kLogonResult{44, Kind::kU32, 0};
// The key: the name an update, an association or a query names. The client
// may fill the whole area; the server reads the longest name a key carries.
inline constexpr Field kKeyArea{2570, Kind::kText, 49};
inline constexpr Field kKey{2570, Kind::kText, 44};

inline constexpr Field kCollName{50, Kind::kText, 44};
inline constexpr Field kCollStgGroup{95, Kind::kText, 32};
inline constexpr Field kCollMgtClass{128, Kind::kText, 8};

inline constexpr Field kGroupName{46, Kind::kText, 32};

inline constexpr Field kClassAttributes{44, Kind::kU32, 0};
inline constexpr Field kClassValue{48, Kind::kU32, 0};
inline constexpr Field kClassName{54, Kind::kText, 8};
inline constexpr Field kClassServer{63, Kind::kText, 26};
inline constexpr Field kClassRemoteColl{90, Kind::kText, 44};
inline constexpr Field kClassRemoteMgt{135, Kind::kText, 8};
inline constexpr Field kClassRemoteStg{144, Kind::kText, 8};

// A volume: the other byte-order kind names it by its text, name and base
// (the name without the outside marker), the ordinary kind by its label.
inline constexpr Field kVolText{44, Kind::kText, 254};
inline constexpr Field kVolName{299, Kind::kText, 1023};
inline constexpr Field kVolBase{1323, Kind::kText, 1023};
inline constexpr Field kVolValue{2347, Kind::kU16, 0};
inline constexpr Field kVolText8{2349, Kind::kText, 8};
inline constexpr Field kVolLabel{2358, Kind::kText, 32};
inline constexpr Field kVolSerial{2391, Kind::kU32, 0};
inline constexpr Field kVolSize{2395, Kind::kF64, 0};
inline constexpr Field kVolFree{2403, Kind::kF64, 0};
inline constexpr Field kVolAttributes{2411, Kind::kU32, 0};
inline constexpr Field kVolMediaType{2415, Kind::kU16, 0};
inline constexpr Field kVolBuckets{2417, Kind::kU16, 0};
inline constexpr Field kVolStatus{2421, Kind::kChar, 0};
inline constexpr Field kVolOffline{2422, Kind::kText, 128};
inline constexpr Field kVolLastRef{2551, Kind::kText, 9};
inline constexpr Field kVolStgClass{2561, Kind::kText, 8};

inline constexpr Field kDevDrives{44, Kind::kU32, 0};
inline constexpr Field kDevFlag{48, Kind::kU32, 0};
inline constexpr Field kDevText8{52, Kind::kText, 8};
// The eighth character of the device manager's text: its digit.
inline constexpr Field kDevDigit{59, Kind::kChar, 0};
inline constexpr Field kDevModule{65, Kind::kText, 8};
inline constexpr Field kDevText{74, Kind::kText, 80};
inline constexpr Field kDevParameters{155, Kind::kText, 128};

inline constexpr Field kMgtValue{44, Kind::kU32, 0};
inline constexpr Field kMgtDays{52, Kind::kU32, 0};
inline constexpr Field kMgtTransCount{62, Kind::kU16, 0};
inline constexpr Field kMgtName{64, Kind::kText, 8};
inline constexpr Field kMgtNext{73, Kind::kText, 8};

inline constexpr Field kTrnValue{40, Kind::kU32, 0};
inline constexpr Field kTrnDays{44, Kind::kU32, 0};
inline constexpr Field kTrnCycleDays{48, Kind::kU32, 0};
inline constexpr Field kTrnCycleCount{52, Kind::kU32, 0};
inline constexpr Field kTrnStgClass{56, Kind::kText, 8};

inline constexpr Field kCtlActive{44, Kind::kU32, 0};
inline constexpr Field kCtlProcessors{48, Kind::kU16, 0};
inline constexpr Field kCtlProcTimeout{50, Kind::kU32, 0};
inline constexpr Field kCtlIsoTimeout{54, Kind::kU32, 0};
inline constexpr Field kCtlPurgeTimeout{58, Kind::kU32, 0};
inline constexpr Field kCtlMountTimeout{62, Kind::kU32, 0};
inline constexpr Field kCtlPurgeInterval{66, Kind::kU16, 0};
inline constexpr Field kCtlMigrateInterval{68, Kind::kU16, 0};
inline constexpr Field kCtlDestageInterval{70, Kind::kU16, 0};
inline constexpr Field kCtlBatchSize{72, Kind::kU16, 0};
inline constexpr Field kCtlLimit2{74, Kind::kU16, 0};
inline constexpr uint16_t kCtlDaysAt = 76;
inline constexpr uint16_t kCtlDayStride = 8;
inline constexpr uint16_t kCtlDays = 7;
// Within a day entry: start hour (two characters), start minute (two characters),
// duration in minutes.
inline constexpr Field DayHour(uint16_t day)
{
    return {static_cast<uint16_t>(kCtlDaysAt + day * kCtlDayStride), Kind::kText, 2};
}
inline constexpr Field DayMinute(uint16_t day)
{
    return {static_cast<uint16_t>(kCtlDaysAt + day * kCtlDayStride + 3), Kind::kText, 2};
}
inline constexpr Field DayDuration(uint16_t day)
{
    return {static_cast<uint16_t>(kCtlDaysAt + day * kCtlDayStride + 6), Kind::kU16, 0};
}
inline constexpr Field kCtlPercent{132, Kind::kU16, 0};
inline constexpr Field kCtlConfigId{136, Kind::kText, 16};
inline constexpr Field kCtlText{153, Kind::kText, 80};

inline constexpr Field kStaId{44, Kind::kU16, 0};
inline constexpr Field kStaSizeMb{46, Kind::kF64, 0};
inline constexpr Field kStaUsed{54, Kind::kF64, 0};
inline constexpr Field kStaStart{62, Kind::kU16, 0};
inline constexpr Field kStaStop{64, Kind::kU16, 0};
// The staging path: 1023 characters on the other byte-order kind, 80 on the ordinary one.
inline constexpr Field kStaPath{68, Kind::kText, 1023};
inline constexpr std::size_t kStaPathOrdinaryMost = 80;

inline constexpr Field kLogValue{44, Kind::kU32, 0};
inline constexpr Field kLogUser{50, Kind::kText, 26};
inline constexpr Field kLogPassword{77, Kind::kText, 8};
inline constexpr Field kLogLibServer{86, Kind::kText, 26};

inline constexpr Field kSrvType{42, Kind::kU32, 0};
inline constexpr Field kSrvValue{46, Kind::kU32, 0};
inline constexpr Field kSrvName{50, Kind::kText, 26};

// The reply to a query of the drives: one record per drive.
inline constexpr Field kDriveText{40, Kind::kText, 254};
inline constexpr Field kDriveName{1064, Kind::kText, 1023};
} // namespace field

// Every field of the table by its name, for the checks below and the tests.
struct NamedField {
    const char *name;
    Field field;
};
inline constexpr NamedField kTable[] = {
#define KQZ_SMSWIRE_FIELD(f) \
    {                        \
#f, field::f         \
    }
    KQZ_SMSWIRE_FIELD(kCode),
    KQZ_SMSWIRE_FIELD(kResult),
    KQZ_SMSWIRE_FIELD(kCount),
    KQZ_SMSWIRE_FIELD(kAssocKind),
    KQZ_SMSWIRE_FIELD(kDrives),
    KQZ_SMSWIRE_FIELD(kOperation),
    KQZ_SMSWIRE_FIELD(kEntity),
    KQZ_SMSWIRE_FIELD(kImageEntity),
    KQZ_SMSWIRE_FIELD(kLogonResult),
    KQZ_SMSWIRE_FIELD(kKeyArea),
    KQZ_SMSWIRE_FIELD(kKey),
    KQZ_SMSWIRE_FIELD(kCollName),
    KQZ_SMSWIRE_FIELD(kCollStgGroup),
    KQZ_SMSWIRE_FIELD(kCollMgtClass),
    KQZ_SMSWIRE_FIELD(kGroupName),
    KQZ_SMSWIRE_FIELD(kClassAttributes),
    KQZ_SMSWIRE_FIELD(kClassValue),
    KQZ_SMSWIRE_FIELD(kClassName),
    KQZ_SMSWIRE_FIELD(kClassServer),
    KQZ_SMSWIRE_FIELD(kClassRemoteColl),
    KQZ_SMSWIRE_FIELD(kClassRemoteMgt),
    KQZ_SMSWIRE_FIELD(kClassRemoteStg),
    KQZ_SMSWIRE_FIELD(kVolText),
    KQZ_SMSWIRE_FIELD(kVolName),
    KQZ_SMSWIRE_FIELD(kVolBase),
    KQZ_SMSWIRE_FIELD(kVolValue),
    KQZ_SMSWIRE_FIELD(kVolText8),
    KQZ_SMSWIRE_FIELD(kVolLabel),
    KQZ_SMSWIRE_FIELD(kVolSerial),
    KQZ_SMSWIRE_FIELD(kVolSize),
    KQZ_SMSWIRE_FIELD(kVolFree),
    KQZ_SMSWIRE_FIELD(kVolAttributes),
    KQZ_SMSWIRE_FIELD(kVolMediaType),
    KQZ_SMSWIRE_FIELD(kVolBuckets),
    KQZ_SMSWIRE_FIELD(kVolStatus),
    KQZ_SMSWIRE_FIELD(kVolOffline),
    KQZ_SMSWIRE_FIELD(kVolLastRef),
    KQZ_SMSWIRE_FIELD(kVolStgClass),
    KQZ_SMSWIRE_FIELD(kDevDrives),
    KQZ_SMSWIRE_FIELD(kDevFlag),
    KQZ_SMSWIRE_FIELD(kDevText8),
    KQZ_SMSWIRE_FIELD(kDevDigit),
    KQZ_SMSWIRE_FIELD(kDevModule),
    KQZ_SMSWIRE_FIELD(kDevText),
    KQZ_SMSWIRE_FIELD(kDevParameters),
    KQZ_SMSWIRE_FIELD(kMgtValue),
    KQZ_SMSWIRE_FIELD(kMgtDays),
    KQZ_SMSWIRE_FIELD(kMgtTransCount),
    KQZ_SMSWIRE_FIELD(kMgtName),
    KQZ_SMSWIRE_FIELD(kMgtNext),
    KQZ_SMSWIRE_FIELD(kTrnValue),
    KQZ_SMSWIRE_FIELD(kTrnDays),
    KQZ_SMSWIRE_FIELD(kTrnCycleDays),
    KQZ_SMSWIRE_FIELD(kTrnCycleCount),
    KQZ_SMSWIRE_FIELD(kTrnStgClass),
    KQZ_SMSWIRE_FIELD(kCtlActive),
    KQZ_SMSWIRE_FIELD(kCtlProcessors),
    KQZ_SMSWIRE_FIELD(kCtlProcTimeout),
    KQZ_SMSWIRE_FIELD(kCtlIsoTimeout),
    KQZ_SMSWIRE_FIELD(kCtlPurgeTimeout),
    KQZ_SMSWIRE_FIELD(kCtlMountTimeout),
    KQZ_SMSWIRE_FIELD(kCtlPurgeInterval),
    KQZ_SMSWIRE_FIELD(kCtlMigrateInterval),
    KQZ_SMSWIRE_FIELD(kCtlDestageInterval),
    KQZ_SMSWIRE_FIELD(kCtlBatchSize),
    KQZ_SMSWIRE_FIELD(kCtlLimit2),
    {"DayHour(last)", field::DayHour(field::kCtlDays - 1)},
    {"DayMinute(last)", field::DayMinute(field::kCtlDays - 1)},
    {"DayDuration(last)", field::DayDuration(field::kCtlDays - 1)},
    KQZ_SMSWIRE_FIELD(kCtlPercent),
    KQZ_SMSWIRE_FIELD(kCtlConfigId),
    KQZ_SMSWIRE_FIELD(kCtlText),
    KQZ_SMSWIRE_FIELD(kStaId),
    KQZ_SMSWIRE_FIELD(kStaSizeMb),
    KQZ_SMSWIRE_FIELD(kStaUsed),
    KQZ_SMSWIRE_FIELD(kStaStart),
    KQZ_SMSWIRE_FIELD(kStaStop),
    KQZ_SMSWIRE_FIELD(kStaPath),
    KQZ_SMSWIRE_FIELD(kLogValue),
    KQZ_SMSWIRE_FIELD(kLogUser),
    KQZ_SMSWIRE_FIELD(kLogPassword),
    KQZ_SMSWIRE_FIELD(kLogLibServer),
    KQZ_SMSWIRE_FIELD(kSrvType),
    KQZ_SMSWIRE_FIELD(kSrvValue),
    KQZ_SMSWIRE_FIELD(kSrvName),
    KQZ_SMSWIRE_FIELD(kDriveText),
    KQZ_SMSWIRE_FIELD(kDriveName),
#undef KQZ_SMSWIRE_FIELD
};

constexpr bool AllInside()
{
    for (const NamedField &x : kTable)
        if (!Inside(x.field))
            return false;
    return true;
}
static_assert(AllInside(), "every field of the storage-management order lies inside its record");
static_assert(field::kVolStgClass.offset + Size(field::kVolStgClass) == field::kKey.offset,
              "the volume's class ends at the key");
static_assert(field::kKeyArea.offset + Size(field::kKeyArea) == kRecordSize, "the key area ends the record");
static_assert(field::DayHour(field::kCtlDays).offset == field::kCtlPercent.offset,
              "seven day entries end at the percentage");
static_assert(field::kVolBase.offset + Size(field::kVolBase) == field::kVolValue.offset &&
                  field::kVolText8.offset + Size(field::kVolText8) == field::kVolLabel.offset,
              "the other kind's volume names lie end to end");

// How the numbers of a record go to and come from the partner.
struct Form {
    // The partner's session: its isolator converts the numbers.
    static Form Session(HISO partner) { return Form{partner, true, false}; }
    // The caller knows whether the partner keeps the other byte order; floating
    // point is converted through the partner's session when it does.
    static Form Flag(bool swapped, HISO partner) { return Form{partner, false, swapped}; }

    HISO partner = nullptr;
    bool by_session = false;
    bool swapped = false;
};

// The one encoder of a number field (kU16, kU32, kChar) of a record of cb bytes;
// false, with nothing written, when the field is not a number field inside it.
inline bool Put(unsigned char *rec, std::size_t cb, const Field &f, uint32_t v, const Form &form)
{
    if (!rec || !Inside(f, cb))
        return false;
    unsigned char *p = rec + f.offset;
    switch (f.kind) {
    case Kind::kU16: {
        uint16_t s = static_cast<uint16_t>(v);
        if (form.by_session)
            return IsoPutShort(form.partner, p, &s) == NO_ERROR;
        if (form.swapped)
            s = IsoGetNetShort(nullptr, s);
        std::memcpy(p, &s, sizeof s);
        return true;
    }
    case Kind::kU32:
        if (form.by_session)
            return IsoPutLong(form.partner, p, &v) == NO_ERROR;
        if (form.swapped)
            v = IsoGetNetLong(nullptr, v);
        std::memcpy(p, &v, sizeof v);
        return true;
    case Kind::kChar: *p = static_cast<unsigned char>(v); return true;
    default: return false;
    }
}

// The one decoder of a number field; false, with out 0, as Put refuses.
inline bool Get(const unsigned char *rec, std::size_t cb, const Field &f, const Form &form, uint32_t &out)
{
    out = 0;
    if (!rec || !Inside(f, cb))
        return false;
    const unsigned char *p = rec + f.offset;
    switch (f.kind) {
    case Kind::kU16: {
        uint16_t s = 0;
        if (form.by_session) {
            if (IsoGetShort(form.partner, &s, p) != NO_ERROR)
                return false;
        } else {
            std::memcpy(&s, p, sizeof s);
            if (form.swapped)
                s = IsoGetNetShort(nullptr, s);
        }
        out = s;
        return true;
    }
    case Kind::kU32: {
        uint32_t v = 0;
        if (form.by_session) {
            if (IsoGetLong(form.partner, &v, p) != NO_ERROR)
                return false;
        } else {
            std::memcpy(&v, p, sizeof v);
            if (form.swapped)
                v = IsoGetNetLong(nullptr, v);
        }
        out = v;
        return true;
    }
    case Kind::kChar: out = *p; return true;
    default: return false;
    }
}

// The floating-point field's encoder and decoder.
inline bool PutF64(unsigned char *rec, std::size_t cb, const Field &f, double v, const Form &form)
{
    if (!rec || f.kind != Kind::kF64 || !Inside(f, cb))
        return false;
    unsigned char *p = rec + f.offset;
    if (form.by_session || form.swapped)
        return IsoPutDouble(form.partner, p, &v) == NO_ERROR;
    std::memcpy(p, &v, sizeof v);
    return true;
}

inline bool GetF64(const unsigned char *rec, std::size_t cb, const Field &f, const Form &form, double &out)
{
    out = 0;
    if (!rec || f.kind != Kind::kF64 || !Inside(f, cb))
        return false;
    const unsigned char *p = rec + f.offset;
    if (form.by_session || form.swapped)
        return IsoGetDouble(form.partner, &out, p) == NO_ERROR;
    std::memcpy(&out, p, sizeof out);
    return true;
}

// The bytes of a text field (width + 1 of them), or null when the field is not
// a text inside the record: each side writes and reads its texts there by its
// own rule of cutting and code pages.
inline char *TextAt(unsigned char *rec, std::size_t cb, const Field &f)
{
    return rec && f.kind == Kind::kText && Inside(f, cb) ? reinterpret_cast<char *>(rec + f.offset) : nullptr;
}
inline const char *TextAt(const unsigned char *rec, std::size_t cb, const Field &f)
{
    return rec && f.kind == Kind::kText && Inside(f, cb) ? reinterpret_cast<const char *>(rec + f.offset) : nullptr;
}

} // namespace kqz::smswire

#endif
