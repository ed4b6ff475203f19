#!/usr/bin/python3
"""Checks the converted face-api nets: OpenCV's dnn module loads each one and
its output matches the package's own (tfjs, through faceapi_reference.mjs).

Usage: verify_faceapi.py PACKAGE_DIR MODELS_DIR [IMAGE...]
Inputs are a fixed pseudo-random image and the centre square of each IMAGE.
Exits non-zero when a net does not load or differs by more than the tolerance.
"""

import json
import os
import subprocess
import sys
import tempfile

import cv2
import numpy as np

NETS = [
    # name, input side, tolerance (absolute, on the outputs' own scale)
    ("landmarks68", 112, 1e-4),
    ("expression", 112, 1e-4),
    ("age_gender", 112, 1e-3),
    ("recognition", 150, 1e-4),
]
MEAN = np.array([122.782, 117.001, 104.298], dtype=np.float32)


def inputs(side, images):
    rng = np.random.RandomState(7)
    yield "noise", (rng.rand(side, side, 3) * 255).astype(np.float32)
    for path in images:
        bgr = cv2.imread(path, cv2.IMREAD_COLOR)
        if bgr is None:
            raise SystemExit("cannot read %s" % path)
        h, w = bgr.shape[:2]
        s = min(h, w)
        square = bgr[(h - s) // 2:(h - s) // 2 + s, (w - s) // 2:(w - s) // 2 + s]
        rgb = cv2.cvtColor(cv2.resize(square, (side, side), interpolation=cv2.INTER_AREA), cv2.COLOR_BGR2RGB)
        yield os.path.basename(path), rgb.astype(np.float32)


def run_onnx(net, pixels):
    blob = ((pixels - MEAN) / 255.0).transpose(2, 0, 1)[None].astype(np.float32)
    net.setInput(blob)
    names = net.getUnconnectedOutLayersNames()
    return {n: o.ravel().tolist() for n, o in zip(names, net.forward(names))}


def run_reference(package, name, pixels, side):
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "faceapi_reference.mjs")
    with tempfile.NamedTemporaryFile(suffix=".f32") as f:
        np.ascontiguousarray(pixels, dtype=np.float32).tofile(f.name)
        out = subprocess.run(["node", script, package, name, f.name, str(side)], check=True, capture_output=True,
                             text=True).stdout
    return json.loads(out.strip().splitlines()[-1])


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    package, models, images = argv[1], argv[2], argv[3:]
    failed = False
    for name, side, tolerance in NETS:
        net = cv2.dnn.readNetFromONNX(os.path.join(models, name + ".onnx"))
        for label, pixels in inputs(side, images):
            ours = run_onnx(net, pixels)
            theirs = run_reference(package, name, pixels, side)
            if name == "landmarks68":
                theirs = {"landmarks": theirs["landmarks68"]}
            if name == "expression":
                theirs = {"expressions": theirs["expression"]}
            if name == "recognition":
                theirs = {"descriptor": theirs["recognition"]}
            worst = max(float(np.max(np.abs(np.array(ours[k]) - np.array(theirs[k])))) for k in theirs)
            ok = worst <= tolerance
            failed |= not ok
            print("%-12s %-24s max difference %.2e %s" % (name, label, worst, "ok" if ok else "TOO LARGE"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
