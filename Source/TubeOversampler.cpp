#include "TubeOversampler.h"

#include <algorithm>
#include <type_traits>

namespace kelvaro
{

namespace
{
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

    /** Zero where a lane is NaN or infinite. */
    __m128 finiteOrZero (__m128 v) noexcept
    {
        return _mm_and_ps (v, _mm_cmpeq_ps (_mm_sub_ps (v, v), _mm_setzero_ps()));
    }

    /** Lanes 0 and 2 of a, then of b, interleaved: a0, b0, a2, b2. */
    __m128 firstChannelLanesOf (__m128 a, __m128 b) noexcept
    {
        return _mm_movelh_ps (_mm_unpacklo_ps (a, b), _mm_unpackhi_ps (a, b));
    }

    /** v with lanes 0 and 2 replaced by those of from. */
    __m128 withFirstChannelOf (__m128 v, __m128 from) noexcept
    {
        const auto firstChannel = _mm_castsi128_ps (_mm_setr_epi32 (-1, 0, -1, 0));
        return _mm_or_ps (_mm_and_ps (firstChannel, from), _mm_andnot_ps (firstChannel, v));
    }

    /** A mask of the lanes of the first channel, the second, both or neither. */
    __m128 channelLanes (bool first, bool second) noexcept
    {
        const int a = first ? -1 : 0, b = second ? -1 : 0;
        return _mm_castsi128_ps (_mm_setr_epi32 (a, b, a, b));
    }

    /** Going down, a stage's output is the mean of its direct path's output (lanes 0 and 1) and
        its delayed path's previous output, which delay holds; delay then takes the delayed
        path's new output (lanes 2 and 3).
    */
    __m128 meanWithDelayed (__m128 v, __m128& delay) noexcept
    {
        const auto y = _mm_mul_ps (_mm_add_ps (delay, v), _mm_set1_ps (0.5f));
        delay = _mm_movehl_ps (v, v);
        return y;
    }

    // The section counts of the maximum-quality designs (the longer path of each), fixed here
    // so that the cascades can live in registers: the first 2x stage's up- and down-sampler,
    // then the second's; and mono's, which hold both.
    constexpr size_t sectionsUp1 = 4, sectionsDown1 = 3, sectionsUp2 = 3, sectionsDown2 = 2;
    constexpr size_t sectionsMono1 = std::max (sectionsUp1, sectionsDown1), sectionsMono2 = std::max (sectionsUp2, sectionsDown2);

    /** Mono shapes this many frames' oversampled samples at a time. */
    constexpr size_t monoChunk = 8;

    /** In mono, how many iterations a frame takes from one stage to the other. */
    constexpr size_t monoStagesApart = 2;
}

//==============================================================================
LaneCascades::LaneCascades (const std::array<std::vector<float>, 4>& lanes, size_t numSections)
{
    jassert (std::all_of (lanes.begin(), lanes.end(), [numSections] (const auto& lane) { return lane.size() <= numSections; }));

    const auto coefficient = [&] (size_t lane, size_t k) { return k < lanes[lane].size() ? lanes[lane][k] : 1.0f; };

    for (size_t k = 0; k < numSections; ++k)
        sections.push_back ({ _mm_setr_ps (coefficient (0, k), coefficient (1, k), coefficient (2, k), coefficient (3, k)),
                              _mm_setzero_ps() });
}

void LaneCascades::reset() noexcept
{
    for (auto& s : sections)
        s.state = _mm_setzero_ps();
}

void LaneCascades::snapToZero() noexcept
{
    const auto below = _mm_set1_ps (-1.0e-8f), above = _mm_set1_ps (1.0e-8f);

    for (auto& s : sections)
        s.state = _mm_and_ps (s.state, _mm_or_ps (_mm_cmplt_ps (s.state, below), _mm_cmpgt_ps (s.state, above)));
}

//==============================================================================
TubeOversampler::TubeOversampler()
{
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
        monoCascades[n] = LaneCascades ({ up.direct, down.direct, up.delayed, down.delayed },
                                        std::max (sectionsUp[n], sectionsDown[n]));
    }
}

void TubeOversampler::prepare (size_t maxBlockSize)
{
    constexpr size_t maxChannels = 2;
    frames1x.assign (maxBlockSize * maxChannels, 0.0f);
    frames4x.assign (maxBlockSize * maxChannels * factor, 0.0f);
    reset();
}

void TubeOversampler::reset() noexcept
{
    for (auto& stage : stages)
    {
        stage.up.reset();
        stage.down.reset();
        stage.delayDown = _mm_setzero_ps();
    }
}

