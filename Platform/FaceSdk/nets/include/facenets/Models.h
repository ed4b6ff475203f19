#pragma once

#include <string>

namespace facenets {

// File names of the converted models inside a model folder. The set-up step
// writes them into $PIVOT_ASSETS/models; the face engine ships them in its
// data folder under the same names.
inline constexpr const char* kBlazeFaceFile = "blazeface.onnx";
inline constexpr const char* kLandmarks68File = "landmarks68.onnx";
inline constexpr const char* kRecognitionFile = "recognition.onnx";
inline constexpr const char* kAgeGenderFile = "age_gender.onnx";
inline constexpr const char* kExpressionFile = "expression.onnx";

// folder + "/" + file, without doubling a trailing slash.
std::string modelPath(const std::string& folder, const char* file);

// The model folder of the installed assets: $PIVOT_ASSETS/models when the
// variable is set, otherwise /var/cache/pivot-face/models. For tests and
// tools; the face engine passes its own data folder instead.
std::string assetsModelFolder();

// True when every one of the five model files exists in folder.
bool modelsPresent(const std::string& folder);

// Every pass (and OpenCV's image work) runs on its caller's thread alone:
// the face engine's choice, since its callers run many passes at once and
// OpenCV's pool nested in each of them only made its workers spin. OpenCV
// keeps one thread count for the whole process, so the first call sets it to
// one thread and later calls do nothing: a count the host sets afterwards
// stays, and passes then share the host's pool. The shared library this is
// linked into stays loaded from then on, so it keeps knowing.
void runPassesOnCallerThread();

}  // namespace facenets
