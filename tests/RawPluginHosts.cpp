/*
 * Drives built VST3 and LV2 binaries through their C entry points loaded with dlopen, with no
 * hosting framework in between. RawVst3Module loads the library, enters it and fetches its
 * factory. RawVst3Effect builds and connects the component and controller from it, then passes
 * state bytes and audio. RawVst3View is the host's frame, which records the view's size requests.
 * RawLv2Plugin instantiates with the features a test chooses, connects its ports on first use and
 * answers state calls through static callbacks that find the object again through their handle.
 * RawLv2Ui loads the editor from the plug-in's own library, so it must be destroyed before the
 * plug-in closes that library.
 */
#include "RawPluginHosts.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/log/log.h>
#include <lv2/ui/ui.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <public.sdk/source/common/memorystream.h>
#include <pluginterfaces/base/funknown.h>

#include <cstdio>

#include <dlfcn.h>

namespace kelvaro::test
{

RawVst3Module::RawVst3Module (const juce::File& bundle)
{
    // Follows the Linux VST3 bundle layout: a bundle named X.vst3 gives
    // Contents/x86_64-linux/X.so.
    const auto library = bundle.getChildFile ("Contents/x86_64-linux").getChildFile (bundle.getFileNameWithoutExtension() + ".so");
    // RTLD_NOW resolves every symbol at load, so a missing one fails here; RTLD_LOCAL keeps the
    // module's symbols out of the global namespace.
    handle = dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);

    // On failure handle stays null, entered false and factory null, and the destructor copes with
    // all three.
    if (handle == nullptr)
        return;

    using Entry = bool (*) (void*);
    using GetFactory = Steinberg::IPluginFactory* (*)();

    // Entered before the factory is fetched, as Linux hosts do; a missing ModuleEntry leaves
    // entered false but the factory is still requested.
    if (auto entry = reinterpret_cast<Entry> (dlsym (handle, "ModuleEntry")))
        entered = entry (handle);

    if (auto getFactory = reinterpret_cast<GetFactory> (dlsym (handle, "GetPluginFactory")))
        factory = getFactory();
}

RawVst3Module::~RawVst3Module()
{
    // The factory is released before ModuleExit and dlclose because its code lives in the library.
    if (factory != nullptr)
        factory->release();

    if (handle != nullptr)
    {
        if (auto exit = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit")))
            exit();

        dlclose (handle);
    }
}

//==============================================================================
RawVst3Effect::RawVst3Effect (RawVst3Module& module)
{
    if (module.factory == nullptr)
        return;

    // The component is the module's first class, its controller the second.
    Steinberg::PClassInfo componentClass, controllerClass;

    // Stops at the first failure, leaving set whatever pointers were already filled; the
    // destructor terminates and releases only the non-null ones.
    if (module.factory->getClassInfo (0, &componentClass) != Steinberg::kResultOk
         || module.factory->getClassInfo (1, &controllerClass) != Steinberg::kResultOk
         || module.factory->createInstance (componentClass.cid, Steinberg::Vst::IComponent::iid, (void**) &component) != Steinberg::kResultOk
         || module.factory->createInstance (controllerClass.cid, Steinberg::Vst::IEditController::iid, (void**) &controller) != Steinberg::kResultOk)
        return;

    // Both are initialised with no host context.
    component->initialize (nullptr);
    controller->initialize (nullptr);

    // Connection happens only when both sides expose a connection point; a lone one that was
    // obtained is still released in the destructor.
    if (component->queryInterface (Steinberg::Vst::IConnectionPoint::iid, (void**) &componentPoint) == Steinberg::kResultOk
         && controller->queryInterface (Steinberg::Vst::IConnectionPoint::iid, (void**) &controllerPoint) == Steinberg::kResultOk)
    {
        // Connected both ways so messages can flow in either direction.
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);
    }
}

RawVst3Effect::~RawVst3Effect()
{
    // Disconnects before releasing and terminating, the reverse of the set-up order.
    if (componentPoint != nullptr && controllerPoint != nullptr)
    {
        componentPoint->disconnect (controllerPoint);
        controllerPoint->disconnect (componentPoint);
    }

    for (auto* point : { componentPoint, controllerPoint })
        if (point != nullptr)
            point->release();

    if (controller != nullptr)
    {
        controller->terminate();
        controller->release();
    }

    if (component != nullptr)
    {
        component->terminate();
        component->release();
    }
}

