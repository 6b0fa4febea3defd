// SPDX-License-Identifier: MIT
#ifndef TUMBLER_NEWTON_H
#define TUMBLER_NEWTON_H
/* The Newton 1.x rigid-body programming interface, as far as tumbler_b (and
 * qrnview, which also pushes bodies the user drags) uses it: worlds, box
 * collision shapes, rigid bodies with a mass matrix, a pose matrix, user
 * data, a per-body force-and-torque callback, forces and torques, and waking
 * a sleeping body; and one function of our own, marked as such at the end,
 * that tells which limits of the simulation a world reached. libNewton.so
 * (platform/newton/) implements it; every function has C linkage.
 *
 * Conventions
 * - Real numbers are float32 (NewtonFloat).
 * - Handles are opaque pointers. A world owns every body and shape made in it;
 *   NewtonDestroy frees them all, after which no handle of that world may be
 *   used.
 * - A pose matrix is 16 floats in row order: rows 0 to 2 are the body's x, y
 *   and z axes in world coordinates (row-vector form), row 3 is the position
 *   (x, y, z, 1); column 3 of rows 0 to 2 is 0. A point p maps to p * M.
 * - Every call runs on the caller's thread; nothing is locked. Callbacks run
 *   inside NewtonUpdate, on the thread that called it.
 * - A null world, body or shape handle, or a null pointer argument, makes a
 *   call do nothing; a getter then fills its outputs with zeros (or returns
 *   null). Details of invalid arguments are given per function. No call lets
 *   a non-finite number into the world.
 *
 * The simulation (built on Bullet; all values fixed)
 * - One step per NewtonUpdate: callbacks, contacts, a sequential-impulse
 *   solver, semi-implicit Euler integration (velocity first, then position
 *   with the new velocity). No gravity of the world's own.
 * - Solver: 10 to 30 iterations per step. A step gets 30 while the awake
 *   bodies have at most 400 contact points between them, then 12,000 /
 *   points, never fewer than 10; above 10 the contacts are visited in a new
 *   random order each iteration (a fixed order leans a tower of boxes over).
 *   A tower of 20 unit boxes stands in a scene of up to about 100 boxes in
 *   contact, while a settling pile of 1,000 boxes costs what it did with 10
 *   fixed-order iterations (and may not hold such towers; nor does a block
 *   of 5 x 5 x 8 unit boxes touching face to face, some 2,700 contact
 *   points, which creeps apart at 10 fixed-order iterations: visiting them
 *   in random order holds it but costs a third of a large pile's speed).
 * - Mass ratios: a body carrying more than 10 times its own mass (the
 *   bodies resting on it and theirs, shared among their supports) is, for
 *   the solver only, given a tenth of the mass it carries, with its moments
 *   of inertia and the forces on it scaled alike (they move it as before),
 *   so that a stack looks no steeper than 10 to 1 to the solver: a box of
 *   mass 1,000 (or 1e6) rests on one of mass 1, and a tower of masses 1, 10,
 *   100 and 1,000 from the ground up stands. In a world whose dynamic
 *   masses all lie within 10 times of one another nothing is changed (a
 *   pile of equal boxes costs nothing more). A carrying body resists a push
 *   from the side as its larger mass would, while it carries the load.
 * - Contacts: every body has friction 0.8 and restitution 0.3; a contact uses
 *   the products of its two bodies' values (0.64 and 0.09 between boxes).
 * - Contact pairs: two bodies whose bounds overlap form a pair of up to four
 *   contact points. A pair of heaped bodies (their centres closer than half
 *   the sum of the radii of the spheres inside their boxes: deep in one
 *   another) does not form when both already have 20 pairs
 *   (NEWTON_PAIRS_PER_BODY); every other pair forms. So boxes resting on or
 *   beside one another, however densely packed (a block of cubes face to
 *   face, each overlapping the bounds of 26 others), never meet the limit,
 *   while bodies heaped into one another do not all push on one another and
 *   their pairs, contacts and memory grow linearly with their number.
 *   NewtonWorldTakeLimitsReached tells when a pair was refused.
 * - Crowds: before the pair search of each update, every body taking part is
 *   sorted into a cell of its size class: the class of its box's diagonal D,
 *   cells of the side C = 2^floor(log2 D) (C <= D < 2C), the cell the one
 *   holding the body's centre. A cell holding more than
 *   32 bodies (NEWTON_CROWD_KEPT) is crowded when their volumes add up to
 *   more than 27 C^3 (more than boxes that do not pass into one another can
 *   fill around it) or when it holds more than 256. The bodies a crowded
 *   cell holds past its first 32 (in creation order) are left out of
 *   collision for that update: they move under their forces as before but
 *   touch nothing, and pass through everything, while they stay so crowded.
 *   Ordinary scenes never crowd a cell (unit cubes at rest put at most 8
 *   into one, a stack of thin plates stays far below the volume). So the
 *   pairs the search visits, and its time, grow linearly with the bodies
 *   however they lie: 1,000 unit boxes at one point cost a search among 32
 *   of them, not half a million pairs. NewtonWorldTakeLimitsReached tells
 *   when bodies were left out.
 * - Continuous collision: a body that moves more than half its smallest side
 *   in a step is swept as a sphere of 0.8 of that half side, and stops where
 *   the sphere first meets another body instead of passing through it (a
 *   unit box dropped from 5,000 units lands; a box of side 0.05 thrown at the
 *   speed limit stops at a wall). The sweep stops a body only where it moves
 *   at least 1e-4 units towards what it meets in that step. Below a side of
 *   about 0.005 the sweep misses: such boxes collide only when they move
 *   less than their side in a step.
 * - Mass: Bullet simulates every body with its mass taken into [1e-3, 1e3]
 *   and its moments scaled alike, and scales each force added by the same
 *   factor: every positive finite mass accelerates as its own mass under its
 *   forces (a mass of 1e36 or 1e-20 falls like any other), and rests on a
 *   static body. Only a contact with a dynamic body whose mass lies outside
 *   that range sees the nearer mass of the range: a box of mass 1e12 lands
 *   on one of mass 1 as one of mass 1e3 would.
 * - Moments of inertia: no body turns more easily than a solid cube of side
 *   0.05 of its mass, nor less easily than one of side 1e5 (a smaller box
 *   would rock faster than a 0.02 s step can follow and tip off whatever it
 *   rests on); and no moment is less than 1/100 of the body's largest (a
 *   rod 100 x 0.1 x 0.1 has 1/500,000: it would spin up about its length
 *   and roll off its face, and one 1000 x 1 x 1 would rock a box off
 *   itself). So a box longer than about 14 times its width turns about its
 *   length more slowly than it would. A moment of 0 means no turning about
 *   that axis. The getter returns the values as set.
 * - Small boxes: sides below 1e-3 collide as sides of 1e-3 (see
 *   NewtonCreateBox). Boxes smaller than about 0.01 rest on the ground and
 *   push one another, but fall further than their side in one 0.02 s step,
 *   so one dropped onto another may slide off it.
 * - Damping: none on linear motion; rotation loses 5 % of its speed per
 *   second.
 * - Sleeping: a body whose group of touching bodies stays below 0.5 units/s
 *   and 0.6 rad/s for 2 s falls asleep and stops moving (its callback is still
 *   called) until something touches it or its pose or mass is set. A body
 *   whose linear speed at the end of those 2 s exceeds its lowest linear
 *   speed within them by more than 0.1 units/s is speeding up (a box on a
 *   slope steeper than friction allows): it stays awake, and its 2 s start
 *   again. (Boxes of a settling pile jitter by a few hundredths of a unit/s:
 *   they are not speeding up, and a pile of 200 is asleep within 2,000
 *   steps.)
 * - Unstable rest: a body that has been below those speeds for 0.5 s, with a
 *   force on it, has its support checked: the region where its box touches
 *   each other box (the touching face, edge or corner of one clipped by the
 *   other's), seen along that force, must surround its centre of mass by at
 *   least 1/50 of its smallest half side. A box balanced on an edge or a
 *   corner does not pass: it stays awake and is tipped at 0.1 rad/s away
 *   from the middle of its support (across an edge when right above it),
 *   and falls onto a face, as a real box does from the smallest
 *   disturbance. A body the check finds balanced three times in a row
 *   (held there by something it does not see) is left to sleep.
 * - World bounds: a dynamic body takes part in the simulation only while each
 *   coordinate of its centre lies within +-1e5. Leaving, it is frozen where it
 *   is: no movement, no contacts, forces ignored; its pose stays readable.
 *   NewtonBodySetMatrix to a pose inside the bounds brings it back, at rest.
 *   A static body placed outside the bounds takes no part either.
 * - A force that would take a body past 1e5 units/s within one step is
 *   ignored; a body whose state nevertheless stopped being finite is put
 *   back, at rest, at the pose last set on it.
 */

