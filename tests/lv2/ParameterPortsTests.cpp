/*
 * Checks that lv2::ParameterPorts accepts host buffers only for ports from firstPort up to one per
 * parameter, and maps port numbers to parameter indices and back. It also checks that it copies
 * into the processor only the port values the host changed, and that a restore either replaces
 * everything or, when refused, leaves the host's unread change in place. PortedProcessor connects
 * one float per parameterTable entry, starting at the defaults, so a test can set a port by
 * parameter id and then call applyHostChanges.
 */
#include "Lv2/ParameterPorts.h"
#include "State/SavedState.h"
#include "TestHelpers.h"
#include "state/StateTestHelpers.h"

#include <gtest/gtest.h>

using namespace kelvaro;
using namespace kelvaro::test;

namespace
{
    // connect refuses port 8 and below, and parameter i sits at port 9 + i.
    constexpr uint32_t firstPort = 9;

    /** A processor with its parameters' ports connected to host buffers that start at their
        defaults, as a host starts them.
    */
    struct PortedProcessor
    {
        PortedProcessor()
        {
            for (const auto& spec : parameterTable)
                values.push_back (spec.defaultValue);

            // Connected only after the vector is full, so no later push_back can move the buffers
            // the ports point at.
            for (size_t i = 0; i < values.size(); ++i)
                EXPECT_TRUE (ports.connect (firstPort + (uint32_t) i, &values[i]));
        }

        float& port (const char* id)
        {
            for (size_t i = 0; i < parameterTable.size(); ++i)
                if (juce::String (parameterTable[i].id) == id)
                    return values[i];

            // Throwing instead of returning some other port makes a mistyped id fail the test
            // loudly.
            throw std::logic_error ("no parameter");
        }

        GrolvikAudioProcessor processor;
        // Declared after processor, so the processor it is built from already exists.
        lv2::ParameterPorts ports { processor, firstPort };
        std::vector<float> values;
    };

    std::string storedText (const juce::MemoryBlock& state)
    {
        const auto text = state.toBase64Encoding().toStdString();
        // Copies one byte past size(), where c_str() holds its zero, so the length handed to
        // restoreState counts that terminating byte.
        return std::string (text.c_str(), text.size() + 1);
    }
}

TEST (ParameterPorts, TakeTheHostsBuffersOnlyForTheParametersPorts)
{
    GrolvikAudioProcessor processor;
    lv2::ParameterPorts ports { processor, firstPort };
    float value = 0.0f;

    EXPECT_FALSE (ports.connect (firstPort - 1, &value));
    EXPECT_TRUE (ports.connect (firstPort, &value));
    EXPECT_TRUE (ports.connect (firstPort + (uint32_t) parameterTable.size() - 1, &value));
    EXPECT_FALSE (ports.connect (firstPort + (uint32_t) parameterTable.size(), &value));
    // Port 12 maps to parameter 3 and parameter 3 back to port 12.
    EXPECT_EQ (ports.getParameterIndex (firstPort + 3), 3);
    EXPECT_EQ (ports.getPortIndex (3), firstPort + 3);
}

TEST (ParameterPorts, ApplyWhatTheHostChangedAndNothingElse)
{
    PortedProcessor p;
    // After this first read, the test expects only ports whose values moved to be applied, so hf's
    // port, still at 0, must leave the 5 set below alone.
    p.ports.applyHostChanges();
    setParameter (p.processor, IDs::hf, 5.0f);   // the plug-in's own change: a port still at 0 must not undo it

    p.port (IDs::output) = -12.0f;
    p.ports.applyHostChanges();

    EXPECT_FLOAT_EQ (parameterValue (p.processor, IDs::output), -12.0f);
    EXPECT_FLOAT_EQ (parameterValue (p.processor, IDs::hf), 5.0f);
}

TEST (ParameterPorts, ARestoredStateStandsAndARefusedOneChangesNothing)
{
    GrolvikAudioProcessor source;
    setAwayFromDefaults (source);
    const auto accepted = storedText (saveState (source));
    const auto refused = storedText (frame (stateWith ("<PARAM id=\"p1\" value=\"nan\"/>")));

    {
        PortedProcessor p;
        p.port (IDs::output) = -12.0f;   // set by the host, not yet read

        EXPECT_FALSE (p.ports.restoreState (refused.data(), refused.size()));
        // Seven bytes: the six characters and their zero, which is not base64 state.
        EXPECT_FALSE (p.ports.restoreState ("12.abc", 7));
        p.ports.applyHostChanges();
        EXPECT_FLOAT_EQ (parameterValue (p.processor, IDs::output), -12.0f) << "the host's control was overruled";
        // hf keeps its starting value of 0, so neither refused restore reached the processor.
        EXPECT_FLOAT_EQ (parameterValue (p.processor, IDs::hf), 0.0f);
    }
    {
        PortedProcessor p;
        p.port (IDs::output) = -12.0f;

        // An accepted restore outranks the -12 written before it, so after applyHostChanges even
        // output matches source.
        EXPECT_TRUE (p.ports.restoreState (accepted.data(), accepted.size()));
        p.ports.applyHostChanges();

        for (const auto& spec : parameterTable)
            EXPECT_EQ (parameterValue (p.processor, spec.id), parameterValue (source, spec.id)) << spec.id;
    }
}
