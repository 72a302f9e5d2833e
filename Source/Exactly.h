#pragma once

#include <juce_core/juce_core.h>

namespace kelvaro
{

/** True when a and b are exactly equal. For the comparisons of floating-point values where
    exactly equal is what is meant: a control at exactly 0 switches its filters out, a switch
    parameter is off only at 0, the window's size factor is one of the menu's own values, the
    same settings as last time. Everywhere else the compiler's warning about == on floating-point
    values stands.
*/
template <typename Type>
constexpr bool exactlyEqual (Type a, Type b) noexcept
{
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wfloat-equal")
    return a == b;
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
}

} // namespace kelvaro
