#!/usr/bin/python3
"""Generates the sample clips with real faces from the packaged photos.

faces_clip.avi: photos panned and zoomed so that faces enter, stay and leave
the frame, with empty stretches between shots (tracks must end there).
mask_clip.avi: two people; the left one's nose and mouth are covered by a
fabric-coloured patch for three seconds in the middle.
crowd_clip.avi: 1920x1080, four people side by side moving a little, the
second one masked all along (more faces per frame for capacity runs).

Each clip gets a JSON sidecar (same name, .json) with every face's box per
frame, taken from BlazeFace boxes on the source photo moved by the same
transformation as the photo. Output is the same on every run.

Usage: make_clips.py MEDIA_DIR BLAZEFACE_ONNX
"""

import json
import os
import sys

import cv2
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import blazeface  # noqa: E402

WIDTH, HEIGHT, FPS = 1280, 720, 25


def smooth(t):
    return t * t * (3 - 2 * t)


def background(width=WIDTH, height=HEIGHT):
    y, x = np.mgrid[0:height, 0:width].astype(np.float32)
    base = 70 + 25 * (x / width) + 15 * (y / height)
    return np.dstack([base, base + 5, base + 12]).clip(0, 255).astype(np.uint8)


class Photo:
    def __init__(self, media, name, detector):
        bgr = cv2.imread(os.path.join(media, name), cv2.IMREAD_COLOR)
        if bgr is None:
            raise SystemExit("cannot read %s" % name)
        self.name = name
        self.rgb = cv2.cvtColor(bgr, cv2.COLOR_BGR2RGB)
        self.faces = [f for f in detector.detect(self.rgb, threshold=0.6)]

    @property
    def size(self):
        return self.rgb.shape[1], self.rgb.shape[0]


def placement(keys, frame):
    """Piecewise eased (scale, cx, cy) of the photo centre at frame."""
    if frame <= keys[0][0]:
        return keys[0][1:]
    for (f0, *a), (f1, *b) in zip(keys, keys[1:]):
        if f0 <= frame <= f1:
            t = smooth((frame - f0) / float(f1 - f0))
            return tuple(x + (y - x) * t for x, y in zip(a, b))
    return keys[-1][1:]


def matrix(photo, scale, cx, cy):
    w, h = photo.size
    return np.array([[scale, 0, cx - scale * w / 2], [0, scale, cy - scale * h / 2]], dtype=np.float64)


def paste(frame, image, m):
    """Draws image onto frame through the affine m (no border)."""
    size = (frame.shape[1], frame.shape[0])
    warped = cv2.warpAffine(image, m, size, flags=cv2.INTER_AREA if m[0, 0] < 1 else cv2.INTER_LINEAR,
                            borderMode=cv2.BORDER_CONSTANT)
    mask = cv2.warpAffine(np.full(image.shape[:2], 255, np.uint8), m, size, flags=cv2.INTER_NEAREST)
    frame[mask > 0] = warped[mask > 0]


def paste_part(frame, image, m):
    """paste(), warping only the part of the frame the image covers: much
    faster, but not the same pixels, so the older clips keep paste()."""
    h, w = image.shape[:2]
    x0 = max(0, int(np.floor(m[0, 2])) - 1)
    y0 = max(0, int(np.floor(m[1, 2])) - 1)
    x1 = min(frame.shape[1], int(np.ceil(m[0, 0] * w + m[0, 2])) + 1)
    y1 = min(frame.shape[0], int(np.ceil(m[1, 1] * h + m[1, 2])) + 1)
    if x1 > x0 and y1 > y0:
        shifted = m.copy()
        shifted[0, 2] -= x0
        shifted[1, 2] -= y0
        paste(frame[y0:y1, x0:x1], image, shifted)


def face_boxes(photo, m, label, size=(WIDTH, HEIGHT)):
    """[(id, [x, y, w, h], visible fraction)] of the photo's faces in frame pixels."""
    out = []
    for k, (_, box, _) in enumerate(photo.faces):
        x, y = m[0, 0] * box[0] + m[0, 2], m[1, 1] * box[1] + m[1, 2]
        w, h = m[0, 0] * box[2], m[1, 1] * box[3]
        ix = max(0.0, min(x + w, size[0]) - max(x, 0.0))
        iy = max(0.0, min(y + h, size[1]) - max(y, 0.0))
        visible = ix * iy / (w * h)
        if visible > 0:
            out.append(("%s#%d" % (label, k), [round(v, 1) for v in (x, y, w, h)], round(visible, 3)))
    return out