/* Every function below is exported from libNewton.so; nothing else is. */
#if defined(__GNUC__)
#define NEWTON_API __attribute__((visibility("default")))
#else
#define NEWTON_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef float NewtonFloat;

typedef struct NewtonWorld NewtonWorld;
typedef struct NewtonBody NewtonBody;
typedef struct NewtonCollision NewtonCollision;

/* Memory callbacks of NewtonCreate. Only null is supported: the world then
 * manages its own memory. */
typedef void* (*NewtonAllocMemory)(int SizeInBytes);
typedef void (*NewtonFreeMemory)(void* Ptr, int SizeInBytes);

/* Called for each body inside every NewtonUpdate, before integration; what
 * it adds with NewtonBodyAddForce and NewtonBodyAddTorque acts during that
 * update only. */
typedef void (*NewtonApplyForceAndTorque)(const NewtonBody* Body);

/* A new empty world with no gravity of its own. Returns null when memory is
 * short or when a non-null memory callback is passed. */
NEWTON_API NewtonWorld* NewtonCreate(NewtonAllocMemory Malloc, NewtonFreeMemory Mfree);

/* Frees the world with all its bodies and shapes, including shapes the
 * caller never released. Null does nothing; so does a call from inside a
 * callback of this world's NewtonUpdate (the world lives on). */
