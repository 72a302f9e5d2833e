// Renders the Kelvaro editor to PNG files: at both window sizes, and at 100 % on a screen scaled
// to 200 % (drawn from the 2x images, as a HiDPI host or desktop shows it).
//
//   kelvaro-screenshot [OUTPUT_FOLDER]     (default: docs/)
//
// Writes editor-100.png, editor-65.png and editor-200.png. Needs an X display (xvfb-run works).

#include "PluginEditor.h"

#include <juce_events/juce_events.h>

namespace
{
    bool renderEditor (float scale, float screenScale, const juce::File& file)
    {
        GrolvikAudioProcessor processor;

        if (auto* parameter = processor.apvts.getParameter (kelvaro::ParameterIDs::scale))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (scale));

        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        editor->setScaleFactor (screenScale);
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, screenScale);

        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;
        return out.openedOk() && png.writeImageToStream (image, out);
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argc > 1 ? argv[1] : "docs");
    folder.createDirectory();

    struct Picture { float scale, screenScale; const char* name; };

    for (const auto& [scale, screenScale, name] : { Picture { 1.0f, 1.0f, "editor-100.png" },
                                                    Picture { 0.65f, 1.0f, "editor-65.png" },
                                                    Picture { 1.0f, 2.0f, "editor-200.png" } })
    {
        const auto file = folder.getChildFile (name);

        if (! renderEditor (scale, screenScale, file))
        {
            std::fprintf (stderr, "kelvaro-screenshot: cannot write %s\n", file.getFullPathName().toRawUTF8());
            return 1;
        }

        std::printf ("%s\n", file.getFullPathName().toRawUTF8());
    }

    return 0;
}
