// Program code that uses the data word of kqzkt_datalib directly, built as a
// program's code is (not as a library's), so the linker gives the program its
// own copy of the word. The program also holds a word of its own under a name
// the library exports.
// The address sanitizer takes two words of one name in a process for a fault;
// this pair is made on purpose, so the program's word is left out of its check.
#if defined(__clang__)
#define KQZKT_SECOND_OF_ITS_NAME __attribute__((no_sanitize("address")))
#else
#define KQZKT_SECOND_OF_ITS_NAME
#endif

extern "C" {

extern unsigned long KqzktDataWord;

KQZKT_SECOND_OF_ITS_NAME __attribute__((visibility("default"))) unsigned long KqzktNamedWord = 60;

void KqzktWriteDataWord(unsigned long value)
{
    KqzktDataWord = value;
}

unsigned long *KqzktDataWordWritten(void)
{
    return &KqzktDataWord;
}

unsigned long *KqzktNamedWordOfProgram(void)
{
    return &KqzktNamedWord;
}
}
