// Loads the built Kelvaro.vst3 the way a host does: through the module's raw factory, and
// through the framework's VST3 hosting classes.

#include "HostileStates.h"
#include "RawPluginHosts.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/base/smartpointer.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstunits.h>
#include <pluginterfaces/vst/vsttypes.h>
#include <public.sdk/source/common/memorystream.h>

#include <dlfcn.h>


using namespace kelvaro;
using namespace kelvaro::test;

namespace
{
    // The built bundle's location comes from a build-time macro, and every test here loads it:
    // either through the raw factory or through the framework's VST3 host.
    const juce::File bundle { KELVARO_VST3_BUNDLE };

    /** The 16 bytes of a class identifier: four 32-bit words, each stored big-endian. */
    std::array<juce::uint8, 16> classId (juce::uint32 a, juce::uint32 b, const char* manufacturerCode, const char* pluginCode)
    {
        // Packs four characters into one word, with the first character in the top byte. "ZNTV"
        // puts 'Z' in bits 31 to 24 and 'V' in bits 7 to 0.
        const auto word = [] (const char* chars)
        {
            // Each character is cast to an unsigned byte before the shift, so a character with its
            // high bit set cannot sign-extend into the upper bits.
            return (juce::uint32) (((juce::uint8) chars[0] << 24) | ((juce::uint8) chars[1] << 16)
                                   | ((juce::uint8) chars[2] << 8) | (juce::uint8) chars[3]);
        };

        std::array<juce::uint8, 16> bytes {};
        const juce::uint32 words[] = { a, b, word (manufacturerCode), word (pluginCode) };

        // i / 4 chooses the word and i % 4 chooses a byte within it, most significant byte first.
        // With b = 0x9182FAEB, bytes 4 to 7 become 91 82 FA EB. Byte 0 is a >> 24, which gives
        // 0xAB.
        for (size_t i = 0; i < 16; ++i)
            bytes[i] = (juce::uint8) (words[i / 4] >> (24 - 8 * (i % 4)));

        return bytes;
    }

    // Copies the 16 raw bytes of a TUID into a std::array. The identifiers the factory reports can
    // then be compared with == against the expected ones, and gtest can print them when they
    // differ.
    std::array<juce::uint8, 16> bytesOf (const Steinberg::TUID cid)
    {
        std::array<juce::uint8, 16> bytes {};
        std::memcpy (bytes.data(), cid, 16);
        return bytes;
    }

    // Describes one class as the factory must report it at a given index. The tests compare by
    // position, so the order of the list matters.
    struct ExpectedClass
    {
        const char* category;
        const char* subCategories;
        std::array<juce::uint8, 16> cid;
    };

    std::vector<ExpectedClass> expectedClasses()
    {
        // The processor class must come first and the controller second. The program-list test
        // creates the component from entry 0 and the controller from entry 1. The first words of
        // the two identifiers differ.
        std::vector<ExpectedClass> classes {
            { "Audio Module Class",         "Fx", classId (0xABCDEF01, 0x9182FAEB, "ZNTV", "VRBS") },
            { "Component Controller Class", "Fx", classId (0xABCDEF01, 0x1234ABCD, "ZNTV", "VRBS") },
        };

       #if JUCE_MAJOR_VERSION >= 8
        // From JUCE 8 on the framework adds a compatibility class of its own.
        classes.push_back ({ "Plugin Compatibility Class", "", classId (0xABCDEF01, 0xC0DEF00D, "ZNTV", "VRBS") });
       #endif

        // With JUCE 8 or later the list has three entries, so the class count the factory must
        // report depends on the framework version.
        return classes;
    }

    //==============================================================================
    /** A plug-in instance created by the framework's VST3 host from the built bundle. */
    std::unique_ptr<juce::AudioPluginInstance> loadHosted (double sampleRate = 48000.0, int blockSize = 512)
    {
        // EXPECT is used here rather than ASSERT because gtest's ASSERT cannot return a value.
        // Every caller asserts on null itself. The message falls back to a fixed text when the
        // host found no plug-in of that name but gave no error.
        juce::String error;
        auto instance = host::loadVST3 (bundle, "Kelvaro", sampleRate, blockSize, error);
        EXPECT_NE (instance, nullptr) << (error.isEmpty() ? "no Kelvaro in the bundle" : error);
        return instance;
    }