NEWTON_API void NewtonDestroy(const NewtonWorld* World);

/* Advances the world by Timestep seconds in exactly one fixed step: the
 * force-and-torque callback of every body (in creation order, bodies asleep,
 * static or frozen included), collision and contacts between boxes, then
 * integration; forces added are cleared afterwards. A timestep that is not
 * positive and finite does nothing (no callback is called); one below 1e-4 or
 * above 0.1 is taken as 1e-4 or 0.1. A call from inside a callback of the
 * same world does nothing. */
NEWTON_API void NewtonUpdate(const NewtonWorld* World, NewtonFloat Timestep);

/* A box shape of side lengths Dx, Dy, Dz, centred on the body's origin and
 * aligned with its axes. The caller holds one reference to it. OffsetMatrix
 * must be null (a non-null offset is ignored). Sides that are not positive
 * and finite are taken as the smallest side, 1e-3; sides are kept within
 * [1e-3, 1e5]. Returns null for a null world or when memory is short. */
NEWTON_API NewtonCollision* NewtonCreateBox(const NewtonWorld* World, NewtonFloat Dx, NewtonFloat Dy,
                                            NewtonFloat Dz, const NewtonFloat* OffsetMatrix);

/* Drops the caller's reference to Collision; bodies keep their own. A shape
 * no longer held is freed. Releasing again, or passing a shape of another
 * world, does nothing. */
NEWTON_API void NewtonReleaseCollision(const NewtonWorld* World, const NewtonCollision* Collision);

/* A new rigid body using Collision, at the identity pose, with mass 0 (not
 * moved by the simulation) until NewtonBodySetMassMatrix. The body keeps its
 * own reference to the shape; it lives until its world is destroyed. Returns
 * null for a null world, a shape that is not one of this world's live
 * shapes, or when memory is short. */
NEWTON_API NewtonBody* NewtonCreateBody(const NewtonWorld* World, const NewtonCollision* Collision);

/* Mass and principal moments of inertia. Mass 0 makes the body one the
 * simulation never moves (its moments then read back as 0); a mass or moment
 * that is not finite, or is negative, is ignored (the call does nothing).
 * Switching between 0 and a positive mass at any time is allowed: a body
 * made static stops where it is, one made dynamic starts from rest. With a
 * positive mass, a moment of 0 means the body does not turn about that axis;
 * positive moments act within the bounds given above under "Moments of
 * inertia" (they read back as set). The getter fills each non-null
 * output. */
NEWTON_API void NewtonBodySetMassMatrix(const NewtonBody* Body, NewtonFloat Mass, NewtonFloat Ixx,
                                        NewtonFloat Iyy, NewtonFloat Izz);
NEWTON_API void NewtonBodyGetMassMatrix(const NewtonBody* Body, NewtonFloat* Mass, NewtonFloat* Ixx,
                                        NewtonFloat* Iyy, NewtonFloat* Izz);

