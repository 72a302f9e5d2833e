/*
 * Rewrites the LV2 Turtle files, dsp.ttl and manifest.ttl, that the framework generated for a
 * bundle, parsing and re-serialising them with serd. Each rewrite uses a two-pass TurtleRewriter
 * subclass. survey reads the text and calls look on every statement to gather facts. rewrite then
 * parses again, passes each statement through decide to keep, drop or retarget it, and appends
 * addStatements at the end. DspRewriter drops lv2:Parameter descriptions and patch properties,
 * swaps the plugin class and contact address, and appends one control port per described parameter
 * after the wrapper's last port. ManifestRewriter drops presets without a label and adds a seeAlso
 * to the presets file.
 */
#include "Lv2Description.h"
#include "Parameters.h"

#include <serd/serd.h>

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace kelvaro::lv2
{

namespace
{
    namespace uri
    {
        // Full URIs, compared with fullUri's expansions, so the prefixes the input happens to use
        // do not matter.
        constexpr auto rdfType      = "http://www.w3.org/1999/02/22-rdf-syntax-ns#type";
        constexpr auto rdfValue     = "http://www.w3.org/1999/02/22-rdf-syntax-ns#value";
        constexpr auto rdfsLabel    = "http://www.w3.org/2000/01/rdf-schema#label";
        constexpr auto rdfsSeeAlso  = "http://www.w3.org/2000/01/rdf-schema#seeAlso";
        constexpr auto xsdInteger   = "http://www.w3.org/2001/XMLSchema#integer";
        constexpr auto xsdDecimal   = "http://www.w3.org/2001/XMLSchema#decimal";
        constexpr auto lv2Plugin    = "http://lv2plug.in/ns/lv2core#Plugin";
        constexpr auto lv2Parameter = "http://lv2plug.in/ns/lv2core#Parameter";
        constexpr auto lv2Port      = "http://lv2plug.in/ns/lv2core#port";
        constexpr auto lv2Index     = "http://lv2plug.in/ns/lv2core#index";
        constexpr auto lv2Symbol    = "http://lv2plug.in/ns/lv2core#symbol";
        constexpr auto patchWritable = "http://lv2plug.in/ns/ext/patch#writable";
        constexpr auto patchReadable = "http://lv2plug.in/ns/ext/patch#readable";
        constexpr auto psetPreset   = "http://lv2plug.in/ns/ext/presets#Preset";
        constexpr auto foafMbox     = "http://xmlns.com/foaf/0.1/mbox";
        constexpr auto unitsUnit    = "http://lv2plug.in/ns/extensions/units#unit";
    }

    /** The wrapper's last port: the parameters' ports follow it (see Source/Lv2/ParameterPorts.h). */
    constexpr auto lastWrapperPortSymbol = "enabled";

    juce::String textOf (const SerdNode* node)
    {
        // Reads exactly n_bytes, because serd node buffers are measured by length. A null node or
        // buffer gives an empty string.
        return node != nullptr && node->buf != nullptr ? juce::String::fromUTF8 ((const char*) node->buf, (int) node->n_bytes)
                                                       : juce::String();
    }

    /** A number as Turtle writes it, the same in every locale: the shortest text that reads
        back as the same float.
    */
    std::string turtleNumber (float value)
    {
        char buffer[32];
        // to_chars without a format gives the shortest text that reads back as the same float,
        // whatever the locale: 10.0f gives "10" and 0.5f gives "0.5". Thirty-two characters is
        // more than any float needs.
        const auto result = std::to_chars (std::begin (buffer), std::end (buffer), value);
        return { buffer, result.ptr };
    }

    //==============================================================================
    /** Reads a Turtle text and writes it again through a filter, with statements of its own added
        at the end: the framework's file stays what it is, apart from what is taken out or
        changed on the way.
    */
    class TurtleRewriter
    {
    public:
        // base's initialiser fills parsedBase, and env is built from base. The members are
        // declared in the order parsedBase, base, env, so each is ready before the next uses it.
        TurtleRewriter (const juce::String& baseUri)
            : base (serd_node_new_uri_from_string ((const uint8_t*) baseUri.toRawUTF8(), nullptr, &parsedBase)),
              env (serd_env_new (&base))
        {
        }

        virtual ~TurtleRewriter()
        {
            // The writer is not freed here; rewrite creates and frees its own.
            serd_env_free (env);
            serd_node_free (&base);
        }

        /** Reads the text for a look around, without writing; then surveyed() is called. */
        juce::Result survey (const std::string& turtle)
        {
            return read (turtle, false);
        }

        juce::Result rewrite (const std::string& turtle, std::string& output)
        {
            SerdChunk chunk { nullptr, 0 };
            // Each rewrite makes a new writer that collects its output in memory through the chunk
            // sink. The abbreviated, CURIE-using style keeps the output close to hand-written
            // Turtle.
            writer = serd_writer_new (SERD_TURTLE, (SerdStyle) (SERD_STYLE_ABBREVIATED | SERD_STYLE_CURIED),
                                      env, &parsedBase, serd_chunk_sink, &chunk);
            // addStatements runs only if the parse succeeded. The writer is finished either way,
            // so output holds whatever was written, even on failure.
            auto result = read (turtle, true);

            if (result.wasOk())
                result = addStatements();

            serd_writer_finish (writer);
            serd_writer_free (writer);
            writer = nullptr;

            // The chunk is null-terminated when finished; it is copied into output and then
            // released with serd_free.
            auto* text = serd_chunk_sink_finish (&chunk);
            output = text != nullptr ? std::string ((const char*) text) : std::string();
            serd_free (text);
            return result;
        }

    protected:
        /** What to do with one statement while rewriting: keep, drop or change its object. */
        struct Decision
        {
            bool keep = true;
            // When set, the statement is written with this URI as its object instead.
            std::optional<juce::String> newObjectUri;
        };

        // Called for each statement during survey only.
        virtual void look (const SerdNode* subject, const SerdNode* predicate, const SerdNode* object) = 0;
        // Called for each statement during rewrite, unless its subject is an already-dropped blank
        // node.
        virtual Decision decide (const SerdNode* subject, const SerdNode* predicate, const SerdNode* object) = 0;
        // Called once after rewrite's parse succeeds, while the writer is still open.
        virtual juce::Result addStatements() = 0;

        /** A node's full URI: CURIEs expanded, URIs as written, "" for other nodes. */
        juce::String fullUri (const SerdNode* node) const
        {
            if (node == nullptr)
                return {};

            if (node->type == SERD_URI)
                return textOf (node);

            if (node->type != SERD_CURIE)
                return {};

            // Expansion allocates a new node, which is freed once its text is copied.
            auto expanded = serd_env_expand_node (env, node);
            const auto text = textOf (&expanded);
            serd_node_free (&expanded);
            return text;
        }

        static juce::String blankId (const SerdNode* node)
        {
            // An empty result means "not a blank node", which is why callers test isNotEmpty
            // before using it as a set key.
            return node != nullptr && node->type == SERD_BLANK ? textOf (node) : juce::String();
        }

        //==============================================================================
        /** Writers for the added statements. */
        void writeStatement (SerdStatementFlags flags, const SerdNode& subject, const char* predicateUri, const SerdNode& object,
                             const SerdNode* datatype = nullptr)
        {
            // The predicate node only borrows the string, so nothing is allocated. Graph and
            // language are left out.
            const auto predicate = serd_node_from_string (SERD_URI, (const uint8_t*) predicateUri);
            serd_writer_write_statement (writer, flags, nullptr, &subject, &predicate, &object, datatype, nullptr);
        }

        static SerdNode uriNode (const char* text)     { return serd_node_from_string (SERD_URI, (const uint8_t*) text); }
        static SerdNode literalNode (const char* text) { return serd_node_from_string (SERD_LITERAL, (const uint8_t*) text); }
        static SerdNode blankNode (const char* text)   { return serd_node_from_string (SERD_BLANK, (const uint8_t*) text); }

        void writeNumber (SerdStatementFlags flags, const SerdNode& subject, const char* predicateUri, const std::string& number)
        {
            // Text with no point or exponent is typed xsd:integer and anything else xsd:decimal:
            // "5" becomes an integer and "0.5" a decimal.
            const auto datatype = uriNode (number.find_first_of (".eE") == std::string::npos ? uri::xsdInteger : uri::xsdDecimal);
            writeStatement (flags, subject, predicateUri, literalNode (number.c_str()), &datatype);
        }

        // Closes a blank node that an earlier statement opened with SERD_ANON_O_BEGIN.
        void endAnonymous (const SerdNode& node)     { serd_writer_end_anon (writer, &node); }

    private:
        juce::Result read (const std::string& turtle, bool writing)
        {
            writingPass = writing;
            // Dropped blank ids from one pass must not carry into the next.
            droppedBlanks.clear();

            auto* reader = serd_reader_new (SERD_TURTLE, this, nullptr, onBase, onPrefix, onStatement, onEnd);
            // Strict parsing makes malformed input fail instead of being half-read. Parse messages
            // collect in errors through onError.
            serd_reader_set_strict (reader, true);
            serd_reader_set_error_sink (reader, onError, this);
            const auto status = serd_reader_read_string (reader, (const uint8_t*) turtle.c_str());
            serd_reader_free (reader);

            // errors holds every message reported during the parse.
            if (status != SERD_SUCCESS)
                return juce::Result::fail ("the framework's description does not parse: " + errors);

            return juce::Result::ok();
        }

        static TurtleRewriter& self (void* handle)   { return *static_cast<TurtleRewriter*> (handle); }

        static SerdStatus onBase (void* handle, const SerdNode* uriNode)
        {
            auto& rewriter = self (handle);
            // The environment follows every base and prefix in both passes, so fullUri can expand
            // CURIEs during survey too. Only the writing pass has a writer to tell.
            serd_env_set_base_uri (rewriter.env, uriNode);
            return rewriter.writingPass ? serd_writer_set_base_uri (rewriter.writer, uriNode) : SERD_SUCCESS;
        }

        static SerdStatus onPrefix (void* handle, const SerdNode* name, const SerdNode* uriNode)
        {
            auto& rewriter = self (handle);
            serd_env_set_prefix (rewriter.env, name, uriNode);
            return rewriter.writingPass ? serd_writer_set_prefix (rewriter.writer, name, uriNode) : SERD_SUCCESS;
        }

        static SerdStatus onStatement (void* handle, SerdStatementFlags flags, const SerdNode* graph, const SerdNode* subject,
                                       const SerdNode* predicate, const SerdNode* object, const SerdNode* datatype, const SerdNode* language)
        {
            auto& rewriter = self (handle);

            if (! rewriter.writingPass)
            {
                rewriter.look (subject, predicate, object);
                return SERD_SUCCESS;
            }

            // Whatever hangs off a dropped statement goes with it.
            const auto decision = rewriter.droppedBlanks.count (blankId (subject)) != 0 ? Decision { false, {} }
                                                                                          : rewriter.decide (subject, predicate, object);
            if (! decision.keep)
            {
                // Remembers the blank object of a dropped statement, so everything inside it, and
                // blanks nested deeper, drops in turn.
                if (const auto id = blankId (object); id.isNotEmpty())
                    rewriter.droppedBlanks.insert (id);

                return SERD_SUCCESS;
            }

            if (decision.newObjectUri.has_value())
            {
                const auto replacement = uriNode (decision.newObjectUri->toRawUTF8());
                // A URI object carries no datatype or language, so both are passed as null.
                return serd_writer_write_statement (rewriter.writer, flags, graph, subject, predicate, &replacement, nullptr, nullptr);
            }

            return serd_writer_write_statement (rewriter.writer, flags, graph, subject, predicate, object, datatype, language);
        }

        static SerdStatus onEnd (void* handle, const SerdNode* node)
        {
            auto& rewriter = self (handle);

            // Skipping the end of a dropped blank keeps the writer from closing an anonymous node
            // it never opened.
            if (! rewriter.writingPass || rewriter.droppedBlanks.count (blankId (node)) != 0)
                return SERD_SUCCESS;

            return serd_writer_end_anon (rewriter.writer, node);
        }

        static SerdStatus onError (void* handle, const SerdError* error)
        {
            char message[512];
            // Formats serd's message with its own arguments; anything past 511 characters is cut
            // off.
            std::vsnprintf (message, sizeof (message), error->fmt, *error->args);
            self (handle).errors << "line " << (int) error->line << ": " << message;
            return SERD_SUCCESS;
        }

        SerdURI parsedBase {};
        SerdNode base;
        SerdEnv* env;
        SerdWriter* writer = nullptr;
        // Selects what the reader callbacks do: look during survey, decide and write during
        // rewrite.
        bool writingPass = false;
        // Ids of blank nodes whose introducing statement was dropped during this pass.
        std::set<juce::String> droppedBlanks;
        juce::String errors;
    };

    //==============================================================================
    class DspRewriter final : public TurtleRewriter
    {
    public:
        DspRewriter (const juce::String& baseUri, const DescriptionFacts& descriptionFacts)
            : TurtleRewriter (baseUri), facts (descriptionFacts) {}

        /** The port the parameters' ports follow: the wrapper's last. */
        juce::Result checkWrapperPorts() const
        {
            // lastPort is null when no blank node carried an index or symbol.
            if (lastPort == nullptr || lastPort->second.symbol != lastWrapperPortSymbol)
                return juce::Result::fail (juce::String ("the wrapper's last port is not \"") + lastWrapperPortSymbol
                                           + "\": the framework's ports changed, and so must Source/Lv2/ParameterPorts");

            return juce::Result::ok();
        }

    private:
        // index stays -1 until an lv2:index is seen for that blank.
        struct PortSeen { int index = -1; juce::String symbol; };

        void look (const SerdNode* subject, const SerdNode* predicate, const SerdNode* object) override
        {
            const auto predicateUri = fullUri (predicate);

            // Collects every subject typed lv2:Parameter, so that all statements about it are
            // dropped while rewriting.
            if (predicateUri == uri::rdfType && fullUri (object) == uri::lv2Parameter)
                parameters.insert (fullUri (subject));

            // Any blank subject with an lv2:index or lv2:symbol counts here as a port, keyed by
            // its blank id.
            if (const auto id = blankId (subject); id.isNotEmpty())
            {
                if (predicateUri == uri::lv2Index)
                    ports[id].index = textOf (object).getIntValue();
                else if (predicateUri == uri::lv2Symbol)
                    ports[id].symbol = textOf (object);
            }

            // Recomputed after each statement. The pointer stays valid because std::map never
            // moves its entries on insertion, and on equal indices the first in key order is kept.
            lastPort = nullptr;

            for (const auto& port : ports)
                if (lastPort == nullptr || port.second.index > lastPort->second.index)
                    lastPort = &port;
        }

        Decision decide (const SerdNode* subject, const SerdNode* predicate, const SerdNode* object) override
        {
            const auto subjectUri = fullUri (subject);
            const auto predicateUri = fullUri (predicate);
            const auto objectUri = fullUri (object);

            // Drops parameter descriptions and every patch:writable and patch:readable statement,
            // whatever the subject.
            if (parameters.count (subjectUri) != 0 || predicateUri == uri::patchWritable || predicateUri == uri::patchReadable)
                return { false, {} };

            // Keeps the plugin's type statement but points it at facts.pluginClass instead of the
            // generic lv2:Plugin.
            if (subjectUri == facts.pluginUri && predicateUri == uri::rdfType && objectUri == uri::lv2Plugin)
                return { true, facts.pluginClass };

            // Replaces the contact with a mailto: URI only when an address is given; otherwise the
            // original stays.
            if (predicateUri == uri::foafMbox && facts.contactEmail.isNotEmpty())
                return { true, "mailto:" + facts.contactEmail };

            return {};
        }

        juce::Result addStatements() override
        {
            // Checked again at the end of the rewrite, which also guarantees that lastPort is
            // non-null below.
            if (const auto check = checkWrapperPorts(); check.failed())
                return check;

            const auto plugin = uriNode (facts.pluginUri.toRawUTF8());
            // New ports are numbered on from the wrapper's: if its last port has index 4, the
            // first added port gets 5, and so on in controlPorts order.
            auto index = lastPort->second.index + 1;

            for (const auto& port : facts.controlPorts)
            {
                // Blank ids come from the port symbols, so two ports with the same symbol would
                // share a node.
                const auto id = "kelvaro_port_" + port.symbol;
                const auto node = blankNode (id.toRawUTF8());
                // Opens the port as an anonymous object of lv2:port. The statements after it
                // continue inside it until endAnonymous closes it.
                writeStatement (SERD_ANON_O_BEGIN, plugin, uri::lv2Port, node);

                const auto inner = (SerdStatementFlags) SERD_ANON_CONT;
                writeStatement (inner, node, uri::rdfType, uriNode ("http://lv2plug.in/ns/lv2core#InputPort"));
                writeStatement (inner, node, uri::rdfType, uriNode ("http://lv2plug.in/ns/lv2core#ControlPort"));
                writeNumber (inner, node, uri::lv2Index, std::to_string (index++));
                writeStatement (inner, node, uri::lv2Symbol, literalNode (port.symbol.toRawUTF8()));
                writeStatement (inner, node, "http://lv2plug.in/ns/lv2core#name", literalNode (port.name.toRawUTF8()));
                writeNumber (inner, node, "http://lv2plug.in/ns/lv2core#default", turtleNumber (port.defaultValue));
                writeNumber (inner, node, "http://lv2plug.in/ns/lv2core#minimum", turtleNumber (port.minimum));
                writeNumber (inner, node, "http://lv2plug.in/ns/lv2core#maximum", turtleNumber (port.maximum));

                if (port.toggled)
                    writeStatement (inner, node, "http://lv2plug.in/ns/lv2core#portProperty", uriNode ("http://lv2plug.in/ns/lv2core#toggled"));

                if (port.unit.isNotEmpty())
                    writeStatement (inner, node, uri::unitsUnit, uriNode (port.unit.toRawUTF8()));

                if (! port.enumeration.empty())
                    writeEnumeration (node, id, port.enumeration);

                endAnonymous (node);
            }

            return juce::Result::ok();
        }

        void writeEnumeration (const SerdNode& port, const juce::String& portId, const std::vector<DescriptionFacts::ControlPort::ScalePoint>& points)
        {
            const auto inner = (SerdStatementFlags) SERD_ANON_CONT;
            writeStatement (inner, port, "http://lv2plug.in/ns/lv2core#portProperty", uriNode ("http://lv2plug.in/ns/lv2core#enumeration"));

            for (size_t i = 0; i < points.size(); ++i)
            {
                const auto id = portId + "_point_" + juce::String ((int) i);
                const auto point = blankNode (id.toRawUTF8());
                // The scale point opens inside the still-open port, so this statement both
                // continues the port and begins a new anonymous object.
                writeStatement ((SerdStatementFlags) (SERD_ANON_CONT | SERD_ANON_O_BEGIN), port, "http://lv2plug.in/ns/lv2core#scalePoint", point);
                writeStatement (inner, point, uri::rdfsLabel, literalNode (points[i].label.toRawUTF8()));
                writeNumber (inner, point, uri::rdfValue, turtleNumber (points[i].value));
                endAnonymous (point);
            }
        }

        // Held by reference, so the facts must outlive the rewriter.
        const DescriptionFacts& facts;
        std::set<juce::String> parameters;
        std::map<juce::String, PortSeen> ports;
        // Points into ports, and is set while surveying.
        const std::pair<const juce::String, PortSeen>* lastPort = nullptr;
    };

    //==============================================================================
    class ManifestRewriter final : public TurtleRewriter
    {
    public:
        ManifestRewriter (const juce::String& baseUri, const DescriptionFacts& descriptionFacts)
            : TurtleRewriter (baseUri), facts (descriptionFacts) {}

    private:
        void look (const SerdNode* subject, const SerdNode* predicate, const SerdNode* object) override
        {
            const auto predicateUri = fullUri (predicate);

            // Records every preset, and separately every subject that has a non-empty literal
            // label.
            if (predicateUri == uri::rdfType && fullUri (object) == uri::psetPreset)
                presets.insert (fullUri (subject));
            else if (predicateUri == uri::rdfsLabel && object->type == SERD_LITERAL && object->n_bytes > 0)
                named.insert (fullUri (subject));
        }

        Decision decide (const SerdNode* subject, const SerdNode*, const SerdNode*) override
        {
            const auto subjectUri = fullUri (subject);
            // Keeps statements whose subject is not a preset, or is a labelled one. A preset
            // without a label, or with an empty one, loses every statement about it, its type
            // included.
            return { presets.count (subjectUri) == 0 || named.count (subjectUri) != 0, {} };
        }

        juce::Result addStatements() override
        {
            // The link is added only when a presets file is named.
            if (facts.presetsFile.isNotEmpty())
                writeStatement (0, uriNode (facts.pluginUri.toRawUTF8()), uri::rdfsSeeAlso, uriNode (facts.presetsFile.toRawUTF8()));

            return juce::Result::ok();
        }

        const DescriptionFacts& facts;
        std::set<juce::String> presets, named;
    };

    template <typename Rewriter>
    juce::Result revise (const std::string& turtle, const juce::String& baseUri, const DescriptionFacts& facts, std::string& revised)
    {
        // A fresh rewriter per call. If the survey pass fails, nothing is written into revised.
        Rewriter rewriter (baseUri, facts);

        if (const auto result = rewriter.survey (turtle); result.failed())
            return result;

        return rewriter.rewrite (turtle, revised);
    }

    juce::Result reviseFile (const juce::File& file, const DescriptionFacts& facts,
                             juce::Result (*reviseText) (const std::string&, const juce::String&, const DescriptionFacts&, std::string&))
    {
        std::string revised;
        // The file's own URL is the base, so relative URIs in it resolve as they do inside the
        // bundle.
        const auto result = reviseText (file.loadFileAsString().toStdString(), juce::URL (file).toString (false), facts, revised);

        if (result.failed())
            return juce::Result::fail (file.getFullPathName() + ": " + result.getErrorMessage());

        // The file is replaced only after the revision succeeds, with "\n" line endings and no
        // byte-order mark.
        if (! file.replaceWithText (revised, false, false, "\n"))
            return juce::Result::fail ("cannot write " + file.getFullPathName());

        return juce::Result::ok();
    }
}

//==============================================================================
DescriptionFacts kelvaroDescriptionFacts()
{
    DescriptionFacts facts;
    facts.pluginUri = JucePlugin_LV2URI;
    facts.pluginClass = "http://lv2plug.in/ns/lv2core#EQPlugin";
    facts.contactEmail = JucePlugin_ManufacturerEmail;
    facts.presetsFile = KELVARO_LV2_PRESETS_FILE;

    for (const auto& spec : parameterTable)
    {
        // Built from the spec's id, host name, range, default and switch flag; the unit and
        // enumeration are filled in below.
        DescriptionFacts::ControlPort port { spec.id, spec.hostName, spec.start, spec.end, spec.defaultValue, spec.isSwitch, {}, {} };

        // Only parameters shown in dB get a unit. The others are described without one.
        if (juce::String (spec.shownUnit()) == "dB")
            port.unit = "http://lv2plug.in/ns/extensions/units#db";

        for (const auto& named : spec.namedValues)
            port.enumeration.push_back ({ named.value, named.name });

        facts.controlPorts.push_back (port);
    }

    return facts;
}

juce::Result reviseDspTurtle (const std::string& turtle, const juce::String& baseUri, const DescriptionFacts& facts, std::string& revised)
{
    return revise<DspRewriter> (turtle, baseUri, facts, revised);
}

juce::Result reviseManifestTurtle (const std::string& turtle, const juce::String& baseUri, const DescriptionFacts& facts, std::string& revised)
{
    return revise<ManifestRewriter> (turtle, baseUri, facts, revised);
}

juce::Result reviseBundle (const juce::File& bundle, const DescriptionFacts& facts)
{
    // dsp.ttl comes first; if it fails, manifest.ttl is left untouched.
    if (const auto result = reviseFile (bundle.getChildFile ("dsp.ttl"), facts, reviseDspTurtle); result.failed())
        return result;

    return reviseFile (bundle.getChildFile ("manifest.ttl"), facts, reviseManifestTurtle);
}

} // namespace kelvaro::lv2