    Steinberg::Vst::IComponent* componentOf (juce::AudioPluginInstance& instance)
    {
        // The framework calls visitVST3Client only for a VST3 instance. For any other kind of
        // instance the pointer stays nullptr, and callers check for that.
        struct Visitor : juce::ExtensionsVisitor
        {
            void visitVST3Client (const VST3Client& client) override   { component = client.getIComponentPtr(); }
            Steinberg::Vst::IComponent* component = nullptr;
        };

        Visitor visitor;
        instance.getExtensions (visitor);
        // The caller gets the pointer without taking ownership. Nothing in this file releases it,
        // so it is used only while the instance is alive.
        return visitor.component;
    }

    /** The component state as a host reads it to save a project. */
    juce::MemoryBlock componentState (Steinberg::Vst::IComponent& component)
    {
        // owned() adopts the new stream's single reference, so the stream is freed when this
        // function returns. The bytes are copied into the MemoryBlock before that happens.
        auto stream = Steinberg::owned (new Steinberg::MemoryStream());
        EXPECT_EQ (component.getState (stream), Steinberg::kResultOk);
        return { stream->getData(), (size_t) stream->getSize() };
    }

    /** Hands bytes to the component as a host does when it loads a project. */
    void setComponentState (Steinberg::Vst::IComponent& component, const juce::MemoryBlock& bytes)
    {
        // The stream constructor takes a non-const pointer, so the const input is copied first.
        // The copy lives until setState has returned.
        auto copy = bytes;
        auto stream = Steinberg::owned (new Steinberg::MemoryStream (copy.getData(), (Steinberg::TSize) copy.getSize()));
        // The result of setState is not checked. Callers judge what happened by reading the state
        // back with componentState.
        component.setState (stream);
    }


}

//==============================================================================
TEST (HostedModule, FactoryListsTheClassesWithTheirIdentity)
{
    RawVst3Module module { bundle };
    // dlerror shows the loader's own message when the library fails to open. Each check that
    // follows stops the test, because everything after it goes through the factory.
    ASSERT_NE (module.handle, nullptr) << dlerror();
    ASSERT_TRUE (module.entered);
    ASSERT_NE (module.factory, nullptr);

    Steinberg::PFactoryInfo factoryInfo;
    ASSERT_EQ (module.factory->getFactoryInfo (&factoryInfo), Steinberg::kResultOk);
    EXPECT_STREQ (factoryInfo.vendor, "Zentavo Audio International");
    EXPECT_STREQ (factoryInfo.url, JucePlugin_ManufacturerWebsite);
    EXPECT_STREQ (factoryInfo.email, JucePlugin_ManufacturerEmail);
    // The flags must equal kUnicode exactly, so any further factory flag fails the test.
    EXPECT_EQ (factoryInfo.flags, Steinberg::PFactoryInfo::kUnicode);

    Steinberg::IPluginFactory2* factory2 = nullptr;
    Steinberg::IPluginFactory3* factory3 = nullptr;
    // queryInterface adds a reference to each of these interfaces. The release calls at the end of
    // the test balance them.
    ASSERT_EQ (module.factory->queryInterface (Steinberg::IPluginFactory2::iid, (void**) &factory2), Steinberg::kResultOk);
    ASSERT_EQ (module.factory->queryInterface (Steinberg::IPluginFactory3::iid, (void**) &factory3), Steinberg::kResultOk);

    const auto expected = expectedClasses();
    // The count must match exactly, so an extra or missing class fails before any per-class check
    // runs.
    ASSERT_EQ (module.factory->countClasses(), (int) expected.size());

    // Each index is read through all three factory versions. The identifier must agree in every
    // version, and the names and category must match the expected class at that position.
    for (int index = 0; index < (int) expected.size(); ++index)
    {
        SCOPED_TRACE (index);
        Steinberg::PClassInfo info;
        Steinberg::PClassInfo2 info2;
        Steinberg::PClassInfoW infoW;
        ASSERT_EQ (module.factory->getClassInfo (index, &info), Steinberg::kResultOk);
        ASSERT_EQ (factory2->getClassInfo2 (index, &info2), Steinberg::kResultOk);
        ASSERT_EQ (factory3->getClassInfoUnicode (index, &infoW), Steinberg::kResultOk);

        EXPECT_EQ (bytesOf (info.cid), expected[(size_t) index].cid);
        EXPECT_EQ (bytesOf (info2.cid), expected[(size_t) index].cid);
        EXPECT_STREQ (info.category, expected[(size_t) index].category);
        EXPECT_STREQ (info.name, "Kelvaro");
        EXPECT_EQ (info.cardinality, Steinberg::PClassInfo::kManyInstances);

        EXPECT_STREQ (info2.subCategories, expected[(size_t) index].subCategories);
        EXPECT_STREQ (info2.vendor, "Zentavo Audio International");
        EXPECT_STREQ (info2.version, JucePlugin_VersionString);
        EXPECT_STREQ (info2.sdkVersion, kVstVersionString);   // supplied by the framework's SDK
        EXPECT_EQ (info2.classFlags, 0u);

        // infoW.name holds 16-bit characters. Reading it as UTF-16 turns it into a juce::String
        // that can be compared with plain text.
        EXPECT_EQ (juce::String (juce::CharPointer_UTF16 ((const juce::CharPointer_UTF16::CharType*) infoW.name)), "Kelvaro");
        EXPECT_EQ (bytesOf (infoW.cid), expected[(size_t) index].cid);
    }

    // An identifier the module does not offer is refused.
    const auto unknown = classId (0xABCDEF01, 0x9182FAEB, "ZNTV", "XXXX");
    // The unknown identifier differs from the processor's only in its last word. The factory must
    // therefore match all 16 bytes, not just a prefix. On refusal the object pointer must stay
    // null.
    void* object = nullptr;
    EXPECT_NE (module.factory->createInstance ((const char*) unknown.data(), Steinberg::FUnknown::iid, &object), Steinberg::kResultOk);
    EXPECT_EQ (object, nullptr);

    factory2->release();
    factory3->release();
}

