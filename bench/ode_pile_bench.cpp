// Box piles of 10 to 2,000 boxes stepped through the ODE back-end, with the
// same piles stepped by a bare loop of ODE calls beside them. Prints steps per
// second for both, their ratio (the back-end's own cost: calls through the
// loaded table and moving every visual copy), and the largest pile at which
// tumbler_a's clock keeps real time: 400 steps per second of cadencer time.
// Drawing is not included.
//
//   ode_pile_bench [--quick]

#include "app/ode/ODEBackEnd.h"
#include "loader/GLFileQRN.h"
#include "platform/scene/BaseMesh.h"
#include "platform/scene/SceneObject.h"
#include "tests/support/OdeContacts.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kRealTimeStepsPerSecond = 400; // 1 / 0.0025 s
constexpr int kSettleSteps = 100;
constexpr int kWindowSteps = 100;
constexpr int kWindows = 5;

// One box of a pile: a body record and its box.
struct TPileBox {
    float X, Y, Z;
};

// N unit boxes in a brick pattern over a 40 x 40 ground box (the World body),
// about ten layers high, each layer 0.05 above the one below so that the pile
// settles in its first steps.
std::vector<TPileBox> PileLayout(int N) {
    const int Side = std::max(1, static_cast<int>(std::ceil(std::sqrt(N / 10.0))));
    std::vector<TPileBox> Boxes;
    for (int I = 0; I < N; ++I) {
        const int Layer = I / (Side * Side), InLayer = I % (Side * Side);
        const float Shift = (Layer % 2) * 0.5f;
        Boxes.push_back({(InLayer % Side - Side / 2.0f + Shift) * 1.02f,
                         (InLayer / Side - Side / 2.0f + Shift) * 1.02f, 1.05f + Layer * 1.05f});
    }
    return Boxes;
}

// The pile through the back-end, as the start-up sequence drives it: the
// World body with its box, then one body and box per pile box, each with a
// visual copy under a dummy cube; one step; then the clock's steps.
class TBackEndPile {
  public:
    explicit TBackEndPile(int N) {
        using namespace UQuarnUtilsA1;
        GLFileQRN::Bodys.clear();
        GLFileQRN::Geoms.clear();
        TQRN1Body Ground;
        Ground.Name = "World";
        GLFileQRN::Bodys.push_back(Ground);
        TQRN1Geom GroundBox;
        GroundBox.GeomType = 1;
        GroundBox.Size = {40, 40, 1};
        GLFileQRN::Geoms.push_back(GroundBox);
        for (const TPileBox& P : PileLayout(N)) {
            TQRN1Body B;
            B.Name = "Box";
            B.Position = {P.X, P.Y, P.Z};
            B.Size = {1, 1, 1};
            B.Orientation = {0, 0, 0, 1};
            B.Mass = 1;
            GLFileQRN::Bodys.push_back(B);
            TQRN1Geom G;
            G.GeomType = 1;
            G.BodyIndex = static_cast<int32_t>(GLFileQRN::Bodys.size() - 1);
            G.Size = {1, 1, 1};
            GLFileQRN::Geoms.push_back(G);
        }
        FBackEnd.Create();
        for (int I = 0; I < static_cast<int>(GLFileQRN::Bodys.size()); ++I) {
            FBackEnd.BeginBody(I);
            FBackEnd.AttachBox(I, I, I == 0 ? nullptr : &FDCODE1.AddNewChild<tumbler::TGLFreeForm>());
        }
        Step();
    }
    ~TBackEndPile() {
        FBackEnd.Destroy();
        FBackEnd.Release();
    }
    void Step() {
        dRandSetSeed(FSeed);
        FBackEnd.Step();
        FSeed = dRandGetSeed();
    }
    // Position of the last box.
    std::array<float, 3> LastBox() const {
        const tumbler::TMatrix4f M = FBackEnd.BoxMatrix(FBackEnd.BoxCount() - 1);
        return {M[3][0], M[3][1], M[3][2]};
    }

  private:
    unsigned long FSeed = 0;       // this pile's place in ODE's random sequence
    tumbler::TGLDummyCube FDCODE1; // before the back-end: the world goes first
    Unit1::TODEBackEnd FBackEnd;
};

// The same pile and the same calls, without the back-end.
class TBarePile {
  public:
    explicit TBarePile(int N) {
        dInitODE2(0);
        FWorld = dWorldCreate();
        FSpace = dHashSpaceCreate(nullptr);
        dSpaceSetCleanup(FSpace, 0);
        FGroup = dJointGroupCreate(0);
        dWorldSetGravity(FWorld, 0, 0, -0.55);
        dWorldSetCFM(FWorld, 1e-5);
        FGeoms.push_back(dCreateBox(FSpace, 40, 40, 1));
        dGeomSetBody(FGeoms[0], nullptr);
        for (const TPileBox& P : PileLayout(N)) {
            const dBodyID Body = dBodyCreate(FWorld);
            dBodySetPosition(Body, P.X, P.Y, P.Z);
            dMatrix3 R;
            dRSetIdentity(R);
            dBodySetRotation(Body, R);
            dMass M;
            dMassSetZero(&M);
            dMassSetBox(&M, 1, 1, 1, 1);
            dBodySetMass(Body, &M);
            FGeoms.push_back(dCreateBox(FSpace, 1, 1, 1));
            dGeomSetBody(FGeoms.back(), Body);
        }
        Step();
    }
    ~TBarePile() {
        for (dGeomID G : FGeoms)
            dGeomDestroy(G);
        dJointGroupDestroy(FGroup);
        dSpaceDestroy(FSpace);
        dWorldDestroy(FWorld);
        dCloseODE();
    }
    void Step() {
        dRandSetSeed(FSeed);
        dSpaceCollide(FSpace, this, &Near);
        dWorldQuickStep(FWorld, 0.02);
        dJointGroupEmpty(FGroup);
        FSeed = dRandGetSeed();
    }

