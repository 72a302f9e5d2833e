#pragma once

// The built modules driven through their raw entry points, as the simplest hosts do: no
// framework hosting code between the test and the plug-in's wrapper, so that exactly the bytes
// a test gives reach the wrapper's state restore.

#include "Parameters.h"

#include <juce_core/juce_core.h>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/gui/iplugviewcontentscalesupport.h>

#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cstdarg>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kelvaro::test
{

/** A VST3 module loaded with dlopen, entered and exited as a Linux VST3 host does. */
class RawVst3Module
{
public:
    explicit RawVst3Module (const juce::File& bundle);
    ~RawVst3Module();

    void* handle = nullptr;
    bool entered = false;
    Steinberg::IPluginFactory* factory = nullptr;

    JUCE_DECLARE_NON_COPYABLE (RawVst3Module)
};

/** One instance of the module's effect: its component and its edit controller, initialised and
    connected as a host connects them.
*/
class RawVst3Effect
{
public:
    explicit RawVst3Effect (RawVst3Module& module);
    ~RawVst3Effect();

    bool isValid() const noexcept   { return component != nullptr && controller != nullptr; }

    /** The component state, as a host reads it to save a project. */
    juce::MemoryBlock componentState();

    /** IComponent::setState with these bytes, as a host loading a project calls it. */
    Steinberg::tresult setComponentState (const void* data, size_t numBytes);

    /** IEditController::setComponentState with these bytes, which a host calls next. */
    Steinberg::tresult setControllerState (const void* data, size_t numBytes);

    /** Every parameter's normalised value as the controller reports it. */
    std::vector<double> controllerValues();

    /** IAudioProcessor::setupProcessing with 32-bit samples in real time, as a host calls it
        before it activates the effect.
    */
    Steinberg::tresult setupProcessing (double sampleRate, Steinberg::int32 maxSamplesPerBlock);

    /** Activates the effect, processes one block of audio through its main buses (one channel
        each, as a fresh instance has them) and deactivates it, as a host does; the output, or
        nothing when the effect refused a step.
    */
    std::optional<std::vector<float>> process (const std::vector<float>& input);

    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;

private:
    Steinberg::Vst::IConnectionPoint* componentPoint = nullptr;
    Steinberg::Vst::IConnectionPoint* controllerPoint = nullptr;

    JUCE_DECLARE_NON_COPYABLE (RawVst3Effect)
};

//==============================================================================
/** The effect's editor view, attached to a window of the host's as a Linux VST3 host attaches
    it: the view is made by the controller, and the host's frame resizes its window to the size
    the view asks for. The framework's wrapper runs the plug-in's window on its own message
    thread when the host gives it no run loop, as here.
*/
class RawVst3View final : public Steinberg::IPlugFrame
{
public:
    /** resizeHostWindow: called with each size the view asks for. */
    RawVst3View (RawVst3Effect& effect, std::function<void (int, int)> resizeHostWindow);
    ~RawVst3View();

    bool isValid() const noexcept   { return view != nullptr; }

    /** IPlugViewContentScaleSupport::setContentScaleFactor, as a HiDPI host sends it. */
    Steinberg::tresult setContentScaleFactor (float scale);

    Steinberg::tresult attach (unsigned long parentWindow);

    /** The size the view last asked the host for (its view rectangle). */
    juce::Rectangle<int> requestedSize() const;

    Steinberg::tresult PLUGIN_API resizeView (Steinberg::IPlugView*, Steinberg::ViewRect*) override;
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID, void**) override;
    Steinberg::uint32 PLUGIN_API addRef() override   { return 1; }
    Steinberg::uint32 PLUGIN_API release() override  { return 1; }

private:
    Steinberg::IPlugView* view = nullptr;
    std::function<void (int, int)> resizeHost;
    mutable std::mutex lock;
    juce::Rectangle<int> lastRequest;
    bool attached = false;

    JUCE_DECLARE_NON_COPYABLE (RawVst3View)
};

//==============================================================================
/** What a host hands an LV2 plug-in's instantiate: the sample rate, the features a DAW provides
    (each of which a test can leave out) and the options, each a key, a type and the bytes of
    its value, in the shape the host gives them.
*/
struct Lv2HostOffer
{
    struct Option
    {
        std::string key, type;
        std::vector<uint8_t> bytes;
    };

    double sampleRate = 48000.0;
    std::vector<Option> options;
    bool withUridMap = true, withOptions = true, withBoundedBlockLength = true, withLog = true;

    /** The length of the blocks run() processes. */
    int blockLengthToRun = 512;

    /** What most hosts give: the longest block as a 32-bit atom:Int. */
    static Lv2HostOffer typical (double sampleRate, int maxBlockLength);

    /** Adds an option holding the bytes of a value. */
    template <typename Value>
    Lv2HostOffer& with (std::string key, std::string type, Value value)
    {
        std::vector<uint8_t> bytes (sizeof (Value));
        std::memcpy (bytes.data(), &value, sizeof (Value));
        options.push_back ({ std::move (key), std::move (type), std::move (bytes) });
        return *this;
    }
};

/** An LV2 plug-in instantiated from its library with the host features a DAW provides (URID
    mapping, options with the block length, a bounded block length, a log), whose state
    interface is called directly.
*/
class RawLv2Plugin
{
public:
    RawLv2Plugin (const juce::File& library, const juce::File& bundle, double sampleRate = 48000.0, int maxBlockLength = 512);
    RawLv2Plugin (const juce::File& library, const juce::File& bundle, const Lv2HostOffer& offer);
    ~RawLv2Plugin();

