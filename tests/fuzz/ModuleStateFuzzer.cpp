// libFuzzer target: restoring saved state from any bytes through the built modules' own entry
// points, with the framework's wrappers in play: IComponent::setState and
// IEditController::setComponentState of Kelvaro.vst3 (whose states end with the wrapper's
// private data), and the LV2 state interface of Kelvaro.lv2, given the bytes as the stored text
// and, to reach the processor's reader, in the text's encoding.
//
// Each input is given to instances first restored to their starting state, and must leave the
// plug-ins sound: no crash, no sanitizer finding, no hang (libFuzzer's -timeout); a state the
// wrappers' checks refuse changes nothing; every parameter the controller reports stays a
// normalised number; and every accepted state, once saved, restores to the same saved state in
// another instance. Run it with scripts/fuzz_state.sh.

#include "State/HostStateFraming.h"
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

    // Kept for the whole run, as a host keeps a module loaded and its instances open: each
    // input is given to an instance first restored to the baseline state it started with.
    RawVst3Module* vst3Module = nullptr;
    RawVst3Effect* vst3Effect = nullptr;
    RawVst3Effect* vst3SecondEffect = nullptr;
    juce::MemoryBlock vst3Baseline;
    RawLv2Plugin* lv2Plugin = nullptr;
    std::string lv2Baseline;

    void unloadModules()
    {
        delete lv2Plugin;
        delete vst3SecondEffect;
        delete vst3Effect;
        delete vst3Module;
        lv2Plugin = nullptr;
        vst3SecondEffect = vst3Effect = nullptr;
        vst3Module = nullptr;
    }

    bool endsWithThePrivateDataMagic (const std::uint8_t* data, std::size_t size)
    {
        const auto magicBytes = std::strlen (vst3PrivateDataMagic);
        return size >= magicBytes && std::memcmp (data + size - magicBytes, vst3PrivateDataMagic, magicBytes) == 0;
    }

    void checkVst3 (const std::uint8_t* data, std::size_t size)
    {
        auto& effect = *vst3Effect;
        effect.setComponentState (vst3Baseline.getData(), vst3Baseline.getSize());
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

        auto& second = *vst3SecondEffect;
        second.setComponentState (vst3Baseline.getData(), vst3Baseline.getSize());
        second.setComponentState (after.getData(), after.getSize());

        if (second.componentState() != after)
            fail ("an accepted VST3 state does not restore to the same state in another instance");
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

// libFuzzer's entry points.
extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    vst3Module = new RawVst3Module (juce::File (KELVARO_VST3_BUNDLE));
    vst3Effect = new RawVst3Effect (*vst3Module);
    vst3SecondEffect = new RawVst3Effect (*vst3Module);
    lv2Plugin = new RawLv2Plugin (juce::File (KELVARO_LV2_LIBRARY), juce::File (KELVARO_LV2_BUNDLE));

    if (! vst3Effect->isValid() || ! vst3SecondEffect->isValid() || ! lv2Plugin->isValid())
        fail ("the built modules do not load");

    vst3Baseline = vst3Effect->componentState();
    lv2Baseline = lv2Plugin->save().value_or ("");

    // libFuzzer ends the process with exit(): the instances and modules go first, before the
    // modules' own leak checks run.
    std::atexit (unloadModules);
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
