#ifndef TUMBLER_NEWTON_H
#define TUMBLER_NEWTON_H
/* The Newton 1.x rigid-body programming interface, as far as tumbler_b uses
 * it: worlds, box collision shapes, rigid bodies with a mass matrix, a pose
 * matrix, user data and a per-body force-and-torque callback. libNewton.so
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
 *   null). Details of invalid arguments are given per function.
 */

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
 * it adds with NewtonBodyAddForce acts during that update only. */
typedef void (*NewtonApplyForceAndTorque)(const NewtonBody* Body);

/* A new empty world with no gravity of its own. Returns null when memory is
 * short or when a non-null memory callback is passed. */
NewtonWorld* NewtonCreate(NewtonAllocMemory Malloc, NewtonFreeMemory Mfree);

/* Frees the world with all its bodies and shapes. Null does nothing. */
void NewtonDestroy(const NewtonWorld* World);

/* Advances the world by Timestep seconds in exactly one fixed step: the
 * force-and-torque callbacks, collision and contacts between boxes, then
 * integration; forces added are cleared afterwards. A timestep that is not
 * positive and finite does nothing. */
void NewtonUpdate(const NewtonWorld* World, NewtonFloat Timestep);

/* A box shape of side lengths Dx, Dy, Dz, centred on the body's origin and
 * aligned with its axes. The caller holds one reference to it. OffsetMatrix
 * must be null (a non-null offset is ignored). Sides that are not positive
 * and finite are taken as the smallest side the engine supports. */
NewtonCollision* NewtonCreateBox(const NewtonWorld* World, NewtonFloat Dx, NewtonFloat Dy, NewtonFloat Dz,
                                 const NewtonFloat* OffsetMatrix);

/* Drops the caller's reference to Collision; bodies keep their own. */
void NewtonReleaseCollision(const NewtonWorld* World, const NewtonCollision* Collision);

/* A new rigid body using Collision, at the identity pose, with mass 0 (not
 * moved by the simulation) until NewtonBodySetMassMatrix. The body keeps its
 * own reference to the shape. */
NewtonBody* NewtonCreateBody(const NewtonWorld* World, const NewtonCollision* Collision);

/* Mass and principal moments of inertia. Mass 0 makes the body one the
 * simulation never moves; a mass or moment that is not finite, or is
 * negative, is ignored (the call does nothing). Switching between 0 and a
 * positive mass at any time is allowed. */
void NewtonBodySetMassMatrix(const NewtonBody* Body, NewtonFloat Mass, NewtonFloat Ixx, NewtonFloat Iyy,
                             NewtonFloat Izz);
void NewtonBodyGetMassMatrix(const NewtonBody* Body, NewtonFloat* Mass, NewtonFloat* Ixx, NewtonFloat* Iyy,
                             NewtonFloat* Izz);

/* The pose matrix (16 floats, see above). A matrix with a non-finite element
 * is ignored. */
void NewtonBodySetMatrix(const NewtonBody* Body, const NewtonFloat* Matrix);
void NewtonBodyGetMatrix(const NewtonBody* Body, NewtonFloat* Matrix);

void NewtonBodySetForceAndTorqueCallback(const NewtonBody* Body, NewtonApplyForceAndTorque Callback);

void NewtonBodySetUserData(const NewtonBody* Body, void* UserData);
void* NewtonBodyGetUserData(const NewtonBody* Body);

/* Adds Force (3 floats, world coordinates, acting at the centre of mass) to
 * the current update. A non-finite force is ignored. */
void NewtonBodyAddForce(const NewtonBody* Body, const NewtonFloat* Force);

#ifdef __cplusplus
}
#endif

#endif
