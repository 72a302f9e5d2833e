// What the plug-in makes of what a host offers it: the rates and block lengths it runs with
// (for both formats), and the LV2 host's features and options read without trusting them.
// Driven here with feature lists made by hand, no built module.

#include "Lv2/HostOptions.h"
#include "ProcessingLimits.h"

#include <gtest/gtest.h>

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/log/log.h>
#include <lv2/parameters/parameters.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <vector>

using namespace kelvaro;

namespace
{
    // NaN and infinity are used as rates and as option values that no range test should let
    // through: each case using them expects a refusal, and the message for a NaN rate is expected
    // to read "nan Hz".
    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
    constexpr auto infinity = std::numeric_limits<double>::infinity();

    /** A host's side of instantiate, built up by a test: its URID map, its log, its options
        (each a key, a type and the value's bytes) and the features it offers.
    */
    class Host
    {
    public:
        // Every host starts out offering a longest block of 512 frames as a 4-byte atom:Int, so a
        // test that changes nothing else gets an accepted setup with a maxBlockLength of 512.
        Host()
        {
            option (LV2_BUF_SIZE__maxBlockLength, LV2_ATOM__Int, (int32_t) 512);
        }

        // Copies the value's own bytes, so the option's size is sizeof (T): an int32_t gives 4
        // bytes and an int64_t or double gives 8. This lets a test offer the same key in each
        // width a host might use.
        template <typename T>
        Host& option (const char* key, const char* type, T value)
        {
            std::vector<uint8_t> bytes (sizeof (T));
            std::memcpy (bytes.data(), &value, sizeof (T));
            return optionBytes (key, type, std::move (bytes));
        }

        // Drops any earlier value for the key first, so each key is offered at most once and a
        // test's value replaces the constructor's 512 instead of adding a second entry.
        Host& optionBytes (const char* key, const char* type, std::vector<uint8_t> bytes)
        {
            withoutOption (key);
            values.push_back ({ key, type, std::move (bytes) });
            return *this;
        }

        Host& withoutOption (const char* key)
        {
            // The key is a std::string compared with a const char*, so it matches by content, not
            // by pointer.
            values.erase (std::remove_if (values.begin(), values.end(), [key] (const auto& v) { return v.key == key; }), values.end());
            return *this;
        }

        // These flags are only read when features() builds the list, so a test may clear one at
        // any time before offer, accept or logError.
        bool offersMap = true, offersOptions = true, offersBounded = true, offersLog = true;

        // The options and the feature list are rebuilt from the current values on every call.
        lv2::HostOffer offer (double sampleRate)
        {
            return lv2::readHostOffer (sampleRate, features().data());
        }

        // Unlike offer, the tests expect this path to report a refusal in the host's log.
        std::optional<lv2::HostSetup> accept (double sampleRate)
        {
            return lv2::acceptHostOffer (sampleRate, features().data());
        }

        // The host's log entry, if offered, receives the message through logPrintf.
        void logError (const char* message)
        {
            lv2::logError (features().data(), message);
        }

        LV2_URID map (const std::string& uri)
        {
            // emplace leaves an existing entry alone, so one URI always gets the same URID. A new
            // URI gets the count plus one: the first mapped becomes 1 and the second 2. 0 is never
            // handed out, which keeps it free as the key of the options' end marker.
            return urids.emplace (uri, (LV2_URID) urids.size() + 1).first->second;
        }

        // Returned by reference so a test can check that the setup holds this very map, not a copy
        // of it.
        LV2_URID_Map& uridMap() noexcept   { return mapFeature; }

        /** The formats and the lines (formatted) the plug-in wrote to the log. */
        std::vector<std::string> formats, lines;

    private:
        struct Value
        {
            std::string key, type;
            std::vector<uint8_t> bytes;
        };

