#include "TubeOversampler.h"
#include "Simd/AllpassLanes.h"
#include "Simd/Lanes.h"
#include "Simd/SseOps.h"

#include <algorithm>
#include <array>
#include <type_traits>

namespace kelvaro
{

namespace
{
    using simd::LaneCascades;
    using O = simd::SseFloats;
    using Vector = O::Vector;

    struct PathCoefficients
    {
        std::vector<float> direct, delayed;
    };

    /** The allpass coefficients of a polyphase IIR half-band design, as the framework's
        oversampler takes them: the first element of the delayed path is the one-sample delay
        itself, not an allpass section.
    */
    PathCoefficients designPaths (float normalisedTransitionWidth, float stopbandAmplitudeDb)
    {
        auto structure = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (
            normalisedTransitionWidth, stopbandAmplitudeDb);

        PathCoefficients paths;

        for (int i = 0; i < structure.directPath.size(); ++i)
            paths.direct.push_back (structure.directPath.getObjectPointer (i)->coefficients[0]);

        for (int i = 1; i < structure.delayedPath.size(); ++i)
            paths.delayed.push_back (structure.delayedPath.getObjectPointer (i)->coefficients[0]);

        return paths;
    }

    /** Lanes: direct path of channel 0 and 1, delayed path of channel 0 and 1. */
    LaneCascades bothPathsOfBothChannels (const PathCoefficients& p, size_t numSections)
    {
        return LaneCascades ({ p.direct, p.direct, p.delayed, p.delayed }, numSections);
    }

    /** Going down, a stage's output is the mean of its direct path's output and its delayed
        path's previous output: lane by lane, the mean of the two.
    */
    Vector meanOf (Vector direct, Vector delayedBefore) noexcept
    {
        return O::mul (O::add (delayedBefore, direct), O::set (0.5f));
    }

    /** A stereo stage's output going down (meanOf): the direct path's output in lanes 0 and 1,
        its delayed path's previous output in delay; delay then takes the delayed path's new
        output (lanes 2 and 3).
    */
    Vector meanWithDelayed (Vector v, Vector& delay) noexcept
    {
        const auto y = meanOf (v, delay);
        delay = O::upperHalves (v, v);
        return y;
    }

    // The section counts of the maximum-quality designs (the longer path of each), fixed here
    // so that the cascades can live in registers: the first 2x stage's up- and down-sampler,
    // then the second's; and mono's, which hold both.
    constexpr size_t sectionsUp1 = 4, sectionsDown1 = 3, sectionsUp2 = 3, sectionsDown2 = 2;
    constexpr size_t sectionsMono1 = std::max (sectionsUp1, sectionsDown1), sectionsMono2 = std::max (sectionsUp2, sectionsDown2);

    /** How many sections of each stage's cascades run in an iteration. */
    template <size_t inFirst, size_t inSecond>
    struct Sections
    {
        static constexpr size_t first = inFirst, second = inSecond;
    };

    /** Mono shapes this many frames' oversampled samples at a time. */
    constexpr size_t monoChunk = 8;

    /** In mono, how many iterations a frame takes from one stage to the other. */
    constexpr size_t monoStagesApart = 2;
}

//==============================================================================
struct TubeOversampler::Cascades
{
    /** One 2x stage. Lanes: channel 0 and 1 of the direct path, then of the delayed path. */
    struct Stage
    {
        LaneCascades up, down;
        Vector delayDown = O::zero();   // the delayed path's last output, per channel
    };

    std::array<Stage, 2> stages;

    /** For mono, each stage's down-sampler in lanes 0 and 1 (direct and delayed path) and its
        up-sampler in lanes 2 and 3: the first channel's states, taken from the stereo stages when
        mono blocks begin and given back when a stereo block comes.
    */
    std::array<LaneCascades, 2> mono;

    /** For mono, each stage's last output going down; lane 1 holds the delayed path's. */
    Vector monoLastDown[2] { O::zero(), O::zero() };

