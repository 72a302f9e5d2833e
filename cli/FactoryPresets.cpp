/*
 * Holds a fixed table of ten named factory presets, each a material note and a list of parameter
 * and value pairs, and offers lookups and derived names over it. The table lives at namespace
 * scope, so the references and pointers handed out stay valid for the program's whole run.
 * findFactoryPreset searches it in declared order, and presetFileName and lv2PresetUri build a
 * file name and an LV2 URI from a preset's name.
 */
#include "FactoryPresets.h"

namespace kelvaro::cli
{

namespace
{
    using namespace ParameterIDs;

    // Each boost comes with a lower OUTPUT, so that switching a preset on does not simply sound
    // louder. SUB BASS +6 lifts 33 Hz by about 9 dB; BASS 3 lifts the lows by about 4 dB.
    const std::vector<FactoryPreset> presets {
        { "Kick Punch", "a kick drum: a deeper thump and a little click",
          { { subBass, 4.0f }, { bass, 2.0f }, { hf, 2.0f }, { tube, 1.0f }, { saturation, 1.0f }, { output, -5.0f } } },
        { "Electric Bass Warmth", "a DI electric bass: body and a warm tube edge",
          { { subBass, 3.0f }, { bass, 4.0f }, { hf, -2.0f }, { tube, 1.0f }, { saturation, 1.5f }, { output, -6.0f } } },
        { "808 Sub Boom", "an 808 or sine sub: a clean, deep boom",
          { { subBass, 8.0f }, { bass, 1.0f }, { output, -10.0f } } },
        { "Synth Bass Drive", "a synth bass: growl from the tube, weight and bite",
          { { subBass, 5.0f }, { bass, 2.0f }, { hf, 3.0f }, { tube, 1.0f }, { saturation, 2.5f }, { output, -8.0f } } },
        { "Upright Bass", "a double bass: round lows, less finger noise",
          { { subBass, 3.0f }, { bass, 3.0f }, { hf, -3.0f }, { output, -5.0f } } },
        { "Warm Drum Bus", "a drum group: tube glue and fuller lows",
          { { subBass, 3.0f }, { bass, 1.5f }, { hf, 1.5f }, { tube, 1.0f }, { saturation, 2.0f }, { output, -5.0f } } },
        { "Mix Low End Lift", "a finished mix: a gentle lift of the lows and a touch of air",
          { { subBass, 2.0f }, { bass, 1.0f }, { hf, 1.0f }, { output, -3.0f } } },
        { "Air for a Dull Mix", "a dull mix or master: open top, slightly firmer bottom",
          { { hf, 4.0f }, { subBass, 1.5f }, { output, -3.0f } } },
        { "Thin Vocal Body", "a thin vocal: warmth and body, rumble filtered out",
          { { bass, 3.0f }, { hf, 1.5f }, { output, -4.0f } } },
        { "Voice Rumble Cut", "speech or a podcast: the sub region cut, a little clarity",
          { { subBass, -10.0f }, { hf, 1.0f } } },
    };
}

const std::vector<FactoryPreset>& factoryPresets()
{
    // Every call returns the same vector, in the order the presets are declared above.
    return presets;
}

const FactoryPreset* findFactoryPreset (const juce::String& name)
{
    // The given name is trimmed and compared ignoring letter case, so " kick punch " finds "Kick
    // Punch"; the first match in table order is returned.
    for (const auto& preset : presets)
        if (name.trim().equalsIgnoreCase (preset.name))
            return &preset;

    // An empty or unknown name ends here, since no preset in the table has an empty name.
    return nullptr;
}

juce::String presetFileName (const FactoryPreset& preset)
{
    // The name is used as it stands, spaces and case kept: "808 Sub Boom" gives "808 Sub
    // Boom.vstpreset".
    return juce::String (preset.name) + ".vstpreset";
}

juce::String lv2PresetUri (const FactoryPreset& preset)
{
    // The lower-cased name is split at spaces with no quote characters, so "Air for a Dull Mix"
    // gives the words air, for, a, dull and mix.
    const auto words = juce::StringArray::fromTokens (juce::String (preset.name).toLowerCase(), " ", {});
    // The words are joined with dashes after the plug-in's URI and ":preset-", giving
    // "...:preset-air-for-a-dull-mix".
    return juce::String (KELVARO_LV2_URI) + ":preset-" + words.joinIntoString ("-");
}

} // namespace kelvaro::cli
