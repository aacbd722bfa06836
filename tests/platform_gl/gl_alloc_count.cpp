// Counts operator new calls so a test can show the frame path allocates
// nothing once warm. Kept in its own file so no caller sees the pairing.
#include <atomic>
#include <cstdlib>
#include <new>

std::atomic<long> gl_test_news{0};

void* operator new(size_t n) {
    gl_test_news++;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