class Clip:
    def __init__(self, path, size=(WIDTH, HEIGHT)):
        self.path = path
        self.size = size
        self.tmp = path + ".tmp.avi"
        self.writer = cv2.VideoWriter(self.tmp, cv2.VideoWriter_fourcc(*"MJPG"), FPS, size)
        if not self.writer.isOpened():
            raise SystemExit("cannot write %s" % path)
        self.count = 0
        self.tracks = {}
        self.segments = []

    def add(self, rgb, faces):
        self.writer.write(cv2.cvtColor(rgb, cv2.COLOR_RGB2BGR))
        for face_id, box, visible in faces:
            self.tracks.setdefault(face_id, []).append([self.count] + box + [visible])
        self.count += 1

    def finish(self, extra):
        self.writer.release()
        tracks = {}
        for face_id, rows in self.tracks.items():
            full = [r[0] for r in rows if r[5] >= 1.0]
            tracks[face_id] = {
                "firstFrame": rows[0][0],
                "lastFrame": rows[-1][0],
                "fullyVisibleFrames": [full[0], full[-1]] if full else None,
                "boxes": rows,
            }
        doc = {
            "file": os.path.basename(self.path),
            "width": self.size[0],
            "height": self.size[1],
            "fps": FPS,
            "frameCount": self.count,
            "boxFormat": "[frame, x, y, width, height, visible fraction] in frame pixels",
            "segments": self.segments,
            "faces": tracks,
        }
        doc.update(extra)
        with open(self.path[:-4] + ".json.tmp", "w") as f:
            json.dump(doc, f, indent=1)
        os.replace(self.path[:-4] + ".json.tmp", self.path[:-4] + ".json")
        os.replace(self.tmp, self.path)


def faces_clip(media, detector):
    clip = Clip(os.path.join(media, "faces_clip.avi"))
    bg = background()
    grace = Photo(media, "grace_hopper.jpg", detector)
    group = Photo(media, "sample4.jpg", detector)
    astro = Photo(media, "astronaut.png", detector)
    # (photo, frames, keyframes (frame, scale, centre x, centre y) relative to the shot)
    shots = [
        (grace, 190, [(0, 1.0, -320, 360), (60, 1.0, 640, 360), (110, 1.25, 640, 380), (185, 1.25, 1700, 380)]),
        (None, 20, None),
        (group, 110, [(0, 0.62, 640, 400), (40, 0.62, 640, 400), (105, 1.3, 300, 850)]),
        (None, 20, None),
        (astro, 110, [(0, 1.3, 1650, 360), (60, 1.3, 640, 360), (110, 1.5, 600, 380)]),
    ]
    for photo, frames, keys in shots:
        first = clip.count
        seen = set()
        for i in range(frames):
            frame = bg.copy()
            faces = []
            if photo is not None:
                m = matrix(photo, *placement(keys, i))
                paste(frame, photo.rgb, m)
                faces = face_boxes(photo, m, "%s@%d" % (photo.name, first))
                seen.update(f[0] for f in faces)
            clip.add(frame, faces)
        clip.segments.append({"first": first, "last": clip.count - 1, "source": photo.name if photo else None,
                              "faces": sorted(seen)})
    clip.finish({})