    std::array<float, 3> LastBox() const {
        const dReal* P = dGeomGetPosition(FGeoms.back());
        return {static_cast<float>(P[0]), static_cast<float>(P[1]), static_cast<float>(P[2])};
    }

  private:
    static void Near(void* Data, dGeomID O1, dGeomID O2) {
        const auto& W = *static_cast<const TBarePile*>(Data);
        testsupport::AddBounceContacts(W.FWorld, W.FGroup, O1, O2);
    }

    unsigned long FSeed = 0;
    dWorldID FWorld;
    dSpaceID FSpace;
    dJointGroupID FGroup;
    std::vector<dGeomID> FGeoms;
};

struct TRates {
    double BackEnd = 0, Bare = 0; // steps per second
};

template <typename TPile> double WindowRate(TPile& Pile) {
    const auto Start = Clock::now();
    for (int I = 0; I < kWindowSteps; ++I)
        Pile.Step();
    return kWindowSteps / std::chrono::duration<double>(Clock::now() - Start).count();
}

// Both piles of N boxes, settled, then timed in alternating windows so that
// both meet the same load of the machine; the best window of each counts.
// Each pile keeps its own place in ODE's random sequence (the iterative
// stepper draws from it), so both take exactly the same trajectory.
TRates MeasurePile(int N) {
    TBackEndPile A(N);
    TBarePile B(N);
    for (int I = 0; I < kSettleSteps; ++I) {
        A.Step();
        B.Step();
    }
    TRates Rates;
    for (int W = 0; W < kWindows; ++W) {
        Rates.BackEnd = std::max(Rates.BackEnd, WindowRate(A));
        Rates.Bare = std::max(Rates.Bare, WindowRate(B));
    }
    if (A.LastBox() != B.LastBox())
        std::printf("(%d boxes: the back-end and the bare loop took different trajectories)\n", N);
    return Rates;
}

// The largest pile between Low (keeps real time) and High (does not) that
// keeps real time, found to within 5 %.
int LargestRealTimePile(int Low, int High, double TRates::*Which) {
    while (High - Low > std::max(2, Low / 20)) {
        const int Mid = (Low + High) / 2;
        (MeasurePile(Mid).*Which >= kRealTimeStepsPerSecond ? Low : High) = Mid;
    }
    return Low;
}

} // namespace

int main(int Argc, char** Argv) {
    const bool Quick = Argc > 1 && std::strcmp(Argv[1], "--quick") == 0;
    const std::vector<int> Sizes =
        Quick ? std::vector<int>{10, 100}
              : std::vector<int>{10, 20, 50, 100, 200, 300, 500, 750, 1000, 1500, 2000};

    std::printf("ODE box piles (unit boxes on a World box), steps of 0.02 s, best of %d windows of %d steps "
                "after %d settling steps, back-end and bare loop alternating\n\n",
                kWindows, kWindowSteps, kSettleSteps);
    std::printf("%8s %18s %18s %10s\n", "boxes", "back-end steps/s", "bare ODE steps/s", "bare/back");
    int LowBackEnd = 0, HighBackEnd = 0, LowBare = 0, HighBare = 0;
    for (int N : Sizes) {
        const TRates R = MeasurePile(N);
        std::printf("%8d %18.1f %18.1f %10.3f\n", N, R.BackEnd, R.Bare, R.Bare / R.BackEnd);
        std::fflush(stdout);
        if (R.BackEnd >= kRealTimeStepsPerSecond)
            LowBackEnd = N;
        else if (!HighBackEnd)
            HighBackEnd = N;
        if (R.Bare >= kRealTimeStepsPerSecond)
            LowBare = N;
        else if (!HighBare)
            HighBare = N;
    }
    std::printf("\n");
    const auto Report = [&](const char* What, int Low, int High, double TRates::*Which) {
        if (Low == 0)
            std::printf("%s: not even the smallest pile keeps %.0f steps/s\n", What, kRealTimeStepsPerSecond);
        else if (High == 0)
            std::printf("%s: every pile keeps %.0f steps/s, up to %d boxes\n", What, kRealTimeStepsPerSecond,
                        Low);
        else if (Low > High)
            std::printf("%s: piles up to %d boxes keep %.0f steps/s (not monotonic above)\n", What, Low,
                        kRealTimeStepsPerSecond);
        else
            std::printf("%s: the largest pile keeping %.0f steps/s (real time) has about %d boxes\n", What,
                        kRealTimeStepsPerSecond, LargestRealTimePile(Low, High, Which));
    };
    Report("back-end", LowBackEnd, HighBackEnd, &TRates::BackEnd);
    Report("bare ODE", LowBare, HighBare, &TRates::Bare);
    return 0;
}