juce::MemoryBlock RawVst3Effect::componentState()
{
    // owned adopts the new stream's reference, so the stream is released on return.
    auto stream = Steinberg::owned (new Steinberg::MemoryStream());

    // Failure gives an empty block, which a caller cannot tell from an empty state.
    if (component->getState (stream) != Steinberg::kResultOk)
        return {};

    return { stream->getData(), (size_t) stream->getSize() };
}

namespace
{
    /** A stream over a copy of the bytes, as a host hands a project's state to a plug-in. */
    Steinberg::IPtr<Steinberg::MemoryStream> streamOf (const void* data, size_t numBytes)
    {
        auto stream = Steinberg::owned (new Steinberg::MemoryStream());
        Steinberg::int32 written = 0;
        // The byte count written is ignored; the seek rewinds so the plug-in reads from the start.
        stream->write (const_cast<void*> (data), (Steinberg::int32) numBytes, &written);
        stream->seek (0, Steinberg::IBStream::kIBSeekSet, nullptr);
        return stream;
    }
}

Steinberg::tresult RawVst3Effect::setComponentState (const void* data, size_t numBytes)
{
    return component->setState (streamOf (data, numBytes));
}

Steinberg::tresult RawVst3Effect::setControllerState (const void* data, size_t numBytes)
{
    // The controller gets the component's bytes, as a host passes them after IComponent::setState.
    return controller->setComponentState (streamOf (data, numBytes));
}

std::vector<double> RawVst3Effect::controllerValues()
{
    std::vector<double> values;

    // Values are read by each parameter's ID, not its index; a parameter whose info fails is
    // skipped, so the result can be shorter than the count.
    for (Steinberg::int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        Steinberg::Vst::ParameterInfo info {};

        if (controller->getParameterInfo (i, info) == Steinberg::kResultOk)
            values.push_back (controller->getParamNormalized (info.id));
    }

    return values;
}

Steinberg::tresult RawVst3Effect::setupProcessing (double sampleRate, Steinberg::int32 maxSamplesPerBlock)
{
    Steinberg::Vst::IAudioProcessor* processor = nullptr;

    // The processor interface is queried on each call and released at its end, so no reference is
    // held between calls.
    if (component->queryInterface (Steinberg::Vst::IAudioProcessor::iid, (void**) &processor) != Steinberg::kResultOk)
        return Steinberg::kNoInterface;

    // The fields are, in order, the process mode, the sample size, the longest block and the
    // sample rate.
    Steinberg::Vst::ProcessSetup setup { Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, maxSamplesPerBlock, sampleRate };
    const auto result = processor->setupProcessing (setup);
    processor->release();
    return result;
}

std::optional<std::vector<float>> RawVst3Effect::process (const std::vector<float>& input)
{
    Steinberg::Vst::IAudioProcessor* processor = nullptr;

    if (component->queryInterface (Steinberg::Vst::IAudioProcessor::iid, (void**) &processor) != Steinberg::kResultOk)
        return {};

    // A copy, because channelBuffers32 takes non-const pointers; the caller's input stays
    // untouched.
    auto in = input;
    // Zeroed so that any sample the plug-in leaves unwritten reads as silence.
    std::vector<float> out (input.size(), 0.0f);
    float* inChannels[] { in.data() };
    float* outChannels[] { out.data() };

    Steinberg::Vst::AudioBusBuffers inBus, outBus;
    inBus.numChannels = outBus.numChannels = 1;
    inBus.channelBuffers32 = inChannels;
    outBus.channelBuffers32 = outChannels;

    Steinberg::Vst::ProcessData data;
    data.processMode = Steinberg::Vst::kRealtime;
    data.symbolicSampleSize = Steinberg::Vst::kSample32;
    data.numSamples = (Steinberg::int32) input.size();
    data.numInputs = data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;

    // The chain stops at the first refusal, but the teardown below runs either way, so the
    // instance is always left inactive.
    const auto processed = component->setActive (true) == Steinberg::kResultOk
                            && processor->setProcessing (true) == Steinberg::kResultOk
                            && processor->process (data) == Steinberg::kResultOk;

    processor->setProcessing (false);
    component->setActive (false);
    processor->release();

    if (! processed)
        return {};

    return out;
}

//==============================================================================
RawVst3View::RawVst3View (RawVst3Effect& effect, std::function<void (int, int)> resizeHostWindow)
    : resizeHost (std::move (resizeHostWindow))
{
    // An invalid effect gives no view, and isValid then reports false.
    if (! effect.isValid())
        return;

    view = effect.controller->createView (Steinberg::Vst::ViewType::kEditor);

    // Sets this object as the view's frame, so the view's resize requests come back through
    // resizeView.
    if (view != nullptr)
        view->setFrame (this);
}