TEST (HostedModule, ControllerOffersOneUnnamedProgram)
{
    // The framework's host lists programs only for plug-ins with a program parameter, so ask
    // the controller's unit information directly, as other hosts do.
    RawVst3Module module { bundle };
    ASSERT_NE (module.factory, nullptr);

    const auto classes = expectedClasses();
    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;
    // Each class is created through the interface it is meant to serve: the component through
    // IComponent, the controller through IEditController. Both are initialised with no host
    // context.
    ASSERT_EQ (module.factory->createInstance ((const char*) classes[0].cid.data(), Steinberg::Vst::IComponent::iid,
                                               (void**) &component), Steinberg::kResultOk);
    ASSERT_EQ (module.factory->createInstance ((const char*) classes[1].cid.data(), Steinberg::Vst::IEditController::iid,
                                               (void**) &controller), Steinberg::kResultOk);
    ASSERT_EQ (component->initialize (nullptr), Steinberg::kResultOk);
    ASSERT_EQ (controller->initialize (nullptr), Steinberg::kResultOk);

    // Connected as a host connects them, the controller learns about the processor.
    Steinberg::Vst::IConnectionPoint* componentPoint = nullptr;
    Steinberg::Vst::IConnectionPoint* controllerPoint = nullptr;
    ASSERT_EQ (component->queryInterface (Steinberg::Vst::IConnectionPoint::iid, (void**) &componentPoint), Steinberg::kResultOk);
    ASSERT_EQ (controller->queryInterface (Steinberg::Vst::IConnectionPoint::iid, (void**) &controllerPoint), Steinberg::kResultOk);
    // The connection is made in both directions, as a host does. The disconnects during teardown
    // undo each direction in the same pairs.
    componentPoint->connect (controllerPoint);
    controllerPoint->connect (componentPoint);

    Steinberg::Vst::IUnitInfo* units = nullptr;
    ASSERT_EQ (controller->queryInterface (Steinberg::Vst::IUnitInfo::iid, (void**) &units), Steinberg::kResultOk);
    // The controller must offer exactly one program list containing one program.
    ASSERT_EQ (units->getProgramListCount(), 1);

    Steinberg::Vst::ProgramListInfo list;
    ASSERT_EQ (units->getProgramListInfo (0, list), Steinberg::kResultOk);
    EXPECT_EQ (list.programCount, 1);

    Steinberg::Vst::String128 name {};
    ASSERT_EQ (units->getProgramName (list.id, 0, name), Steinberg::kResultOk);
    // An empty name means the first UTF-16 unit is the terminator. The buffer was zero-filled, so
    // this also holds if getProgramName wrote nothing, provided it still returned kResultOk.
    EXPECT_EQ (name[0], 0);

    // Teardown runs roughly in reverse order of setup: the queried interfaces are released and the
    // connection is undone, then each object is terminated and finally released.
    units->release();
    componentPoint->disconnect (controllerPoint);
    controllerPoint->disconnect (componentPoint);
    componentPoint->release();
    controllerPoint->release();
    controller->terminate();
    component->terminate();
    controller->release();
    component->release();
}