void TubeOversampler::process (juce::dsp::AudioBlock<float>& block, SampleFunction atFourTimesRate) noexcept
{
    const auto numChannels = block.getNumChannels(), numFrames = block.getNumSamples();
    jassert (numChannels >= 1 && numChannels <= 2 && numFrames * numChannels <= frames1x.size());

    if (numFrames == 0)
        return;

    if (numChannels == 1)
        processMono (block.getChannelPointer (0), numFrames, atFourTimesRate);
    else
        processStereo (block, atFourTimesRate);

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
    const auto* in = frames1x.data();
    auto* out = frames4x.data();

    LaneCascades::InRegisters<sectionsUp1> first (stages[0].up);
    LaneCascades::InRegisters<sectionsUp2> second (stages[1].up);

    const auto firstStage = [&] (size_t i)
    {
        const auto frame = _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (in + 2 * i));
        return first.process (_mm_movelh_ps (frame, frame));   // (L, R) even, (L, R) odd
    };

    auto twice = firstStage (0);

    for (size_t i = 0; i < numFrames; ++i)
    {
        const auto next = i + 1 < numFrames ? firstStage (i + 1) : twice;
        _mm_storeu_ps (out + 8 * i, second.process (_mm_movelh_ps (twice, twice)));
        _mm_storeu_ps (out + 8 * i + 4, second.process (_mm_movehl_ps (twice, twice)));
        twice = next;
    }
}

// Going down, the even input frame goes through a stage's direct path and the odd one through
// its delayed path; each output is the mean of the direct path's output and the delayed path's
// previous one. The second stage runs a frame ahead of the first.
void TubeOversampler::downsampleStereo (size_t numFrames) noexcept
{
    const auto* in = frames4x.data();
    auto* out = frames1x.data();
    auto delay2 = stages[1].delayDown, delay1 = stages[0].delayDown;

    {
        LaneCascades::InRegisters<sectionsDown2> second (stages[1].down);
        LaneCascades::InRegisters<sectionsDown1> first (stages[0].down);

        const auto secondStage = [&] (size_t i)
        {
            const auto even = meanWithDelayed (second.process (_mm_loadu_ps (in + 8 * i)), delay2);
            const auto odd = meanWithDelayed (second.process (_mm_loadu_ps (in + 8 * i + 4)), delay2);
            return _mm_movelh_ps (even, odd);
        };

        auto twice = secondStage (0);

        for (size_t i = 0; i < numFrames; ++i)
        {
            const auto next = i + 1 < numFrames ? secondStage (i + 1) : twice;
            _mm_storel_pi (reinterpret_cast<__m64*> (out + 2 * i), meanWithDelayed (first.process (twice), delay1));
            twice = next;
        }
    }

    stages[1].delayDown = delay2;
    stages[0].delayDown = delay1;
}

