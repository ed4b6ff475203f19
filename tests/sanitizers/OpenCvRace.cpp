// Two threads change and copy one cv::Mat with nothing ordering them: a race in
// the caller, whose every access happens inside OpenCV. ThreadSanitizer must
// report it with the project's suppressions in force; a suppression that
// matches OpenCV's libraries would hide it.
#include <opencv2/core.hpp>

#include <thread>

int main() {
    cv::Mat shared(64, 64, CV_8UC3, cv::Scalar::all(0));
    cv::Mat copy;
    std::thread writer([&] { shared.setTo(cv::Scalar(1, 2, 3)); });
    std::thread reader([&] { shared.copyTo(copy); });
    writer.join();
    reader.join();
    return 0;
}
