#!/usr/bin/python3
"""Converts the face-api tfjs models (weights manifest + .bin shards) to ONNX.

The layer graphs follow the package's own JavaScript (src/, dist/): the 68-point
landmark and expression nets share the dense-block feature extractor, the age
and gender net is a tiny Xception, the recognition net a ResNet whose scale
layers fold into the convolutions. Inputs are NCHW float, already normalised:
(RGB pixel - [122.782, 117.001, 104.298]) / 255.

Usage: convert_faceapi.py MODEL_DIR OUT_DIR
Writes landmarks68.onnx, expression.onnx, age_gender.onnx, recognition.onnx.
"""

import json
import math
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = 11

QUANT_DTYPES = {"uint8": np.uint8, "uint16": np.uint16, "float16": np.float16}


def load_weights(model_dir, name):
    """Named float32 arrays of a tfjs weights manifest (dequantised)."""
    with open(os.path.join(model_dir, name + "-weights_manifest.json")) as f:
        manifest = json.load(f)
    weights = {}
    for group in manifest:
        data = b"".join(open(os.path.join(model_dir, p), "rb").read() for p in group["paths"])
        offset = 0
        for spec in group["weights"]:
            count = int(np.prod(spec["shape"])) if spec["shape"] else 1
            quant = spec.get("quantization")
            if quant:
                qtype = QUANT_DTYPES[quant["dtype"]]
                raw = np.frombuffer(data, dtype=qtype, count=count, offset=offset)
                offset += count * np.dtype(qtype).itemsize
                if quant["dtype"] == "float16":
                    values = raw.astype(np.float32)
                else:
                    values = (raw.astype(np.float64) * quant["scale"] + quant["min"]).astype(np.float32)
            else:
                if spec["dtype"] != "float32":
                    raise ValueError("unsupported dtype %s of %s" % (spec["dtype"], spec["name"]))
                values = np.frombuffer(data, dtype=np.float32, count=count, offset=offset).copy()
                offset += 4 * count
            weights[spec["name"]] = values.reshape(spec["shape"])
        if offset != len(data):
            raise ValueError("%s: %d bytes of weights, %d used" % (name, len(data), offset))
    return weights


def same_pads(size, kernel, stride):
    """TensorFlow's 'same' padding: the extra pixel goes at the end."""
    out = math.ceil(size / stride)
    total = max((out - 1) * stride + kernel - size, 0)
    return total // 2, total - total // 2