TEST (HostedModule, HostSeesTheEffectItsParametersAndBypassLast)
{
    auto instance = loadHosted();
    ASSERT_NE (instance, nullptr);

    const auto description = instance->getPluginDescription();
    EXPECT_EQ (description.name, "Kelvaro");
    EXPECT_EQ (description.manufacturerName, "Zentavo Audio International");
    EXPECT_EQ (description.version, JucePlugin_VersionString);
    EXPECT_EQ (description.category, "Fx");
    EXPECT_FALSE (description.isInstrument);

    const auto& parameters = instance->getParameters();
    // The wrapper appends its Bypass parameter after the plug-in's own parameters. The host
    // therefore sees one more parameter than the table holds.
    ASSERT_EQ (parameters.size(), (int) parameterTable.size() + 1);   // and the wrapper's Bypass

    // Host indices follow the table order, so reordering the table changes which parameter the
    // index-based checks below examine.
    for (size_t index = 0; index < parameterTable.size(); ++index)
        EXPECT_EQ (parameters[(int) index]->getName (100), parameterTable[index].hostName);

    EXPECT_EQ (parameters.getLast()->getName (100), "Bypass");
    EXPECT_EQ (instance->getBypassParameter(), parameters.getLast());

    // Indices 4 and 7 refer to table positions. These lines check the default text the host shows
    // for those two parameters.
    EXPECT_EQ (parameters[4]->getText (parameters[4]->getValue(), 100), "0.0");
    EXPECT_EQ (parameters[7]->getText (parameters[7]->getValue(), 100), "0.65");

    EXPECT_EQ (instance->getLatencySamples(), 0);
    EXPECT_EQ (instance->getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    EXPECT_FALSE (instance->supportsDoublePrecisionProcessing());
    EXPECT_TRUE (instance->hasEditor());
}

TEST (HostedModule, FreshInstanceIsMonoAndOnlyEqualMonoOrStereoArrangementsAreAccepted)
{
    auto instance = loadHosted();
    ASSERT_NE (instance, nullptr);
    // Before any layout is applied, the instance has one mono input bus and one mono output bus.
    EXPECT_EQ (instance->getTotalNumInputChannels(), 1);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 1);
    EXPECT_EQ (instance->getBusCount (true), 1);
    EXPECT_EQ (instance->getBusCount (false), 1);

    // Each case pairs an input set and an output set with the answer setBusesLayout must give.
    // When a layout is accepted, the instance's output channel count must follow the output set.
    for (const auto& c : host::busLayoutCases())
    {
        SCOPED_TRACE (c.in.getDescription() + " -> " + c.out.getDescription());
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (instance->setBusesLayout (layout), c.accepted);

        if (c.accepted)
        {
            EXPECT_EQ (instance->getTotalNumOutputChannels(), c.out.size());
        }
    }
}

TEST (HostedModule, BypassPassesAudioUnchanged)
{
    auto instance = loadHosted();
    ASSERT_NE (instance, nullptr);
    // Stereo is used so that bypass is checked on more than one channel.
    ASSERT_TRUE (instance->setBusesLayout ({ { juce::AudioChannelSet::stereo() }, { juce::AudioChannelSet::stereo() } }));

    // Every processing stage is on, so an unbypassed pass would change the noise. The bypass is
    // set before prepareToPlay.
    setParameters (*instance, host::TypicalSettings::everythingOn);

    instance->getBypassParameter()->setValueNotifyingHost (1.0f);
    instance->prepareToPlay (48000.0, 512);

    auto buffer = makeNoise (512 * 8);
    const auto input = buffer;
    processInBlocks (*instance, buffer, 512);
    // bitIdentical requires exact sample equality with no tolerance. Bypass must therefore be a
    // pure copy.
    EXPECT_TRUE (bitIdentical (buffer, input));
    instance->releaseResources();
}

