// Revises the description of the built LV2 bundle that the framework's generator has just
// written (dsp.ttl, manifest.ttl): run by the build after it, as kelvaro-lv2-description BUNDLE.

#include "Lv2Description.h"

#include <iostream>

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: " << argv[0] << " Kelvaro.lv2" << std::endl;
        return 2;
    }

    const auto result = kelvaro::lv2::reviseBundle (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]),
                                                    kelvaro::lv2::kelvaroDescriptionFacts());

    if (result.failed())
    {
        std::cerr << "kelvaro-lv2-description: " << result.getErrorMessage() << std::endl;
        return 1;
    }

    return 0;
}