    /** True when instantiate gave an instance. */
    bool isInstantiated() const noexcept   { return instance != nullptr; }

    bool isValid() const noexcept   { return instance != nullptr && state != nullptr; }

    /** The lines the plug-in wrote to the host's log. */
    std::vector<std::string> logged;

    /** The text the plug-in stores as its state. */
    std::optional<std::string> save();

    /** Hands the plug-in a stored state value, as a host loading a project does: the value
        the plug-in asks for under its state key, with the type given (atom:String by default).
    */
    LV2_State_Status restore (const void* value, size_t numBytes, std::optional<std::string> typeUri = {});

    LV2_URID map (const std::string& uri);

    /** The value in a parameter's control port, in the parameter's own units, as a host's
        control holds it; every port starts at the parameter's default, as a host starts it.
    */
    float& control (const char* parameterId);

    /** The index of a parameter's control port: they follow the wrapper's own ports. */
    static uint32_t portOf (const ParameterSpec& parameter) noexcept;

    /** Runs one block of silence through the plug-in, with the control ports as they are. The
        ports are those the bundle declares for the stereo plug-in: audio in 0 and 1, out 2 and
        3, the control input and output sequences, latency, free-wheeling and enabled, then a
        control port for each parameter in the host's order.
    */
    void run();

    /** Fills both audio inputs with a value for the blocks that follow (silence at first). */
    void setInput (float value);

    /** The largest magnitude in the outputs of the last block. */
    float outputPeak() const;

    /** Both outputs of the last block, one after the other. */
    std::vector<float> output() const;

    /** Deactivates and activates the instance, as a host does when it bypasses a plug-in and
        takes it back, or restarts its processing.
    */
    void reactivate();

    /** True while the host is inside one of the plug-in's calls (restore), where the plug-in
        must not call back into the host.
    */
    bool isInsideACall() const noexcept       { return insideACall; }

    void* libraryHandle() const noexcept      { return library; }
    LV2_Handle handle() const noexcept        { return instance; }
    LV2_URID_Map* uridMapFeature() noexcept   { return &uridMap; }

private:
    static LV2_URID mapUri (LV2_URID_Map_Handle, const char* uri);
    static const void* retrieveValue (LV2_State_Handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags);
    static LV2_State_Status storeValue (LV2_State_Handle, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t flags);
    static int logPrintf (LV2_Log_Handle, LV2_URID type, const char* format, ...);
    static int logVprintf (LV2_Log_Handle, LV2_URID type, const char* format, va_list);

    void connectPorts();
    void prepareSequences();

    std::map<std::string, LV2_URID> urids;
    std::vector<std::string> uris;   // by URID - 1
    LV2_URID_Map uridMap { this, mapUri };
    LV2_Log_Log log { this, logPrintf, logVprintf };
    Lv2HostOffer offered;
    int blockLength;
    std::vector<LV2_Options_Option> options;

    void* library = nullptr;
    const LV2_Descriptor* descriptor = nullptr;
    LV2_Handle instance = nullptr;
    const LV2_State_Interface* state = nullptr;

    struct Value
    {
        const void* data = nullptr;
        size_t numBytes = 0;
        LV2_URID type = 0;
    };

    Value toRetrieve;
    std::optional<std::string> stored;
    bool insideACall = false;

    // What run() connects: the audio, the two atom sequences (64-bit words keep them aligned)
    // and the control ports.
    bool portsConnected = false;
    std::vector<std::vector<float>> audio;
    std::vector<uint64_t> controlIn, controlOut;
    float latency = 0.0f, freeWheeling = 0.0f, enabled = 1.0f;
    std::vector<float> controls;

    JUCE_DECLARE_NON_COPYABLE (RawLv2Plugin)
};

//==============================================================================
/** The LV2 plug-in's editor, created through the bundle's UI descriptor as a host embeds it:
    in a window of the host's, with instance access to a RawLv2Plugin, and with a write function
    that records what the UI writes to the plug-in's ports.
*/
class RawLv2Ui
{
public:
    /** scaleFactor: the ui:scaleFactor the host gives in its options, if any. */
    RawLv2Ui (RawLv2Plugin& plugin, void* parentWindow, std::optional<float> scaleFactor = {});
    ~RawLv2Ui();

    bool isValid() const noexcept   { return ui != nullptr; }

    /** Runs the window's pending work, as a host calls the idle interface from its own loop. */
    void idle();

    /** The plug-in's window. */
    unsigned long window() const noexcept   { return (unsigned long) reinterpret_cast<uintptr_t> (widget); }

    /** The sizes the window asked for with ui:resize, in order. */
    std::vector<juce::Point<int>> resizeRequests;

    /** Tells the window a control port's value, as a host does for every port when it opens
        the window and when one of its controls changes.
    */
    void portEvent (uint32_t port, float value);

    struct PortWrite
    {
        uint32_t port;
        float value;
    };

    std::vector<PortWrite> writes;

    /** Writes the window made while the host was inside a call of the plug-in's. */
    int writesFromInsideAPluginCall = 0;

    /** The last value written to each port. */
    std::map<uint32_t, float> lastWritten() const;

private:
    static void write (void* controller, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer);
    static int resize (LV2UI_Feature_Handle, int width, int height);

    RawLv2Plugin& plugin;
    float scale = 1.0f;
    std::vector<LV2_Options_Option> options;
    LV2UI_Resize resizeFeature { this, resize };

    const LV2UI_Descriptor* descriptor = nullptr;
    void* ui = nullptr;
    void* widget = nullptr;

    JUCE_DECLARE_NON_COPYABLE (RawLv2Ui)
};

} // namespace kelvaro::test
