// The storage-management order 1813: every field of its records by name,
// offset, kind and width. Both the administration client and the object
// server read the one table, so a field moved in it would pass every test
// of either side and still break a partner of another build: the table
// itself is the record kept here.
#include "golden.h"

#include "kqzsmswire.h"

#include <string>
#include <vector>

namespace kqz::wire {
namespace {

namespace sw = kqz::smswire;

const char *KindName(sw::Kind k)
{
    switch (k) {
    case sw::Kind::kU16: return "u16";
    case sw::Kind::kU32: return "u32";
    case sw::Kind::kF64: return "f64";
    case sw::Kind::kChar: return "char";
    case sw::Kind::kText: return "text";
    }
    return "?";
}

Record SmsFields()
{
    Record r;
    r.name = "sms-order-1813-fields";
    r.title = "storage-management order 1813: its records' size and every field by name, offset, kind and width";
    r.Lines("record",
            {"size " + std::to_string(sw::kRecordSize), "order code " + std::to_string(sw::kOrderCode),
             "message code " + std::to_string(sw::kMsgCode), "isolator header " + std::to_string(sw::kHeaderSize)});
    std::vector<std::string> lines;
    for (const sw::NamedField &nf : sw::kTable) {
        std::string l = std::string(nf.name) + " " + std::to_string(nf.field.offset) + " " + KindName(nf.field.kind);
        if (nf.field.kind == sw::Kind::kText)
            l += " " + std::to_string(nf.field.width);
        lines.push_back(l);
    }
    r.Lines("fields", lines);
    return r;
}

} // namespace

std::vector<Record> StorageManagementRecords()
{
    return {SmsFields()};
}

} // namespace kqz::wire
