// SPDX-License-Identifier: MIT
#pragma once
// What one fuzz input does, shared by the libFuzzer targets and by the
// regression test that replays the corpus kept in the repository. Each
// function takes the input's bytes, must never crash, hang or allocate
// without bound, and swallows the one clear failure the input may end in.

#include <cstddef>
#include <cstdint>

namespace fuzzinputs {

// Loads the bytes as a `qrn` file through the format registry, as the
// programs load, with PhysicsWanted true: into a free form, then into an
// actor (only an actor takes animations). Texture names resolve against the
// current directory.
void LoadQrn(const uint8_t* Data, size_t Size);

// The first byte picks the decoder (PNG, JPEG, BMP, TGA) by its two low
// bits; the rest is the image file's bytes, decoded as the material reader
// decodes a texture file.
void DecodeImage(const uint8_t* Data, size_t Size);

// The programs' start-up on the bytes as the scene file, with the ODE
// back-end: load, build the world, then a few steps.
void StartUpOde(const uint8_t* Data, size_t Size);

// The same with the Newton back-end (our Newton library).
void StartUpNewton(const uint8_t* Data, size_t Size);

} // namespace fuzzinputs
