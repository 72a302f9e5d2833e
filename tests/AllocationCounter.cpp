// Counts what the current thread allocates and frees, by replacing the global allocation
// functions of the test program. Kept apart from the other helpers so that programs that must not
// replace them (the benchmark) can share the rest.

#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local int threadAllocations = 0;
thread_local int threadFrees = 0;

void* countedAllocate (std::size_t size)
{
    ++threadAllocations;

    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void countedFree (void* p) noexcept
{
    if (p != nullptr)
        ++threadFrees;

    std::free (p);
}
} // namespace

void* operator new (std::size_t size) { return countedAllocate (size); }
void* operator new[] (std::size_t size) { return countedAllocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return countedAllocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return countedAllocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void operator delete (void* p) noexcept { countedFree (p); }
void operator delete[] (void* p) noexcept { countedFree (p); }
// The sized forms, which <new> declares only where the compiler uses them (GCC, not Clang 14).
#ifndef __cpp_sized_deallocation
void operator delete (void* p, std::size_t) noexcept;
void operator delete[] (void* p, std::size_t) noexcept;
#endif
void operator delete (void* p, std::size_t) noexcept
{
    countedFree (p);
}
void operator delete[] (void* p, std::size_t) noexcept { countedFree (p); }

namespace kelvaro::test
{

AllocationCounter::AllocationCounter()
    : allocationsAtStart (threadAllocations), freesAtStart (threadFrees)
{
}

AllocationCounter::~AllocationCounter() = default;

int AllocationCounter::allocations() const { return threadAllocations - allocationsAtStart; }
int AllocationCounter::frees() const { return threadFrees - freesAtStart; }

} // namespace kelvaro::test
