// Program code that uses the data word of kqzkt_datalib directly, built as a
// program's code is (not as a library's), so the linker gives the program its
// own copy of the word. The program also holds a word of its own under a name
// the library exports.
extern "C" {

extern unsigned long KqzktDataWord;

__attribute__((visibility("default"))) unsigned long KqzktNamedWord = 60;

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