    /** What mono's lanes held before a block, and after their last frame: kept here, in memory,
        so that the registers are left to the filters' states.
    */
    struct MonoStateCopies
    {
        Vector firstBefore[sectionsMono1], secondBefore[sectionsMono2];
        Vector firstUpAfter[sectionsMono1], secondUpAfter[sectionsMono2], secondDownAfter[sectionsMono2];
    };

    MonoStateCopies monoCopies;
};

//==============================================================================
TubeOversampler::TubeOversampler() : cascades (std::make_unique<Cascades>())
{
    auto& stages = cascades->stages;

    // The framework's maximum-quality settings for each 2x stage: a narrower transition and a
    // deeper stopband for the first stage, whose images lie closest to the audio band.
    const std::array<size_t, 2> sectionsUp { sectionsUp1, sectionsUp2 }, sectionsDown { sectionsDown1, sectionsDown2 };

    for (size_t n = 0; n < stages.size(); ++n)
    {
        const auto transitionUp = 0.10f * (n == 0 ? 0.5f : 1.0f);
        const auto transitionDown = 0.12f * (n == 0 ? 0.5f : 1.0f);
        const auto stopbandUp = -90.0f + 10.0f * (float) n;
        const auto stopbandDown = -75.0f + 10.0f * (float) n;

        const auto up = designPaths (transitionUp, stopbandUp), down = designPaths (transitionDown, stopbandDown);
        stages[n].up = bothPathsOfBothChannels (up, sectionsUp[n]);
        stages[n].down = bothPathsOfBothChannels (down, sectionsDown[n]);
        cascades->mono[n] = LaneCascades ({ down.direct, down.delayed, up.direct, up.delayed },
                                          std::max (sectionsUp[n], sectionsDown[n]));
    }
}

TubeOversampler::~TubeOversampler() = default;

void TubeOversampler::prepare (size_t maxBlockSize)
{
    constexpr size_t maxChannels = 2;
    frames1x.assign (maxBlockSize * maxChannels, 0.0f);
    frames4x.assign (maxBlockSize * maxChannels * factor, 0.0f);
    reset();
}

void TubeOversampler::reset() noexcept
{
    auto& stages = cascades->stages;

    for (auto& stage : stages)
    {
        stage.up.reset();
        stage.down.reset();
        stage.delayDown = O::zero();
    }

    monoLayoutHeld = false;
}

void TubeOversampler::process (juce::dsp::AudioBlock<float>& block, SampleFunction atFourTimesRate) noexcept
{
    const auto numChannels = block.getNumChannels(), numFrames = block.getNumSamples();
    jassert (numChannels >= 1 && numChannels <= 2 && numFrames * numChannels <= frames1x.size());

    if (numFrames == 0)
        return;

    if (numChannels == 1)
    {
        if (! monoLayoutHeld)
            takeMonoStates();

        monoLayoutHeld = true;
        processMono (block.getChannelPointer (0), numFrames, atFourTimesRate);
    }
    else
    {
        if (monoLayoutHeld)
            giveBackMonoStates();

        monoLayoutHeld = false;
        processStereo (block, atFourTimesRate);
    }

    clearNonFiniteAndSnapToZero();
}

void TubeOversampler::processStereo (juce::dsp::AudioBlock<float>& block, SampleFunction atFourTimesRate) noexcept
{
    constexpr size_t numChannels = 2;
    const auto numFrames = block.getNumSamples();

    for (size_t channel = 0; channel < numChannels; ++channel)
        for (size_t i = 0; i < numFrames; ++i)
            frames1x[i * numChannels + channel] = block.getSample ((int) channel, (int) i);

    upsampleStereo (numFrames);
    atFourTimesRate (frames4x.data(), numFrames * numChannels * factor);
    downsampleStereo (numFrames);

    for (size_t channel = 0; channel < numChannels; ++channel)
        for (size_t i = 0; i < numFrames; ++i)
            block.setSample ((int) channel, (int) i, frames1x[i * numChannels + channel]);
}

// Going up, both paths of a stage take the same input; the direct path gives the even output
// frame, the delayed path the odd one. The first stage runs a frame ahead of the second.
void TubeOversampler::upsampleStereo (size_t numFrames) noexcept
{
    auto& stages = cascades->stages;

    const auto* in = frames1x.data();
    auto* out = frames4x.data();

    LaneCascades::InRegisters<sectionsUp1> first (stages[0].up);
    LaneCascades::InRegisters<sectionsUp2> second (stages[1].up);

    const auto firstStage = [&] (size_t i)
    {
        const auto frame = O::loadLowerPair (in + 2 * i);
        return first.process (O::lowerHalves (frame, frame));   // (L, R) even, (L, R) odd
    };

    auto twice = firstStage (0);

    for (size_t i = 0; i < numFrames; ++i)
    {
        const auto next = i + 1 < numFrames ? firstStage (i + 1) : twice;
        O::store (out + 8 * i, second.process (O::lowerHalves (twice, twice)));
        O::store (out + 8 * i + 4, second.process (O::upperHalves (twice, twice)));
        twice = next;
    }
}

// Going down, the even input frame goes through a stage's direct path and the odd one through
// its delayed path; each output is the mean of the direct path's output and the delayed path's
// previous one. The second stage runs a frame ahead of the first.
void TubeOversampler::downsampleStereo (size_t numFrames) noexcept
{
    auto& stages = cascades->stages;

    const auto* in = frames4x.data();
    auto* out = frames1x.data();
    auto delay2 = stages[1].delayDown, delay1 = stages[0].delayDown;

    {
        LaneCascades::InRegisters<sectionsDown2> second (stages[1].down);
        LaneCascades::InRegisters<sectionsDown1> first (stages[0].down);

        const auto secondStage = [&] (size_t i)
        {
            const auto even = meanWithDelayed (second.process (O::load (in + 8 * i)), delay2);
            const auto odd = meanWithDelayed (second.process (O::load (in + 8 * i + 4)), delay2);
            return O::lowerHalves (even, odd);
        };

        auto twice = secondStage (0);

        for (size_t i = 0; i < numFrames; ++i)
        {
            const auto next = i + 1 < numFrames ? secondStage (i + 1) : twice;
            O::storeLowerPair (out + 2 * i, meanWithDelayed (first.process (twice), delay1));
            twice = next;
        }
    }

    stages[1].delayDown = delay2;
    stages[0].delayDown = delay1;
}

// Mono runs each stage's down-sampler in lanes 0 and 1 and its up-sampler in lanes 2 and 3, the
// down-sampler lag frames behind. Going up, iteration t takes frame t through the first stage
// and frame t - stagesApart through the second; going down, frame t - lag through the second
// stage and frame t - lag - stagesApart through the first. When a chunk of frames is up it is
// shaped, and the down-sampler reaches its first frame in the next iteration. A stage's lanes
// going one way wait for nothing the other way needs within stagesApart iterations, so the two
// directions' chains overlap. The lanes are ordered so that each stage's input is one shuffle
// of what the other direction and the oversampled frames give it.
//
// In the iterations at either end of the block, lanes that have no frame yet, or none left, run
// on zeros all the same, which costs less than holding them still at every step: each stage's
// lanes going one way take back the state they had before the block when their first frame
// comes, and the state they had after their last frame once the block is done.
void TubeOversampler::processMono (float* samples, size_t numFrames, SampleFunction atFourTimesRate) noexcept
{
    constexpr size_t apart = monoStagesApart, lag = monoChunk + apart;
    auto* oversampled = frames4x.data();
    auto lastDown1 = cascades->monoLastDown[0], lastDown2 = cascades->monoLastDown[1];

    {
        LaneCascades::InRegisters<sectionsMono1> first (cascades->mono[0]);
        LaneCascades::InRegisters<sectionsMono2> second (cascades->mono[1]);

        // The first stage's outputs (down direct, down delayed, up even, up odd) and the second
        // stage's outputs going down (even, even, odd, odd) of the last stagesApart iterations,
        // by iteration modulo stagesApart.
        Vector upTwice[apart] {}, downTwice[apart] {};

        // Sections is how many of each stage's sections run: all of them; once only the
        // down-sampler has frames left, as many as it has (the others pass a lane's input on);
        // none while a stage has no frame either way.
        const auto iteration = [&] (size_t t, auto atEitherEnd, auto sections)
        {
            constexpr bool atAnEnd = decltype (atEitherEnd)::value;
            constexpr size_t sectionsFirst = decltype (sections)::first, sectionsSecond = decltype (sections)::second;
            const auto upFirst = t < numFrames, upSecond = t >= apart && t < numFrames + apart;
            const auto downSecond = t >= lag && t < numFrames + lag;
            const auto downFirst = t >= lag + apart && t < numFrames + lag + apart;
            auto& upEarlier = upTwice[t % apart];
            auto& downEarlier = downTwice[t % apart];

            // Lanes: the second stage's even and odd output going down, then frame t twice.
            const auto x = (! atAnEnd || upFirst) ? O::loadFirst (samples + t) : O::zero();
            const auto firstOut = first.process<sectionsFirst> (O::pick<0, 2, 0, 0> (downEarlier, x));

            if (! atAnEnd || downFirst)
            {
                const auto y = meanOf (firstOut, O::broadcast<1> (lastDown1));
                O::storeFirst (samples + t - lag - apart, y);
                lastDown1 = firstOut;
            }

            // Lanes: an oversampled frame's even and odd sample, then the first stage's output.
            const auto four = (! atAnEnd || downSecond) ? O::load (oversampled + factor * (t - lag)) : O::zero();
            const auto even = second.process<sectionsSecond> (O::pick<0, 1, 2, 2> (four, upEarlier));
            const auto odd = second.process<sectionsSecond> (O::pick<2, 3, 3, 3> (four, upEarlier));

            if (! atAnEnd || upSecond)
                O::store (oversampled + factor * (t - apart), O::upperHalves (even, odd));

            if (! atAnEnd || downSecond)
            {
                // Each direct path's output with the delayed path's output before it.
                const auto direct = O::pick<0, 0, 0, 0> (even, odd);
                const auto delayedBefore = O::pick<1, 1, 1, 1> (lastDown2, even);
                downEarlier = meanOf (direct, delayedBefore);
                lastDown2 = odd;
            }

            upEarlier = firstOut;

            // Shape a chunk once its last frame is up.
            if (upSecond)
            {
                const auto framesUp = t - apart + 1;

                if (framesUp % monoChunk == 0 || framesUp == numFrames)
                {
                    const auto chunkStart = (framesUp - 1) / monoChunk * monoChunk;
                    atFourTimesRate (oversampled + factor * chunkStart, factor * (framesUp - chunkStart));
                }
            }
        };

        // Where each stage's lanes going either way start and finish.
        const auto up = O::lanes (false, false, true, true), down = O::lanes (true, true, false, false);
        auto& copies = cascades->monoCopies;
        first.copyStatesTo (copies.firstBefore);
        second.copyStatesTo (copies.secondBefore);

        // Inlined, as the steady iterations are: called, it would take the filters' states out of
        // the registers for the whole block.
        const auto iterationAtAnEnd = [&] (size_t t, auto sections) __attribute__ ((always_inline))
        {
            if (t == apart)              second.takeLanes (copies.secondBefore, up);
            if (t == lag)                second.takeLanes (copies.secondBefore, down);
            if (t == lag + apart)        first.takeLanes (copies.firstBefore, down);
            if (t == numFrames)          first.copyStatesTo (copies.firstUpAfter);
            if (t == numFrames + apart)  second.copyStatesTo (copies.secondUpAfter);
            if (t == numFrames + lag)    second.copyStatesTo (copies.secondDownAfter);

            iteration (t, std::true_type{}, sections);
        };

        const auto end = numFrames + lag + apart;
        size_t t = 0;

        for (; t < apart; ++t)                // the second stage has no frame yet
            iterationAtAnEnd (t, Sections<sectionsMono1, 0>{});

        for (; t < juce::jmin (lag + apart + 1, end); ++t)   // the last lanes start at lag + apart
            iterationAtAnEnd (t, Sections<sectionsMono1, sectionsMono2>{});

        for (; t < numFrames; ++t)
            iteration (t, std::false_type{}, Sections<sectionsMono1, sectionsMono2>{});

        for (; t < numFrames + apart; ++t)    // the first stage is all up
            iterationAtAnEnd (t, Sections<sectionsDown1, sectionsMono2>{});

        for (; t < numFrames + lag; ++t)      // both are
            iterationAtAnEnd (t, Sections<sectionsDown1, sectionsDown2>{});

        for (; t < end; ++t)                  // the second stage has no frame left
            iterationAtAnEnd (t, Sections<sectionsDown1, 0>{});

        first.takeLanes (copies.firstUpAfter, up);
        second.takeLanes (copies.secondUpAfter, up);
        second.takeLanes (copies.secondDownAfter, down);
    }

    cascades->monoLastDown[0] = lastDown1;
    cascades->monoLastDown[1] = lastDown2;
}

// The stereo stages' lanes are channel 0 and 1 of the direct path, then of the delayed path;
// mono's are the first channel's direct and delayed path going down, then going up.
void TubeOversampler::takeMonoStates() noexcept
{
    auto& stages = cascades->stages;

    const auto stateOf = [] (const LaneCascades& c, size_t k) { return k < c.size() ? c.getState (k) : O::zero(); };

    for (size_t n = 0; n < stages.size(); ++n)
    {
        auto& mono = cascades->mono[n];
        const auto& stage = stages[n];

        for (size_t k = 0; k < mono.size(); ++k)
            mono.setState (k, O::pick<0, 2, 0, 2> (stateOf (stage.down, k), stateOf (stage.up, k)));

        cascades->monoLastDown[n] = O::broadcast<0> (stage.delayDown);
    }
}

void TubeOversampler::giveBackMonoStates() noexcept
{
    auto& stages = cascades->stages;
    const auto firstChannel = O::lanes (true, false, true, false);

    for (size_t n = 0; n < stages.size(); ++n)
    {
        const auto& mono = cascades->mono[n];
        auto& stage = stages[n];

        for (size_t k = 0; k < mono.size(); ++k)
        {
            const auto both = mono.getState (k);

            if (k < stage.down.size())
                stage.down.setState (k, O::select (firstChannel, O::pick<0, 0, 1, 1> (both, both), stage.down.getState (k)));

            if (k < stage.up.size())
                stage.up.setState (k, O::select (firstChannel, O::pick<2, 2, 3, 3> (both, both), stage.up.getState (k)));
        }

        stage.delayDown = O::withFirstOf (stage.delayDown, O::broadcast<1> (cascades->monoLastDown[n]));
    }
}

// What the framework's filters do at the end of each block; and a NaN or infinity must not
// outlive its block in the delayed outputs either. Only the layout in use holds live states.
void TubeOversampler::clearNonFiniteAndSnapToZero() noexcept
{
    if (monoLayoutHeld)
    {
        for (auto& mono : cascades->mono)
            mono.snapToZero();

        for (auto& last : cascades->monoLastDown)
            last = simd::finiteOrZero<O> (last);

        return;
    }

    for (auto& stage : cascades->stages)
    {
        stage.up.snapToZero();
        stage.down.snapToZero();
        stage.delayDown = simd::finiteOrZero<O> (stage.delayDown);
    }
}

} // namespace kelvaro