TEST (HostedModule, AudioThroughTheHostEqualsTheProcessorDrivenDirectly)
{
    for (int channels : { 1, 2 })
    {
        SCOPED_TRACE (channels);
        // Each channel count gets a fresh hosted instance and a directly driven processor with the
        // same layout, rate and block size.
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();

        auto instance = loadHosted();
        ASSERT_NE (instance, nullptr);
        ASSERT_TRUE (instance->setBusesLayout ({ { set }, { set } }));

        auto direct = makePreparedProcessor (48000.0, 512, channels);

        setParameters (*instance, host::TypicalSettings::everythingOn);
        setParameters (*direct, host::TypicalSettings::everythingOn);

        instance->prepareToPlay (48000.0, 512);

        // One silent block carries the host's parameter changes in without disturbing any state.
        juce::AudioBuffer<float> silence (channels, 512);
        silence.clear();
        processInBlocks (*instance, silence, 512);
        // The buffer is cleared again because the hosted pass may have written into it. The direct
        // processor must start from the same silence.
        silence.clear();
        processInBlocks (*direct, silence, 512);

        auto hosted = makeNoise (512 * 16, channels, 0.5f);
        // Both paths start from identical noise. The hosted result must match the direct result
        // bit for bit, which also means the hosted setup adds no latency or gain.
        auto expected = hosted;
        processInBlocks (*instance, hosted, 512);
        processInBlocks (*direct, expected, 512);

        EXPECT_TRUE (bitIdentical (hosted, expected));
        instance->releaseResources();
    }
}

TEST (HostedModule, StateSurvivesTheHostsSaveAndRestore)
{
    juce::MemoryBlock saved;
    std::vector<float> values;

    {
        auto instance = loadHosted();
        ASSERT_NE (instance, nullptr);

        setParameters (*instance, host::TypicalSettings::everythingOn);

        setParameter (*instance, IDs::scale, 1.0f);
        instance->getBypassParameter()->setValueNotifyingHost (1.0f);

        // The values are recorded after scale and bypass are set, so the Bypass parameter's value
        // is checked on restore too.
        for (auto* parameter : instance->getParameters())
            values.push_back (parameter->getValue());

        instance->getStateInformation (saved);
    }

    auto restored = loadHosted();
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (saved.getData(), (int) saved.getSize());

    const auto& parameters = restored->getParameters();
    ASSERT_EQ ((size_t) parameters.size(), values.size());

    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_NEAR (parameters[(int) i]->getValue(), values[i], 1.0e-6f) << parameters[(int) i]->getName (100);
}

TEST (HostedModule, HostileStatesFromTheHostChangeNothing)
{
    auto instance = loadHosted();
    ASSERT_NE (instance, nullptr);

    setParameters (*instance, host::TypicalSettings::everythingOn);

    // One silent block carries the host's parameter changes into the plug-in.
    instance->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> silence (1, 512);
    silence.clear();
    processInBlocks (*instance, silence, 512);

    auto* component = componentOf (*instance);
    ASSERT_NE (component, nullptr);
    const auto before = componentState (*component);

    // A host stores the wrapper's private data after the plug-in's blob; send it along too, as
    // a damaged project would.
    const auto blobSize = 9 + (size_t) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (before.getData(), 4));
    // There must be wrapper data after the blob. This also stops a misread length from running
    // past the saved bytes.
    ASSERT_LT (blobSize, before.getSize());
    const juce::MemoryBlock wrapperData (juce::addBytesToPointer (before.getData(), blobSize), before.getSize() - blobSize);

    for (const auto& [what, blob] : hostileStates())
    {
        // Each hostile blob is sent twice: once alone, and once followed by the genuine wrapper
        // data that was read above.
        for (const auto withWrapperData : { false, true })
        {
            SCOPED_TRACE (juce::String (what) + (withWrapperData ? ", with the wrapper's data" : ""));
            auto bytes = blob;

            if (withWrapperData)
                bytes.append (wrapperData.getData(), wrapperData.getSize());

            // runWithTimeLimit turns a restore that hangs into a failure instead of a stalled test
            // run.
            runWithTimeLimit (juce::String ("the host restoring ") + what, [&] { setComponentState (*component, bytes); });
            // The state read back must equal the earlier state byte for byte. A rejected state
            // must leave nothing partly applied.
            EXPECT_EQ (componentState (*component), before);
        }
    }

    // After all the rejected restores, processing must still produce only finite samples.
    auto audio = makeNoise (512 * 4, 1);
    processInBlocks (*instance, audio, 512);
    EXPECT_TRUE (allFinite (audio));
    instance->releaseResources();
}

