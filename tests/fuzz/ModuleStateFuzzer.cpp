// libFuzzer target: restoring saved state from any bytes through the built modules' own entry
// points, with the framework's wrappers in play: IComponent::setState and
// IEditController::setComponentState of Kelvaro.vst3 (whose states end with the wrapper's
// private data), and the LV2 state interface of Kelvaro.lv2, given the bytes as the stored text
// and, to reach the processor's reader, in the text's encoding.
//
// Each input must leave the plug-ins sound: no crash, no sanitizer finding, no hang (libFuzzer's
// -timeout); a state the wrappers' checks refuse changes nothing; every parameter the controller
// reports stays a normalised number; and every accepted state, once saved, restores to the same
// saved state in a fresh instance. Run it with tools/fuzz_state.sh.

#include "HostStateFraming.h"
#include "RawPluginHosts.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>

using namespace kelvaro;
using namespace kelvaro::test;

namespace
{
    [[noreturn]] void fail (const char* what)
    {
        std::cerr << "module state restore check failed: " << what << std::endl;
        std::abort();
    }

    RawVst3Module* vst3Module = nullptr;
    RawLv2Plugin* lv2Plugin = nullptr;
    std::string lv2Baseline;

    bool endsWithThePrivateDataMagic (const std::uint8_t* data, std::size_t size)
    {
        const auto magicBytes = std::strlen (vst3PrivateDataMagic);
        return size >= magicBytes && std::memcmp (data + size - magicBytes, vst3PrivateDataMagic, magicBytes) == 0;
    }

    void checkVst3 (const std::uint8_t* data, std::size_t size)
    {
        RawVst3Effect effect { *vst3Module };
        const auto before = effect.componentState();

        effect.setComponentState (data, size);
        effect.setControllerState (data, size);
        const auto after = effect.componentState();

        if (endsWithThePrivateDataMagic (data, size) && ! splitVst3ComponentState (data, size).has_value() && after != before)
            fail ("a state with damaged wrapper data changed the component");

        for (const auto value : effect.controllerValues())
            if (! std::isfinite (value) || value < 0.0 || value > 1.0)
                fail ("the controller reports a parameter outside 0..1");

        if (after == before)
            return;

        RawVst3Effect fresh { *vst3Module };
        fresh.setComponentState (after.getData(), after.getSize());

        if (fresh.componentState() != after)
            fail ("an accepted VST3 state does not restore to the same state in a fresh instance");
    }

    /** Restores one stored text from the baseline; returns the state then saved. */
    std::string lv2StateAfterRestoring (const void* text, std::size_t size)
    {
        lv2Plugin->restore (lv2Baseline.data(), lv2Baseline.size());
        lv2Plugin->restore (text, size);
        return lv2Plugin->save().value_or ("");
    }

    void checkLv2 (const std::uint8_t* data, std::size_t size)
    {
        const auto raw = lv2StateAfterRestoring (data, size);

        if (! decodeLv2StateText (data, size).has_value() && raw != lv2Baseline)
            fail ("a refused LV2 state text changed the plug-in");

        const auto encoded = juce::MemoryBlock (data, size).toBase64Encoding();
        const auto restored = lv2StateAfterRestoring (encoded.toRawUTF8(), encoded.getNumBytesAsUTF8());

        for (const auto& accepted : { raw, restored })
            if (accepted != lv2Baseline && lv2StateAfterRestoring (accepted.data(), accepted.size()) != accepted)
                fail ("an accepted LV2 state does not restore to the same state");
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Kept for the whole run: the modules are loaded once, as a host keeps them.
    vst3Module = new RawVst3Module (juce::File (KELVARO_VST3_BUNDLE));
    lv2Plugin = new RawLv2Plugin (juce::File (KELVARO_LV2_LIBRARY), juce::File (KELVARO_LV2_BUNDLE));

    if (vst3Module->factory == nullptr || ! lv2Plugin->isValid())
        fail ("the built modules do not load");

    lv2Baseline = lv2Plugin->save().value_or ("");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > (std::size_t) std::numeric_limits<int>::max())
        return 0;

    checkVst3 (data, size);
    checkLv2 (data, size);
    return 0;
}