class Graph:
    """A small ONNX graph builder that tracks NCHW shapes (batch 1)."""

    def __init__(self, size):
        self.nodes = []
        self.inits = []
        self.shapes = {"input": (3, size, size)}
        self.count = 0
        self.used = set()

    def name(self, kind):
        self.count += 1
        return "%s_%d" % (kind, self.count)

    def const(self, array, kind="w"):
        n = self.name(kind)
        self.inits.append(numpy_helper.from_array(np.ascontiguousarray(array), n))
        return n

    def node(self, op, inputs, shape, **attrs):
        out = self.name(op.lower())
        self.nodes.append(helper.make_node(op, inputs, [out], **attrs))
        self.shapes[out] = shape
        return out

    def conv(self, x, filters, bias, stride, padding, group=1):
        """filters: ONNX layout [out, in/group, kh, kw]."""
        c, h, w = self.shapes[x]
        k = filters.shape[2]
        if padding == "same":
            top, bottom = same_pads(h, k, stride)
            left, right = same_pads(w, k, stride)
        else:
            top = bottom = left = right = 0
        oh = (h + top + bottom - k) // stride + 1
        ow = (w + left + right - k) // stride + 1
        inputs = [x, self.const(filters.astype(np.float32))]
        if bias is not None:
            inputs.append(self.const(bias.astype(np.float32), "b"))
        return self.node("Conv", inputs, (filters.shape[0], oh, ow), kernel_shape=[k, k], strides=[stride, stride],
                         pads=[top, left, bottom, right], group=group)

    def tf_conv(self, x, filters_hwio, bias, stride, padding):
        return self.conv(x, np.transpose(filters_hwio, (3, 2, 0, 1)), bias, stride, padding)

    def separable(self, x, w, prefix, stride):
        """tf.separableConv2d with 'same' padding, then the bias."""
        dw = w[prefix + "/depthwise_filter"]
        c = dw.shape[2]
        out = self.conv(x, np.transpose(dw, (2, 3, 0, 1)), None, stride, "same", group=c)
        return self.tf_conv(out, w[prefix + "/pointwise_filter"], w[prefix + "/bias"], 1, "valid")

    def relu(self, x):
        return self.node("Relu", [x], self.shapes[x])

    def add(self, a, b):
        if self.shapes[a] != self.shapes[b]:
            raise ValueError("add of %s and %s" % (self.shapes[a], self.shapes[b]))
        return self.node("Add", [a, b], self.shapes[a])

    def max_pool(self, x, k, stride, padding):
        c, h, w = self.shapes[x]
        if padding == "same":
            top, bottom = same_pads(h, k, stride)
            left, right = same_pads(w, k, stride)
        else:
            top = bottom = left = right = 0
        oh = (h + top + bottom - k) // stride + 1
        ow = (w + left + right - k) // stride + 1
        return self.node("MaxPool", [x], (c, oh, ow), kernel_shape=[k, k], strides=[stride, stride],
                         pads=[top, left, bottom, right])

    def avg_pool(self, x, k, stride):
        c, h, w = self.shapes[x]
        return self.node("AveragePool", [x], (c, (h - k) // stride + 1, (w - k) // stride + 1), kernel_shape=[k, k],
                         strides=[stride, stride])

    def global_avg(self, x):
        c = self.shapes[x][0]
        pooled = self.node("GlobalAveragePool", [x], (c, 1, 1))
        return self.node("Flatten", [pooled], (c,), axis=1)

    def pad_end(self, x, rows, cols):
        c, h, w = self.shapes[x]
        pads = self.const(np.array([0, 0, 0, 0, 0, 0, rows, cols], dtype=np.int64), "pads")
        return self.node("Pad", [x, pads], (c, h + rows, w + cols), mode="constant")

    def pad_channels(self, x, channels):
        """Zero channels appended: a 1x1 identity convolution, exact."""
        c, h, w = self.shapes[x]
        eye = np.zeros((channels, c, 1, 1), dtype=np.float32)
        eye[np.arange(c), np.arange(c), 0, 0] = 1.0
        return self.conv(x, eye, None, 1, "valid")

    def dense(self, x, weights, bias):
        out = weights.shape[1]
        # transB=1: the layout OpenCV's importer expects for a constant B.
        return self.node("Gemm", [x, self.const(np.ascontiguousarray(weights.T).astype(np.float32)),
                                  self.const((bias if bias is not None else np.zeros(out)).astype(np.float32), "b")],
                         (out,), transB=1)

    def softmax(self, x):
        return self.node("Softmax", [x], self.shapes[x], axis=1)

    def identity(self, x, name):
        self.nodes.append(helper.make_node("Identity", [x], [name]))
        self.shapes[name] = self.shapes[x]
        return name

    def model(self, outputs, size, doc):
        graph = helper.make_graph(
            self.nodes, "net",
            [helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, 3, size, size])],
            [helper.make_tensor_value_info(o, TensorProto.FLOAT, [1] + list(self.shapes[o])) for o in outputs],
            self.inits)
        m = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)], producer_name="pivot-face")
        m.ir_version = 6
        m.doc_string = doc
        onnx.checker.check_model(m)
        return m


def dense_block(g, x, w, prefix, first):
    if first:
        out1 = g.relu(g.tf_conv(x, w[prefix + "/conv0/filters"], w[prefix + "/conv0/bias"], 2, "same"))
    else:
        out1 = g.relu(g.separable(x, w, prefix + "/conv0", 2))
    out2 = g.separable(out1, w, prefix + "/conv1", 1)
    in3 = g.relu(g.add(out1, out2))
    out3 = g.separable(in3, w, prefix + "/conv2", 1)
    in4 = g.relu(g.add(out1, g.add(out2, out3)))
    out4 = g.separable(in4, w, prefix + "/conv3", 1)
    return g.relu(g.add(out1, g.add(out2, g.add(out3, out4))))


def feature_extractor(g, w):
    out = "input"
    for i in range(4):
        out = dense_block(g, out, w, "dense%d" % i, i == 0)
    if g.shapes[out][1:] != (7, 7):
        raise ValueError("unexpected feature map %s" % (g.shapes[out],))
    # avgPool 7x7 stride 2 'valid' on a 7x7 map is the global mean.
    return g.global_avg(out)


def landmarks68(w):
    g = Graph(112)
    feats = feature_extractor(g, w)
    out = g.identity(g.dense(feats, w["fc/weights"], w["fc/bias"]), "landmarks")
    return g.model([out], 112, "face-api face_landmark_68_model: 68 (x, y) as fractions of the input square")


def expression(w):
    g = Graph(112)
    feats = feature_extractor(g, w)
    out = g.identity(g.softmax(g.dense(feats, w["fc/weights"], w["fc/bias"])), "expressions")
    return g.model([out], 112, "face-api face_expression_model: neutral happy sad angry fearful disgusted surprised")


