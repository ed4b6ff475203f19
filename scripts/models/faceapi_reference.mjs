// Runs one face-api net with the package's own code (tfjs CPU backend) on a
// raw image, to check the converted ONNX nets against.
// Usage: node faceapi_reference.mjs PACKAGE_DIR NET IMAGE.f32 SIZE
//   NET: landmarks68 | expression | age_gender | recognition
//   IMAGE.f32: SIZE x SIZE x 3 float32 RGB pixel values (0..255)
// Prints the outputs as JSON.
import { readFileSync } from 'node:fs';
import path from 'node:path';

// Makes tfjs take its browser platform (fetch, TextEncoder): its node one
// wants modules the bundle leaves out.
globalThis.WorkerGlobalScope = function WorkerGlobalScope() {};

const [pkg, net, imageFile, sizeText] = process.argv.slice(2);
const faceapi = await import(path.resolve(pkg, 'dist/face-api.esm.js'));
const { tf } = faceapi;
await tf.setBackend('cpu');
await tf.ready();

const modelNames = {
  landmarks68: ['face_landmark_68_model', () => new faceapi.FaceLandmark68Net()],
  expression: ['face_expression_model', () => new faceapi.FaceExpressionNet()],
  age_gender: ['age_gender_model', () => new faceapi.AgeGenderNet()],
  recognition: ['face_recognition_model', () => new faceapi.FaceRecognitionNet()],
};
const [modelName, makeNet] = modelNames[net];
const modelDir = path.resolve(pkg, 'model');
const manifest = JSON.parse(readFileSync(path.join(modelDir, `${modelName}-weights_manifest.json`), 'utf8'));
const weightMap = {};
for (const group of manifest) {
  const buffers = group.paths.map((p) => readFileSync(path.join(modelDir, p)));
  const all = Buffer.concat(buffers);
  const data = all.buffer.slice(all.byteOffset, all.byteOffset + all.byteLength);
  Object.assign(weightMap, tf.io.decodeWeights(data, group.weights));
}
const model = makeNet();
model.loadFromWeightMap(weightMap);

const size = Number(sizeText);
const raw = readFileSync(imageFile);
const pixels = new Float32Array(raw.buffer.slice(raw.byteOffset, raw.byteOffset + raw.byteLength));
const input = tf.tensor3d(pixels, [size, size, 3], 'float32');
const out = await model.forward(input);
const result = {};
if (net === 'age_gender') {
  result.age = Array.from(out.age.dataSync());
  result.gender = Array.from(out.gender.dataSync());
} else {
  result[net] = Array.from(out.dataSync());
}
console.log(JSON.stringify(result));
