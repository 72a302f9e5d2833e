#pragma once

// The tube oversampler's allpass cascades in vector lanes. Private to TubeOversampler.cpp.

#include "SseOps.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <vector>

namespace kelvaro::simd
{
namespace
{
    /** Four cascades of first-order allpass sections (out = a in + s; s = in - a out), one in
        each lane of a vector, stepped together.

        Each lane computes exactly what a scalar cascade with its coefficients computes. A lane
        with fewer sections than the cascade has is padded with pass-through sections (a = 1 and
        a state that stays 0, so out = in exactly).
    */
    class LaneCascades
    {
    public:
        using O = SseFloats;
        using Vector = O::Vector;

        LaneCascades() = default;

        /** Cascades of numSections sections; no lane may have more coefficients than that. */
        LaneCascades (const std::array<std::vector<float>, 4>& lanes, size_t numSections)
        {
            jassert (std::all_of (lanes.begin(), lanes.end(), [numSections] (const auto& lane) { return lane.size() <= numSections; }));

            const auto coefficient = [&] (size_t lane, size_t k) { return k < lanes[lane].size() ? lanes[lane][k] : 1.0f; };

            for (size_t k = 0; k < numSections; ++k)
                sections.push_back ({ O::setLanes (coefficient (0, k), coefficient (1, k), coefficient (2, k), coefficient (3, k)),
                                      O::zero() });
        }

        void reset() noexcept
        {
            for (auto& s : sections)
                s.state = O::zero();
        }

        /** What the framework's filters do at the end of each block: state values smaller than
            1e-8, and any NaN, become zero.
        */
        void snapToZero() noexcept
        {
            const auto below = O::set (-1.0e-8f), above = O::set (1.0e-8f);

            for (auto& s : sections)
                s.state = O::keepWhere (O::either (O::less (s.state, below), O::greater (s.state, above)), s.state);
        }

        /** The cascades with their N sections' coefficients and states held in local variables
            (registers) while it lives; it writes the states back when it goes. N must be the
            number of sections.
        */
        template <size_t N>
        class InRegisters
        {
        public:
            explicit InRegisters (LaneCascades& c) noexcept : cascades (c)
            {
                jassert (c.sections.size() == N);

                for (size_t k = 0; k < N; ++k)
                {
                    alpha[k] = c.sections[k].alpha;
                    state[k] = c.sections[k].state;
                }
            }

            ~InRegisters()
            {
                for (size_t k = 0; k < N; ++k)
                    cascades.sections[k].state = state[k];
            }

            /** One step: v holds each lane's input; returns each lane's output. Only the first
                count sections run: right where the lanes in use have no more.
            */
            template <size_t count = N>
            Vector process (Vector v) noexcept
            {
                static_assert (count <= N);

                for (size_t k = 0; k < count; ++k)
                    v = section (alpha[k], state[k], v);

                return v;
            }

            /** Copies the sections' states, one vector each, to `to`. */
            void copyStatesTo (Vector* to) const noexcept
            {
                for (size_t k = 0; k < N; ++k)
                    to[k] = state[k];
            }

            /** Sets the states of the lanes set in `lanes` to those in `from`, one vector per
                section.
            */
            void takeLanes (const Vector* from, O::Mask lanes) noexcept
            {
                for (size_t k = 0; k < N; ++k)
                    state[k] = O::select (lanes, from[k], state[k]);
            }

        private:
            /** One first-order allpass section: returns its output for v and moves its state on. */
            static Vector section (Vector a, Vector& s, Vector v) noexcept
            {
                const auto out = O::add (O::mul (a, v), s);
                s = O::sub (v, O::mul (a, out));
                return out;
            }

            LaneCascades& cascades;
            Vector alpha[N], state[N];

            JUCE_DECLARE_NON_COPYABLE (InRegisters)
        };

        size_t size() const noexcept                          { return sections.size(); }
        Vector getState (size_t section) const noexcept       { return sections[section].state; }
        void setState (size_t section, Vector s) noexcept     { sections[section].state = s; }

    private:
        struct Section
        {
            Vector alpha, state;
        };

        std::vector<Section> sections;
    };
}
} // namespace kelvaro::simd