RawVst3View::~RawVst3View()
{
    if (view == nullptr)
        return;

    // removed is sent only if attach succeeded; the frame is cleared before release so the view no
    // longer calls into this object.
    if (attached)
        view->removed();

    view->setFrame (nullptr);
    view->release();
}

Steinberg::tresult RawVst3View::setContentScaleFactor (float scale)
{
    Steinberg::IPlugViewContentScaleSupport* scaleSupport = nullptr;

    // Gives kNoInterface when the view has no scale support.
    if (view->queryInterface (Steinberg::IPlugViewContentScaleSupport::iid, (void**) &scaleSupport) != Steinberg::kResultOk
         || scaleSupport == nullptr)
        return Steinberg::kNoInterface;

    const auto result = scaleSupport->setContentScaleFactor (scale);
    scaleSupport->release();
    return result;
}

Steinberg::tresult RawVst3View::attach (unsigned long parentWindow)
{
    // The parent is passed as an X11 window ID.
    const auto result = view->attached (reinterpret_cast<void*> (parentWindow), Steinberg::kPlatformTypeX11EmbedWindowID);
    attached = result == Steinberg::kResultOk;
    return result;
}

juce::Rectangle<int> RawVst3View::requestedSize() const
{
    // Locked because resizeView can run on the plug-in's own message thread.
    const std::scoped_lock guard (lock);
    return lastRequest;
}

Steinberg::tresult PLUGIN_API RawVst3View::resizeView (Steinberg::IPlugView* requester, Steinberg::ViewRect* rect)
{
    if (requester == nullptr || rect == nullptr)
        return Steinberg::kInvalidArgument;

    {
        const std::scoped_lock guard (lock);
        // The lock covers only this store, so a resizeHost callback that calls requestedSize does
        // not deadlock on the non-recursive mutex.
        lastRequest = { rect->getWidth(), rect->getHeight() };
    }

    if (resizeHost)
        resizeHost (rect->getWidth(), rect->getHeight());

    // The host accepts the size by passing it back to the view, and the view gets onSize's result.
    return requester->onSize (rect);
}

Steinberg::tresult PLUGIN_API RawVst3View::queryInterface (const Steinberg::TUID requested, void** object)
{
    // Answers only IPlugFrame and FUnknown; addRef and release always return 1, so the frame lives
    // exactly as long as this object, without reference counting.
    if (Steinberg::FUnknownPrivate::iidEqual (requested, Steinberg::IPlugFrame::iid)
         || Steinberg::FUnknownPrivate::iidEqual (requested, Steinberg::FUnknown::iid))
    {
        *object = static_cast<Steinberg::IPlugFrame*> (this);
        return Steinberg::kResultOk;
    }

    *object = nullptr;
    return Steinberg::kNoInterface;
}

//==============================================================================
Lv2HostOffer Lv2HostOffer::typical (double sampleRate, int maxBlockLength)
{
    // The typical offer holds one option, the longest block as a 32-bit atom:Int, and runs blocks
    // of that same length.
    Lv2HostOffer offer;
    offer.sampleRate = sampleRate;
    offer.blockLengthToRun = maxBlockLength;
    offer.with (LV2_BUF_SIZE__maxBlockLength, LV2_ATOM__Int, (int32_t) maxBlockLength);
    return offer;
}

RawLv2Plugin::RawLv2Plugin (const juce::File& libraryFile, const juce::File& bundle, double sampleRate, int maxBlockLength)
    : RawLv2Plugin (libraryFile, bundle, Lv2HostOffer::typical (sampleRate, maxBlockLength))
{
}

