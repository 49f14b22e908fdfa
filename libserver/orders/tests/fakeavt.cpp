/*
 * Keeps the arguments of the latest call in one static record and answers with whatever
 * FakeAvtAnswer stored before it. A new call replaces the action, item and values but counts calls
 * on. FakeAvtLastCall hands out the record itself, so a pointer taken earlier shows later calls
 * too.
 */
#include "fakeavt.h"

#include "kqzllavt.h"

#include <cstring>

namespace {
FakeAvtCall g_last;
int16_t g_result = DB_OK;
int32_t g_out = 0;
} // namespace

extern "C" {

__attribute__((visibility("default"))) int16_t LLsProcessAVTaction(uint16_t usAction, const char *pszItemID,
                                                                   uint16_t usNumAttrs, ATTRVALUELIST *inAttrArray,
                                                                   int32_t *sqlreturncode)
{
    g_last.calls++;
    g_last.action = usAction;
    // An ID that fills the whole field needs no closing zero.
    g_last.item.assign(pszItemID, strnlen(pszItemID, ITEM_ID_LENGTH));
    g_last.values.clear();
    for (uint16_t i = 0; i < usNumAttrs; ++i) {
        ATTRVALUELIST v;
        std::memcpy(&v, &inAttrArray[i], sizeof v);
        FakeAvtValue f{v.usAttrID, v.lAttrType, v.sLength, {}, 0, 0};
        switch (v.lAttrType) {
        case 480:
        case 484: f.real = v.value.dblValue; break;
        case 496: f.number = v.value.lValue; break;
        case 500: f.number = v.value.sValue; break;
        default:
            // The length alone bounds the text; a null pointer or a length of zero leaves it
            // empty.
            if (v.sLength > 0 && v.value.pszValue)
                f.text.assign(v.value.pszValue, static_cast<std::size_t>(v.sLength));
            break;
        }
        g_last.values.push_back(f);
    }
    *sqlreturncode = g_out;
    return g_result;
}

__attribute__((visibility("default"))) const FakeAvtCall *FakeAvtLastCall()
{
    return &g_last;
}

__attribute__((visibility("default"))) void FakeAvtAnswer(int16_t result, int32_t out)
{
    g_result = result;
    g_out = out;
}

} // extern "C"
