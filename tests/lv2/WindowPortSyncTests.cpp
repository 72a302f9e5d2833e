/*
 * Checks that lv2::WindowPortSync passes the processor's own parameter changes to the host as port
 * writes, through a callback, and as touch calls, through the LV2 touch feature. It also checks
 * that it corrects the host's first value of a control only where that value differs. HostRecord
 * logs each call as text and counts those made while a flag marks the host's own call in progress.
 * OpenWindow wires a processor, its ParameterPorts and the sync to that record. Writes reach the
 * log only after the message loop runs, so each test calls handleMessages before checking.
 */
#include "Lv2/WindowPortSync.h"
#include "TestHelpers.h"
#include "state/StateTestHelpers.h"

#include <lv2/ui/ui.h>

#include <gtest/gtest.h>

using namespace kelvaro;
using namespace kelvaro::test;

namespace
{
    constexpr uint32_t firstPort = 9;

    /** What the window tells the host, in order: "write P 1.5", "touch P on", "touch P off". */
    struct HostRecord
    {
        std::vector<std::string> calls;
        int callsInsideTheHostsOwnCall = 0;
        bool insideTheHostsOwnCall = false;

        void add (std::string call)
        {
            calls.push_back (std::move (call));
            // Counted so a test can demand that nothing reaches the host while the host's own call
            // is still running.
            callsInsideTheHostsOwnCall += insideTheHostsOwnCall ? 1 : 0;
        }

        static void touch (LV2UI_Feature_Handle handle, uint32_t port, bool grabbed)
        {
            static_cast<HostRecord*> (handle)->add ("touch " + std::to_string (port) + (grabbed ? " on" : " off"));
        }
    };

    struct OpenWindow
    {
        // sync is declared last, so processor, ports and the features array it receives are built
        // first; the lambda writes values to two decimals, as in "write 9 3.00".
        explicit OpenWindow (HostRecord& record)
            : touch { &record, HostRecord::touch },
              touchFeature { LV2_UI__touch, &touch },
              sync (ports, [&record] (uint32_t port, float value) { record.add ("write " + std::to_string (port) + " " + juce::String (value, 2).toStdString()); },
                    features)
        {
        }

        GrolvikAudioProcessor processor;
        lv2::ParameterPorts ports { processor, firstPort };
        LV2UI_Touch touch;
        LV2_Feature touchFeature;
        const LV2_Feature* features[2] { &touchFeature, nullptr };
        lv2::WindowPortSync sync;
    };

    void handleMessages()
    {
        // Runs the message loop for 50 ms so deferred port writes are delivered before the log is
        // read.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }
}

TEST (WindowPortSync, WritesThePlugInsOwnChangesToTheirPortsWithTheGestureAround)
{
    HostRecord host;
    OpenWindow window { host };

    auto* hf = window.processor.apvts.getParameter (IDs::hf);
    hf->beginChangeGesture();

    for (const auto value : { 1.0f, 2.0f, 3.0f })
        hf->setValueNotifyingHost (hf->convertTo0to1 (value));

    hf->endChangeGesture();
    handleMessages();

    // Three values inside one gesture give a single write, of the last value 3, between the touch
    // calls.
    EXPECT_EQ (host.calls, (std::vector<std::string> { "touch 9 on", "write 9 3.00", "touch 9 off" }));
}

TEST (WindowPortSync, NeverCallsTheHostFromInsideARestoreTheHostRuns)
{
    HostRecord host;
    OpenWindow window { host };

    GrolvikAudioProcessor source;
    setAwayFromDefaults (source);

    {
        // Marks the restore as the host's own call, so any host call made during it is counted.
        const juce::ScopedValueSetter<bool> inside (host.insideTheHostsOwnCall, true);
        restore (window.processor, saveState (source));
    }

    EXPECT_TRUE (host.calls.empty());
    handleMessages();
    // setAwayFromDefaults moves all eight parameters, so one write per parameter is expected, all
    // after the restore returned.
    EXPECT_EQ (host.calls.size(), parameterTable.size()) << "every value the restore changed, once";
    EXPECT_EQ (host.callsInsideTheHostsOwnCall, 0);
}

TEST (WindowPortSync, CorrectsOnlyTheHostsFirstValueOfEachControlWhereItDiffers)
{
    HostRecord host;
    OpenWindow window { host };
    setParameter (window.processor, IDs::output, -6.0f);
    handleMessages();
    host.calls.clear();

    // The host reports each port's default as its first value; only output, at index 5 and port
    // 14, differs from the processor's -6.
    for (size_t i = 0; i < parameterTable.size(); ++i)
    {
        const auto shown = parameterTable[i].defaultValue;
        window.sync.portEvent (firstPort + (uint32_t) i, sizeof (shown), 0, &shown);
    }

    const auto later = -20.0f;
    window.sync.portEvent (firstPort + 5, sizeof (later), 0, &later);   // the host's own change
    handleMessages();

    // The -20 is not a first value, so only the first output value is corrected, with the
    // processor's -6.
    EXPECT_EQ (host.calls, (std::vector<std::string> { "write 14 -6.00" }));
}
