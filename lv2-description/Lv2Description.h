#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace kelvaro::lv2
{

/** What the LV2 bundle's description must say beyond what the framework's generator writes. */
struct DescriptionFacts
{
    juce::String pluginUri;
    juce::String pluginClass;   // a subclass of lv2:Plugin, as a full URI
    juce::String contactEmail;  // written as a mailto: URI
    juce::String presetsFile;   // the bundle's file of factory presets, or empty

    /** One control port per parameter, in parameter order. */
    struct ControlPort
    {
        juce::String symbol, name;
        float minimum, maximum, defaultValue;
        bool toggled;                // a switch
        juce::String unit;           // a unit's full URI, or empty

        struct ScalePoint { float value; juce::String label; };
        std::vector<ScalePoint> enumeration;   // the only values it takes, or empty
    };

    std::vector<ControlPort> controlPorts;
};

/** Kelvaro's own facts: its parameters from the parameter table, its class and contact. */
DescriptionFacts kelvaroDescriptionFacts();

/** The revised text of the framework's dsp.ttl: the plug-in's class and contact, the
    parameters as input control ports numbered after the wrapper's own last port ("enabled"),
    and no patch properties. baseUri is the file's own URI (relative ones are kept). Fails when
    the text does not parse or does not have the ports the wrapper's code has.
*/
juce::Result reviseDspTurtle (const std::string& turtle, const juce::String& baseUri,
                              const DescriptionFacts& facts, std::string& revised);

/** The revised text of the framework's manifest.ttl: the presets file named, and no preset for
    a program without a name (an effect's single unnamed program would show as an empty entry).
*/
juce::Result reviseManifestTurtle (const std::string& turtle, const juce::String& baseUri,
                                   const DescriptionFacts& facts, std::string& revised);

/** Revises dsp.ttl and manifest.ttl in a built bundle, in place. */
juce::Result reviseBundle (const juce::File& bundle, const DescriptionFacts& facts);

} // namespace kelvaro::lv2
