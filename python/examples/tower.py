#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Does this tower still stand when every box is placed up to 1 mm off?

Builds a tower of boxes on the demo's ground, runs 1,000 variants with every box moved by up to
1 mm along each axis (uniformly, its own seed each), and plots how far the top box ends up from
where it started.

    python3 tower.py [--out DIR] [--variants 1000] [--steps 400] [--engine ode]
                     [--scheduler ADDR] [--plot tower.png]
"""

import argparse

import numpy as np

import qrn
import qrn.batch


def build_tower(levels, side, height):
    scene = qrn.demo(pile=0)  # the World body and its ground slab (top face at z = 0.5)
    scene.info_text = f"A tower of {levels} boxes of {side} x {side} x {height}"
    for level in range(levels):
        z = 0.5 + height / 2 + level * height
        scene.add_box(f"Level{level:02d}", (0, 0, z), size=(side, side, height), mass=1,
                      mesh=scene.mesh_index("UnitCrate"))  # the demo's unit box mesh; the engine uses size
    return scene


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--out", default="tower-runs")
    p.add_argument("--variants", type=int, default=1000)
    p.add_argument("--steps", type=int, default=400)
    p.add_argument("--engine", default="ode")
    p.add_argument("--levels", type=int, default=12)
    p.add_argument("--scheduler")
    p.add_argument("--plot", default="tower.png")
    args = p.parse_args()

    scene = build_tower(args.levels, side=0.4, height=1.0)
    scene.save("tower.qrn")
    variants = qrn.batch.perturbations(args.variants, position=0.001, seed=1)
    client = None
    if args.scheduler:
        from distributed import Client

        client = Client(args.scheduler)
    summary = qrn.batch.run(scene, variants, args.steps, engine=args.engine, out=args.out, client=client)
    print(summary)

    index, results = qrn.batch.load_results(args.out)
    top = scene.body_count - 1  # the last body added: the top box
    start = scene.bodies["position"][top]
    moved = np.array(
        [np.linalg.norm(r["positions"][r["boxes"][:, 0] == top][0] - start) for r in results.values()]
    )
    standing = (moved < 0.05).mean()
    print(f"top box moved: median {np.median(moved):.4f}, 95th percentile {np.percentile(moved, 95):.4f}, "
          f"largest {moved.max():.4f}; tower standing (top within 5 cm) in {100 * standing:.1f} % of runs")

    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, ax = plt.subplots(figsize=(7, 4), dpi=100)
    ax.hist(moved, bins=60, color="#4a7ab8")
    ax.set_xlabel("distance of the top box from its start after the run (units)")
    ax.set_ylabel("variants")
    ax.set_title(f"{len(moved)} towers of {args.levels} boxes, every box up to 1 mm off "
                 f"({args.engine}, {args.steps} steps)")
    fig.tight_layout()
    fig.savefig(args.plot)
    print(f"wrote {args.plot}")


if __name__ == "__main__":
    main()