TEST (HostedModule, EditorOpensAtTheSizeTheSavedScaleGives)
{
    auto instance = loadHosted();
    ASSERT_NE (instance, nullptr);

    struct Case { float scale; int width, height; };

    // The smaller size matches the full size scaled by 0.65: 748 × 0.65 = 486.2 and 716 × 0.65 =
    // 465.4.
    for (const auto& c : { Case { 0.65f, 486, 465 }, Case { 1.0f, 748, 716 } })
    {
        SCOPED_TRACE (c.scale);
        setParameter (*instance, IDs::scale, c.scale);

        // The editor is deleted at the end of each pass. The next createEditorIfNeeded call then
        // builds a new editor that reads the new scale.
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->addToDesktop (0);
        editor->setVisible (true);
        // Queued messages get 50 ms to run, so any pending resize lands before the size is
        // measured.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

        EXPECT_EQ (editor->getWidth(), c.width);
        EXPECT_EQ (editor->getHeight(), c.height);
    }
}

//==============================================================================
namespace
{
    /** A state as the wrapper writes it: the processor's state, eight zero bytes, the private
        tree, the tree's size and the magic text; each part can be damaged.
    */
    struct WrapperState
    {
        // privateTree holds the tree bytes between the 8-byte field before them and the 8-byte
        // size after them.
        juce::MemoryBlock processorState, privateTree;
        // When empty, bytes() writes the tree's real size. Setting it writes a deliberately wrong
        // size instead.
        std::optional<juce::uint64> sizeField;
        juce::uint64 zeroField = 0;

        // Writes the parts in the wrapper's order. The two 8-byte fields are written little-endian
        // by writeInt64, and the 15-character magic text ends the state.
        juce::MemoryBlock bytes() const
        {
            juce::MemoryOutputStream out;
            out << processorState;
            out.writeInt64 ((juce::int64) zeroField);
            out << privateTree;
            out.writeInt64 ((juce::int64) sizeField.value_or (privateTree.getSize()));
            out << "JUCEPrivateData";
            return out.getMemoryBlock();
        }

        /** Splits a state the wrapper wrote into its parts. */
        static WrapperState of (const juce::MemoryBlock& saved)
        {
            // The processor part uses the same length rule as the hostile-state test. The tree
            // starts after its 8 bytes, and the trailing 8-byte size and 15-byte magic are not
            // counted in the tree.
            const auto processorBytes = 9 + (size_t) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (saved.getData(), 4));
            const auto treeStart = processorBytes + 8;
            // Example: a 300-byte state with processorBytes of 109 gives a treeStart of 117 and
            // treeBytes of 300 − 117 − 8 − 15 = 160.
            const auto treeBytes = saved.getSize() - treeStart - 8 - 15;

            WrapperState state;
            state.processorState = { saved.getData(), processorBytes };
            state.privateTree = { juce::addBytesToPointer (saved.getData(), treeStart), treeBytes };
            // sizeField and zeroField keep their defaults, so bytes() regenerates them from the
            // parts. The round-trip check in the test relies on this.
            return state;
        }
    };

    /** A private tree in the framework's binary form, with whatever counts and values. */
    juce::MemoryBlock privateTree (const char* type, std::initializer_list<juce::uint8> rest)
    {
        juce::MemoryOutputStream out;
        // writeString writes the type text followed by a terminating zero. The raw bytes that
        // follow are written exactly as given.
        out.writeString (type);

        for (auto byte : rest)
            out.writeByte ((char) byte);

        return out.getMemoryBlock();
    }

    bool allNormalisedAndFinite (const std::vector<double>& values)
    {
        // An empty list returns false, so a controller that reports no values fails the check.
        return ! values.empty() && std::all_of (values.begin(), values.end(), [] (double v) { return std::isfinite (v) && v >= 0.0 && v <= 1.0; });
    }
}

