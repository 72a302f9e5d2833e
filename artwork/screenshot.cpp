// Renders the Kelvaro editor at both window sizes to PNG files.
//
//   kelvaro-screenshot [OUTPUT_FOLDER]     (default: docs/)
//
// Writes editor-100.png and editor-65.png. Needs an X display (xvfb-run works).

#include "PluginEditor.h"

#include <juce_events/juce_events.h>

namespace
{
    bool renderEditor (float scale, const juce::File& file)
    {
        GrolvikAudioProcessor processor;

        if (auto* parameter = processor.apvts.getParameter (kelvaro::ParameterIDs::scale))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (scale));

        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);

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

    for (const auto& [scale, name] : { std::pair { 1.0f, "editor-100.png" }, std::pair { 0.65f, "editor-65.png" } })
    {
        const auto file = folder.getChildFile (name);

        if (! renderEditor (scale, file))
        {
            std::fprintf (stderr, "kelvaro-screenshot: cannot write %s\n", file.getFullPathName().toRawUTF8());
            return 1;
        }

        std::printf ("%s\n", file.getFullPathName().toRawUTF8());
    }

    return 0;
}
