// SPDX-License-Identifier: MIT
#include "tools/qrnconv/KeyReduction.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace qrnconv {

TKeyChannel::TKeyChannel(TKind Kind, bool Reduce, double Tolerance)
    : FKind(Kind), FReduce(Reduce), FTolerance(Tolerance) {
    if (!(Tolerance >= 0) || !std::isfinite(Tolerance))
        throw std::invalid_argument("a key tolerance must be a finite number of at least 0");
}

void TKeyChannel::OpenWindow() {
    for (int K = 0; K < 3; ++K) {
        FLow[K] = -std::numeric_limits<double>::infinity();
        FHigh[K] = std::numeric_limits<double>::infinity();
    }
}

void TKeyChannel::Keep(float Time, const float* Value) {
    FTimes.push_back(Time);
    FValues.insert(FValues.end(), Value, Value + Width());
}

void TKeyChannel::Offset(const float* Value, double Out[3]) const {
    const float* Key = FValues.data() + FValues.size() - Width();
    if (FKind == TKind::Translation) {
        for (int K = 0; K < 3; ++K)
            Out[K] = static_cast<double>(Value[K]) - Key[K];
        return;
    }
    // The turn from the key, conj(key) * value, as a rotation vector. The
    // value is in the key's half of the sphere, so W >= 0 and the angle is
    // at most pi.
    const double AX = -static_cast<double>(Key[0]), AY = -static_cast<double>(Key[1]),
                 AZ = -static_cast<double>(Key[2]), AW = Key[3];
    const double BX = Value[0], BY = Value[1], BZ = Value[2], BW = Value[3];
    const double X = AW * BX + BW * AX + (AY * BZ - AZ * BY);
    const double Y = AW * BY + BW * AY + (AZ * BX - AX * BZ);
    const double Z = AW * BZ + BW * AZ + (AX * BY - AY * BX);
    const double W = AW * BW - (AX * BX + AY * BY + AZ * BZ);
    const double Sine = std::sqrt(X * X + Y * Y + Z * Z);
    if (Sine == 0) {
        Out[0] = Out[1] = Out[2] = 0;
        return;
    }
    const double Scale = 2 * std::atan2(Sine, std::max(W, 0.0)) / Sine;
    Out[0] = X * Scale;
    Out[1] = Y * Scale;
    Out[2] = Z * Scale;
}

void TKeyChannel::Add(float Time, const float* In) {
    const float Last = FHasPending ? FPendingTime : (FTimes.empty() ? -INFINITY : FTimes.back());
    if (!(Time > Last)) throw std::invalid_argument("key times must increase");
    float Value[4] = {In[0], In[1], In[2], FKind == TKind::Rotation ? In[3] : 0.0f};
    // The sign that keeps the rotation in the half of the sphere of the key
    // before it (negating a quaternion is exact and names the same turn).
    const auto AlignToKey = [this](float* Q) {
        if (FKind != TKind::Rotation || FTimes.empty()) return;
        const float* Key = FValues.data() + FValues.size() - 4;
        const double Dot = static_cast<double>(Key[0]) * Q[0] + static_cast<double>(Key[1]) * Q[1] +
                           static_cast<double>(Key[2]) * Q[2] + static_cast<double>(Key[3]) * Q[3];
        if (Dot < 0)
            for (int K = 0; K < 4; ++K)
                Q[K] = -Q[K];
    };
    AlignToKey(Value);
    if (!FReduce || FTimes.empty()) {
        Keep(Time, Value);
        return;
    }
    double Off[3];
    Offset(Value, Off);
    if (FHasPending) {
        // The path from the kept key to this sample must pass within the
        // tolerance of the pending sample too, and of every one dropped
        // before it (the window).
        const double Start = FTimes.back();
        const double ToPending = FPendingTime - Start, ToThis = Time - Start;
        double Low[3], High[3];
        bool Fits = true;
        if (FKind == TKind::Rotation)
            Fits = std::sqrt(Off[0] * Off[0] + Off[1] * Off[1] + Off[2] * Off[2]) < kLongestRunTurn;
        for (int K = 0; K < 3 && Fits; ++K) {
            Low[K] = std::max(FLow[K], (FPendingOffset[K] - FTolerance) / ToPending);
            High[K] = std::min(FHigh[K], (FPendingOffset[K] + FTolerance) / ToPending);
            const double Slope = Off[K] / ToThis;
            Fits = Low[K] <= Slope && Slope <= High[K];
        }
        if (Fits) {
            // The pending sample is dropped; this one waits in its place.
            std::copy(Low, Low + 3, FLow);
            std::copy(High, High + 3, FHigh);
        } else {
            // The pending sample is needed: it becomes the key the next run
            // starts from, and this sample is measured from it.
            Keep(FPendingTime, FPending);
            AlignToKey(Value);
            Offset(Value, Off);
            OpenWindow();
        }
    } else {
        OpenWindow();
    }
    FHasPending = true;
    FPendingTime = Time;
    std::copy(Value, Value + 4, FPending);
    std::copy(Off, Off + 3, FPendingOffset);
}

void TKeyChannel::Finish() {
    if (FHasPending) Keep(FPendingTime, FPending);
    FHasPending = false;
}

} // namespace qrnconv
