#pragma once

namespace kelvaro::test
{

/** Counts heap allocations and frees made by the calling thread while it lives. */
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();

    int allocations() const;
    int frees() const;

private:
    int allocationsAtStart, freesAtStart;
};

} // namespace kelvaro::test
