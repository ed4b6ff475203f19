/*
 * Builds the test host around one problem log that is shared by the target, blob and statistics
 * doubles and the event double. It registers the logger, target factory and blob factory under
 * their contract names, so code that queries the service provider receives them. Leaks names every
 * target list or blob handed out that was neither destroyed nor taken by the event double.
 */
#include "TestHost/TestHost.h"

namespace TestHost {

Host::Host()
    : problems(std::make_shared<ProblemLog>()),
      targets(problems),
      blobs(problems),
      statistics(problems),
      events(&statistics, problems) {
    services.Set<ZEL8::ILogger>(&logger);
    services.Set<ZEL8::Analytics::ITargetEnumeratorFactory>(&targets);
    services.Set<ZEL8::MFF::IBlobFrameFactory>(&blobs);
}

std::vector<std::string> Host::Leaks() const {
    std::vector<std::string> leaks;
    for (const TargetList* list : targets.Created()) {
        // A list that the event double took counts as handed over, so it is not reported even if
        // it was never destroyed.
        if (list->DestroyCount() == 0 && !events.Took(list)) {
            leaks.push_back("TargetList@" + std::to_string(list->TimeStamp()));
        }
    }
    for (const Blob* blob : blobs.Created()) {
        if (blob->DestroyCount() == 0 && !events.Took(blob)) {
            leaks.push_back("Blob '" + blob->Name() + "'@" + std::to_string(blob->TimeStamp()));
        }
    }
    return leaks;
}

}  // namespace TestHost
