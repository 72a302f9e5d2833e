#pragma once

#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvaro::lv2
{

/** What an LV2 host offers the plug-in when it creates an instance, read without trusting it,
    and what the plug-in makes of it: the sample rate and the longest block it is prepared for,
    or why it refuses.

    The plug-in needs the host's URID map and the longest block the host will send, the option
    bufsz:maxBlockLength (which hosts announce with the bounded-block-length feature). Hosts give
    it in different shapes: Ardour, jalv and Qtractor as a 32-bit integer typed atom:Int,
    Audacity 3.2 as a 64-bit one typed atom:Int too. Integers are read by their size whatever
    type they claim (atom:Int or atom:Long), and whole numbers given as atom:Float or atom:Double
    are taken as well. The shortest and nominal block lengths hosts also give change nothing:
    the plug-in processes every block up to the longest alike.

    A host that gives no longest block is refused, with the reason in its log: it would hand
    over blocks of any length, and serving them would mean either allocating on the audio thread
    when a longer one comes or splitting the host's blocks, their events and their ports inside
    the wrapper. Every host that announces bounded blocks also gives the option (the buf-size
    extension asks it to); the plug-in's description requires that feature, so hosts that
    check it never ask without.

    The sample rate is the one instantiate is given. A host that also gives param:sampleRate
    must give the same rate there (to the precision of its type): one that names two rates is
    refused, since the plug-in could not know which one its audio runs at. Then the rate and
    the block length must be ones the processor can run with (ProcessingLimits).
*/
struct HostSetup
{
    double sampleRate = 0.0;
    int maxBlockLength = 0;
    const LV2_URID_Map* map = nullptr;
};

/** The setup the host offers, or the reason it is refused (a sentence for the host's log). */
struct HostOffer
{
    std::optional<HostSetup> setup;
    std::string refusal;
};

/** Reads what instantiate is given; features is the host's null-terminated feature list. */
HostOffer readHostOffer (double sampleRate, const LV2_Feature* const* features);

/** For instantiate itself: the setup when the host's offer can be run, otherwise nullopt after
    the reason was written to the host's log. Never throws.
*/
std::optional<HostSetup> acceptHostOffer (double sampleRate, const LV2_Feature* const* features) noexcept;

/** Writes one line, "Kelvaro: " and the message, to the host's log as an error (the log:log
    feature), or to the standard error stream when the host has no log. Never throws.
*/
void logError (const LV2_Feature* const* features, std::string_view message) noexcept;

/** A whole number in an option's value: an integer of 4 or 8 bytes typed atom:Int or atom:Long,
    or a finite whole number typed atom:Float (4 bytes) or atom:Double (8 bytes).
*/
std::optional<int64_t> readWholeNumber (const LV2_Options_Option& option, const LV2_URID_Map& map) noexcept;

/** A number in an option's value: any of the shapes readWholeNumber reads, or any finite
    atom:Float or atom:Double.
*/
std::optional<double> readNumber (const LV2_Options_Option& option, const LV2_URID_Map& map) noexcept;

} // namespace kelvaro::lv2
