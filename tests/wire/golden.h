// The golden records of the wire: every record that crosses a process on the
// document path, packed from fixed field values by the code that sends it
// and read back by the code that receives it, kept as text files under
// golden/ (one file a record, a MANIFEST naming them all). The test compares
// today's bytes with them; KQZ_WIRE_GOLDEN=write makes the test write them
// instead (see README.md), for a change that means to change the wire.
#ifndef KQZ_WIRE_GOLDEN_H
#define KQZ_WIRE_GOLDEN_H

#include <cstdint>
#include <string>
#include <vector>

namespace kqz::wire {

// One part of a record: bytes (shown as hex), or lines of named values that
// a decoder gave.
struct Section {
    std::string name;
    std::vector<uint8_t> bytes;
    std::vector<std::string> lines; // when not empty, the section is these lines
};

struct Record {
    std::string name;  // the file's name without ".hex": letters, digits, '-', '_'
    std::string title; // one line saying what the record is
    std::vector<Section> sections;

    void Bytes(const std::string &section, std::vector<uint8_t> b) { sections.push_back({section, std::move(b), {}}); }
    void Bytes(const std::string &section, const void *p, size_t n);
    void Lines(const std::string &section, std::vector<std::string> l)
    {
        sections.push_back({section, {}, std::move(l)});
    }
};

// The file's text of a record.
std::string Render(const Record &r);

// The records of each family (golden_records_*.cpp).
std::vector<Record> LibraryOrderRecords();
std::vector<Record> LibraryReplyRecords();
std::vector<Record> ObjectServerRecords();
std::vector<Record> PartMessageRecords();
std::vector<Record> LayoutRecords();
std::vector<Record> StorageManagementRecords();
std::vector<Record> AllRecords();

// The folder of the golden files and whether the run writes them.
std::string GoldenDir();
bool Writing();

// Compares each record with its file (or writes it): an empty text, or what
// differs, record by record, with the first line that does.
std::string CompareWithGolden(const std::vector<Record> &records);

// The manifest's text for these records.
std::string Manifest(const std::vector<Record> &records);

} // namespace kqz::wire

#endif
