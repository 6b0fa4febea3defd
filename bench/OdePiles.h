// SPDX-License-Identifier: MIT
#pragma once
// An ODE pile through the ODE back-end, and the same pile by a bare loop of
// ODE calls in the back-end's order.

#include "app/ode/ODEBackEnd.h"
#include "bench/BackEndPile.h"
#include "bench/PileBench.h"
#include "tests/support/OdeContacts.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

namespace pilebench {

// Each ODE pile keeps its own place in ODE's random sequence (the iterative
// stepper draws from it), so that the back-end and the bare loop take
// exactly the same trajectory.
struct TODERandomPlace {
    unsigned long FSeed = 0;
    template <typename TStep> void operator()(TStep&& Step) {
        dRandSetSeed(FSeed);
        Step();
        FSeed = dRandGetSeed();
    }
};

using TODEBackEndPile = TBackEndPile<Unit1::TODEBackEnd, TODERandomPlace>;

// The same pile and the same calls, without the back-end.
class TBareODEPile {
  public:
    explicit TBareODEPile(int N) {
        dInitODE2(0);
        FWorld = dWorldCreate();
        // The back-end's space for this many boxes (the ground and N), with
        // the axes it would choose for the ground's and the boxes' centres.
        const std::vector<std::array<float, 3>> Layout = PileLayout(N);
        if (Layout.size() + 1 > Unit1::kODEHashSpaceMostBoxes) {
            std::array<double, 3> Low{}, High{}; // the ground's centre is the origin
            for (const std::array<float, 3>& P : Layout)
                for (std::size_t A = 0; A < 3; ++A) {
                    Low[A] = std::min<double>(Low[A], P[A]);
                    High[A] = std::max<double>(High[A], P[A]);
                }
            FSpace = dSweepAndPruneSpaceCreate(
                nullptr, Unit1::SweepAndPruneAxes({High[0] - Low[0], High[1] - Low[1], High[2] - Low[2]}));
        } else {
            FSpace = dHashSpaceCreate(nullptr);
        }
        dSpaceSetCleanup(FSpace, 0);
        FGroup = dJointGroupCreate(0);
        dWorldSetGravity(FWorld, 0, 0, Unit1::kODEGravityZ);
        dWorldSetCFM(FWorld, Unit1::kODEGlobalCFM);
        FGeoms.push_back(dCreateBox(FSpace, kGroundSide, kGroundSide, 1));
        dGeomSetBody(FGeoms[0], nullptr);
        for (const std::array<float, 3>& P : Layout) {
            const dBodyID Body = dBodyCreate(FWorld);
            dBodySetPosition(Body, P[0], P[1], P[2]);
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
    ~TBareODEPile() {
        for (dGeomID G : FGeoms)
            dGeomDestroy(G);
        dJointGroupDestroy(FGroup);
        dSpaceDestroy(FSpace);
        dWorldDestroy(FWorld);
        dCloseODE();
    }
    TBareODEPile(const TBareODEPile&) = delete;
    TBareODEPile& operator=(const TBareODEPile&) = delete;
    void Step() {
        FRandom([this] {
            dSpaceCollide(FSpace, this, &Near);
            dWorldQuickStep(FWorld, Unit1::kODEStepSize);
            dJointGroupEmpty(FGroup);
        });
    }
    std::array<float, 3> LastBox() const {
        const dReal* P = dGeomGetPosition(FGeoms.back());
        return {static_cast<float>(P[0]), static_cast<float>(P[1]), static_cast<float>(P[2])};
    }

  private:
    static void Near(void* Data, dGeomID O1, dGeomID O2) {
        const auto& W = *static_cast<const TBareODEPile*>(Data);
        testsupport::AddBounceContacts(W.FWorld, W.FGroup, O1, O2);
    }

    TODERandomPlace FRandom;
    dWorldID FWorld;
    dSpaceID FSpace;
    dJointGroupID FGroup;
    std::vector<dGeomID> FGeoms;
};

} // namespace pilebench
