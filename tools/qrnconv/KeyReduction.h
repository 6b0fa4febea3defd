// SPDX-License-Identifier: MIT
#pragma once
// The keys of one baked animation channel (a translation or a rotation),
// reduced while the samples arrive.
//
// Reduction is greedy: a sample is dropped when the straight path from the
// last kept key to a later sample passes within the tolerance of it and of
// every sample dropped since that key, with the interpolation glTF players
// use (linear for translations, spherical linear for rotations). The test
// is made without the dropped samples: each of them narrows, per
// coordinate, the interval of slopes the path from the last kept key may
// take (a translation's coordinates are its offset from that key, a
// rotation's the rotation vector of its turn from it), and a later sample
// extends the run when its own slope lies inside every interval. A channel
// therefore holds only its kept keys, the newest sample and three intervals,
// so a box that rests costs two keys and a few bytes however long the bake
// runs.
//
// Why the rotation test holds: along the slerp from the kept key the
// rotation vector of the turn from that key grows linearly, and the turn
// between two rotations is at most the distance between their rotation
// vectors (the exponential map of the rotations does not stretch
// distances), so a rotation vector within Tolerance in each coordinate
// means a turn of at most sqrt(3) Tolerance. A run ends before the turn
// from its first key reaches kLongestRunTurn, where the shortest path
// between two keys could change sides.

#include <cstddef>
#include <utility>
#include <vector>

namespace qrnconv {

class TKeyChannel {
  public:
    enum class TKind {
        Translation, // x, y, z
        Rotation,    // unit quaternion x, y, z, w
    };

    // A run of a rotation channel ends before its turn from its first key
    // reaches this angle (radians).
    static constexpr double kLongestRunTurn = 1.5;

    // Reduce false keeps every sample. Tolerance (>= 0) is per coordinate:
    // scene units for a translation, radians of the rotation vector for a
    // rotation.
    TKeyChannel(TKind Kind, bool Reduce, double Tolerance);

    // The sample at Time (seconds, greater than the last sample's time) of
    // Width() floats. A rotation is kept with the sign that puts it in the
    // half of the quaternion sphere of the key before it, so that players
    // that take the path the keys name and players that take the shortest
    // one turn the same way.
    void Add(float Time, const float* Value);
    // Keeps the newest sample: the last key is always the last sample.
    void Finish();
    // Room for Keys keys (a channel that keeps every sample knows how many).
    void Reserve(size_t Keys) {
        FTimes.reserve(Keys);
        FValues.reserve(Keys * Width());
    }

    size_t Width() const { return FKind == TKind::Rotation ? 4 : 3; }
    // The kept keys (after Finish): their times and Width() floats each.
    const std::vector<float>& Times() const { return FTimes; }
    const std::vector<float>& Values() const { return FValues; }
    size_t KeyCount() const { return FTimes.size(); }
    // Hands the kept keys over; the channel holds none afterwards.
    std::vector<float> TakeTimes() { return std::exchange(FTimes, {}); }
    std::vector<float> TakeValues() { return std::exchange(FValues, {}); }

  private:
    // The sample's coordinates relative to the last kept key (see above).
    void Offset(const float* Value, double Out[3]) const;
    void Keep(float Time, const float* Value);
    void OpenWindow();

    TKind FKind;
    bool FReduce;
    double FTolerance;
    std::vector<float> FTimes, FValues;

    // The newest sample, not yet decided on, its offset from the last kept
    // key, and the slopes a path from that key may take to pass within the
    // tolerance of every sample dropped since it.
    bool FHasPending = false;
    float FPendingTime = 0;
    float FPending[4] = {0, 0, 0, 0};
    double FPendingOffset[3] = {0, 0, 0};
    double FLow[3] = {0, 0, 0}, FHigh[3] = {0, 0, 0};
};

} // namespace qrnconv