TEST (HostedModule, DamagedWrapperDataRefusesTheWholeStateAndWhatTheWrapperWritesIsAccepted)
{
    RawVst3Module module { bundle };
    RawVst3Effect source { module }, effect { module };
    ASSERT_TRUE (source.isValid() && effect.isValid());

    // A saved state of other settings, bypassed, as the framework's wrapper writes it.
    auto instance = loadHosted();
    ASSERT_NE (instance, nullptr);
    setParameters (*instance, host::TypicalSettings::everythingOn);
    instance->getBypassParameter()->setValueNotifyingHost (1.0f);
    instance->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> silence (1, 512);
    silence.clear();
    processInBlocks (*instance, silence, 512);
    const auto saved = componentState (*componentOf (*instance));
    instance->releaseResources();

    const auto good = WrapperState::of (saved);
    // Rebuilding the parts must reproduce the saved state exactly. This proves the split is right
    // before any damaged variant is built from it.
    ASSERT_EQ (good.bytes(), saved);

    // Each damaged variant starts from a fresh copy of good, so changes never carry over from one
    // case to the next.
    const auto damaged = [&] (auto change)
    {
        auto state = good;
        change (state);
        return state.bytes();
    };

    // Where the magic text would end, the start of a four-byte UTF-8 sequence.
    const auto endingInALeadByte = juce::MemoryBlock ("xxxxxxxxxxxxxxxxxxxxxx\xf0", 23);

    // The first size is ~0 − 2^30 + 1, which is 2^64 − 2^30. The second is just above the largest
    // positive 32-bit value.
    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "size field 2^64 - 2^30", damaged ([] (auto& s) { s.sizeField = ~(juce::uint64) 0 - (1ull << 30) + 1; }) },
        { "size field 2^31 + 5", damaged ([] (auto& s) { s.sizeField = (1ull << 31) + 5; }) },
        { "size field one too large", damaged ([] (auto& s) { s.sizeField = s.privateTree.getSize() + 1; }) },
        { "size field one too small", damaged ([] (auto& s) { s.sizeField = s.privateTree.getSize() - 1; }) },
        { "size field reaching into the zero bytes", damaged ([] (auto& s) { s.sizeField = s.privateTree.getSize() + 8; }) },
        { "no zero bytes before the private tree", damaged ([] (auto& s) { s.zeroField = 1; }) },
        { "private tree of another type", damaged ([] (auto& s) { s.privateTree = privateTree ("Other", { 0, 0 }); }) },
        { "private tree claiming 2^31 - 1 properties", damaged ([] (auto& s) { s.privateTree = privateTree ("JUCEPrivateData", { 4, 0xff, 0xff, 0xff, 0x7f }); }) },
        { "private tree claiming a billion children", damaged ([] (auto& s) { s.privateTree = privateTree ("JUCEPrivateData", { 0, 4, 0, 0xca, 0x9a, 0x3b }); }) },
        { "private value of 2 GB", damaged ([] (auto& s) { s.privateTree = privateTree ("JUCEPrivateData", { 1, 1, 'B', 0, 4, 0xff, 0xff, 0xff, 0x7f, 8 }); }) },
        { "private text that is not UTF-8", damaged ([] (auto& s) { s.privateTree = privateTree ("JUCEPrivateData", { 1, 1, 'B', 0, 1, 3, 5, 0xf0, 0, 0 }); }) },
        { "a byte after the private tree", damaged ([] (auto& s) { s.privateTree.append ("x", 1); }) },
        { "the magic text alone", juce::MemoryBlock ("JUCEPrivateData", 15) },
        { "a state of 23 bytes ending in a UTF-8 lead byte", endingInALeadByte },
    };

    const auto before = effect.componentState();
    // The fresh effect's state must differ from saved. Otherwise a damaged state that was wrongly
    // accepted would look like no change.
    ASSERT_NE (before, saved);

    for (const auto& [what, bytes] : cases)
    {
        SCOPED_TRACE (what);
        // Each damaged blob goes to both the component and the controller within the time limit.
        runWithTimeLimit (juce::String ("the module restoring ") + what, [&, &bytes = bytes]
        {
            effect.setComponentState (bytes.getData(), bytes.getSize());
            effect.setControllerState (bytes.getData(), bytes.getSize());
        });

        // The component state must be unchanged, and every controller value must stay finite and
        // within 0 to 1.
        EXPECT_EQ (effect.componentState(), before);
        EXPECT_TRUE (allNormalisedAndFinite (effect.controllerValues()));
    }

    // What the wrapper writes is accepted whole, the bypass with it.
    EXPECT_EQ (effect.setComponentState (saved.getData(), saved.getSize()), Steinberg::kResultOk);
    EXPECT_EQ (effect.componentState(), saved);
}