RawLv2Plugin::RawLv2Plugin (const juce::File& libraryFile, const juce::File& bundle, const Lv2HostOffer& offer)
    : offered (offer), blockLength (offer.blockLengthToRun)
{
    // Filled in table order before anything loads, so a parameter's position in the table is its
    // index in controls.
    for (const auto& spec : parameterTable)
        controls.push_back (spec.defaultValue);

    library = dlopen (libraryFile.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);

    if (library == nullptr)
        return;

    using DescriptorFunction = const LV2_Descriptor* (*) (uint32_t);

    // Only descriptor index 0 is used.
    if (auto descriptorOf = reinterpret_cast<DescriptorFunction> (dlsym (library, "lv2_descriptor")))
        descriptor = descriptorOf (0);

    if (descriptor == nullptr)
        return;

    // Keys and types are mapped to URIDs here; each value points into offered's byte vectors,
    // which live as long as this object.
    for (const auto& option : offered.options)
        options.push_back ({ LV2_OPTIONS_INSTANCE, 0, map (option.key), (uint32_t) option.bytes.size(), map (option.type), option.bytes.data() });

    // The zeroed entry ends the options array.
    options.push_back ({ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr });

    // The feature structs are locals, but the data they point to (uridMap, options, log) are
    // members that live as long as this object.
    const LV2_Feature mapFeature { LV2_URID__map, &uridMap };
    const LV2_Feature optionsFeature { LV2_OPTIONS__options, options.data() };
    const LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const LV2_Feature logFeature { LV2_LOG__log, &log };
    std::vector<const LV2_Feature*> features;

    // Each feature can be left out, so a test can see how the plug-in copes without it.
    if (offered.withUridMap)                features.push_back (&mapFeature);
    if (offered.withOptions)                features.push_back (&optionsFeature);
    if (offered.withBoundedBlockLength)     features.push_back (&boundedFeature);
    if (offered.withLog)                    features.push_back (&logFeature);

    // A null pointer ends the feature list.
    features.push_back (nullptr);

    // The bundle path is given with a trailing slash, as a directory.
    const auto bundlePath = bundle.getFullPathName() + "/";
    instance = descriptor->instantiate (descriptor, offered.sampleRate, bundlePath.toRawUTF8(), features.data());

    // With no extension data, state stays null and isValid reports false.
    if (instance != nullptr && descriptor->extension_data != nullptr)
        state = static_cast<const LV2_State_Interface*> (descriptor->extension_data (LV2_STATE__interface));
}

int RawLv2Plugin::logPrintf (LV2_Log_Handle handle, LV2_URID type, const char* format, ...)
{
    va_list args;
    va_start (args, format);
    // Forwards to logVprintf, so both log entry points share one formatting path.
    const auto length = logVprintf (handle, type, format, args);
    va_end (args);
    return length;
}

int RawLv2Plugin::logVprintf (LV2_Log_Handle handle, LV2_URID, const char* format, va_list args)
{
    char line[2048];
    // Lines longer than 2047 characters are cut off in the record, but the full length vsnprintf
    // reports is still returned.
    const auto length = std::vsnprintf (line, sizeof (line), format, args);
    static_cast<RawLv2Plugin*> (handle)->logged.push_back (line);
    return length;
}

RawLv2Plugin::~RawLv2Plugin()
{
    // Deactivates only when connectPorts has activated; cleanup runs for any instance.
    if (portsConnected && instance != nullptr && descriptor->deactivate != nullptr)
        descriptor->deactivate (instance);

    if (instance != nullptr)
        descriptor->cleanup (instance);

    if (library != nullptr)
        dlclose (library);
}

LV2_URID RawLv2Plugin::map (const std::string& uri)
{
    // URIDs are numbered from 1 in order of first use, so 0 is never given: the first URI gets 1,
    // the second 2, and the first again gets 1; uris[id - 1] holds the text.
    const auto [entry, added] = urids.emplace (uri, (LV2_URID) urids.size() + 1);

    if (added)
        uris.push_back (uri);

    return entry->second;
}

LV2_URID RawLv2Plugin::mapUri (LV2_URID_Map_Handle handle, const char* uri)
{
    return static_cast<RawLv2Plugin*> (handle)->map (uri);
}

