// A program that crashes (a write through a null pointer): its test passes
// only when the crash fails it (WILL_FAIL), so that a crash of any other
// Windows test program under Wine is never taken for a pass.
#include <cstdio>

int main(int argc, char**) {
    volatile int* nowhere = nullptr;
    if (argc < 100) *nowhere = 1;
    std::puts("the write did not crash");
    return 0;
}