TEST (HostedModule, ParameterValuesNoHostShouldSendKeepTheAudioFinite)
{
    auto instance = loadHosted();
    ASSERT_NE (instance, nullptr);
    setParameters (*instance, host::TypicalSettings::everythingOn);
    instance->prepareToPlay (48000.0, 512);

    // NaN, both infinities and values outside 0 to 1 are each set on every parameter, including
    // Bypass.
    const float values[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), 2.0f, -1.0f };

    for (auto* parameter : instance->getParameters())
    {
        const auto original = parameter->getValue();

        for (const auto value : values)
        {
            SCOPED_TRACE (parameter->getName (100) + " = " + juce::String (value));

            // The framework's host hands the value to the edit controller and to the
            // processor's parameter changes, as any host does.
            parameter->setValue (value);
            auto audio = makeNoise (512 * 2, 1);
            // Two blocks of noise are processed after each value. This gives the processor time to
            // act on the value before the output is checked for finiteness.
            processInBlocks (*instance, audio, 512);
            EXPECT_TRUE (allFinite (audio));
        }

        // The original value is restored before the next parameter, so each parameter is tested
        // while the others keep their settings.
        parameter->setValue (original);
    }

    instance->releaseResources();
}

TEST (HostedModule, SetupProcessingRefusesRatesAndBlockLengthsTheProcessorCannotRunWith)
{
    // The tone controls on, so that audio made at a refused rate of 0 or NaN would be NaN.
    auto processor = makePreparedProcessor();
    setParameters (*processor, host::TypicalSettings::everythingOn);
    juce::MemoryBlock everythingOn;
    // The processor's own state is loaded below as component state. The module must accept it, and
    // both effects then start from the same settings.
    processor->getStateInformation (everythingOn);

    RawVst3Module module { bundle };
    RawVst3Effect effect { module }, reference { module };
    ASSERT_TRUE (effect.isValid() && reference.isValid());

    for (auto* instance : { &effect, &reference })
    {
        ASSERT_EQ (instance->setComponentState (everythingOn.getData(), everythingOn.getSize()), Steinberg::kResultOk);
        // Both effects are set up at 48 kHz and 512 frames. This is the setup that must still
        // stand after the refused setups.
        ASSERT_EQ (instance->setupProcessing (48000.0, 512), Steinberg::kResultTrue);
    }

    struct Case { double rate; Steinberg::int32 block; };
    // The cases bracket the limits. 4000 Hz and 2,000,000 Hz are refused while 8000 Hz and
    // 1,536,000 Hz are accepted. 2^20 + 1 frames is refused while 2^20 is accepted. Zero, negative
    // and non-finite values are refused as well.
    const Case refused[] { { 0.0, 512 }, { std::numeric_limits<double>::quiet_NaN(), 512 }, { std::numeric_limits<double>::infinity(), 512 },
                           { 4000.0, 512 }, { 2.0e6, 512 }, { -48000.0, 512 },
                           { 48000.0, 0 }, { 48000.0, -1 }, { 48000.0, 1 << 30 }, { 48000.0, (1 << 20) + 1 } };

    for (const auto& c : refused)
        EXPECT_EQ (effect.setupProcessing (c.rate, c.block), Steinberg::kResultFalse) << c.rate << " Hz, " << c.block << " frames";

    // The setup it accepted last stands: the effect processes as one that was never offered the
    // others.
    const auto input = makeNoise (512, 1);
    const std::vector<float> samples (input.getReadPointer (0), input.getReadPointer (0) + 512);
    // The reference was never offered the refused setups. Its output must equal the effect's, must
    // differ from the input, and must be finite.
    const auto output = effect.process (samples), expected = reference.process (samples);
    ASSERT_TRUE (output.has_value() && expected.has_value());
    EXPECT_EQ (*output, *expected);
    EXPECT_NE (*output, samples) << "the settings left the audio as it was";
    EXPECT_TRUE (std::all_of (output->begin(), output->end(), [] (float s) { return std::isfinite (s); }));

    // The accepted limits are tried only after the comparison, so they cannot affect the
    // processing being compared.
    for (const auto& accepted : { Case { 8000.0, 1 }, Case { 1536000.0, 1 << 20 } })
        EXPECT_EQ (effect.setupProcessing (accepted.rate, accepted.block), Steinberg::kResultTrue) << accepted.rate << " Hz";
}
