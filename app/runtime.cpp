// What the program takes in place of the C++ library's own: operator new and delete, the failure
// paths of the containers and strings, the terminate handler, and the string classes' code. The
// library's versions throw, and throwing brings in the whole exception runtime (the unwinder, the
// threads library it keeps its state with, and a terminate handler with a demangler), which was
// half of the program's size.
//
// The program catches no exception anywhere, so each failure below (memory exhausted, a string
// grown past its maximum size, a position out of range) ends the process today as well: the
// exception reaches std::terminate, which calls abort(). Here it calls abort() at once.
//
// Linked into the program only (CMakeLists.txt), not into mureta_core: the test executables keep
// the library's own, for GoogleTest, which catches and reports exceptions.
#include <cstdlib>
#include <exception>
#include <malloc.h>
#include <new>
#include <string>

// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,cert-dcl58-cpp)
// (The library's own names, defined here instead of by the library.)

namespace {

void *Allocate(std::size_t size) {
    // malloc(0) may answer null; new must not.
    return std::malloc(size ? size : 1);
}

void *AllocateOrAbort(std::size_t size) {
    void *block = Allocate(size);
    if (!block) std::abort();
    return block;
}

// Over-aligned types, as the library does it on Windows: _aligned_malloc, freed by _aligned_free.
void *AllocateAligned(std::size_t size, std::align_val_t alignment) {
    return _aligned_malloc(size ? size : 1, static_cast<std::size_t>(alignment));
}

void *AllocateAlignedOrAbort(std::size_t size, std::align_val_t alignment) {
    void *block = AllocateAligned(size, alignment);
    if (!block) std::abort();
    return block;
}

}  // namespace

// All the forms, also those nothing calls yet: any one left to the library throws. The program
// sets no new handler, so there is none to call before giving up.
void *operator new(std::size_t size) { return AllocateOrAbort(size); }
void *operator new[](std::size_t size) { return AllocateOrAbort(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept { return Allocate(size); }
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept { return Allocate(size); }
void operator delete(void *block) noexcept { std::free(block); }
void operator delete[](void *block) noexcept { std::free(block); }
void operator delete(void *block, std::size_t) noexcept { std::free(block); }
void operator delete[](void *block, std::size_t) noexcept { std::free(block); }
void operator delete(void *block, const std::nothrow_t &) noexcept { std::free(block); }
void operator delete[](void *block, const std::nothrow_t &) noexcept { std::free(block); }

void *operator new(std::size_t size, std::align_val_t alignment) { return AllocateAlignedOrAbort(size, alignment); }
void *operator new[](std::size_t size, std::align_val_t alignment) { return AllocateAlignedOrAbort(size, alignment); }
void *operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t &) noexcept {
    return AllocateAligned(size, alignment);
}
void *operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t &) noexcept {
    return AllocateAligned(size, alignment);
}
void operator delete(void *block, std::align_val_t) noexcept { _aligned_free(block); }
void operator delete[](void *block, std::align_val_t) noexcept { _aligned_free(block); }
void operator delete(void *block, std::size_t, std::align_val_t) noexcept { _aligned_free(block); }
void operator delete[](void *block, std::size_t, std::align_val_t) noexcept { _aligned_free(block); }
void operator delete(void *block, std::align_val_t, const std::nothrow_t &) noexcept { _aligned_free(block); }
void operator delete[](void *block, std::align_val_t, const std::nothrow_t &) noexcept { _aligned_free(block); }

// Where the containers and strings throw. All those of the library's object that defines them
// together: with one left out, that object would be linked in beside these and clash with them.
namespace std {
void __throw_bad_exception() { std::abort(); }
void __throw_bad_alloc() { std::abort(); }
void __throw_bad_array_new_length() { std::abort(); }
void __throw_bad_cast() { std::abort(); }
void __throw_bad_typeid() { std::abort(); }
void __throw_logic_error(const char *) { std::abort(); }
void __throw_domain_error(const char *) { std::abort(); }
void __throw_invalid_argument(const char *) { std::abort(); }
void __throw_length_error(const char *) { std::abort(); }
void __throw_out_of_range(const char *) { std::abort(); }
// NOLINTNEXTLINE(cert-dcl50-cpp): the library declares it so.
void __throw_out_of_range_fmt(const char *, ...) { std::abort(); }
void __throw_runtime_error(const char *) { std::abort(); }
void __throw_range_error(const char *) { std::abort(); }
void __throw_overflow_error(const char *) { std::abort(); }
void __throw_underflow_error(const char *) { std::abort(); }
}  // namespace std

// std::terminate's handler: abort() without the message and the demangled type name, should
// something bring the exception runtime back (the demangler alone is some 45 KB).
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

// The string classes' code, which the library keeps compiled (with exceptions) rather than in its
// headers. Instantiated here, without exceptions, so that the library's copy and the exception
// runtime it needs stay out; narrow strings too, so that the first std::string does not bring them
// back. The library's copy is made the same way, each member in a section of which the linker
// keeps one, so if something still called for it, it would cost space and not break the link.
template class std::basic_string<wchar_t>;
template class std::basic_string<char>;

// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,cert-dcl58-cpp)
