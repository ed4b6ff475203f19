// Fits the weights of the medical-mask estimate's two logistic decisions on
// warps kept by `MaskEval --keep DIR`, using the people of the tuning half
// only (even numbers; the odd ones stay held out for MaskEval to check).
//
//   cover: is the lower face covered? bare faces 0, every mask 1
//          (a mask below the nose too)
//   nose:  among masked faces, does the nose show? below the nose 1, else 0
//
// Newton steps on a log-loss with a small ridge, from zero weights: the same
// warps give the same weights on every run. Bare faces weigh more than
// masked ones in the cover decision, since a false mask on a bare face
// raises an event while a missed one only delays it. It prints the weights,
// rounded, as the estimator's constants, and the tuning-half error rates with
// those rounded weights.
//
// Run: MaskFit DIR [--bare-weight W] [--ridge R] [--cues FILE]
//   --cues FILE  also writes every tuning warp's cues as CSV, to look at
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "KeptWarps.h"
#include "MaskCues.h"

namespace {

using fsdk::detail::MaskCues;

struct Sample {
    std::vector<double> x;
    double y = 0;
    double weight = 1;
};

double logistic(double v) {
    return 1.0 / (1.0 + std::exp(-v));
}

// Weights (bias first) minimising the weighted log-loss plus ridge * |w|^2
// (bias not penalised).
std::vector<double> fit(const std::vector<Sample>& set, double ridge) {
    const int d = static_cast<int>(set.front().x.size()) + 1;
    cv::Mat w = cv::Mat::zeros(d, 1, CV_64F);
    for (int iteration = 0; iteration < 100; ++iteration) {
        cv::Mat g = cv::Mat::zeros(d, 1, CV_64F), h = cv::Mat::zeros(d, d, CV_64F);
        for (const Sample& s : set) {
            std::vector<double> x{1.0};
            x.insert(x.end(), s.x.begin(), s.x.end());
            double z = 0;
            for (int i = 0; i < d; ++i)
                z += w.at<double>(i) * x[i];
            const double p = logistic(z);
            for (int i = 0; i < d; ++i) {
                g.at<double>(i) += s.weight * (p - s.y) * x[i];
                for (int j = 0; j < d; ++j)
                    h.at<double>(i, j) += s.weight * p * (1 - p) * x[i] * x[j];
            }
        }
        for (int i = 1; i < d; ++i) {
            g.at<double>(i) += 2 * ridge * w.at<double>(i);
            h.at<double>(i, i) += 2 * ridge;
        }
        cv::Mat step;
        cv::solve(h, g, step, cv::DECOMP_SVD);
        w -= step;
        if (cv::norm(step) < 1e-9)
            break;
    }
    return std::vector<double>(w.begin<double>(), w.end<double>());
}

// Three significant digits: what goes into the estimator.
std::vector<double> rounded(const std::vector<double>& w) {
    std::vector<double> out;
    for (double v : w) {
        char text[32];
        std::snprintf(text, sizeof text, "%.3g", v);
        out.push_back(std::atof(text));
    }
    return out;
}

void print(const char* name, const std::vector<double>& w) {
    std::printf("constexpr float %s[] = {", name);
    for (size_t i = 0; i < w.size(); ++i) {
        char text[32];
        std::snprintf(text, sizeof text, "%.3g", w[i]);
        const bool point = std::string(text).find_first_of(".e") != std::string::npos;
        std::printf("%s%s%sf", i ? ", " : "", text, point ? "" : ".");
    }
    std::printf("};\n");
}

// Share of a class (y) that the rounded weights put on the wrong side of 0.5.
double errorRate(const std::vector<Sample>& set, const std::vector<double>& w, double y) {
    int n = 0, wrong = 0;
    for (const Sample& s : set) {
        if (s.y != y)
            continue;
        double z = w[0];
        for (size_t i = 0; i < s.x.size(); ++i)
            z += w[i + 1] * s.x[i];
        ++n;
        wrong += (logistic(z) >= 0.5) != (y == 1);
    }
    return n ? 100.0 * wrong / n : 0.0;
}

// A mistyped or unfinished command line stops the run rather than fit with
// the defaults unnoticed.
int usage() {
    std::fprintf(stderr, "usage: MaskFit DIR [--bare-weight W] [--ridge R] [--cues FILE]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return usage();
    const std::string dir = argv[1];
    double bareWeight = 5.0, ridge = 0.05;
    std::string cuesFile;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a != "--bare-weight" && a != "--ridge" && a != "--cues") {
            std::fprintf(stderr, "MaskFit: unknown argument %s\n", a.c_str());
            return usage();
        }
        if (i + 1 == argc) {
            std::fprintf(stderr, "MaskFit: %s needs a value\n", a.c_str());
            return usage();
        }
        const char* value = argv[++i];
        if (a == "--bare-weight")
            bareWeight = std::atof(value);
        else if (a == "--ridge")
            ridge = std::atof(value);
        else
            cuesFile = value;
    }
    std::FILE* cuesOut = cuesFile.empty() ? nullptr : std::fopen(cuesFile.c_str(), "w");
    if (cuesOut)
        std::fprintf(cuesOut, "person,style,variant,mouthLine,cheeks,chin,upperLip,lowerChroma,coverTop,noseSkin,"
                              "nostrils,noseTexture,bridgeSkin,noseLight,noseChroma,nostrilSkin,coverEdge\n");

