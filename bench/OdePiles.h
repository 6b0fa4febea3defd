// SPDX-License-Identifier: MIT
#pragma once
// An ODE pile through the ODE back-end, and the same pile by a bare loop of
// ODE calls in the back-end's order.

#include "app/ode/ODEBackEnd.h"
#include "bench/BackEndPile.h"
#include "bench/PileBench.h"
#include "tests/support/OdeContacts.h"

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
        // The back-end's space for this many boxes (the ground and N).
        FSpace = static_cast<std::size_t>(N) + 1 > Unit1::kODEHashSpaceMostBoxes
                     ? dSweepAndPruneSpaceCreate(nullptr, dSAP_AXES_ZYX)
                     : dHashSpaceCreate(nullptr);
        dSpaceSetCleanup(FSpace, 0);
        FGroup = dJointGroupCreate(0);
        dWorldSetGravity(FWorld, 0, 0, Unit1::kODEGravityZ);
        dWorldSetCFM(FWorld, Unit1::kODEGlobalCFM);
        FGeoms.push_back(dCreateBox(FSpace, kGroundSide, kGroundSide, 1));
        dGeomSetBody(FGeoms[0], nullptr);
        for (const std::array<float, 3>& P : PileLayout(N)) {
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
