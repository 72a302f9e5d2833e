#include "RawPluginHosts.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <public.sdk/source/common/memorystream.h>

#include <dlfcn.h>

namespace kelvaro::test
{

RawVst3Module::RawVst3Module (const juce::File& bundle)
{
    const auto library = bundle.getChildFile ("Contents/x86_64-linux").getChildFile (bundle.getFileNameWithoutExtension() + ".so");
    handle = dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);

    if (handle == nullptr)
        return;

    using Entry = bool (*) (void*);
    using GetFactory = Steinberg::IPluginFactory* (*)();

    if (auto entry = reinterpret_cast<Entry> (dlsym (handle, "ModuleEntry")))
        entered = entry (handle);

    if (auto getFactory = reinterpret_cast<GetFactory> (dlsym (handle, "GetPluginFactory")))
        factory = getFactory();
}

RawVst3Module::~RawVst3Module()
{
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

    if (module.factory->getClassInfo (0, &componentClass) != Steinberg::kResultOk
         || module.factory->getClassInfo (1, &controllerClass) != Steinberg::kResultOk
         || module.factory->createInstance (componentClass.cid, Steinberg::Vst::IComponent::iid, (void**) &component) != Steinberg::kResultOk
         || module.factory->createInstance (controllerClass.cid, Steinberg::Vst::IEditController::iid, (void**) &controller) != Steinberg::kResultOk)
        return;

    component->initialize (nullptr);
    controller->initialize (nullptr);

    if (component->queryInterface (Steinberg::Vst::IConnectionPoint::iid, (void**) &componentPoint) == Steinberg::kResultOk
         && controller->queryInterface (Steinberg::Vst::IConnectionPoint::iid, (void**) &controllerPoint) == Steinberg::kResultOk)
    {
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);
    }
}

RawVst3Effect::~RawVst3Effect()
{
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
    auto stream = Steinberg::owned (new Steinberg::MemoryStream());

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
    return controller->setComponentState (streamOf (data, numBytes));
}

std::vector<double> RawVst3Effect::controllerValues()
{
    std::vector<double> values;

    for (Steinberg::int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        Steinberg::Vst::ParameterInfo info {};

        if (controller->getParameterInfo (i, info) == Steinberg::kResultOk)
            values.push_back (controller->getParamNormalized (info.id));
    }

    return values;
}

//==============================================================================
RawLv2Plugin::RawLv2Plugin (const juce::File& libraryFile, const juce::File& bundle, double sampleRate, int maxBlockLength)
    : blockLength (maxBlockLength)
{
    library = dlopen (libraryFile.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);

    if (library == nullptr)
        return;

    using DescriptorFunction = const LV2_Descriptor* (*) (uint32_t);

    if (auto descriptorOf = reinterpret_cast<DescriptorFunction> (dlsym (library, "lv2_descriptor")))
        descriptor = descriptorOf (0);

    if (descriptor == nullptr)
        return;

    options = {
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), map (LV2_ATOM__Int), &blockLength },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };

    const LV2_Feature mapFeature { LV2_URID__map, &uridMap };
    const LV2_Feature optionsFeature { LV2_OPTIONS__options, options.data() };
    const LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const LV2_Feature* features[] { &mapFeature, &optionsFeature, &boundedFeature, nullptr };

    const auto bundlePath = bundle.getFullPathName() + "/";
    instance = descriptor->instantiate (descriptor, sampleRate, bundlePath.toRawUTF8(), features);

    if (instance != nullptr && descriptor->extension_data != nullptr)
        state = static_cast<const LV2_State_Interface*> (descriptor->extension_data (LV2_STATE__interface));
}

RawLv2Plugin::~RawLv2Plugin()
{
    if (instance != nullptr)
        descriptor->cleanup (instance);

    if (library != nullptr)
        dlclose (library);
}

LV2_URID RawLv2Plugin::map (const std::string& uri)
{
    return urids.emplace (uri, (LV2_URID) urids.size() + 1).first->second;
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

    if (key == plugin.map (std::string (plugin.descriptor->URI) + ":StateString") && type == plugin.map (LV2_ATOM__String))
        plugin.stored = std::string (static_cast<const char*> (value), size);

    return LV2_STATE_SUCCESS;
}

std::optional<std::string> RawLv2Plugin::save()
{
    stored.reset();
    state->save (instance, storeValue, this, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
    return stored;
}

LV2_State_Status RawLv2Plugin::restore (const void* value, size_t numBytes, std::optional<std::string> typeUri)
{
    toRetrieve = { value, numBytes, map (typeUri.value_or (LV2_ATOM__String)) };
    return state->restore (instance, retrieveValue, this, 0, nullptr);
}

} // namespace kelvaro::test
