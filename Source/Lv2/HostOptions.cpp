#include "HostOptions.h"

#include "../Exactly.h"
#include "../ProcessingLimits.h"

#include <juce_core/juce_core.h>

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/log/log.h>
#include <lv2/parameters/parameters.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace kelvaro::lv2
{

namespace
{
    const LV2_Feature* findFeature (const LV2_Feature* const* features, const char* uri) noexcept
    {
        if (features == nullptr)
            return nullptr;

        for (auto* const* feature = features; *feature != nullptr; ++feature)
            if ((*feature)->URI != nullptr && std::strcmp ((*feature)->URI, uri) == 0)
                return *feature;

        return nullptr;
    }

    template <typename Data>
    const Data* featureData (const LV2_Feature* const* features, const char* uri) noexcept
    {
        const auto* feature = findFeature (features, uri);
        return feature != nullptr ? static_cast<const Data*> (feature->data) : nullptr;
    }

    /** The host's URID map, when it gives one that can be called. */
    const LV2_URID_Map* uridMap (const LV2_Feature* const* features) noexcept
    {
        const auto* map = featureData<LV2_URID_Map> (features, LV2_URID__map);
        return map != nullptr && map->map != nullptr ? map : nullptr;
    }

    LV2_URID mapped (const LV2_URID_Map& map, const char* uri) noexcept
    {
        return map.map (map.handle, uri);
    }

    /** The instance option with this key. The list ends at an entry with no key or no value
        (the end the options extension gives it is both).
    */
    const LV2_Options_Option* findOption (const LV2_Options_Option* options, LV2_URID key) noexcept
    {
        for (auto* option = options; option->key != 0 && option->value != nullptr; ++option)
            if (option->context == LV2_OPTIONS_INSTANCE && option->key == key)
                return option;

        return nullptr;
    }

    /** The bytes of an option's value as a T, wherever the host put them. */
    template <typename T>
    T valueAs (const LV2_Options_Option& option) noexcept
    {
        T value;
        std::memcpy (&value, option.value, sizeof (T));
        return value;
    }

    struct AtomTypes
    {
        explicit AtomTypes (const LV2_URID_Map& map) noexcept
            : integer (mapped (map, LV2_ATOM__Int)), longInteger (mapped (map, LV2_ATOM__Long)),
              singleFloat (mapped (map, LV2_ATOM__Float)), doubleFloat (mapped (map, LV2_ATOM__Double)) {}

        LV2_URID integer, longInteger, singleFloat, doubleFloat;
    };

    /** An integer of either size, whichever of the two integer types it claims. */
    std::optional<int64_t> readInteger (const LV2_Options_Option& option, const AtomTypes& types) noexcept
    {
        if (option.type != types.integer && option.type != types.longInteger)
            return {};

        if (option.size == sizeof (int32_t))
            return valueAs<int32_t> (option);

        if (option.size == sizeof (int64_t))
            return valueAs<int64_t> (option);

        return {};
    }

    std::optional<double> readFloatingPoint (const LV2_Options_Option& option, const AtomTypes& types) noexcept
    {
        double value = 0.0;

        if (option.type == types.singleFloat && option.size == sizeof (float))
            value = (double) valueAs<float> (option);
        else if (option.type == types.doubleFloat && option.size == sizeof (double))
            value = valueAs<double> (option);
        else
            return {};

        if (! std::isfinite (value))
            return {};

        return value;
    }

    /** Rates a host gives twice are the same when they differ by no more than a 32-bit float's
        rounding of them.
    */
    bool sameRate (double a, double b) noexcept
    {
        return std::abs (a - b) <= 1.0e-6 * std::max (std::abs (a), std::abs (b));
    }

    std::string describeNumber (double value)
    {
        char text[64];
        std::snprintf (text, sizeof (text), "%.10g", value);
        return text;
    }

    HostOffer refused (std::string why)
    {
        return { {}, std::move (why) };
    }
}

//==============================================================================
std::optional<double> readNumber (const LV2_Options_Option& option, const LV2_URID_Map& map) noexcept
{
    if (option.value == nullptr)
        return {};

    const AtomTypes types (map);

    if (const auto integer = readInteger (option, types))
        return (double) *integer;

    return readFloatingPoint (option, types);
}

std::optional<int64_t> readWholeNumber (const LV2_Options_Option& option, const LV2_URID_Map& map) noexcept
{
    if (option.value == nullptr)
        return {};

    const AtomTypes types (map);

    if (const auto integer = readInteger (option, types))
        return integer;

    // Beyond 2^62 no block length or rate matters: it stays refused, whatever it is.
    constexpr auto largest = (double) ((int64_t) 1 << 62);

    if (const auto number = readFloatingPoint (option, types); number && exactlyEqual (std::trunc (*number), *number) && std::abs (*number) <= largest)
        return (int64_t) *number;

    return {};
}

HostOffer readHostOffer (double sampleRate, const LV2_Feature* const* features)
{
    const auto* map = uridMap (features);

    if (map == nullptr)
        return refused ("the host gives no URID map (urid:map)");

    // The longest block is what the plug-in needs, whether or not the host also announces the
    // bounded-block-length feature that promises it.
    const auto* options = featureData<LV2_Options_Option> (features, LV2_OPTIONS__options);

    if (options == nullptr)
        return refused ("the host gives no options (opts:options), so no longest block");

    const auto* maxBlockOption = findOption (options, mapped (*map, LV2_BUF_SIZE__maxBlockLength));

    if (maxBlockOption == nullptr)
        return refused ("the host gives no longest block (bufsz:maxBlockLength)");

    const auto maxBlockLength = readWholeNumber (*maxBlockOption, *map);

    if (! maxBlockLength.has_value())
        return refused ("the host's longest block (bufsz:maxBlockLength) is not a whole number in a shape the plug-in reads: "
                        + std::to_string (maxBlockOption->size) + " bytes, where it reads a 4- or 8-byte atom:Int or atom:Long "
                        "or a whole atom:Float or atom:Double");

    if (const auto why = whyItCannotRunWith (sampleRate, *maxBlockLength); ! why.empty())
        return refused (why);

    if (const auto* rateOption = findOption (options, mapped (*map, LV2_PARAMETERS__sampleRate)))
        if (const auto optionRate = readNumber (*rateOption, *map); optionRate.has_value() && ! sameRate (*optionRate, sampleRate))
            return refused ("the host gives two sample rates, " + describeNumber (sampleRate) + " Hz to instantiate and "
                            + describeNumber (*optionRate) + " Hz as param:sampleRate");

    return { HostSetup { sampleRate, (int) *maxBlockLength, map }, {} };
}

std::optional<HostSetup> acceptHostOffer (double sampleRate, const LV2_Feature* const* features) noexcept
{
    try
    {
        auto offer = readHostOffer (sampleRate, features);

        if (offer.setup.has_value())
            return offer.setup;

        logError (features, "not started: " + offer.refusal);
    }
    catch (...)
    {
        logError (features, "not started: out of memory");
    }

    return {};
}

void logError (const LV2_Feature* const* features, std::string_view message) noexcept
{
    try
    {
        const auto line = "Kelvaro: " + std::string (message) + "\n";
        const auto* log = featureData<LV2_Log_Log> (features, LV2_LOG__log);
        const auto* map = uridMap (features);

        if (log == nullptr || log->printf == nullptr || map == nullptr)
        {
            std::fputs (line.c_str(), stderr);
            return;
        }

        // The line goes as the format itself, its % signs doubled, with no arguments: Audacity
        // 3.2's log function formats its arguments twice from one va_list, and would read a
        // second argument that is not there.
        std::string format;

        for (const auto character : line)
            format.append (character == '%' ? "%%" : std::string (1, character));

        JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wformat-security", "-Wformat-nonliteral")
        log->printf (log->handle, mapped (*map, LV2_LOG__Error), format.c_str());
        JUCE_END_IGNORE_WARNINGS_GCC_LIKE
    }
    catch (...)
    {
    }
}

} // namespace kelvaro::lv2
