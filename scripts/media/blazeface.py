"""BlazeFace in Python (OpenCV dnn), for planning the generated clips.

Same decoding as the C++ runner: letterbox to a square (pad right/bottom),
256x256 RGB in [-1, 1] NHWC, 896 anchors, logistic scores, NMS.
"""

import cv2
import numpy as np

SIZE = 256


def _anchors():
    out = []
    for cells, per_cell in ((16, 2), (8, 6)):
        for y in range(cells):
            for x in range(cells):
                out.extend([((x + 0.5) / cells, (y + 0.5) / cells)] * per_cell)
    return np.array(out, dtype=np.float32)


ANCHORS = _anchors()


class BlazeFace:
    def __init__(self, model_file):
        self.net = cv2.dnn.readNetFromONNX(model_file)

    def detect(self, rgb, threshold=0.5, iou=0.3):
        """[(score, [x, y, w, h], keypoints 6x2)] in image pixels, best first."""
        h, w = rgb.shape[:2]
        side = max(h, w)
        scale = side / SIZE
        fitted = (max(1, round(w / scale)), max(1, round(h / scale)))
        square = np.zeros((SIZE, SIZE, 3), np.uint8)
        resized = cv2.resize(rgb, fitted, interpolation=cv2.INTER_AREA if scale > 1 else cv2.INTER_LINEAR)
        square[:fitted[1], :fitted[0]] = resized[:SIZE, :SIZE]
        blob = (square.astype(np.float32) / 127.5 - 1.0)[None]
        self.net.setInput(blob)
        s0, s1, r0, r1 = self.net.forward(["Identity:0", "Identity_1:0", "Identity_2:0", "Identity_3:0"])
        scores = 1.0 / (1.0 + np.exp(-np.clip(np.concatenate([s0.ravel(), s1.ravel()]), -80, 80)))
        regs = np.concatenate([r0.reshape(-1, 16), r1.reshape(-1, 16)])
        found = []
        for i in np.argsort(-scores):
            if scores[i] < threshold:
                break
            r = regs[i] / SIZE
            a = ANCHORS[i]
            cx, cy, bw, bh = a[0] + r[0], a[1] + r[1], r[2], r[3]
            box = np.array([cx - bw / 2, cy - bh / 2, bw, bh]) * side
            kps = (a + r[4:16].reshape(6, 2)) * side
            found.append((float(scores[i]), box, kps))
        kept = []
        for f in found:
            if all(_iou(f[1], k[1]) <= iou for k in kept):
                kept.append(f)
        return kept


def _iou(a, b):
    x0, y0 = max(a[0], b[0]), max(a[1], b[1])
    x1, y1 = min(a[0] + a[2], b[0] + b[2]), min(a[1] + a[3], b[1] + b[3])
    inter = max(0.0, x1 - x0) * max(0.0, y1 - y0)
    union = a[2] * a[3] + b[2] * b[3] - inter
    return inter / union if union > 0 else 0.0
