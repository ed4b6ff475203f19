// Mask-estimate evaluation on a labelled set built from the packaged photos.
//
// Every face of the photos is one person. Each person is shown bare in
// several variants (crop, rotation, darker, small, shifted, mirrored, heavy
// JPEG, tinted light, blur, darkened lips) and with masks that this tool
// draws from the face's 68 landmarks (light-blue surgical, black, white,
// beige, the face's own skin colour, patterned, and a surgical mask pulled
// below the nose). Each picture goes on a dark canvas through the same path
// the adapter takes (detection with five landmarks, warp, mask estimate),
// and the tool prints the share of each state per variant and per style.
// People with an even number form the tuning half, odd ones the held-out half.
//
// Run: MaskEval [--dump DIR] [--keep DIR | --from DIR]
//   --dump DIR  writes the warps that were judged wrongly
//   --keep DIR  writes every warp (named by person, style and variant), the
//               input of MaskFit, which fits the estimate's weights
//   --from DIR  judges the warps kept by an earlier run instead of building
//               the set again (fast; the "missed" column is then empty)
//   --scenes DIR  also writes every bare picture, and every masked one in the
//               "crop" variant, as 9 frames followed by 5 dark ones (numbered
//               JPEGs, with "scenes.txt" naming each run of frames), for a run
//               of the whole plug-in with the demo runner
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "KeptWarps.h"
#include "fsdk/FaceEngine.h"