def mask_patch(size, seed):
    """A pale blue pleated fabric texture, deterministic."""
    w, h = size
    rng = np.random.RandomState(seed)
    base = np.empty((h, w, 3), np.float32)
    base[:] = (150, 190, 215)
    base += rng.normal(0, 6, (h, w, 1)).astype(np.float32)
    for k in range(1, 4):
        y = int(h * (0.25 + 0.2 * (k - 1)))
        cv2.line(base, (0, y), (w, y), (120, 160, 190), max(1, h // 40))
    return base.clip(0, 255).astype(np.uint8)


def cover_mouth(photo, face=0):
    """The photo with that face's nose and mouth under a fabric patch."""
    # The patch in source pixels: from below the eyes to under the chin, ear
    # to ear, following the keypoints.
    _, box, kps = photo.faces[face]
    eyes_y = (kps[0][1] + kps[1][1]) / 2
    mouth_y = kps[3][1]
    top = eyes_y + 0.35 * (mouth_y - eyes_y)
    bottom = min(box[1] + box[3] * 1.05, photo.size[1])
    x0 = kps[4][0] + 0.1 * (kps[5][0] - kps[4][0])
    x1 = kps[5][0] - 0.1 * (kps[5][0] - kps[4][0])
    poly = np.array([[x0, top + 0.1 * (bottom - top)], [(x0 + x1) / 2, top], [x1, top + 0.1 * (bottom - top)],
                     [x1 - 0.08 * (x1 - x0), bottom - 0.15 * (bottom - top)], [(x0 + x1) / 2, bottom],
                     [x0 + 0.08 * (x1 - x0), bottom - 0.15 * (bottom - top)]], np.float32)
    covered = photo.rgb.copy()
    fabric = mask_patch(photo.size, 11)
    region = np.zeros(photo.rgb.shape[:2], np.uint8)
    cv2.fillPoly(region, [np.round(poly).astype(np.int32)], 255)
    covered[region > 0] = fabric[region > 0]
    for ear, corner in ((kps[4], poly[0]), (kps[5], poly[2])):
        cv2.line(covered, tuple(int(v) for v in corner), (int(ear[0]), int(ear[1])), (235, 235, 235), 3)
    return covered


def mask_clip(media, detector):
    clip = Clip(os.path.join(media, "mask_clip.avi"))
    bg = background()
    left = Photo(media, "grace_hopper_512x512.jpg", detector)
    right = Photo(media, "astronaut.png", detector)
    if not left.faces or not right.faces:
        raise SystemExit("no face found on the mask clip's photos")
    frames, masked = 250, (100, 174)
    covered = cover_mouth(left)

    for i in range(frames):
        frame = bg.copy()
        drift = 20 * np.sin(2 * np.pi * i / frames)
        is_masked = masked[0] <= i <= masked[1]
        ml = matrix(left, 1.15, 340 + drift, 360)
        mr = matrix(right, 1.15, 940 - drift, 360 + drift / 2)
        paste(frame, covered if is_masked else left.rgb, ml)
        paste(frame, right.rgb, mr)
        clip.add(frame, face_boxes(left, ml, "left") + face_boxes(right, mr, "right"))
    clip.segments.append({"first": 0, "last": frames - 1, "source": [left.name, right.name],
                          "faces": ["left#0", "right#0"]})
    clip.finish({"maskedFace": "left#0", "maskedFrames": list(masked), "unmaskedFace": "right#0"})


class Portrait:
    """One face of a photo, cut out with some margin, as a photo of its own."""

    def __init__(self, photo, face, tile, scale):
        _, box, kps = photo.faces[face]
        w, h = min(tile[0] / scale, photo.size[0]), min(tile[1] / scale, photo.size[1])
        cx, cy = box[0] + box[2] / 2, box[1] + box[3] / 2
        x0 = int(round(min(max(cx - w / 2, 0), photo.size[0] - w)))
        y0 = int(round(min(max(cy - 0.4 * h, 0), photo.size[1] - h)))
        self.name = photo.name
        self.rgb = photo.rgb[y0:y0 + int(h), x0:x0 + int(w)]
        self.faces = [(photo.faces[face][0], [box[0] - x0, box[1] - y0, box[2], box[3]],
                       [[x - x0, y - y0] for x, y in kps])]

    @property
    def size(self):
        return self.rgb.shape[1], self.rgb.shape[0]


def crowd_clip(media, detector):
    """Four people side by side, the second one masked all along: capacity
    on this clip and on mask_clip shows what each extra face per frame costs."""
    size = (1920, 1080)
    clip = Clip(os.path.join(media, "crowd_clip.avi"), size)
    bg = background(*size)
    # (photo, face on it). Faces 260 pixels wide, a quarter of the height:
    # the detector's smallest face is a fifth by default ("MinFaceSize").
    people = [
        (Photo(media, "astronaut.png", detector), 0),
        (Photo(media, "grace_hopper_512x512.jpg", detector), 0),
        (Photo(media, "sample3.jpg", detector), 0),
        (Photo(media, "sample6.jpg", detector), 3),
    ]
    tile, width, masked = (420, 760), 260, 1
    portraits = []
    for k, (photo, face) in enumerate(people):
        if len(photo.faces) <= face:
            raise SystemExit("no face found on %s" % photo.name)
        scale = width / photo.faces[face][1][2]
        if k == masked:
            photo.rgb = cover_mouth(photo, face)
        portraits.append((Portrait(photo, face, tile, scale), scale))
    frames = 250
    for i in range(frames):
        frame = bg.copy()
        faces = []
        for k, (portrait, scale) in enumerate(portraits):
            phase = 2 * np.pi * (i / frames + k / len(portraits))
            m = matrix(portrait, scale, 240 + 480 * k + 25 * np.sin(phase), 540 + 40 * np.cos(phase))
            paste_part(frame, portrait.rgb, m)
            faces += face_boxes(portrait, m, "person%d" % k, size)
        clip.add(frame, faces)
    ids = ["person%d#0" % k for k in range(len(portraits))]
    clip.segments.append({"first": 0, "last": frames - 1, "source": [p.name for p, _ in portraits], "faces": ids})
    clip.finish({"maskedFace": ids[masked], "maskedFrames": [0, frames - 1]})


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    media, model = argv[1], argv[2]
    cv2.setNumThreads(1)  # the same result on every machine
    detector = blazeface.BlazeFace(model)
    faces_clip(media, detector)
    mask_clip(media, detector)
    crowd_clip(media, detector)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