        // options and featureList are cleared and refilled on each call, and the pointers handed
        // out into them are used at once by the caller. optionsEntry.data is set again each time
        // because refilling options may move its storage.
        const std::vector<const LV2_Feature*>& features()
        {
            options.clear();

            for (const auto& value : values)
                options.push_back ({ LV2_OPTIONS_INSTANCE, 0, map (value.key), (uint32_t) value.bytes.size(), map (value.type), value.bytes.data() });

            // An entry with key 0 and a null value ends the options array, so the plug-in must
            // stop reading there.
            options.push_back ({ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr });
            optionsEntry.data = options.data();

            featureList.clear();

            if (offersMap)      featureList.push_back (&mapEntry);
            if (offersLog)      featureList.push_back (&logEntry);
            if (offersBounded)  featureList.push_back (&boundedEntry);
            if (offersOptions)  featureList.push_back (&optionsEntry);

            // The feature list ends in a null pointer, and any feature whose flag is cleared is
            // left out of it.
            featureList.push_back (nullptr);
            return featureList;
        }

        // The handle is the Host set in mapFeature, so URIs the plug-in maps land in the same
        // table the tests use.
        static LV2_URID mapUri (LV2_URID_Map_Handle handle, const char* uri)
        {
            return static_cast<Host*> (handle)->map (uri);
        }

        // Fails the test unless the message is logged as an error. It keeps both the raw format
        // and the formatted line, the line cut to fit 1024 bytes by vsnprintf.
        static int logPrintf (LV2_Log_Handle handle, LV2_URID type, const char* format, ...)
        {
            auto& host = *static_cast<Host*> (handle);
            EXPECT_EQ (type, host.map (LV2_LOG__Error));
            host.formats.push_back (format);

            char line[1024];
            va_list args;
            va_start (args, format);
            const auto length = std::vsnprintf (line, sizeof (line), format, args);
            va_end (args);
            host.lines.push_back (line);
            return length;
        }

        // Only printf is accepted as a way to log, so a message written through vprintf fails the
        // test.
        static int logVprintf (LV2_Log_Handle, LV2_URID, const char*, va_list)
        {
            ADD_FAILURE() << "the plug-in logged through vprintf";
            return 0;
        }

        std::map<std::string, LV2_URID> urids;
        std::vector<Value> values;
        std::vector<LV2_Options_Option> options;
        std::vector<const LV2_Feature*> featureList;

        // The handles hold this Host's address, so the map and the log call back into the object
        // that built them.
        LV2_URID_Map mapFeature { this, mapUri };
        LV2_Log_Log logFeature { this, logPrintf, logVprintf };
        const LV2_Feature mapEntry { LV2_URID__map, &mapFeature };
        const LV2_Feature logEntry { LV2_LOG__log, &logFeature };
        // This feature carries no data: offering it at all is what it says.
        const LV2_Feature boundedEntry { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        LV2_Feature optionsEntry { LV2_OPTIONS__options, nullptr };
    };
}

//==============================================================================
TEST (ProcessingLimits, RatesFrom8kHzTo1536kHzAndBlocksUpTo2To20FramesAndNothingElse)
{
    // The block length is an int64_t so that lengths past the range of int, up to its largest
    // value, can be tried.
    struct Case { double rate; int64_t block; bool runs; };

    // 8000 and 1536000 Hz run while 7999.999 and 1536000.5 do not, so both ends are inclusive with
    // no rounding. Likewise 1 and 2^20 frames run, and 2^20 + 1 does not.
    const Case cases[] {
        { 8000.0,      1,             true },
        { 44100.0,     512,           true },
        { 1536000.0,   1 << 20,       true },
        { 7999.999,    512,           false },
        { 1536000.5,   512,           false },
        { 4000.0,      512,           false },
        { 2000000.0,   512,           false },
        { 0.0,         512,           false },
        { -48000.0,    512,           false },
        { nan,         512,           false },
        { infinity,    512,           false },
        { 48000.0,     0,             false },
        { 48000.0,     -512,          false },
        { 48000.0,     (1 << 20) + 1, false },
        { 48000.0,     1 << 30,       false },
        { 48000.0,     std::numeric_limits<int64_t>::max(), false },
    };

    // The two checks must agree on every case: a setting runs exactly when no reason against it is
    // given.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.rate) + " Hz, " + std::to_string (c.block) + " frames");
        EXPECT_EQ (canRunWith (c.rate, c.block), c.runs);
        EXPECT_EQ (whyItCannotRunWith (c.rate, c.block).empty(), c.runs);
    }