    std::vector<Sample> cover, nose;
    for (const KeptWarp& w : keptWarps(dir)) {
        if (w.person % 2)
            continue;  // held out
        cv::Mat bgr = cv::imread(w.file.string(), cv::IMREAD_COLOR), rgb;
        if (bgr.empty() || std::min(bgr.cols, bgr.rows) < 32)
            continue;
        cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
        const MaskCues c = fsdk::detail::maskCues(rgb);
        if (cuesOut)
            std::fprintf(cuesOut, "%d,%s,%s,%g,%g,%g,%g,%g,%g,%g,%g,%g,%g,%g,%g,%g,%g\n", w.person, w.style.c_str(),
                         w.variant.c_str(), c.mouthLine, c.cheeks, c.chin, c.upperLip, c.lowerChroma,
                         c.coverTop, c.noseSkin, c.nostrils, c.noseTexture, c.bridgeSkin,
                         c.noseLight, c.noseChroma, c.nostrilSkin, c.coverEdge);
        const bool bare = w.style == "bare", below = w.style == "below-nose";
        const auto ci = fsdk::detail::coverInputs(c);
        cover.push_back({std::vector<double>(ci.begin(), ci.end()), bare ? 0.0 : 1.0, bare ? bareWeight : 1.0});
        if (!bare) {
            const auto ni = fsdk::detail::noseInputs(c);
            nose.push_back({std::vector<double>(ni.begin(), ni.end()), below ? 1.0 : 0.0, 1.0});
        }
    }
    if (cuesOut)
        std::fclose(cuesOut);
    if (cover.empty() || nose.empty()) {
        std::fprintf(stderr, "no kept warps of the tuning half in %s\n", dir.c_str());
        return 1;
    }

    const auto coverWeights = rounded(fit(cover, ridge));
    const auto noseWeights = rounded(fit(nose, ridge));
    std::printf("// MaskFit, tuning half: %zu warps (%zu masked); bare weight %g, ridge %g\n", cover.size(),
                nose.size(), bareWeight, ridge);
    std::printf("// cover: mouthLine, cheeks, chin, upperLip, lowerChroma, coverTop\n");
    print("kCoverWeights", coverWeights);
    std::printf("// nose: noseSkin, nostrils, noseTexture, bridgeSkin, coverEdge, noseLight, noseChroma, "
                "nostrilSkin\n");
    print("kNoseWeights", noseWeights);
    std::printf("// tuning-half errors: cover %.1f%% of bare, %.1f%% of masked; nose %.1f%% of worn, %.1f%% of "
                "below the nose\n",
                errorRate(cover, coverWeights, 0), errorRate(cover, coverWeights, 1), errorRate(nose, noseWeights, 0),
                errorRate(nose, noseWeights, 1));
    return 0;
}
