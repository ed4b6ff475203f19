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

}  // namespace TestHost
