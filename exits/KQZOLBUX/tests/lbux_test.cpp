// The default volume exit, loaded by name as the object server loads it:
// every volume is accepted, and nothing but the verdict is written.
#include "fixture.h"
#include "kqzlbux.h"

#include "kqz/dos.h"

#include <cstring>
#include <vector>

namespace {

class DefaultVolumeExit : public FreshRoot {};

TEST_F(DefaultVolumeExit, AcceptsEveryVolume)
{
    char fail[256] = {};
    HMODULE mod = 0;
    ASSERT_EQ(DosLoadModule(fail, sizeof fail, LBUX_MODULE, &mod), NO_ERROR) << fail;
    PFN fn = nullptr;
    ASSERT_EQ(DosQueryProcAddr(mod, 0, LBUX_ENTRY, &fn), NO_ERROR);
    auto *exit = reinterpret_cast<QX3DAZEEXIT *>(reinterpret_cast<void (*)()>(fn));

    std::vector<uint8_t> params(QX3_PARAM_SIZE, 0);
    const int32_t kind = 4;
    std::memcpy(params.data() + QX3_PARAM_KIND, &kind, 4);
    std::memcpy(params.data() + QX3_PARAM_LABEL, "VOL001", 6);
    const uint16_t length = QX3_PARAM_SIZE;
    std::memcpy(params.data() + QX3_PARAM_LENGTH, &length, 2);
    for (char status : {'A', 'O', 'F', 'X', 'B'}) {
        params[QX3_PARAM_STATUS] = static_cast<uint8_t>(status);
        const std::vector<uint8_t> before = params;
        QX3_VOLUME_STATUS st{QX3_REQUEST_VOLUME, status};
        // A reply the object server cleared, and one it did not: only the verdict changes.
        for (uint8_t fill : {0x00, 0xAB}) {
            uint8_t reply[QX3_REPLY_SIZE];
            std::memset(reply, fill, sizeof reply);
            EXPECT_EQ(exit(0, params.data(), &st, reply), NO_ERROR) << status;
            int32_t verdict = -1;
            std::memcpy(&verdict, reply + QX3_REPLY_VERDICT, 4);
            EXPECT_EQ(verdict, QX3_ACCEPT);
            for (std::size_t i = 0; i < sizeof reply; ++i) {
                if (i < QX3_REPLY_VERDICT || i >= QX3_REPLY_VERDICT + 4) {
                    EXPECT_EQ(reply[i], fill) << "byte " << i;
                }
            }
            EXPECT_EQ(st.usRequest, QX3_REQUEST_VOLUME);
            EXPECT_EQ(st.chStatus, status); // the volume is not marked full
            EXPECT_EQ(params, before);
        }
    }
}

} // namespace