// Mono runs the up-sampler in the first channel's lanes and the down-sampler in the second's,
// lag frames behind. Going up, iteration t takes frame t through the first stage and frame
// t - stagesApart through the second; going down, frame t - lag through the second stage and
// frame t - lag - stagesApart through the first. When a chunk of frames is up it is shaped, and
// the down-sampler reaches its first frame in the next iteration. A stage's lanes going one way
// wait for nothing the other way needs within stagesApart iterations, so the two directions'
// chains overlap. The iterations at either end, where only one direction has a frame, move only
// that direction's lanes.
void TubeOversampler::processMono (float* samples, size_t numFrames, SampleFunction atFourTimesRate) noexcept
{
    constexpr size_t apart = monoStagesApart, lag = monoChunk + apart;
    auto* oversampled = frames4x.data();

    takeMonoStates();

    // The delayed paths' last outputs going down, the first channel's moved to lane 1.
    const auto inLaneOne = [] (__m128 delay) { return _mm_shuffle_ps (delay, delay, _MM_SHUFFLE (0, 0, 0, 0)); };
    auto delay1 = inLaneOne (stages[0].delayDown), delay2 = inLaneOne (stages[1].delayDown);

    {
        LaneCascades::InRegisters<sectionsMono1> first (monoCascades[0]);
        LaneCascades::InRegisters<sectionsMono2> second (monoCascades[1]);

        // The first stage's outputs going up (even, -, odd, -) and the second stage's going down
        // (even, odd, -, -) of the last stagesApart iterations, by iteration modulo stagesApart.
        __m128 upTwice[apart] {}, downTwice[apart] {};

        const auto iteration = [&] (size_t t, auto atEitherEnd)
        {
            constexpr bool masked = decltype (atEitherEnd)::value;
            const auto upFirst = t < numFrames, upSecond = t >= apart && t < numFrames + apart;
            const auto downSecond = t >= lag && t < numFrames + lag;
            const auto downFirst = t >= lag + apart && t < numFrames + lag + apart;
            auto& upEarlier = upTwice[t % apart];
            auto& downEarlier = downTwice[t % apart];

            const auto x = (! masked || upFirst) ? samples[t] : 0.0f;
            const auto firstIn = _mm_unpacklo_ps (_mm_set1_ps (x), downEarlier);
            const auto firstOut = masked ? first.process (firstIn, channelLanes (upFirst, downFirst))
                                         : first.process (firstIn);

            if (! masked || downFirst)
            {
                const auto y = meanWithDelayed (firstOut, delay1);
                _mm_store_ss (samples + t - lag - apart, _mm_shuffle_ps (y, y, _MM_SHUFFLE (1, 1, 1, 1)));
            }

            const auto four = (! masked || downSecond) ? _mm_loadu_ps (oversampled + factor * (t - lag)) : _mm_setzero_ps();
            const auto evenIn = _mm_unpacklo_ps (_mm_shuffle_ps (upEarlier, upEarlier, _MM_SHUFFLE (0, 0, 0, 0)), four);
            const auto oddIn = _mm_unpackhi_ps (_mm_shuffle_ps (upEarlier, upEarlier, _MM_SHUFFLE (2, 2, 2, 2)), four);
            const auto secondLanes = channelLanes (upSecond, downSecond);
            const auto even = masked ? second.process (evenIn, secondLanes) : second.process (evenIn);
            const auto odd = masked ? second.process (oddIn, secondLanes) : second.process (oddIn);

            if (! masked || upSecond)
                _mm_storeu_ps (oversampled + factor * (t - apart), _mm_shuffle_ps (even, odd, _MM_SHUFFLE (2, 0, 2, 0)));

            if (! masked || downSecond)
            {
                const auto evenDown = meanWithDelayed (even, delay2);
                const auto oddDown = meanWithDelayed (odd, delay2);
                const auto both = _mm_unpacklo_ps (evenDown, oddDown);
                downEarlier = _mm_movehl_ps (both, both);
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

        const auto end = numFrames + lag + apart;
        size_t t = 0;

        for (; t < juce::jmin (lag + apart, end); ++t)
            iteration (t, std::true_type{});

        for (; t < numFrames; ++t)
            iteration (t, std::false_type{});

        for (; t < end; ++t)
            iteration (t, std::true_type{});
    }

    const auto backFromLaneOne = [] (__m128 stereo, __m128 delay)
    {
        return _mm_move_ss (stereo, _mm_shuffle_ps (delay, delay, _MM_SHUFFLE (1, 1, 1, 1)));
    };

    stages[0].delayDown = backFromLaneOne (stages[0].delayDown, delay1);
    stages[1].delayDown = backFromLaneOne (stages[1].delayDown, delay2);
    giveBackMonoStates();
}

void TubeOversampler::takeMonoStates() noexcept
{
    const auto stateOf = [] (const LaneCascades& c, size_t k) { return k < c.size() ? c.getState (k) : _mm_setzero_ps(); };

    for (size_t n = 0; n < stages.size(); ++n)
    {
        auto& mono = monoCascades[n];
        const auto& stage = stages[n];

        for (size_t k = 0; k < mono.size(); ++k)
            mono.setState (k, firstChannelLanesOf (stateOf (stage.up, k), stateOf (stage.down, k)));
    }
}

void TubeOversampler::giveBackMonoStates() noexcept
{
    for (size_t n = 0; n < stages.size(); ++n)
    {
        const auto& mono = monoCascades[n];
        auto& stage = stages[n];

        for (size_t k = 0; k < mono.size(); ++k)
        {
            const auto both = mono.getState (k);

            if (k < stage.up.size())
                stage.up.setState (k, withFirstChannelOf (stage.up.getState (k), both));

            if (k < stage.down.size())
                stage.down.setState (k, withFirstChannelOf (stage.down.getState (k), _mm_shuffle_ps (both, both, _MM_SHUFFLE (3, 3, 1, 1))));
        }
    }
}

// What the framework's filters do at the end of each block; and a NaN or infinity must not
// outlive its block in the delayed outputs either.
void TubeOversampler::clearNonFiniteAndSnapToZero() noexcept
{
    for (auto& stage : stages)
    {
        stage.up.snapToZero();
        stage.down.snapToZero();
        stage.delayDown = finiteOrZero (stage.delayDown);
    }
}

} // namespace kelvaro