    // The rate is printed with no decimals, and the block range's upper end 1048576 is 2^20.
    EXPECT_EQ (whyItCannotRunWith (0.0, 512), "a sample rate of 0 Hz is outside the 8000 to 1536000 Hz it runs at");
    EXPECT_EQ (whyItCannotRunWith (48000.0, 1 << 30), "a maximum block length of 1073741824 frames is outside the 1 to 1048576 it can be prepared for");
}

//==============================================================================
TEST (Lv2HostOffer, ReadsTheLongestBlockInEveryIntegerShapeHostsGive)
{
    // An empty read means the option must be refused as "not a whole number".
    struct Case { const char* what; const char* type; std::vector<uint8_t> bytes; std::optional<int> read; };

    const auto bytesOf = [] (auto value)
    {
        std::vector<uint8_t> bytes (sizeof (value));
        std::memcpy (bytes.data(), &value, sizeof (value));
        return bytes;
    };

    // The type decides how the bytes are read, and 4 or 8 bytes are taken for either integer type.
    // A float or double counts only when it is whole, so the bits of an int32_t 512 under
    // atom:Float are not read as 512.
    const Case cases[] {
        { "4 bytes typed atom:Int (Ardour, jalv, Qtractor)",  LV2_ATOM__Int,    bytesOf ((int32_t) 8192),      8192 },
        { "8 bytes typed atom:Int (Audacity 3.2)",            LV2_ATOM__Int,    bytesOf ((uint64_t) 1 << 20),  1 << 20 },
        { "8 bytes typed atom:Long",                           LV2_ATOM__Long,   bytesOf ((int64_t) 4096),      4096 },
        { "4 bytes typed atom:Long",                           LV2_ATOM__Long,   bytesOf ((int32_t) 1024),      1024 },
        { "a whole atom:Float",                                LV2_ATOM__Float,  bytesOf (2048.0f),             2048 },
        { "a whole atom:Double",                               LV2_ATOM__Double, bytesOf (256.0),               256 },
        { "a fraction",                                        LV2_ATOM__Float,  bytesOf (512.5f),              std::nullopt },
        { "a NaN",                                             LV2_ATOM__Double, bytesOf (nan),                 std::nullopt },
        { "2 bytes",                                           LV2_ATOM__Int,    { 0x00, 0x02 },                std::nullopt },
        { "3 bytes",                                           LV2_ATOM__Int,    { 0x00, 0x02, 0x00 },          std::nullopt },
        { "16 bytes",                                          LV2_ATOM__Long,   std::vector<uint8_t> (16, 1),  std::nullopt },
        { "a 4-byte atom:Float holding an integer's bits",     LV2_ATOM__Float,  bytesOf ((int32_t) 512),       std::nullopt },
        { "a string",                                          LV2_ATOM__String, { '5', '1', '2', 0 },          std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case starts from a fresh host, and the option given replaces its default block
        // length.
        Host host;
        host.optionBytes (LV2_BUF_SIZE__maxBlockLength, c.type, c.bytes);
        const auto offer = host.offer (48000.0);

        if (c.read.has_value())
        {
            ASSERT_TRUE (offer.setup.has_value()) << offer.refusal;
            EXPECT_EQ (offer.setup->maxBlockLength, *c.read);
        }
        else
        {
            EXPECT_FALSE (offer.setup.has_value());
            EXPECT_NE (offer.refusal.find ("not a whole number"), std::string::npos) << offer.refusal;
        }
    }
}

TEST (Lv2HostOffer, RefusesWhatItCannotRunWithAndSaysWhy)
{
    struct Case
    {
        const char* what;
        std::function<void (Host&)> change;
        double rate;
        const char* reason;
    };

    // Each case changes one thing from a host that would otherwise be accepted, and names a piece
    // of the refusal text to look for.
    const Case cases[] {
        { "no URID map",               [] (Host& h) { h.offersMap = false; },       48000.0, "no URID map" },
        { "no options",                [] (Host& h) { h.offersOptions = false; },   48000.0, "no options" },
        { "no longest block",          [] (Host& h) { h.withoutOption (LV2_BUF_SIZE__maxBlockLength); }, 48000.0, "gives no longest block" },
        { "a rate of 0",               [] (Host&) {},                               0.0,      "sample rate of 0 Hz" },
        { "a rate of NaN",             [] (Host&) {},                               nan,      "sample rate of nan Hz" },
        { "a rate of 4 kHz",           [] (Host&) {},                               4000.0,   "sample rate of 4000 Hz" },
        { "a rate of 2 MHz",           [] (Host&) {},                               2.0e6,    "sample rate of 2000000 Hz" },
        { "a block of 2^30",           [] (Host& h) { h.option (LV2_BUF_SIZE__maxBlockLength, LV2_ATOM__Int, (int32_t) 1 << 30); }, 48000.0, "1073741824 frames" },
        { "a block of 2^40 in 8 bytes", [] (Host& h) { h.option (LV2_BUF_SIZE__maxBlockLength, LV2_ATOM__Int, (int64_t) 1 << 40); }, 48000.0, "1099511627776 frames" },
        { "a block of 0",              [] (Host& h) { h.option (LV2_BUF_SIZE__maxBlockLength, LV2_ATOM__Int, (int32_t) 0); }, 48000.0, "of 0 frames" },
        { "a negative block",          [] (Host& h) { h.option (LV2_BUF_SIZE__maxBlockLength, LV2_ATOM__Int, (int32_t) -1); }, 48000.0, "of -1 frames" },
        { "two sample rates",          [] (Host& h) { h.option (LV2_PARAMETERS__sampleRate, LV2_ATOM__Float, 44100.0f); }, 48000.0, "two sample rates, 48000 Hz to instantiate and 44100 Hz as param:sampleRate" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Host host;
        c.change (host);

        const auto offer = host.offer (c.rate);
        EXPECT_FALSE (offer.setup.has_value());
        EXPECT_NE (offer.refusal.find (c.reason), std::string::npos) << offer.refusal;

        // What instantiate calls says the same in the host's log, or on the standard error
        // stream for a host without a URID map, whose log could not be given a message type.
        EXPECT_FALSE (host.accept (c.rate).has_value());

        // Without a URID map the log cannot be given an error type, so nothing is recorded here.
        // With one, exactly one line is written: the refusal behind a prefix, ending in a newline.
        if (host.offersMap)
        {
            ASSERT_EQ (host.lines.size(), 1u);
            EXPECT_EQ (host.lines[0], "Kelvaro: not started: " + offer.refusal + "\n");
        }
    }
}

TEST (Lv2HostOffer, TakesTheRateInstantiateIsGivenWhenTheOptionAgreesAndTheLongestBlockItGives)
{
    struct Case { const char* what; std::function<void (Host&)> give; double rate; };

    // A param:sampleRate that is not a number, or is NaN, is passed over rather than refused.
    // 44099.99f agrees with the rate 44099.99 even though a float cannot hold that value exactly.
    const Case cases[] {
        { "no param:sampleRate",                 [] (Host&) {},                                                                       48000.0 },
        { "no bounded-block-length feature",     [] (Host& h) { h.offersBounded = false; },                                           48000.0 },
        { "the same rate as a 32-bit float",     [] (Host& h) { h.option (LV2_PARAMETERS__sampleRate, LV2_ATOM__Float, 44100.0f); },   44100.0 },
        { "a float's rounding of an odd rate",   [] (Host& h) { h.option (LV2_PARAMETERS__sampleRate, LV2_ATOM__Float, 44099.99f); },  44099.99 },
        { "the same rate as a double",           [] (Host& h) { h.option (LV2_PARAMETERS__sampleRate, LV2_ATOM__Double, 96000.0); },   96000.0 },
        { "the same rate as an integer",         [] (Host& h) { h.option (LV2_PARAMETERS__sampleRate, LV2_ATOM__Int, (int32_t) 8000); }, 8000.0 },
        { "an option that is not a number",      [] (Host& h) { h.optionBytes (LV2_PARAMETERS__sampleRate, LV2_ATOM__String, { '4', '8', 0 }); }, 48000.0 },
        { "an option that is NaN",               [] (Host& h) { h.option (LV2_PARAMETERS__sampleRate, LV2_ATOM__Double, nan); },        48000.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Host host;
        c.give (host);

        const auto setup = host.accept (c.rate);
        ASSERT_TRUE (setup.has_value());
        EXPECT_EQ (setup->sampleRate, c.rate);
        EXPECT_EQ (setup->maxBlockLength, 512);
        // The setup must keep the host's own map, and an accepted host must find nothing in its
        // log.
        EXPECT_EQ (setup->map, &host.uridMap());
        EXPECT_TRUE (host.lines.empty());
    }
}

TEST (Lv2HostOffer, ReadsOnlyTheHostsOptionsUpToTheirEnd)
{
    // Options of other contexts (a port's) and entries after the end are not the instance's.
    Host host;
    int32_t blockLength = 4096;

    // The longest block appears only as a port's option (subject 3) and after the end marker, so
    // neither may be read as the instance's.
    const LV2_Options_Option options[] {
        { LV2_OPTIONS_PORT, 3, host.map (LV2_BUF_SIZE__maxBlockLength), 4, host.map (LV2_ATOM__Int), &blockLength },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        { LV2_OPTIONS_INSTANCE, 0, host.map (LV2_BUF_SIZE__maxBlockLength), 4, host.map (LV2_ATOM__Int), &blockLength },
    };

    // LV2_Feature's data is not const, hence the cast; the array is only read.
    const LV2_Feature map { LV2_URID__map, &host.uridMap() }, bounded { LV2_BUF_SIZE__boundedBlockLength, nullptr },
                      optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options) };
    const LV2_Feature* features[] { &map, &bounded, &optionsFeature, nullptr };

    const auto offer = lv2::readHostOffer (48000.0, features);
    EXPECT_FALSE (offer.setup.has_value());
    EXPECT_NE (offer.refusal.find ("gives no longest block"), std::string::npos) << offer.refusal;

    // A null feature list must be refused rather than read.
    EXPECT_FALSE (lv2::readHostOffer (48000.0, nullptr).setup.has_value()) << "a host with no feature list at all";
}

TEST (Lv2HostOffer, LogsTheMessageAsAFormatWithNoArgumentsToRead)
{
    // Audacity 3.2's log function formats its arguments twice from one va_list: a message
    // passed as an argument would be read from where the second pass finds nothing.
    Host host;
    // The message holds a '%', so the plug-in must pass it as a format with '%' doubled, and the
    // formatted line must come out as the message was written.
    host.logError ("100% of 8 bytes");

    ASSERT_EQ (host.formats.size(), 1u);
    EXPECT_EQ (host.formats[0], "Kelvaro: 100%% of 8 bytes\n");
    EXPECT_EQ (host.lines[0], "Kelvaro: 100% of 8 bytes\n");
}