const void* RawLv2Plugin::retrieveValue (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
{
    auto& plugin = *static_cast<RawLv2Plugin*> (handle);

    // The framework's plug-in keeps its whole state under one key of its own.
    if (key != plugin.map (std::string (plugin.descriptor->URI) + ":StateString"))
        return nullptr;

    *size = plugin.toRetrieve.numBytes;
    *type = plugin.toRetrieve.type;
    *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    return plugin.toRetrieve.data;
}

LV2_State_Status RawLv2Plugin::storeValue (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t)
{
    auto& plugin = *static_cast<RawLv2Plugin*> (handle);

    // Only a string under the state key is kept; anything else is dropped but still reported as a
    // success.
    if (key == plugin.map (std::string (plugin.descriptor->URI) + ":StateString") && type == plugin.map (LV2_ATOM__String))
        plugin.stored = std::string (static_cast<const char*> (value), size);

    return LV2_STATE_SUCCESS;
}

std::optional<std::string> RawLv2Plugin::save()
{
    // Reset so a save that stores nothing returns nullopt instead of an earlier text.
    stored.reset();
    state->save (instance, storeValue, this, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
    return stored;
}

LV2_State_Status RawLv2Plugin::restore (const void* value, size_t numBytes, std::optional<std::string> typeUri)
{
    // Only the pointer is kept, so the caller's bytes must stay alive through the restore; the
    // type defaults to atom:String.
    toRetrieve = { value, numBytes, map (typeUri.value_or (LV2_ATOM__String)) };
    // True only for the length of restore; RawLv2Ui::write counts the writes made meanwhile.
    const juce::ScopedValueSetter<bool> inside (insideACall, true);
    return state->restore (instance, retrieveValue, this, 0, nullptr);
}

//==============================================================================
void RawLv2Plugin::connectPorts()
{
    // 8192 64-bit words give 65536 bytes for each sequence.
    constexpr size_t sequenceWords = 8192;
    // Four buffers of blockLength: inputs 0 and 1, outputs 2 and 3.
    audio.assign (4, std::vector<float> ((size_t) blockLength, 0.0f));
    controlIn.assign (sequenceWords, 0);
    controlOut.assign (sequenceWords, 0);

    for (uint32_t port = 0; port < 4; ++port)
        descriptor->connect_port (instance, port, audio[port].data());

    descriptor->connect_port (instance, 4, controlIn.data());
    descriptor->connect_port (instance, 5, controlOut.data());
    descriptor->connect_port (instance, 6, &latency);
    descriptor->connect_port (instance, 7, &freeWheeling);
    descriptor->connect_port (instance, 8, &enabled);

    // Parameter ports start at 9, in table order, and point into controls, which is never resized
    // after construction.
    for (const auto& spec : parameterTable)
        descriptor->connect_port (instance, portOf (spec), &control (spec.id));

    if (descriptor->activate != nullptr)
        descriptor->activate (instance);

    // Set after activation, so the destructor deactivates only an activated instance.
    portsConnected = true;
}

float& RawLv2Plugin::control (const char* parameterId)
{
    const auto* spec = findParameterSpec (parameterId);
    jassert (spec != nullptr);
    // The index is the spec's position in the table, matching the order in which controls was
    // filled.
    return controls.at ((size_t) (spec - parameterTable.data()));
}

uint32_t RawLv2Plugin::portOf (const ParameterSpec& parameter) noexcept
{
    constexpr uint32_t firstParameterPort = 9;
    // The third table entry, for example, gets port 9 + 2 = 11.
    return firstParameterPort + (uint32_t) (&parameter - parameterTable.data());
}

void RawLv2Plugin::prepareSequences()
{
    // An empty input sequence, and the output's whole buffer offered as a chunk.
    auto* input = reinterpret_cast<LV2_Atom_Sequence*> (controlIn.data());
    input->atom.type = map (LV2_ATOM__Sequence);
    // The input's size covers only the sequence header, so it carries no events.
    input->atom.size = sizeof (LV2_Atom_Sequence_Body);
    input->body = { 0, 0 };

    auto* output = reinterpret_cast<LV2_Atom_Sequence*> (controlOut.data());
    output->atom.type = map (LV2_ATOM__Chunk);
    // The output is offered as a chunk as large as the whole buffer less its atom header: 8192 × 8
    // - 8 = 65528 bytes. run redoes this before every block because the plug-in overwrites the
    // header.
    output->atom.size = (uint32_t) (controlOut.size() * sizeof (uint64_t) - sizeof (LV2_Atom));
}

void RawLv2Plugin::setInput (float value)
{
    if (! portsConnected)
        connectPorts();

    // Only inputs 0 and 1 are filled; the outputs keep the last block's samples until the next
    // run.
    std::fill (audio[0].begin(), audio[0].end(), value);
    std::fill (audio[1].begin(), audio[1].end(), value);
}

float RawLv2Plugin::outputPeak() const
{
    float peak = 0.0f;

    // Scans both output channels, 2 and 3.
    for (const auto* output : { &audio[2], &audio[3] })
        for (const auto sample : *output)
            peak = std::max (peak, std::abs (sample));

    return peak;
}

std::vector<float> RawLv2Plugin::output() const
{
    // Channel 2's blockLength samples come first, then channel 3's.
    auto samples = audio[2];
    samples.insert (samples.end(), audio[3].begin(), audio[3].end());
    return samples;
}

void RawLv2Plugin::reactivate()
{
    // On an unconnected plug-in, connectPorts has already activated it, so the instance goes
    // through activate, deactivate and activate.
    if (! portsConnected)
        connectPorts();

    if (descriptor->deactivate != nullptr)
        descriptor->deactivate (instance);

    if (descriptor->activate != nullptr)
        descriptor->activate (instance);
}

void RawLv2Plugin::run()
{
    if (! portsConnected)
        connectPorts();

    prepareSequences();
    // Runs blockLength samples, the offer's blockLengthToRun, which need not equal any maximum
    // block length option given.
    descriptor->run (instance, (uint32_t) blockLength);
}

//==============================================================================
RawLv2Ui::RawLv2Ui (RawLv2Plugin& pluginToShow, void* parentWindow, std::optional<float> scaleFactor)
    : plugin (pluginToShow), scale (scaleFactor.value_or (1.0f))
{
    using DescriptorFunction = const LV2UI_Descriptor* (*) (uint32_t);

    // The UI descriptor is looked up in the plug-in's library handle, so the plug-in must outlive
    // this UI.
    if (plugin.libraryHandle() == nullptr)
        return;

    if (auto descriptorOf = reinterpret_cast<DescriptorFunction> (dlsym (plugin.libraryHandle(), "lv2ui_descriptor")))
        descriptor = descriptorOf (0);

    if (descriptor == nullptr)
        return;

    // The scale option is added only when one is given; it points at the member scale, so it stays
    // valid.
    if (scaleFactor.has_value())
        options.push_back ({ LV2_OPTIONS_INSTANCE, 0, plugin.map (LV2_UI__scaleFactor), sizeof (float),
                             plugin.map (LV2_ATOM__Float), &scale });

    // The zeroed entry ends the options array.
    options.push_back ({ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr });

    const LV2_Feature mapFeature { LV2_URID__map, plugin.uridMapFeature() };
    // Instance access hands the UI the plug-in's LV2_Handle directly.
    const LV2_Feature instanceFeature { LV2_INSTANCE_ACCESS_URI, plugin.handle() };
    const LV2_Feature parentFeature { LV2_UI__parent, parentWindow };
    const LV2_Feature optionsFeature { LV2_OPTIONS__options, options.data() };
    const LV2_Feature resizeUiFeature { LV2_UI__resize, &resizeFeature };
    const LV2_Feature* features[] { &mapFeature, &instanceFeature, &parentFeature, &optionsFeature, &resizeUiFeature, nullptr };

    // Passes an empty plug-in URI and bundle path, with this object as the write controller; the
    // UI's window comes back in widget.
    ui = descriptor->instantiate (descriptor, "", "", write, this, &widget, features);
}

RawLv2Ui::~RawLv2Ui()
{
    if (ui != nullptr)
        descriptor->cleanup (ui);
}

void RawLv2Ui::idle()
{
    // idle does nothing when the UI exposes no extension data or no idle interface.
    if (descriptor->extension_data == nullptr)
        return;

    if (auto* idleInterface = static_cast<const LV2UI_Idle_Interface*> (descriptor->extension_data (LV2_UI__idleInterface)))
        idleInterface->idle (ui);
}

int RawLv2Ui::resize (LV2UI_Feature_Handle handle, int width, int height)
{
    // Records the size and returns 0 to accept it.
    static_cast<RawLv2Ui*> (handle)->resizeRequests.push_back ({ width, height });
    return 0;
}

void RawLv2Ui::portEvent (uint32_t port, float value)
{
    // Protocol 0 sends a single float control value.
    descriptor->port_event (ui, port, sizeof (value), 0, &value);
}

void RawLv2Ui::write (void* controller, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
{
    auto& self = *static_cast<RawLv2Ui*> (controller);

    // Counted for any protocol or size, before the filter below.
    if (self.plugin.isInsideACall())
        ++self.writesFromInsideAPluginCall;

    // Only float control writes are recorded.
    if (protocol == 0 && size == sizeof (float))
        self.writes.push_back ({ port, *static_cast<const float*> (buffer) });
}

std::map<uint32_t, float> RawLv2Ui::lastWritten() const
{
    std::map<uint32_t, float> values;

    // A later write overwrites an earlier one, so the map keeps the last value for each port.
    for (const auto& write : writes)
        values[write.port] = write.value;

    return values;
}

} // namespace kelvaro::test