def age_gender(w):
    g = Graph(112)

    def reduction(x, prefix, activate=True):
        out = g.relu(x) if activate else x
        out = g.separable(out, w, prefix + "/separable_conv0", 1)
        out = g.separable(g.relu(out), w, prefix + "/separable_conv1", 1)
        out = g.max_pool(out, 3, 2, "same")
        return g.add(out, g.tf_conv(x, w[prefix + "/expansion_conv/filters"], w[prefix + "/expansion_conv/bias"], 2,
                                    "same"))

    def main_block(x, prefix):
        out = g.separable(g.relu(x), w, prefix + "/separable_conv0", 1)
        out = g.separable(g.relu(out), w, prefix + "/separable_conv1", 1)
        out = g.separable(g.relu(out), w, prefix + "/separable_conv2", 1)
        return g.add(out, x)

    out = g.relu(g.tf_conv("input", w["entry_flow/conv_in/filters"], w["entry_flow/conv_in/bias"], 2, "same"))
    out = reduction(out, "entry_flow/reduction_block_0", False)
    out = reduction(out, "entry_flow/reduction_block_1")
    blocks = sorted({k.split("/")[1] for k in w if k.startswith("middle_flow/")})
    for block in blocks:
        out = main_block(out, "middle_flow/" + block)
    out = reduction(out, "exit_flow/reduction_block")
    out = g.relu(g.separable(out, w, "exit_flow/separable_conv", 1))
    if g.shapes[out][1:] != (7, 7):
        raise ValueError("unexpected feature map %s" % (g.shapes[out],))
    feats = g.global_avg(out)
    age = g.identity(g.node("Flatten", [g.dense(feats, w["fc/age/weights"], w["fc/age/bias"])], (1,), axis=1), "age")
    gender = g.identity(g.softmax(g.dense(feats, w["fc/gender/weights"], w["fc/gender/bias"])), "gender")
    return g.model([age, gender], 112, "face-api age_gender_model: age in years; gender softmax (male, female)")


def recognition(w):
    g = Graph(150)

    def conv_layer(x, prefix, stride, relu, padding="same"):
        scale = w[prefix + "/scale/weights"].astype(np.float64)
        filters = w[prefix + "/conv/filters"].astype(np.float64) * scale
        bias = w[prefix + "/conv/bias"].astype(np.float64) * scale + w[prefix + "/scale/biases"]
        out = g.tf_conv(x, filters.astype(np.float32), bias.astype(np.float32), stride, padding)
        return g.relu(out) if relu else out

    def residual(x, prefix):
        out = conv_layer(x, prefix + "/conv1", 1, True)
        out = conv_layer(out, prefix + "/conv2", 1, False)
        return g.relu(g.add(out, x))

    def residual_down(x, prefix):
        out = conv_layer(x, prefix + "/conv1", 2, True, "valid")
        out = conv_layer(out, prefix + "/conv2", 1, False)
        pooled = g.avg_pool(x, 2, 2)
        if g.shapes[pooled][1:] != g.shapes[out][1:]:
            # The package appends one zero row and one zero column.
            out = g.pad_end(out, 1, 1)
        if g.shapes[pooled][0] != g.shapes[out][0]:
            pooled = g.pad_channels(pooled, g.shapes[out][0])
        return g.relu(g.add(pooled, out))

    out = conv_layer("input", "conv32_down", 2, True, "valid")
    out = g.max_pool(out, 3, 2, "valid")
    for p in ("conv32_1", "conv32_2", "conv32_3"):
        out = residual(out, p)
    out = residual_down(out, "conv64_down")
    for p in ("conv64_1", "conv64_2", "conv64_3"):
        out = residual(out, p)
    out = residual_down(out, "conv128_down")
    for p in ("conv128_1", "conv128_2"):
        out = residual(out, p)
    out = residual_down(out, "conv256_down")
    for p in ("conv256_1", "conv256_2"):
        out = residual(out, p)
    out = residual_down(out, "conv256_down_out")
    feats = g.global_avg(out)
    desc = g.identity(g.dense(feats, w["fc"], None), "descriptor")
    return g.model([desc], 150, "face-api face_recognition_model: 128-d face descriptor")


MODELS = [
    ("face_landmark_68_model", landmarks68, "landmarks68.onnx"),
    ("face_expression_model", expression, "expression.onnx"),
    ("age_gender_model", age_gender, "age_gender.onnx"),
    ("face_recognition_model", recognition, "recognition.onnx"),
]


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    model_dir, out_dir = argv[1], argv[2]
    os.makedirs(out_dir, exist_ok=True)
    for name, build, out_name in MODELS:
        model = build(load_weights(model_dir, name))
        target = os.path.join(out_dir, out_name)
        tmp = target + ".tmp"
        onnx.save(model, tmp)
        os.replace(tmp, target)
        print("converted %s -> %s" % (name, target))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
