#pragma once

// The built modules driven through their raw entry points, as the simplest hosts do: no
// framework hosting code between the test and the plug-in's wrapper, so that exactly the bytes
// a test gives reach the wrapper's state restore.

#include <juce_core/juce_core.h>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <map>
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

    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;

private:
    Steinberg::Vst::IConnectionPoint* componentPoint = nullptr;
    Steinberg::Vst::IConnectionPoint* controllerPoint = nullptr;

    JUCE_DECLARE_NON_COPYABLE (RawVst3Effect)
};

//==============================================================================
/** An LV2 plug-in instantiated from its library with the host features a DAW provides (URID
    mapping, options with the block length, a bounded block length), whose state interface is
    called directly.
*/
class RawLv2Plugin
{
public:
    RawLv2Plugin (const juce::File& library, const juce::File& bundle, double sampleRate = 48000.0, int maxBlockLength = 512);
    ~RawLv2Plugin();

    bool isValid() const noexcept   { return instance != nullptr && state != nullptr; }

    /** The text the plug-in stores as its state. */
    std::optional<std::string> save();

    /** Hands the plug-in a stored state value, as a host loading a project does: the value
        the plug-in asks for under its state key, with the type given (atom:String by default).
    */
    LV2_State_Status restore (const void* value, size_t numBytes, std::optional<std::string> typeUri = {});

    LV2_URID map (const std::string& uri);

private:
    static LV2_URID mapUri (LV2_URID_Map_Handle, const char* uri);
    static const void* retrieveValue (LV2_State_Handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags);
    static LV2_State_Status storeValue (LV2_State_Handle, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t flags);

    std::map<std::string, LV2_URID> urids;
    LV2_URID_Map uridMap { this, mapUri };
    int32_t blockLength;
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

    JUCE_DECLARE_NON_COPYABLE (RawLv2Plugin)
};

} // namespace kelvaro::test