/* The pose matrix (16 floats, see above). A matrix with a non-finite element
 * is ignored. A rotation part that is a rotation (orthonormal within 1e-4,
 * not mirrored) is kept as given, so the getter returns the same floats until
 * the body moves; any other (scaled, sheared, mirrored, degenerate) is
 * replaced by a rotation derived from it. Column 3 is not read. Setting the pose wakes
 * the body and keeps its velocity. */
NEWTON_API void NewtonBodySetMatrix(const NewtonBody* Body, const NewtonFloat* Matrix);
NEWTON_API void NewtonBodyGetMatrix(const NewtonBody* Body, NewtonFloat* Matrix);

NEWTON_API void NewtonBodySetForceAndTorqueCallback(const NewtonBody* Body,
                                                    NewtonApplyForceAndTorque Callback);

NEWTON_API void NewtonBodySetUserData(const NewtonBody* Body, void* UserData);
NEWTON_API void* NewtonBodyGetUserData(const NewtonBody* Body);

/* Forces and torques. In the 1.x library these two are called only from
 * inside the body's force-and-torque callback; here they also work outside
 * NewtonUpdate, for the next update, so a program can push a body from its
 * own loop between updates (a user dragging a box) without a callback of its
 * own. Both add to totals that act over one update only and are cleared
 * after it, whether that update moved the body or not (a body asleep at the
 * update stays where it is: see NewtonWorldUnfreezeBody). A force at a point
 * P off the centre of mass C is the force plus the torque (P - C) x Force;
 * the centre of mass is the body's origin, row 3 of its pose matrix.
 *
 * Adds Force (3 floats, world coordinates, acting at the centre of mass) to
 * the current update (or, outside NewtonUpdate, to the next one). A force
 * that is not finite, or that with the forces already added would take the
 * body past 1e5 units/s within the step (outside NewtonUpdate: a step of
 * 0.1 s), is ignored; so is any force on a body of mass 0 or outside the
 * world bounds. */
NEWTON_API void NewtonBodyAddForce(const NewtonBody* Body, const NewtonFloat* Force);

/* Adds Torque (3 floats, world coordinates, about the centre of mass) to the
 * current update (or, outside NewtonUpdate, to the next one), as
 * NewtonBodyAddForce adds a force: it turns the body as its own moments of
 * inertia say, within the bounds under "Moments of inertia" (not at all
 * about an axis whose moment is 0). A torque that is
 * not finite, or that with the torques already added would turn the body
 * faster than 1e5 radians/s within the step (outside NewtonUpdate: a step of
 * 0.1 s), is ignored; so is any torque on a body of mass 0 or outside the
 * world bounds. */
NEWTON_API void NewtonBodyAddTorque(const NewtonBody* Body, const NewtonFloat* Torque);

/* Wakes Body, a body of World, when it is asleep (see "Sleeping"), so that
 * the forces of the next update move it; its 2 s towards sleep start again.
 * Forces alone never wake a body (every body gets its weight each update),
 * so a program pushing a resting body calls this before each update it
 * pushes in. A body of mass 0, one outside the world bounds, or one of
 * another world is left alone. */
NEWTON_API void NewtonWorldUnfreezeBody(const NewtonWorld* World, const NewtonBody* Body);

/* ------------------------------------------------------------------------
 * Our extension, not a Newton 1.x function: the limits of the simulation
 * above that a world reached, which change what it does without stopping
 * it, so that a program can tell its user.
 */

/* The most contact pairs a body forms (see "Contact pairs"), and the bodies
 * a crowded cell keeps in collision (see "Crowds"). */
#define NEWTON_PAIRS_PER_BODY 20
#define NEWTON_CROWD_KEPT 32

/* The bits of NewtonWorldTakeLimitsReached. */
#define NEWTON_LIMIT_PAIRS 1 /* a new pair was refused: both bodies had NEWTON_PAIRS_PER_BODY */
#define NEWTON_LIMIT_CROWD 2 /* bodies of a crowded cell were left out of an update's collision */

/* The limits World reached since it was created or since the last call, as
 * NEWTON_LIMIT_ bits (0 when none), and forgets them. MostLeftOut, when not
 * null, gets the most bodies one of those updates left out of collision for
 * crowds (0 when none). A null world gives 0. */
NEWTON_API int NewtonWorldTakeLimitsReached(const NewtonWorld* World, int* MostLeftOut);

#ifdef __cplusplus
}
#endif

#endif
