// Response files and saved configurations from outside: the set-up's and the
// record's readers on the bytes as they stand, and the node configuration's
// three writers with the bytes as its recorded configuration and template.
// A configuration that reads back must come through a record and a set-up
// as the same LU directory.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "kqzcommnode.h"

namespace cn = kqz::commnode;

namespace {

const std::string &Folder()
{
    static const std::string dir = [] {
        char tmpl[] = "/tmp/kqzcommfuzz-XXXXXX";
        return std::string(mkdtemp(tmpl) ? tmpl : "/tmp");
    }();
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    const std::vector<std::string> lines = cn::TextLines(text);

    cn::SetupRequest r;
    size_t line = 0;
    std::string why;
    (void)cn::ParseSetupRequest(lines, r, line, why);

    cn::Configuration c;
    if (cn::ParseConfiguration(lines, c) == 0) {
        cn::SetupRequest back;
        if (cn::ParseSetupRequest(cn::TextLines(cn::RecordConfiguration(c, "/r/BIN")), back, line, why) !=
            cn::SetupCheck::Ok)
            std::abort();
        back.config.port = c.port;
        if (cn::FormatLuDirectory(back.config) != cn::FormatLuDirectory(c))
            std::abort();
    }

    const std::string &dir = Folder();
    cn::ReplaceFile(dir + "/" + cn::kRecorded, text);
    for (const char *t : {cn::kEndTemplate, cn::kNetTemplate})
        cn::ReplaceFile(dir + "/" + t, text);
    cn::NodeFiles files(dir);
    files.params.nodeType = size % 2 ? "EN" : "NN";
    files.params.serverAddress = "7F0000011771";
    (void)files.ReadRecordedConfiguration();
    (void)files.WriteNodeResponseFile();
    (void)files.BuildUpdateResponseFile();
    return 0;
}