namespace {

using namespace fsdk;

std::string assets() {
    const char* env = std::getenv("PIVOT_ASSETS");
    return env && *env ? env : PIVOT_ASSETS;
}

cv::Mat asMat(Image& image) {
    return cv::Mat(image.getHeight(), image.getWidth(), CV_8UC3, image.getData());
}

Image toImage(const cv::Mat& rgb) {
    cv::Mat c = rgb.isContinuous() ? rgb : rgb.clone();
    return Image(c.cols, c.rows, Format::R8G8B8, c.data, true);
}

// One person: the face cut from its photo with room around it (RGB), scaled
// so that the face box is about 160 px, and its 68 landmarks in that cut.
struct Person {
    int id = 0;
    std::string photo;
    cv::Mat portrait;
    std::vector<cv::Point2f> lm;
};

struct Sample {
    cv::Mat scene;          // RGB canvas
    cv::Point2f faceCentre; // where the face should be found
};

enum class Truth { Bare, Mask, Lowered };

const char* kStateNames[] = {"Mask", "NoMask", "NotInPlace", "Occluded"};

cv::Point2f mean(const std::vector<cv::Point2f>& p, int from, int to) {
    cv::Point2f s(0, 0);
    for (int i = from; i <= to; ++i)
        s += p[i];
    return s * (1.f / (to - from + 1));
}

std::vector<cv::Point2f> transformed(const std::vector<cv::Point2f>& p, const cv::Mat& m) {
    std::vector<cv::Point2f> out;
    cv::transform(p, out, m);
    return out;
}

// Mean colour of the cheeks below the eyes and beside the nose.
cv::Vec3f cheekColour(const cv::Mat& img, const std::vector<cv::Point2f>& lm) {
    cv::Mat region(img.size(), CV_8U, cv::Scalar(0));
    for (int side = 0; side < 2; ++side) {
        const cv::Point2f eye = side == 0 ? mean(lm, 36, 41) : mean(lm, 42, 47);
        const cv::Point2f nose = lm[side == 0 ? 31 : 35];
        const cv::Point2f corner = lm[side == 0 ? 48 : 54];
        const cv::Point2f c = (eye + corner) * 0.5f + cv::Point2f((eye.x - nose.x) * 0.2f, 0.f);
        const float r = cv::norm(lm[36] - lm[45]) * 0.08f;
        cv::circle(region, c, std::max(2, int(r)), cv::Scalar(255), cv::FILLED);
    }
    const cv::Scalar m = cv::mean(img, region);
    return cv::Vec3f(m[0], m[1], m[2]);
}

// The outline of a mask over nose and mouth (top at the nose bridge) or
// below the nose (top between the nostrils and the upper lip).
std::vector<cv::Point> maskOutline(const std::vector<cv::Point2f>& lm, bool lowered) {
    const cv::Point2f centre = mean(lm, 27, 35);
    const float faceH = cv::norm(lm[27] - lm[8]);
    std::vector<cv::Point> poly;
    const int first = lowered ? 3 : 1, last = lowered ? 13 : 15;
    for (int i = first; i <= last; ++i) {
        // A little outside the jaw line, and below the chin.
        cv::Point2f p = lm[i] + (lm[i] - centre) * 0.06f;
        if (i >= 6 && i <= 10)
            p += (lm[8] - lm[27]) * (0.06f * (1.f - std::abs(i - 8) / 3.f));
        poly.emplace_back(cv::Point(cvRound(p.x), cvRound(p.y)));
    }
    if (lowered) {
        const cv::Point2f top = lm[33] + (lm[51] - lm[33]) * 0.45f;
        const cv::Point2f right(lm[13].x, top.y + faceH * 0.03f), left(lm[3].x, top.y + faceH * 0.03f);
        poly.emplace_back(cv::Point(cvRound(right.x), cvRound(right.y)));
        poly.emplace_back(cv::Point(cvRound(top.x), cvRound(top.y)));
        poly.emplace_back(cv::Point(cvRound(left.x), cvRound(left.y)));
    } else {
        const cv::Point2f bridge = lm[28] + (lm[29] - lm[28]) * 0.3f;
        const cv::Point2f right = lm[15] * 0.55f + lm[28] * 0.45f, left = lm[1] * 0.55f + lm[28] * 0.45f;
        poly.emplace_back(cv::Point(cvRound(right.x), cvRound(right.y)));
        poly.emplace_back(cv::Point(cvRound(bridge.x), cvRound(bridge.y)));
        poly.emplace_back(cv::Point(cvRound(left.x), cvRound(left.y)));
    }
    return poly;
}

// Draws a mask of a style onto the portrait, shaded by the face's own
// large-scale lighting so that it is lit as the face is.
void drawMask(cv::Mat& img, const std::vector<cv::Point2f>& lm, const std::string& style, std::mt19937& rng) {
    const bool lowered = style == "below-nose";
    const std::vector<cv::Point> poly = maskOutline(lm, lowered);
    const float faceW = cv::norm(lm[0] - lm[16]);

    cv::Mat alpha(img.size(), CV_8U, cv::Scalar(0));
    cv::fillPoly(alpha, std::vector<std::vector<cv::Point>>{poly}, cv::Scalar(255), cv::LINE_AA);
    cv::GaussianBlur(alpha, alpha, cv::Size(0, 0), std::max(0.8, faceW / 160.0));

    cv::Vec3f base;
    if (style == "surgical" || style == "below-nose")
        base = {150, 195, 220};
    else if (style == "black")
        base = {28, 28, 32};
    else if (style == "white")
        base = {238, 238, 236};
    else if (style == "beige")
        base = {222, 190, 160};
    else if (style == "skin")
        base = cheekColour(img, lm) * 1.05f;
    else  // patterned
        base = {70, 90, 160};

    cv::Mat fabric(img.size(), CV_32FC3, cv::Scalar(base[0], base[1], base[2]));
    const cv::Rect box = cv::boundingRect(poly);
    if (style == "patterned") {
        std::uniform_int_distribution<int> colour(0, 255);
        const int step = std::max(6, int(faceW / 9));
        for (int y = box.y; y < box.br().y + step; y += step)
            for (int x = box.x + ((y / step) % 2) * step / 2; x < box.br().x + step; x += step) {
                const cv::Scalar c(colour(rng), colour(rng), colour(rng));
                cv::circle(fabric, {x, y}, step / 3, c, cv::FILLED, cv::LINE_AA);
            }
    }
    if (style == "surgical" || style == "below-nose") {
        // Pleats: three darker lines across the mask.
        for (int k = 1; k <= 3; ++k) {
            const int y = box.y + box.height * (lowered ? k + 1 : k + 1) / 6;
            cv::line(fabric, {box.x, y}, {box.br().x, y + box.height / 30},
                     cv::Scalar(base[0] * 0.8, base[1] * 0.8, base[2] * 0.8), std::max(1, int(faceW / 90)),
                     cv::LINE_AA);
        }
    }
    // Lighting of the face, very smooth, relative to its mean.
    cv::Mat grey, light;
    cv::cvtColor(img, grey, cv::COLOR_RGB2GRAY);
    grey.convertTo(light, CV_32F);
    cv::GaussianBlur(light, light, cv::Size(0, 0), faceW / 4.0);
    const double level = std::max(1.0, cv::mean(light, alpha > 128)[0]);
    light = light / level;
    cv::min(light, 1.4, light);
    cv::max(light, 0.5, light);

    std::normal_distribution<float> noise(0.f, 4.f);
    for (int y = 0; y < img.rows; ++y)
        for (int x = 0; x < img.cols; ++x) {
            const float a = alpha.at<uchar>(y, x) / 255.f;
            if (a <= 0.f)
                continue;
            const cv::Vec3f f = fabric.at<cv::Vec3f>(y, x) * light.at<float>(y, x);
            cv::Vec3b& p = img.at<cv::Vec3b>(y, x);
            const float n = noise(rng);
            for (int c = 0; c < 3; ++c)
                p[c] = cv::saturate_cast<uchar>(p[c] * (1.f - a) + (f[c] + n) * a);
        }
}

// Lips darkened as with a deep lipstick.
void paintLips(cv::Mat& img, const std::vector<cv::Point2f>& lm, int personId) {
    std::vector<cv::Point> outer, inner;
    for (int i = 48; i <= 59; ++i)
        outer.emplace_back(cvRound(lm[i].x), cvRound(lm[i].y));
    for (int i = 60; i <= 67; ++i)
        inner.emplace_back(cvRound(lm[i].x), cvRound(lm[i].y));
    cv::Mat alpha(img.size(), CV_8U, cv::Scalar(0));
    cv::fillPoly(alpha, std::vector<std::vector<cv::Point>>{outer}, cv::Scalar(255), cv::LINE_AA);
    cv::fillPoly(alpha, std::vector<std::vector<cv::Point>>{inner}, cv::Scalar(0), cv::LINE_AA);
    cv::GaussianBlur(alpha, alpha, cv::Size(0, 0), 1.2);
    // Deep red, plum and near-black by person.
    static const cv::Vec3f shades[] = {{120, 15, 35}, {85, 20, 60}, {45, 20, 25}};
    const cv::Vec3f shade = shades[personId % 3];
    for (int y = 0; y < img.rows; ++y)
        for (int x = 0; x < img.cols; ++x) {
            const float a = alpha.at<uchar>(y, x) / 255.f * 0.85f;
            if (a <= 0.f)
                continue;
            cv::Vec3b& p = img.at<cv::Vec3b>(y, x);
            const float keep = (p[0] + p[1] + p[2]) / (3.f * 160.f);  // keep the lips' shading
            for (int c = 0; c < 3; ++c)
                p[c] = cv::saturate_cast<uchar>(p[c] * (1.f - a) + shade[c] * std::min(1.3f, keep) * a);
        }
}

constexpr int kCanvasW = 640, kCanvasH = 480;

// Places a portrait on a dark canvas at a centre, scaled by `scale`.
Sample place(const cv::Mat& portrait, const std::vector<cv::Point2f>& lm, float scale, cv::Point2f at) {
    Sample s;
    s.scene = cv::Mat(kCanvasH, kCanvasW, CV_8UC3, cv::Scalar(18, 18, 22));
    cv::Mat m = (cv::Mat_<double>(2, 3) << scale, 0, at.x - scale * portrait.cols / 2.0, 0, scale,
                 at.y - scale * portrait.rows / 2.0);
    cv::warpAffine(portrait, s.scene, m, s.scene.size(), scale < 1 ? cv::INTER_AREA : cv::INTER_LINEAR,
                   cv::BORDER_TRANSPARENT);
    s.faceCentre = mean(transformed(lm, m), 27, 35);
    return s;
}

cv::Mat jpegOf(const cv::Mat& rgb, int quality) {
    cv::Mat bgr;
    cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
    std::vector<uchar> bytes;
    cv::imencode(".jpg", bgr, bytes, {cv::IMWRITE_JPEG_QUALITY, quality});
    cv::Mat back = cv::imdecode(bytes, cv::IMREAD_COLOR);
    cv::cvtColor(back, back, cv::COLOR_BGR2RGB);
    return back;
}

void tint(cv::Mat& rgb, cv::Vec3f gains) {
    std::vector<cv::Mat> ch;
    cv::split(rgb, ch);
    for (int c = 0; c < 3; ++c)
        ch[c].convertTo(ch[c], CV_8U, gains[c]);
    cv::merge(ch, rgb);
}

// The picture of a person (already masked or not) in one variant.
Sample variant(const Person& p, cv::Mat portrait, std::vector<cv::Point2f> lm, const std::string& v) {
    const cv::Point2f centre(kCanvasW / 2.f, kCanvasH / 2.f);
    if (v == "rotation") {
        const double angle = p.id % 2 ? 14.0 : -14.0;
        const cv::Mat r = cv::getRotationMatrix2D(mean(lm, 27, 35), angle, 1.0);
        cv::warpAffine(portrait, portrait, r, portrait.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
        lm = transformed(lm, r);
    } else if (v == "mirrored") {
        cv::flip(portrait, portrait, 1);
        for (auto& q : lm)
            q.x = portrait.cols - 1 - q.x;
    } else if (v == "darker") {
        portrait.convertTo(portrait, -1, 0.42, 0);
    } else if (v == "tint-blue") {
        tint(portrait, {0.7f, 0.85f, 1.25f});
    } else if (v == "tint-warm") {
        tint(portrait, {1.2f, 0.95f, 0.65f});
    } else if (v == "blur") {
        cv::GaussianBlur(portrait, portrait, cv::Size(0, 0), 2.5);
    } else if (v == "lipstick") {
        paintLips(portrait, lm, p.id);
    }
    float scale = 1.f;
    cv::Point2f at = centre;
    if (v == "small")
        scale = 0.3f;  // face box about 48 px
    else if (v == "shifted")
        at = {kCanvasW * 0.27f, kCanvasH * 0.36f};
    Sample s = place(portrait, lm, scale, at);
    if (v == "jpeg")
        s.scene = jpegOf(s.scene, 8);
    return s;
}

struct Tally {
    int n = 0, missed = 0;
    int states[4] = {0, 0, 0, 0};
    void add(int state) {
        ++n;
        if (state < 0)
            ++missed;
        else
            ++states[state];
    }
    double pct(int state) const {
        const int seen = n - missed;
        return seen ? 100.0 * states[state] / seen : 0.0;
    }
};

void printTable(const char* title, const std::vector<std::string>& order, const std::map<std::string, Tally>& t) {
    std::printf("\n%s\n%-14s %5s %6s %8s %8s %11s %9s\n", title, "", "n", "missed", "Mask%", "NoMask%",
                "NotInPlace%", "Occluded%");
    for (const std::string& k : order) {
        auto it = t.find(k);
        if (it == t.end())
            continue;
        const Tally& x = it->second;
        std::printf("%-14s %5d %6d %8.1f %8.1f %11.1f %9.1f\n", k.c_str(), x.n, x.missed, x.pct(0), x.pct(1),
                    x.pct(2), x.pct(3));
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string dump, keep, from, scenes;
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--dump")
            dump = argv[++i];
        else if (a == "--keep")
            keep = argv[++i];
        else if (a == "--from")
            from = argv[++i];
        else if (a == "--scenes")
            scenes = argv[++i];
    }

    auto created = createFaceEngine(FSDK_DATA_DIR);
    if (!created) {
        std::fprintf(stderr, "no face engine\n");
        return 1;
    }
    IFaceEnginePtr engine = created.getValue();
    auto conf = engine->getSettingsProvider();
    conf->setValue("FaceDetV3::Settings", "minFaceSize", ISettingsProvider::Value(20));
    engine->setSettingsProvider(conf);
    IDetectorPtr detector = engine->createDetector().getValue();
    IFaceLandmarksDetectorPtr landmarks = engine->createFaceLandmarksDetector().getValue();
    IWarperPtr warper = engine->createWarper().getValue();
    IMedicalMaskEstimatorPtr estimator = engine->createMedicalMaskEstimator().getValue();
    if (!detector || !landmarks || !warper || !estimator) {
        std::fprintf(stderr, "could not create the engine's objects\n");
        return 1;
    }

    // People: every face of at least 60 px in the packaged photos.
    std::vector<Person> people;
    for (const char* file : {"astronaut.png", "grace_hopper.jpg", "messi5.jpg", "sample1.jpg", "sample2.jpg",
                             "sample3.jpg", "sample4.jpg", "sample5.jpg", "sample6.jpg"}) {
        if (!from.empty())
            break;
        Image loaded, rgb;
        if (loaded.load((assets() + "/media/" + file).c_str()).isError() ||
            loaded.convert(rgb, Format::R8G8B8).isError()) {
            std::fprintf(stderr, "cannot read %s\n", file);
            return 1;
        }
        std::vector<Face> faces;
        detector->detect(rgb, rgb.getRect(), 16, DT_BBOX, faces);
        std::sort(faces.begin(), faces.end(),
                  [](const Face& a, const Face& b) { return a.detection.m_rect.x < b.detection.m_rect.x; });
        const cv::Mat photo = asMat(rgb);
        for (const Face& f : faces) {
            const FloatRect& r = f.detection.m_rect;
            if (std::min(r.width, r.height) < 36.f)
                continue;
            Landmarks68 l68;
            if (landmarks->detectLandmarks68(rgb, Span<const Detection>(&f.detection, 1), Span<Landmarks68>(&l68, 1))
                    .isError())
                continue;
            Person p;
            p.id = static_cast<int>(people.size());
            p.photo = file;
            // A square of 2.4 face boxes around the face, scaled to a 160 px face.
            const float side = std::max(r.width, r.height);
            const float scale = 160.f / side;
            const int out = static_cast<int>(2.4f * 160.f);
            const cv::Point2f c(r.x + r.width / 2, r.y + r.height / 2);
            const cv::Mat m = (cv::Mat_<double>(2, 3) << scale, 0, out / 2.0 - scale * c.x, 0, scale,
                               out / 2.0 - scale * c.y);
            cv::warpAffine(photo, p.portrait, m, cv::Size(out, out), scale < 1 ? cv::INTER_AREA : cv::INTER_CUBIC,
                           cv::BORDER_CONSTANT, cv::Scalar(18, 18, 22));
            std::vector<cv::Point2f> pts;
            for (const Point2f& q : l68.landmarks)
                pts.emplace_back(q.x, q.y);
            p.lm = transformed(pts, m);
            people.push_back(std::move(p));
        }
    }
    std::printf("people: %zu\n", people.size());

    const std::vector<std::string> bareVariants = {"crop",      "rotation",  "darker", "small", "shifted",
                                                   "mirrored",  "jpeg",      "tint-blue", "tint-warm",
                                                   "blur",      "lipstick"};
    const std::vector<std::string> styles = {"surgical", "black", "white", "beige", "skin", "patterned", "below-nose"};
    const std::vector<std::string> maskVariants = {"crop", "rotation", "darker", "small", "mirrored", "jpeg",
                                                   "tint-blue", "blur"};

    std::map<std::string, Tally> bareBy, styleBy, maskVariantBy, halves;
    double estimateMicros = 0;
    int estimates = 0;

    auto estimate = [&](const Image& warp) {
        MedicalMaskEstimationExtended m;
        const auto t0 = std::chrono::steady_clock::now();
        const auto r = estimator->estimate(warp, m);
        estimateMicros += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
        ++estimates;
        return r.isError() ? -1 : static_cast<int>(m.result);
    };
    // Counts one judged picture; variant "" for masks is not counted by variant.
    auto count = [&](int person, const std::string& style, const std::string& v, int state) {
        const std::string half = person % 2 ? "held-out" : "tuning";
        if (style == "bare") {
            bareBy[v].add(state);
            bareBy["all"].add(state);
            halves[half + " bare"].add(state);
            return;
        }
        styleBy[style].add(state);
        if (style != "below-nose") {
            maskVariantBy[v].add(state);
            maskVariantBy["all"].add(state);
            halves[half + " masked"].add(state);
        }
    };
    auto label = [](int person, const std::string& style, const std::string& v) {
        return std::to_string(person) + "_" + style + "_" + v;
    };

    int frameNumber = 0;
    std::FILE* sceneList = nullptr;
    if (!scenes.empty())
        sceneList = std::fopen((scenes + "/scenes.txt").c_str(), "w");
    auto writeScene = [&](const cv::Mat& rgb, const std::string& label) {
        if (!sceneList)
            return;
        std::fprintf(sceneList, "%06d %s\n", frameNumber, label.c_str());
        cv::Mat bgr;
        cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
        const cv::Mat dark(bgr.size(), bgr.type(), cv::Scalar(22, 18, 18));
        for (int k = 0; k < 14; ++k) {
            char name[32];
            std::snprintf(name, sizeof name, "/%06d.jpg", frameNumber++);
            cv::imwrite(scenes + name, k < 9 ? bgr : dark, {cv::IMWRITE_JPEG_QUALITY, 95});
        }
    };

    // The estimate of one warp; a wrong one is written to the dump folder.
    auto judgeWarp = [&](Image& warp, const std::string& label, int want) -> int {
        const int state = estimate(warp);
        if (!dump.empty() && state >= 0 && state != want) {
            cv::Mat bgr;
            cv::cvtColor(asMat(warp), bgr, cv::COLOR_RGB2BGR);
            cv::imwrite(dump + "/" + label + "_" + kStateNames[state] + ".png", bgr);
        }
        return state;
    };
    auto judge = [&](const Sample& s, const std::string& label, int want) -> int {
        if (want == 1 || (label.size() > 5 && label.compare(label.size() - 5, 5, "_crop") == 0))
            writeScene(s.scene, label);
        Image scene = toImage(s.scene);
        std::vector<Face> faces;
        if (detector->detect(scene, scene.getRect(), 4, DT_LANDMARKS5, faces).isError())
            return -1;
        const Face* best = nullptr;
        float bestDist = 1e9f;
        for (const Face& f : faces) {
            const FloatRect& r = f.detection.m_rect;
            const float d = std::hypot(r.x + r.width / 2 - s.faceCentre.x, r.y + r.height / 2 - s.faceCentre.y);
            if (d < r.width * 0.5f && d < bestDist && f.landmarks5.valid()) {
                best = &f;
                bestDist = d;
            }
        }
        if (!best)
            return -1;
        const Transformation t = warper->createTransformation(best->detection, best->landmarks5.value());
        Image warp;
        if (!t.isValid || warper->warp(scene, t, warp).isError())
            return -1;
        if (!keep.empty()) {
            cv::Mat bgr;
            cv::cvtColor(asMat(warp), bgr, cv::COLOR_RGB2BGR);
            cv::imwrite(keep + "/" + label + ".png", bgr);
        }
        return judgeWarp(warp, label, want);
    };

    if (!from.empty()) {
        for (const KeptWarp& w : keptWarps(from)) {
            Image loaded, warp;
            if (loaded.load(w.file.c_str()).isError() || loaded.convert(warp, Format::R8G8B8).isError())
                continue;
            const int want = w.style == "bare" ? 1 : w.style == "below-nose" ? 2 : 0;
            count(w.person, w.style, w.variant, judgeWarp(warp, w.file.stem().string(), want));
        }
    }
    for (const Person& p : from.empty() ? people : std::vector<Person>()) {
        for (const std::string& v : bareVariants)
            count(p.id, "bare", v, judge(variant(p, p.portrait.clone(), p.lm, v), label(p.id, "bare", v), 1));
        std::mt19937 rng(1234u + p.id);
        for (const std::string& style : styles) {
            cv::Mat masked = p.portrait.clone();
            drawMask(masked, p.lm, style, rng);
            const int want = style == "below-nose" ? 2 : 0;
            for (const std::string& v : maskVariants)
                count(p.id, style, v, judge(variant(p, masked.clone(), p.lm, v), label(p.id, style, v), want));
        }
    }

    if (sceneList)
        std::fclose(sceneList);
    printTable("Bare faces by variant (want NoMask)", [&] {
        auto o = bareVariants;
        o.push_back("all");
        return o;
    }(), bareBy);
    printTable("Masked faces by style (want Mask; below-nose: NotInPlace)", styles, styleBy);
    printTable("Masked faces (all styles but below-nose) by variant", [&] {
        auto o = maskVariants;
        o.push_back("all");
        return o;
    }(), maskVariantBy);
    printTable("By half (people with even numbers tune, odd ones are held out)",
               {"tuning bare", "held-out bare", "tuning masked", "held-out masked"}, halves);
    std::printf("\nestimator: %.1f us per face over %d estimates\n", estimates ? estimateMicros / estimates : 0.0,
                estimates);
    return 0;
}
