#pragma once

// Fingerprints of what a build produces, for the golden checks: any change meant to leave the
// sound and the stored formats alone must keep them. Run with KELVARO_PRINT_GOLDEN=1 to print the
// table a build produces instead, after a change meant to alter them.

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

namespace kelvaro::test
{

/** 64-bit FNV-1a: enough to tell two runs of bytes apart, and the same on every build. */
class Fingerprint
{
public:
    void add (const void* data, size_t size) noexcept
    {
        for (size_t i = 0; i < size; ++i)
            hash = (hash ^ static_cast<const std::uint8_t*> (data)[i]) * 0x100000001b3ull;
    }

    std::string hex() const
    {
        std::ostringstream text;
        text << std::hex << std::setw (16) << std::setfill ('0') << hash;
        return text.str();
    }

private:
    std::uint64_t hash = 0xcbf29ce484222325ull;
};

inline std::string fingerprintOf (const juce::AudioBuffer<float>& buffer)
{
    Fingerprint fingerprint;

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        fingerprint.add (buffer.getReadPointer (channel), sizeof (float) * (size_t) buffer.getNumSamples());

    return fingerprint.hex();
}

inline std::string fingerprintOf (const juce::MemoryBlock& bytes)
{
    Fingerprint fingerprint;
    fingerprint.add (bytes.getData(), bytes.getSize());
    return fingerprint.hex();
}

inline bool printingGolden()
{
    return std::getenv ("KELVARO_PRINT_GOLDEN") != nullptr;
}

/** Compares each fingerprint with the recorded one, or prints the table when asked. */
inline void expectFingerprints (const std::map<std::string, std::string>& produced,
                         const std::map<std::string, std::string>& recorded)
{
    if (printingGolden())
    {
        for (const auto& [name, hash] : produced)
            std::cout << "        { \"" << name << "\", \"" << hash << "\" },\n";

        return;
    }

    EXPECT_EQ (produced.size(), recorded.size());

    for (const auto& [name, hash] : produced)
    {
        const auto found = recorded.find (name);
        ASSERT_NE (found, recorded.end()) << name << " has no recorded fingerprint";
        EXPECT_EQ (hash, found->second) << name;
    }
}

} // namespace kelvaro::test
