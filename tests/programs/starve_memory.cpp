// Loaded with LD_PRELOAD into a program under test, this makes the C++ heap
// refuse every single request of 64 MiB or more, as a machine without that
// memory would: operator new raises std::bad_alloc. Smaller requests, and
// the C heap the toolkit and the X and GL libraries use, are served as
// usual, so the program meets exactly one failure: the first large list a
// scene asks for.
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {
constexpr std::size_t kRefusedFrom = std::size_t{64} << 20;

void* Allocate(std::size_t Size, std::size_t Alignment) {
    if (Size >= kRefusedFrom) throw std::bad_alloc();
    if (Size == 0) Size = 1;
    void* Block = nullptr;
    if (Alignment <= alignof(std::max_align_t))
        Block = std::malloc(Size);
    else if (::posix_memalign(&Block, Alignment, Size) != 0)
        Block = nullptr;
    if (!Block) throw std::bad_alloc();
    return Block;
}
} // namespace

void* operator new(std::size_t Size) {
    return Allocate(Size, 0);
}
void* operator new[](std::size_t Size) {
    return Allocate(Size, 0);
}
void* operator new(std::size_t Size, std::align_val_t Alignment) {
    return Allocate(Size, static_cast<std::size_t>(Alignment));
}
void* operator new[](std::size_t Size, std::align_val_t Alignment) {
    return Allocate(Size, static_cast<std::size_t>(Alignment));
}
void* operator new(std::size_t Size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(Size, 0);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t Size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(Size, 0);
    } catch (...) {
        return nullptr;
    }
}
// Every block comes from malloc or posix_memalign: free releases each.
void operator delete(void* Block) noexcept {
    std::free(Block);
}
void operator delete[](void* Block) noexcept {
    std::free(Block);
}
void operator delete(void* Block, std::size_t) noexcept {
    std::free(Block);
}
void operator delete[](void* Block, std::size_t) noexcept {
    std::free(Block);
}
void operator delete(void* Block, std::align_val_t) noexcept {
    std::free(Block);
}
void operator delete[](void* Block, std::align_val_t) noexcept {
    std::free(Block);
}
void operator delete(void* Block, std::size_t, std::align_val_t) noexcept {
    std::free(Block);
}
void operator delete[](void* Block, std::size_t, std::align_val_t) noexcept {
    std::free(Block);
}
