/*
 * Wraps text in the framework's saved-state framing, builds a named list of malformed or hostile
 * documents framed that way, and runs a call under a watchdog. frameState passes a string's UTF-8
 * bytes to frameStateBytes, which writes the framing's marker, a length field, the bytes and, if
 * asked, a zero byte. runWithTimeLimit shares a mutex, condition variable and flag between the
 * calling thread and a watchdog thread.
 */
#include "HostileStates.h"

#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>

namespace kelvaro::test
{

juce::MemoryBlock frameStateBytes (const void* text, size_t numBytes, std::optional<juce::int32> lengthField, bool trailingZero)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    // The default length counts a zero byte even when trailingZero is false: 7 text bytes give a
    // field of 8, so a caller can make the field disagree with the bytes written.
    out.writeInt (lengthField.value_or ((juce::int32) numBytes + 1));
    out.write (text, numBytes);

    if (trailingZero)
        out.writeByte (0);

    return out.getMemoryBlock();
}

juce::MemoryBlock frameState (const juce::String& text, std::optional<juce::int32> lengthField, bool trailingZero)
{
    return frameStateBytes (text.toRawUTF8(), text.getNumBytesAsUTF8(), lengthField, trailingZero);
}

namespace
{
    juce::String repeated (const char* text, int times)
    {
        return juce::String::repeatedString (text, times);
    }

    /** Each level opens an element, then hides its end tag in a processing instruction: a scan
        that ends the instruction at its first '>' sees the level closed, a parser does not.
    */
    juce::String nestingHiddenInProcessingInstructions (int depth)
    {
        // Depth 2 gives "<x1><a><?p > </a> ?><a><?p > </a> ?></a></a></x1>": each level's "</a>"
        // sits inside an instruction, followed by the real closing tags.
        return "<x1>" + repeated ("<a><?p > </a> ?>", depth) + repeated ("</a>", depth) + "</x1>";
    }

    /** A quote after an unquoted attribute value opens a quoted run, for a scan that tracks
        quotes, which swallows the next start tag.
    */
    juce::String nestingHiddenBehindUnquotedValues (int depth)
    {
        return "<x1>" + repeated ("<a b=c\">", depth) + repeated ("</a>", depth) + "</x1>";
    }

    /** Ten levels of entities, each ten of the one below: a billion copies of one word. */
    juce::String entitiesExpandingABillionfold()
    {
        juce::String declarations ("<!ENTITY e0 \"lol\">");

        // Levels 1 to 9 each hold ten references to the level below, so e9 stands for 10^9 copies
        // of e0's text, used both in an attribute and in content.
        for (int level = 1; level <= 9; ++level)
            declarations << "<!ENTITY e" << level << " \""
                         << repeated (("&e" + juce::String (level - 1) + ";").toRawUTF8(), 10) << "\">";

        return "<!DOCTYPE x1 [" + declarations + "]><x1 a=\"&e9;\">&e9;</x1>";
    }

    juce::String parameterWithValue (const char* id, const char* value)
    {
        return juce::String ("<x1><PARAM id=\"") + id + "\" value=\"" + value + "\"/></x1>";
    }
}

std::vector<HostileState> hostileStates()
{
    return {
        { "text ending inside a character reference", frameState ("<x1>&#x1") },
        { "text ending on a UTF-8 lead byte", frameStateBytes ("<x1>ab\xf7", 7) },
        { "processing instruction followed by text", frameState ("<x1><?a?>b</x1>") },
        { "entity that refers to itself", frameState ("<!DOCTYPE x [<!ENTITY e \"x&e;\">]><x1>&e;</x1>") },
        { "entities expanding a billionfold", frameState (entitiesExpandingABillionfold()) },
        { "entity read from an external file", frameState ("<!DOCTYPE x1 [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><x1>&e;</x1>") },
        { "nesting 101 deep hidden in processing instructions", frameState (nestingHiddenInProcessingInstructions (100)) },
        { "nesting 40,000 deep hidden in processing instructions", frameState (nestingHiddenInProcessingInstructions (40000)) },
        { "nesting 200 deep hidden behind unquoted attribute values", frameState (nestingHiddenBehindUnquotedValues (200)) },
        { "HF value nan", frameState (parameterWithValue ("p1", "nan")) },
        { "SUB BASS value nan", frameState (parameterWithValue ("p2", "nan")) },
        { "BASS value nan", frameState (parameterWithValue ("p3", "nan")) },
        { "window size value nan", frameState (parameterWithValue ("s1", "nan")) },
        { "value with an exponent of eleven digits", frameState (parameterWithValue ("p1", "1e99999999999")) },
    };
}

void runWithTimeLimit (const juce::String& what, const std::function<void()>& function, std::chrono::seconds limit)
{
    std::mutex mutex;
    std::condition_variable condition;
    bool finished = false;

    std::thread watchdog ([&]
    {
        std::unique_lock<std::mutex> lock (mutex);

        // The predicate guards against spurious wakeups: false comes back only when the limit
        // passes with finished still unset.
        if (! condition.wait_for (lock, limit, [&] { return finished; }))
        {
            std::cerr << "FAILED: " << what << " did not finish within " << limit.count() << " s" << std::endl;
            // The function still runs on the calling thread and cannot be stopped, so the process
            // ends at once without unwinding.
            std::_Exit (EXIT_FAILURE);
        }
    });

    function();

    {
        // Setting the flag under the lock keeps the watchdog from missing it between its check and
        // its wait.
        const std::lock_guard<std::mutex> lock (mutex);
        finished = true;
    }

    condition.notify_one();
    // Joining before returning matters because the watchdog's lambda refers to this function's
    // locals.
    watchdog.join();
}

} // namespace kelvaro::test
