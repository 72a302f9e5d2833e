// `kelvaro response`: the measured curves against the filter designs, and the chart it draws.

#include "ToolTestSupport.h"
#include "ToneFilterModel.h"

#include <gtest/gtest.h>

using namespace kelvaro::test;

namespace
{
    // Returns the value of the first control whose control name matches; a control that is absent
    // counts as 0.
    float amountOf (const host::Settings& controls, const char* name)
    {
        for (const auto& control : controls)
            if (juce::String (control.parameter->controlName) == name)
                return control.value;

        return 0.0f;
    }

    /** What the designs say the plug-in does at a frequency (TUBE off): every active group's
        filters, plus the input and output gains.
    */
    double designedGainDb (const host::Settings& controls, double frequency)
    {
        // The three tone amounts, in the order hf, sub-bass, bass. TUBE and saturation play no
        // part in the model.
        const kelvaro::ToneAmounts amounts { amountOf (controls, "hf"), amountOf (controls, "sub-bass"),
                                                   amountOf (controls, "bass") };
        // Input and output are added in dB on top of the model at 48 kHz. For hf -6, input 4 and
        // output -10, this is the hf curve moved down by 6 dB.
        return kelvaro::test::modelGainDb (amounts, frequency, 48000.0) + amountOf (controls, "input")
               + amountOf (controls, "output");
    }

    struct Csv
    {
        juce::String header;
        std::vector<std::vector<double>> rows;
    };

    Csv readCsv (const juce::File& file)
    {
        // trimEnd drops the final newline, so no empty row is parsed.
        const auto lines = juce::StringArray::fromLines (file.loadFileAsString().trimEnd());
        // The header line is kept as text, because its quoted labels contain commas.
        Csv csv { lines[0], {} };

        for (int i = 1; i < lines.size(); ++i)
        {
            std::vector<double> row;

            // Splits on commas with no quote characters and reads each cell as a number.
            for (const auto& cell : juce::StringArray::fromTokens (lines[i], ",", ""))
                row.push_back (cell.getDoubleValue());

            csv.rows.push_back (row);
        }

        return csv;
    }

    // Kept in the same order as settingTexts: index i of one list must describe index i of the
    // other.
    const std::vector<host::Settings> settings {
        { { "sub-bass", 10.0f }, { "bass", 3.0f } },
        { { "hf", -6.0f }, { "input", 4.0f }, { "output", -10.0f } },
        { { "sub-bass", -30.0f } },
        { { "bass", 10.0f } },
    };

    const char* const settingTexts[] { "sub-bass=10,bass=3", "hf=-6,input=4,output=-10", "sub-bass=-30", "bass=10" };
}

TEST (ResponseCommand, CsvHoldsTheFilterDesignsResponseForEachSetting)
{
    ScratchFolder scratch;
    juce::StringArray arguments { "response", "--csv", "response.csv", "--points", "250" };

    for (const auto* text : settingTexts)
        arguments.addArray ({ "--setting", text });

    const auto run = runTool (arguments, scratch.path());
    ASSERT_EQ (run.exitCode, 0) << run.err;

    const auto csv = readCsv (scratch / "response.csv");
    // Labels that contain a comma are quoted, and each label is written as the tool formats it.
    EXPECT_EQ (csv.header, "frequency_hz,\"sub-bass +10, bass 3\",\"hf -6 dB, input 4 dB, output -10 dB\",sub-bass -30,bass 10");
    ASSERT_EQ (csv.rows.size(), 250u);
    // 250 points spanning 10 Hz to 20 kHz, with the first and last within 0.001 Hz of those ends.
    EXPECT_NEAR (csv.rows.front()[0], 10.0, 1.0e-3);
    EXPECT_NEAR (csv.rows.back()[0], 20000.0, 1.0e-3);

    for (const auto target : { 10.0, 13.0, 20.0, 40.0, 70.0, 100.0, 220.0, 327.0, 720.0, 1000.0, 5000.0, 10000.0, 18000.0 })
    {
        // Picks the row whose frequency is nearest the target by ratio, so 5 Hz and 20 Hz count as
        // equally far from 10 Hz.
        const auto& row = *std::min_element (csv.rows.begin(), csv.rows.end(), [target] (const auto& a, const auto& b)
                                             { return std::abs (std::log (a[0] / target)) < std::abs (std::log (b[0] / target)); });
        // One frequency column plus one column per setting: 5 cells.
        ASSERT_EQ (row.size(), settings.size() + 1);

        for (size_t i = 0; i < settings.size(); ++i)
            EXPECT_NEAR (row[i + 1], designedGainDb (settings[i], row[0]), 0.2) << settingTexts[i] << " at " << row[0] << " Hz";
    }
}

TEST (ResponseCommand, PngIsAChartAtTheRequestedSize)
{
    ScratchFolder scratch;
    // neutral is accepted as a setting in its own right.
    const auto run = runTool ({ "response", "--setting", "neutral", "--setting", "sub-bass=10,bass=3",
                                "--png", "chart.png", "--width", "900", "--height", "540" }, scratch.path());
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_EQ (run.out.trimEnd(), "wrote chart.png");

    const auto image = juce::ImageFileFormat::loadFrom (scratch / "chart.png");
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 900);
    EXPECT_EQ (image.getHeight(), 540);

    // A white page with a grid, text and two curves on it: something drawn, mostly background.
    int drawn = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            drawn += image.getPixelAt (x, y).getBrightness() < 0.9f ? 1 : 0;

    // Of the 900 × 540 = 486,000 pixels, between 2,430 (0.5%) and 97,200 (20%) must be drawn.
    const auto share = drawn / (double) (image.getWidth() * image.getHeight());
    EXPECT_GT (share, 0.005);
    EXPECT_LT (share, 0.2);
}
